#pragma once
// Messaging profiles: one registry key per profile under HKEY_CURRENT_USER's profiles key, each naming
// the calendar store it opens and the person who logs on. PROFILES.md beside this file describes the
// values. Profile names are only ever taken from the listing of the subkeys.
#include "messaging/calendartypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace messaging {

// The profiles key below HKEY_CURRENT_USER, and the value names it and each profile's subkey hold.
inline constexpr const char* kProfilesKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
inline constexpr const char* kDefaultProfileValue = "DefaultProfile";
inline constexpr const char* kStoreKindValue = "Store Kind";
inline constexpr const char* kStorePathValue = "Store Path";
inline constexpr const char* kUserValue = "User";

// kProfilesKey as text.
QString ProfilesKeyPath();

// Whether a store kind's "Store Path" names a local folder ("vdir") rather than a server ("caldav").
bool StoreKindIsFolder(const QString& kind);

struct Profile {
    QString name;      // as the registry spells it
    QString storeKind; // "vdir" or "caldav"
    QString storePath; // a folder: absolute, expanded; a server: its address as written
    QString user;      // display name or e-mail address of the person who logs on
};

// The subkeys of the profiles key in registry order; empty when the key is missing.
QStringList ProfileNames();
// The "DefaultProfile" value, when it is REG_SZ and names a listed profile, in the listed spelling;
// else an empty text.
QString DefaultProfileName();
// The listed profile whose name matches `name` without regard to case, with its values read. Throws
// EOleException(MAPI_E_LOGON_FAILED) for an unknown name or a profile that lacks what a logon needs.
Profile ReadProfile(const QString& name);
// Opens a store of one kind from a profile's folder and user; throws StoreError Unavailable.
using StoreOpener = std::function<std::unique_ptr<CalendarStore>(const QString& location, const QString& user)>;
// Adds a store kind beside the ones OpenCalendarStore knows (an empty opener removes it again), so a
// further back end, or a test's in-memory store, can stand behind a profile.
void RegisterStoreKind(const QString& kind, StoreOpener opener);

// Opens the profile's store; a store already open in this process for the same kind, folder and user
// is shared, so the CDO session and Outlook's namespace parse each calendar once. Throws
// EOleException(MAPI_E_LOGON_FAILED) when the folder is missing or the store cannot be opened. A server
// account that could not be opened is tried once per process: every later opening fails at once with
// the same message (a start that reads several people would otherwise wait for the server each time),
// until ForgetFailedStoreOpens().
std::shared_ptr<CalendarStore> OpenProfileStore(const Profile& profile);
// Lets the next opening of each server account try again; called when an account's profile changes.
void ForgetFailedStoreOpens();

} // namespace messaging
