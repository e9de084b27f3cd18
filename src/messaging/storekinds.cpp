#include "messaging/storekinds.h"

#include "messaging/profiles.h"

namespace messaging {

void RegisterCalDavStoreKind(calendar::dav::CalDavStore::PasswordProvider provider, TrustedCertificateLookup trusted,
                             FirstDayLookup firstDay)
{
    RegisterStoreKind(QStringLiteral("caldav"), [provider, trusted, firstDay](const QString& location, const QString& user) {
        calendar::dav::CalDavStore::Options options;
        options.password = provider;
        if (trusted)
            options.trustedCertificateSha256 = trusted(location, user);
        if (firstDay)
            options.freeBusyAround = firstDay();
        return std::make_unique<calendar::dav::CalDavStore>(location, user, std::move(options));
    });
}

} // namespace messaging
