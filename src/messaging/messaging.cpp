#include "messaging/messaging.h"

#include "calendar/dav/caldavstore.h"
#include "calendar/dav/credentials.h"
#include "calendar/store/vdirstore.h"
#include "messaging/accounts.h"
#include "messaging/dialogs/passworddialog.h"
#include "messaging/profiles.h"
#include "messaging/servers/cdo.h"
#include "messaging/servers/outlook.h"
#include "messaging/storekinds.h"
#include "platform/automation/automation.h"

#include <atomic>

namespace messaging {

namespace {

// COM compares class ids without regard to case; the braces are part of the registered text.
bool sameClsid(const QString& a, const char* b) { return a.trimmed().compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// A server account's password: ROSTIVA_CALDAV_PASSWORD where a script or the demo server sets it, else
// this run's memory, the Secret Service or the password dialog (also after the server refused the one
// from the environment).
calendar::dav::CalDavStore::PasswordProvider ServerPasswords()
{
    return [environment = calendar::dav::EnvironmentPasswordProvider(), desktop = calendar::dav::PasswordProvider(DialogPasswordAsker())](
               const QString& url, const QString& user, bool previousRefused) -> std::optional<QString> {
        if (!previousRefused && qEnvironmentVariableIsSet("ROSTIVA_CALDAV_PASSWORD"))
            return environment(url, user, false);
        return desktop(url, user, previousRefused);
    };
}

// The self-signed certificate the user chose to trust for the profile that names this account.
QByteArray TrustedCertificate(const QString& location, const QString& user)
{
    for (const ProfileEntry& entry : ListProfileEntries())
        if (entry.storeKind == QLatin1String("caldav") && entry.storePath.trimmed() == location.trimmed()
            && entry.user.trimmed() == user.trimmed())
            return entry.trustedCertificate.toLatin1();
    return {};
}

std::atomic<double> g_firstDay{0.0}; // none: today

QDate FirstDay()
{
    const double day = g_firstDay.load();
    return day > 0.0 ? QDateFromDateTime(day) : QDate();
}

} // namespace

void SetFirstDay(TDateTime day) { g_firstDay = DateOf(day); }

void RegisterServers()
{
    RegisterCalDavStoreKind(ServerPasswords(), TrustedCertificate, FirstDay);
    RegisterInprocServer(QString::fromLatin1(ModuleName), [](const QString& clsid) -> DispatchPtr {
        if (sameClsid(clsid, OutlookApplicationClsid))
            return CreateOutlookApplication();
        if (sameClsid(clsid, CdoSessionClsid))
            return CreateCdoSession();
        return nullptr; // the module serves no such class
    });
}

void SetUnattended(bool unattended) { SetPasswordDialogAllowed(!unattended); }

std::shared_ptr<const void> OpenStoreAhead(const QString& profileName, TDateTime firstDay)
{
    if (profileName.trimmed().isEmpty())
        return {};
    try {
        const Profile profile = ReadProfile(profileName);
        if (!StoreKindIsFolder(profile.storeKind))
            return {};
        std::shared_ptr<CalendarStore> store = OpenProfileStore(profile);
        if (auto* folder = dynamic_cast<calendar::VdirStore*>(store.get()))
            folder->prepareDay(firstDay);
        return store;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace messaging
