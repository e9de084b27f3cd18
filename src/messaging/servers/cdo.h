#pragma once
// The CDO 1.2 session (MAPI.Session): logon to a messaging profile, the current user, temporary
// messages whose recipients resolve against the profile's address book, and the address-book dialog.
//
// Session members and their dispatch ids:
//   1 CurrentUser, 15 Inbox, 16 Outbox, 101 AddressBook, 118 Logoff, 119 Logon; Name (the profile).
// Inbox and Outbox hold no messages: Messages.Add gives a temporary message that nothing ever saves
// or sends. Every member but Logon, Logoff and Name needs a logged-on session and otherwise fails with
// MAPI_E_NOT_INITIALIZED.
#include "platform/automation/automation.h"

#include <QString>

namespace messaging {

inline constexpr const char* CdoSessionClsid = "{3FA7DEB3-6438-101B-ACC1-00AA00423326}";

DispatchPtr CreateCdoSession();

} // namespace messaging
