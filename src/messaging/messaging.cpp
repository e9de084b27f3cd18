#include "messaging/messaging.h"

#include "messaging/caldav/caldavstore.h"
#include "messaging/servers/cdo.h"
#include "messaging/servers/outlook.h"
#include "platform/automation/automation.h"

namespace messaging {

namespace {

// COM compares class ids without regard to case; the braces are part of the registered text.
bool sameClsid(const QString& a, const char* b) { return a.trimmed().compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

void RegisterServers()
{
    // Until the desktop's secret store is wired in, a CalDAV account's password comes from the environment.
    caldav::RegisterCalDavStoreKind(caldav::EnvironmentPasswordProvider());
    RegisterInprocServer(QString::fromLatin1(ModuleName), [](const QString& clsid) -> DispatchPtr {
        if (sameClsid(clsid, OutlookApplicationClsid))
            return CreateOutlookApplication();
        if (sameClsid(clsid, CdoSessionClsid))
            return CreateCdoSession();
        return nullptr; // the module serves no such class
    });
}

} // namespace messaging
