#include "firststart.h"

#include "demostore.h"
#include "messaging/profiles.h"
#include "platform/registry/regkey.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFileInfo>

#include <string>

namespace demo {

namespace {

const char* const kProfileName = "Demo";
const char* const kSettingsKey = "Software\\Olvander\\Rostiva";

LONG SetString(HKEY key, const char* name, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.constData()),
                          DWORD(bytes.size() + 1));
}

LONG SetMultiString(HKEY key, const char* name, const QStringList& items)
{
    QByteArray data;
    for (const QString& item : items)
        data += item.toUtf8() + '\0';
    data += '\0';
    return RegSetValueExA(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.constData()),
                          DWORD(data.size()));
}

LONG SetDword(HKEY key, const char* name, DWORD value)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

QString Failed(const QString& what, LONG rc)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromStdString(SysErrorMessage(rc)));
}

} // namespace

QString FirstStartStoreFolder()
{
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/rostiva/demo"));
}

bool RunFirstStart(const QDate& today, QString& report)
{
    const QStringList existing = messaging::ProfileNames();
    if (!existing.isEmpty()) {
        report = QStringLiteral("Messaging profiles exist already (%1); nothing was changed.\n")
                     .arg(existing.join(QStringLiteral(", ")));
        return true;
    }

    const QString folder = FirstStartStoreFolder();
    QString message;
    if (!WriteDemoStore(folder, today, message)) {
        report = message + QLatin1Char('\n');
        return false;
    }
    report = QStringLiteral("Wrote the demo team's address book and calendars to %1.\n").arg(folder);

    const TeamMember user = DemoUser();
    const std::string profiles = messaging::kProfilesKey;
    {
        RegKey profile;
        LONG rc = profile.create(HKEY_CURRENT_USER, profiles + '\\' + kProfileName, KEY_WRITE);
        if (rc == ERROR_SUCCESS)
            rc = SetString(profile.get(), messaging::kStoreKindValue, QStringLiteral("vdir"));
        if (rc == ERROR_SUCCESS)
            rc = SetString(profile.get(), messaging::kStorePathValue, folder);
        if (rc == ERROR_SUCCESS)
            rc = SetString(profile.get(), messaging::kUserValue, user.email);
        if (rc != ERROR_SUCCESS) {
            report += Failed(QStringLiteral("Could not register the messaging profile \"Demo\""), rc) + '\n';
            return false;
        }
        RegKey parent;
        rc = parent.create(HKEY_CURRENT_USER, profiles, KEY_WRITE);
        if (rc == ERROR_SUCCESS)
            rc = SetString(parent.get(), messaging::kDefaultProfileValue, QString::fromLatin1(kProfileName));
        if (rc != ERROR_SUCCESS) {
            report += Failed(QStringLiteral("Could not make \"Demo\" the default profile"), rc) + '\n';
            return false;
        }
    }
    report += QStringLiteral("Registered the messaging profile \"%1\" as the default profile; it logs on as %2 <%3>.\n")
                  .arg(QString::fromLatin1(kProfileName), user.name, user.email);

    QStringList names;
    for (const TeamMember& m : DemoTeam())
        names << m.name;
    RegKey settings;
    LONG rc = settings.create(HKEY_CURRENT_USER, kSettingsKey, KEY_WRITE);
    if (rc == ERROR_SUCCESS)
        rc = SetMultiString(settings.get(), "RecipientList", names);
    if (rc == ERROR_SUCCESS)
        rc = SetDword(settings.get(), "LoadLastCalendars", 1);
    if (rc != ERROR_SUCCESS) {
        report += Failed(QStringLiteral("Could not store the calendar list"), rc) + '\n';
        return false;
    }
    report += QStringLiteral("Stored the %1 colleagues as Rostiva's calendar list, loaded at every start.\n")
                  .arg(names.size());
    return true;
}

} // namespace demo
