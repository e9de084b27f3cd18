#include "messaging/profiles.h"

#include "messaging/mapierrors.h"
#include "platform/registry/regkey.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <map>
#include <string>
#include <tuple>

namespace messaging {

namespace {

// The longest legal key name in bytes: 255 characters, each up to four bytes in UTF-8.
constexpr std::size_t kMaxKeyNameBytes = 255 * 4;

// A string value (REG_SZ or REG_EXPAND_SZ) up to its first NUL; false when missing or of another type.
bool readString(HKEY key, const char* name, QString& text, DWORD& type)
{
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    const auto nul = data.find('\0');
    if (nul != std::string::npos)
        data.resize(nul);
    text = QString::fromUtf8(data.c_str());
    return true;
}

// %NAME% as Windows expands REG_EXPAND_SZ; an unknown variable stays as written.
QString expandEnvironment(const QString& text)
{
    static const QRegularExpression var(QStringLiteral("%([^%]+)%"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString out;
    qsizetype last = 0;
    auto it = var.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        out += env.contains(name) ? env.value(name) : m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

[[noreturn]] void logonFailed(const QString& message)
{
    throw EOleException(MAPI_E_LOGON_FAILED, message, CdoSource());
}

} // namespace

QString ProfilesKeyPath() { return QString::fromLatin1(kProfilesKey); }

bool StoreKindIsFolder(const QString& kind) { return kind.compare(QLatin1String("caldav"), Qt::CaseInsensitive) != 0; }

QStringList ProfileNames()
{
    QStringList names;
    RegKey key;
    if (key.open(HKEY_CURRENT_USER, kProfilesKey, KEY_READ) != ERROR_SUCCESS)
        return names;
    std::string name(kMaxKeyNameBytes + 1, '\0');
    DWORD index = 0;
    bool grown = false;
    for (;;) {
        DWORD length = static_cast<DWORD>(name.size());
        const LONG rc = RegEnumKeyExA(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            // Longer than any legal name: make room once for the key's longest, else pass this one by,
            // so a single odd name never hides the profiles listed after it.
            DWORD longest = 0;
            if (!grown && RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                longest + 1 > name.size()) {
                name.resize(std::size_t(longest) + 1);
                grown = true;
                continue;
            }
            ++index;
            continue;
        }
        if (rc != ERROR_SUCCESS)
            break; // ERROR_NO_MORE_ITEMS, or a key that changed under us: what was listed stands
        names << QString::fromUtf8(name.data(), static_cast<qsizetype>(length));
        ++index;
    }
    return names;
}

QString DefaultProfileName()
{
    RegKey key;
    if (key.open(HKEY_CURRENT_USER, kProfilesKey, KEY_READ) != ERROR_SUCCESS)
        return QString();
    QString name;
    DWORD type = REG_NONE;
    if (!readString(key.get(), kDefaultProfileValue, name, type) || type != REG_SZ)
        return QString();
    for (const QString& listed : ProfileNames())
        if (listed.compare(name, Qt::CaseInsensitive) == 0)
            return listed;
    return QString();
}

namespace {

QMutex& kindsMutex()
{
    static QMutex mutex;
    return mutex;
}

std::map<QString, StoreOpener>& extraKinds()
{
    static std::map<QString, StoreOpener> kinds;
    return kinds;
}

StoreOpener openerFor(const QString& kind)
{
    QMutexLocker lock(&kindsMutex());
    const auto it = extraKinds().find(kind);
    return it == extraKinds().end() ? StoreOpener() : it->second;
}

} // namespace

void RegisterStoreKind(const QString& kind, StoreOpener opener)
{
    QMutexLocker lock(&kindsMutex());
    if (opener)
        extraKinds()[kind.toLower()] = std::move(opener);
    else
        extraKinds().erase(kind.toLower());
}

Profile ReadProfile(const QString& requested)
{
    if (requested.trimmed().isEmpty())
        logonFailed(QStringLiteral("The information store could not be opened: no profile name was given."));
    Profile profile;
    // The name only selects among the listed subkeys: the registry path is built from the listing.
    for (const QString& listed : ProfileNames())
        if (listed.compare(requested.trimmed(), Qt::CaseInsensitive) == 0) {
            profile.name = listed;
            break;
        }
    if (profile.name.isEmpty())
        logonFailed(QStringLiteral("The information store could not be opened: there is no messaging profile "
                                   "named \"%1\".").arg(requested));

    RegKey key;
    if (key.open(HKEY_CURRENT_USER, std::string(kProfilesKey) + '\\' + profile.name.toStdString(), KEY_READ) !=
        ERROR_SUCCESS)
        logonFailed(QStringLiteral("The messaging profile \"%1\" could not be read.").arg(profile.name));

    DWORD type = REG_NONE;
    QString kind;
    profile.storeKind = readString(key.get(), kStoreKindValue, kind, type) && !kind.trimmed().isEmpty()
                            ? kind.trimmed().toLower()
                            : QStringLiteral("vdir");

    QString path;
    if (!readString(key.get(), kStorePathValue, path, type) || path.trimmed().isEmpty())
        logonFailed(QStringLiteral("The messaging profile \"%1\" names no store folder (value \"Store Path\").")
                        .arg(profile.name));
    path = path.trimmed();
    if (type == REG_EXPAND_SZ)
        path = expandEnvironment(path);
    if (!StoreKindIsFolder(profile.storeKind)) {
        // A server address: nothing on this machine to expand or check.
        profile.storePath = path;
    } else {
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        if (!QDir::isAbsolutePath(path))
            logonFailed(QStringLiteral("The store folder \"%1\" of messaging profile \"%2\" is not an absolute path.")
                            .arg(path, profile.name));
        profile.storePath = QDir::cleanPath(path);
    }

    if (!readString(key.get(), kUserValue, profile.user, type) || profile.user.trimmed().isEmpty())
        logonFailed(QStringLiteral("The messaging profile \"%1\" names no user (value \"User\").").arg(profile.name));
    profile.user = profile.user.trimmed();
    return profile;
}

namespace {

// The stores open in this process, and the server accounts that could not be opened.
struct OpenStores {
    using Key = std::tuple<QString, QString, QString>; // kind, path, user
    QMutex mutex;
    std::map<Key, std::weak_ptr<CalendarStore>> open;
    std::map<Key, QString> failed;
};

OpenStores& openStores()
{
    static OpenStores stores;
    return stores;
}

} // namespace

std::shared_ptr<CalendarStore> OpenProfileStore(const Profile& profile)
{
    const StoreOpener extra = openerFor(profile.storeKind);
    if (!extra && profile.storeKind != QLatin1String("vdir"))
        logonFailed(QStringLiteral("The information store could not be opened: messaging profile \"%1\" names "
                                   "the store kind \"%2\", which is not supported.")
                        .arg(profile.name, profile.storeKind));
    if (StoreKindIsFolder(profile.storeKind) && !QFileInfo(profile.storePath).isDir())
        logonFailed(QStringLiteral("The information store could not be opened: the folder \"%1\" of messaging "
                                   "profile \"%2\" does not exist.")
                        .arg(profile.storePath, profile.name));

    const OpenStores::Key key{profile.storeKind, profile.storePath, profile.user.toLower()};
    OpenStores& stores = openStores();
    QMutexLocker lock(&stores.mutex);
    if (auto it = stores.open.find(key); it != stores.open.end())
        if (auto store = it->second.lock())
            return store;
    if (auto failed = stores.failed.find(key); failed != stores.failed.end())
        logonFailed(failed->second);
    std::erase_if(stores.open, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<CalendarStore> store;
    try {
        store = extra ? extra(profile.storePath, profile.user)
                      : OpenCalendarStore(profile.storeKind, profile.storePath, profile.user);
    } catch (const StoreError& e) {
        const QString message = QStringLiteral("The information store of messaging profile \"%1\" could not be opened: %2")
                                    .arg(profile.name, QString::fromStdString(e.what()));
        // A folder is looked at again for free; a server may have kept the start waiting for its answer.
        if (!StoreKindIsFolder(profile.storeKind))
            stores.failed[key] = message;
        logonFailed(message);
    }
    if (!store)
        logonFailed(QStringLiteral("The information store of messaging profile \"%1\" could not be opened.")
                        .arg(profile.name));
    stores.open[key] = store;
    return store;
}

void ForgetFailedStoreOpens()
{
    OpenStores& stores = openStores();
    QMutexLocker lock(&stores.mutex);
    stores.failed.clear();
}

} // namespace messaging
