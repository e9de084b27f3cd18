#pragma once
// Server accounts as messaging profiles: checking an address, user and password against the server
// (discovery), writing the profile that opens the account, and removing a profile with its password.
// Shared by the account dialog and the rostiva-account tool.
#include "messaging/caldav/davclient.h"

#include <QString>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace messaging {

// The store kind of a CalDAV/CardDAV account.
inline constexpr const char* kServerStoreKind = "caldav";

// A profile's values as the registry holds them, without the checks a logon makes.
struct ProfileEntry {
    QString name;
    QString storeKind; // lower case; "vdir" when the value is missing
    QString storePath;
    QString user;
    bool isDefault = false;
};
std::vector<ProfileEntry> ListProfileEntries();

// What discovery found on the server for one login.
struct AccountCheck {
    QUrl serviceUrl; // the address as a URL: the profile's store path
    caldav::DavDiscovery discovery;
    std::vector<caldav::DavCollection> calendars;
    std::vector<caldav::DavCollection> addressBooks;
};

// Runs discovery with the login against the address, then lists the calendars and address books under
// the home sets. Blocks (the conversation runs on a thread of its own), never on the user-interface
// thread; every request is bounded by `transferTimeout`. Throws caldav::DavError (Unauthorized for a
// refused login).
AccountCheck CheckAccount(const QString& address, const QString& user, const QString& password,
                          std::chrono::milliseconds transferTimeout = std::chrono::seconds(20));

class AccountError : public std::runtime_error {
public:
    explicit AccountError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Why a name cannot be a new profile's, or empty when it can. Key names hold no backslash, and one
// name is one profile whatever its case.
QString ProfileNameProblem(const QString& name);

// Writes a server profile (Store Kind "caldav", Store Path the URL, User the login); `replacing`
// names the profile it takes the place of (an edit, possibly renamed), else none may exist under the
// name. Throws AccountError.
void WriteServerProfile(const QString& name, const QUrl& url, const QString& user, bool makeDefault,
                        const QString& replacing = {});

// Removes the listed profile matching `name` (any case), the default when it named it, and the
// password of a server profile that no other profile shares. Throws AccountError for an unknown name.
ProfileEntry RemoveProfile(const QString& name);

} // namespace messaging
