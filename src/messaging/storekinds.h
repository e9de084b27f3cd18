#pragma once
// The store kinds a messaging profile may name beside the folder ("vdir"): "caldav", an account on a
// CalDAV/CardDAV server ("Store Path" its address, "User" the login name).
#include "calendar/dav/caldavstore.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>

namespace messaging {

// The certificate fingerprint a profile trusts for the account at (location, user); empty for none.
using TrustedCertificateLookup = std::function<QByteArray(const QString& location, const QString& user)>;
// The day the program shows first, around which free/busy time is asked at the opening; invalid: today.
using FirstDayLookup = std::function<QDate()>;

// Registers the store kind "caldav" with the given password provider.
void RegisterCalDavStoreKind(calendar::dav::CalDavStore::PasswordProvider provider, TrustedCertificateLookup trusted = {},
                             FirstDayLookup firstDay = {});

} // namespace messaging
