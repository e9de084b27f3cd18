#pragma once
// Server accounts as messaging profiles: checking an address, user and password against the server
// (discovery), writing the profile that opens the account, and removing a profile with its password.
// Shared by the account dialog and the rostiva-account tool.
#include "calendar/dav/davclient.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace messaging {

// The store kind of a CalDAV/CardDAV account.
inline constexpr const char* kServerStoreKind = "caldav";
// A server profile's REG_SZ value holding the SHA-256 (hex) of a certificate the user chose to trust
// (a self-signed server); the store hands it to its transport, which then accepts that one certificate.
inline constexpr const char* kTrustedCertificateValue = "Trusted Certificate";

// A profile's values as the registry holds them, without the checks a logon makes.
struct ProfileEntry {
    QString name;
    QString storeKind; // lower case; "vdir" when the value is missing
    QString storePath;
    QString user;
    QString trustedCertificate; // kTrustedCertificateValue; empty when none
    bool isDefault = false;
};
std::vector<ProfileEntry> ListProfileEntries();

// What discovery found on the server for one login.
struct AccountCheck {
    QUrl serviceUrl; // the address as a URL: the profile's store path
    calendar::dav::DavDiscovery discovery;
    std::vector<calendar::dav::DavCollection> calendars;
    std::vector<calendar::dav::DavCollection> addressBooks;
};

// One check of a login: discovery against the address, then the calendars and address books under
// the home sets. run() blocks, never on the user-interface thread; every request is bounded by the
// transfer timeout. cancel() may come from any thread and ends a run with DavError Cancelled.
class AccountChecker {
public:
    // `trustedCertificateSha256`: the one certificate accepted besides those the system trusts.
    AccountChecker(const QString& address, const QString& user, const QString& password,
                   std::chrono::milliseconds transferTimeout = std::chrono::seconds(20),
                   const QByteArray& trustedCertificateSha256 = {});
    ~AccountChecker();
    AccountChecker(const AccountChecker&) = delete;
    AccountChecker& operator=(const AccountChecker&) = delete;

    // Throws calendar::dav::DavError (Unauthorized for a refused login).
    AccountCheck run();
    void cancel();

private:
    QString m_address;
    std::unique_ptr<calendar::dav::DavTransport> m_transport;
    std::atomic<bool> m_cancelled{false};
};

// A check from any thread but a busy user-interface one: the conversation runs on a thread of its own
// while the caller waits.
AccountCheck CheckAccount(const QString& address, const QString& user, const QString& password,
                          std::chrono::milliseconds transferTimeout = std::chrono::seconds(20),
                          const QByteArray& trustedCertificateSha256 = {});

class AccountError : public std::runtime_error {
public:
    explicit AccountError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Why a name cannot be a new profile's. Key names hold no backslash, and one name is one profile
// whatever its case.
enum class ProfileNameCheck { Fine, Empty, Backslash, TooLong, Exists };
ProfileNameCheck CheckProfileName(const QString& name);
// The same as an English sentence, or empty when the name is fine.
QString ProfileNameProblem(const QString& name);

// Writes a server profile (Store Kind "caldav", Store Path the URL, User the login); `replacing`
// names the profile it takes the place of (an edit, possibly renamed), else none may exist under the
// name. `makeDefault`: the profile is the default afterwards; an edit without it takes the default
// away from the profile. `trustedCertificate` is stored as kTrustedCertificateValue (none: the value
// goes). Throws AccountError.
void WriteServerProfile(const QString& name, const QUrl& url, const QString& user, bool makeDefault,
                        const QString& replacing = {}, const QString& trustedCertificate = {});

// Removes the listed profile matching `name` (any case), the default when it named it, and the
// password of a server profile that no other profile shares. Throws AccountError for an unknown name.
ProfileEntry RemoveProfile(const QString& name);

} // namespace messaging
