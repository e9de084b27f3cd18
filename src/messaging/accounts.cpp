#include "messaging/accounts.h"

#include "calendar/dav/caldavlog.h"
#include "calendar/dav/credentials.h"
#include "messaging/profiles.h"
#include "platform/registry/registry.h"
#include "platform/registry/regkey.h"


#include <future>
#include <string>

namespace messaging {

namespace {

std::string profileKey(const QString& listedName)
{
    return std::string(kProfilesKey) + '\\' + listedName.toStdString();
}

// A REG_SZ or REG_EXPAND_SZ value up to its first NUL; empty when missing or of another type.
QString readText(HKEY key, const char* name)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return QString();
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return QString();
    data.resize(size);
    return QString::fromUtf8(data.c_str()).trimmed();
}

LONG writeText(HKEY key, const char* name, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.constData()),
                          DWORD(bytes.size() + 1));
}

[[noreturn]] void failed(const QString& what, LONG rc)
{
    throw AccountError(QStringLiteral("%1: %2").arg(what, QString::fromStdString(SysErrorMessage(rc))));
}

QString listedName(const QString& name)
{
    for (const QString& listed : ProfileNames())
        if (listed.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return listed;
    return QString();
}

bool isServer(const ProfileEntry& p)
{
    return p.storeKind == QLatin1String(kServerStoreKind);
}

} // namespace

std::vector<ProfileEntry> ListProfileEntries()
{
    std::vector<ProfileEntry> entries;
    const QString defaultName = DefaultProfileName();
    for (const QString& name : ProfileNames()) {
        ProfileEntry e;
        e.name = name;
        RegKey key;
        if (key.open(HKEY_CURRENT_USER, profileKey(name), KEY_READ) == ERROR_SUCCESS) {
            e.storeKind = readText(key.get(), kStoreKindValue).toLower();
            e.storePath = readText(key.get(), kStorePathValue);
            e.user = readText(key.get(), kUserValue);
            e.trustedCertificate = readText(key.get(), kTrustedCertificateValue);
        }
        if (e.storeKind.isEmpty())
            e.storeKind = QStringLiteral("vdir");
        e.isDefault = name == defaultName;
        entries.push_back(e);
    }
    return entries;
}

AccountChecker::AccountChecker(const QString& address, const QString& user, const QString& password,
                               std::chrono::milliseconds transferTimeout, const QByteArray& trustedCertificateSha256)
{
    // A password written into the address (user:password@host) would end up in the profile and on the
    // screen: the login is only ever the one given apart.
    QUrl url = calendar::dav::DavClient::serviceUrl(address);
    url.setUserInfo(QString());
    m_address = url.toString();
    calendar::dav::DavSettings settings;
    settings.user = user;
    settings.password = password;
    settings.origin = url;
    settings.transferTimeout = transferTimeout;
    settings.requestDeadline = 3 * transferTimeout;
    settings.trustedCertificateSha256 = trustedCertificateSha256;
    m_transport = std::make_unique<calendar::dav::DavTransport>(settings);
}

AccountChecker::~AccountChecker() = default;

void AccountChecker::cancel()
{
    m_cancelled = true;
    m_transport->cancelAll();
}

AccountCheck AccountChecker::run()
{
    calendar::dav::DavClient client(*m_transport);
    auto stopIfCancelled = [this] {
        if (m_cancelled)
            throw calendar::dav::DavError(calendar::dav::DavError::Kind::Cancelled, QStringLiteral("The check was cancelled."));
    };
    AccountCheck check;
    check.serviceUrl = calendar::dav::DavClient::serviceUrl(m_address);
    stopIfCancelled();
    check.discovery = client.discover(m_address);
    // A home the server lists but will not show is left out; a refused login or a dead server is not.
    auto list = [&](const QList<QUrl>& homes, bool calendars, std::vector<calendar::dav::DavCollection>& into) {
        for (const QUrl& home : homes) {
            stopIfCancelled();
            try {
                for (calendar::dav::DavCollection& c : client.collections(home))
                    if (calendars ? c.calendar : c.addressBook)
                        into.push_back(std::move(c));
            } catch (const calendar::dav::DavError& e) {
                if (e.kind() != calendar::dav::DavError::Kind::Forbidden && e.kind() != calendar::dav::DavError::Kind::NotFound)
                    throw;
                qCInfo(lcCalDav) << "Home set not listed:" << home.toDisplayString() << e.what();
            }
        }
    };
    list(check.discovery.principal.calendarHomes, true, check.calendars);
    list(check.discovery.principal.addressbookHomes, false, check.addressBooks);
    return check;
}

AccountCheck CheckAccount(const QString& address, const QString& user, const QString& password,
                          std::chrono::milliseconds transferTimeout, const QByteArray& trustedCertificateSha256)
{
    AccountChecker checker(address, user, password, transferTimeout, trustedCertificateSha256);
    // The transport refuses to block the application's thread, so the conversation has one of its own.
    return std::async(std::launch::async, [&checker] { return checker.run(); }).get();
}

ProfileNameCheck CheckProfileName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return ProfileNameCheck::Empty;
    if (trimmed.contains(QLatin1Char('\\')))
        return ProfileNameCheck::Backslash;
    if (trimmed.toUtf8().size() > 255)
        return ProfileNameCheck::TooLong;
    return listedName(trimmed).isEmpty() ? ProfileNameCheck::Fine : ProfileNameCheck::Exists;
}

QString ProfileNameProblem(const QString& name)
{
    switch (CheckProfileName(name)) {
    case ProfileNameCheck::Fine:
        return QString();
    case ProfileNameCheck::Empty:
        return QStringLiteral("A profile needs a name.");
    case ProfileNameCheck::Backslash:
        return QStringLiteral("A profile name cannot hold a backslash.");
    case ProfileNameCheck::TooLong:
        return QStringLiteral("The profile name is too long.");
    case ProfileNameCheck::Exists:
        break;
    }
    return QStringLiteral("A profile named \"%1\" exists already.").arg(listedName(name));
}

void WriteServerProfile(const QString& name, const QUrl& url, const QString& user, bool makeDefault,
                        const QString& replacing, const QString& trustedCertificate)
{
    ForgetFailedStoreOpens(); // a changed account deserves a new try
    const QString newName = name.trimmed();
    const QString old = replacing.isEmpty() ? QString() : listedName(replacing);
    if (!replacing.isEmpty() && old.isEmpty())
        throw AccountError(QStringLiteral("There is no messaging profile named \"%1\".").arg(replacing));
    const bool sameKey = !old.isEmpty() && old.compare(newName, Qt::CaseInsensitive) == 0;
    if (!sameKey) {
        const QString problem = ProfileNameProblem(newName);
        if (!problem.isEmpty())
            throw AccountError(problem);
    }
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw AccountError(QStringLiteral("\"%1\" is not a server address.").arg(url.toDisplayString()));
    if (user.trimmed().isEmpty())
        throw AccountError(QStringLiteral("An account needs a user name."));

    const bool wasDefault = !old.isEmpty() && DefaultProfileName() == old;
    const QString keyName = sameKey ? old : newName;
    {
        RegKey key;
        LONG rc = key.create(HKEY_CURRENT_USER, profileKey(keyName), KEY_WRITE);
        if (rc == ERROR_SUCCESS)
            rc = writeText(key.get(), kStoreKindValue, QString::fromLatin1(kServerStoreKind));
        if (rc == ERROR_SUCCESS)
            rc = writeText(key.get(), kStorePathValue, url.toString(QUrl::RemoveUserInfo));
        if (rc == ERROR_SUCCESS)
            rc = writeText(key.get(), kUserValue, user.trimmed());
        if (rc == ERROR_SUCCESS && !trustedCertificate.trimmed().isEmpty())
            rc = writeText(key.get(), kTrustedCertificateValue, trustedCertificate.trimmed());
        else if (rc == ERROR_SUCCESS)
            RegDeleteValueA(key.get(), kTrustedCertificateValue);
        if (rc != ERROR_SUCCESS)
            failed(QStringLiteral("The profile \"%1\" could not be written").arg(keyName), rc);
    }
    if (!old.isEmpty() && !sameKey) {
        RegKey profiles;
        if (profiles.open(HKEY_CURRENT_USER, kProfilesKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
            RegDeleteTreeA(profiles.get(), old.toStdString().c_str());
    }
    if (!makeDefault && wasDefault) {
        RegKey profiles;
        if (profiles.open(HKEY_CURRENT_USER, kProfilesKey, KEY_SET_VALUE) == ERROR_SUCCESS)
            RegDeleteValueA(profiles.get(), kDefaultProfileValue);
    }
    if (makeDefault) {
        RegKey profiles;
        LONG rc = profiles.create(HKEY_CURRENT_USER, kProfilesKey, KEY_WRITE);
        if (rc == ERROR_SUCCESS)
            rc = writeText(profiles.get(), kDefaultProfileValue, keyName);
        if (rc != ERROR_SUCCESS)
            failed(QStringLiteral("The profile \"%1\" could not be made the default").arg(keyName), rc);
    }
}

ProfileEntry RemoveProfile(const QString& name)
{
    ForgetFailedStoreOpens();
    ProfileEntry removed;
    std::vector<ProfileEntry> rest;
    for (ProfileEntry& e : ListProfileEntries()) {
        if (removed.name.isEmpty() && e.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            removed = e;
        else
            rest.push_back(e);
    }
    if (removed.name.isEmpty())
        throw AccountError(QStringLiteral("There is no messaging profile named \"%1\".").arg(name));

    RegKey profiles;
    LONG rc = profiles.open(HKEY_CURRENT_USER, kProfilesKey, KEY_ALL_ACCESS);
    if (rc == ERROR_SUCCESS)
        rc = RegDeleteTreeA(profiles.get(), removed.name.toStdString().c_str());
    if (rc != ERROR_SUCCESS)
        failed(QStringLiteral("The profile \"%1\" could not be removed").arg(removed.name), rc);
    if (removed.isDefault)
        RegDeleteValueA(profiles.get(), kDefaultProfileValue);

    if (isServer(removed)) {
        const QString key = calendar::dav::credentialKey(removed.storePath, removed.user);
        bool shared = false;
        for (const ProfileEntry& e : rest)
            shared = shared || (isServer(e) && calendar::dav::credentialKey(e.storePath, e.user) == key);
        if (!shared)
            calendar::dav::forgetPassword(removed.storePath, removed.user);
    }
    return removed;
}

} // namespace messaging
