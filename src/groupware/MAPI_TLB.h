#pragma once
// What the program uses of the CDO 1.2 type library (MAPI.Session): the session's class and interface
// ids, the dispatch ids it is called by, and the creator class. The session's other objects (folders,
// messages, recipients, address entries) are called by name and need no declarations here.
#include "platform/automation/automation.h"

#include <QString>

inline const QString CLASS_Session = QStringLiteral("{3FA7DEB3-6438-101B-ACC1-00AA00423326}");
inline const QString IID__Session = QStringLiteral("{3FA7DEA8-6438-101B-ACC1-00AA00423326}");

// Dispatch ids of _Session.
namespace SessionDispId {
inline constexpr int CurrentUser = 1;   // property get → the logged-on user's AddressEntry
inline constexpr int Inbox = 15;        // property get → folder
inline constexpr int Outbox = 16;       // property get → folder
inline constexpr int AddressBook = 101; // method, nine arguments → chosen recipients
inline constexpr int Logoff = 118;      // method, no arguments
inline constexpr int Logon = 119;       // method, seven arguments
} // namespace SessionDispId

// The creator class: a new session object, created by CLSID as COM does it.
class CoSession {
public:
    static DispatchPtr Create() { return CreateComObject(CLASS_Session); }
};
