/*
 * Maps a store kind to a concrete store: "vdir", with outer spaces and letter case ignored, gives
 * a VdirStore; every other kind, an empty one included, throws.
 */
#include "calendar/store/calendarstore.h"

#include "calendar/store/vdirstore.h"

namespace calendar {

std::unique_ptr<CalendarStore> OpenCalendarStore(const QString& kind, const QString& location, const QString& user)
{
    if (kind.trimmed().compare(QLatin1String("vdir"), Qt::CaseInsensitive) == 0)
        return std::make_unique<VdirStore>(location, user);
    throw StoreError(StoreError::Kind::Unavailable,
                     QStringLiteral("The store kind \"%1\" is not known; this version reads \"vdir\" folders.").arg(kind));
}

} // namespace calendar
