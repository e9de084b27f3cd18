/*
 * Converts between TDateTime, wall-clock seconds and instants by passing date fields through the C
 * library, and builds a window holding a local range on both clocks.
 */
#include "calendar/store/wallclock.h"

#include <cmath>
#include <ctime>

namespace calendar::store {

namespace {
constexpr double UnixEpochDay = 25569.0; // 1970-01-01 as TDateTime
}

Seconds WallFromDateTime(TDateTime value)
{
    // Day fractions are seldom exact in binary, so truncating could lose a second; 25569.5 gives
    // 43200.
    return std::llround((value - UnixEpochDay) * SecondsPerDay);
}

TDateTime DateTimeFromWall(Seconds wall)
{
    return UnixEpochDay + static_cast<double>(wall) / SecondsPerDay;
}

Seconds InstantFromLocalWall(Seconds wall)
{
    const std::time_t asUtc = static_cast<std::time_t>(wall);
    std::tm fields {};
    // Only splits the count into date fields, without a zone shift; mktime then reads them as
    // local time, so one hour east of UTC 43200 becomes 39600.
    gmtime_r(&asUtc, &fields);
    fields.tm_isdst = -1; // let the zone decide whether daylight-saving time applies
    return static_cast<Seconds>(std::mktime(&fields));
}

Seconds LocalWallFromInstant(Seconds instant)
{
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm fields {};
    localtime_r(&t, &fields);
    // Counts the local fields as if they were UTC, which makes the result a wall-clock reading.
    return static_cast<Seconds>(timegm(&fields));
}

TimeWindow TimeWindow::FromLocal(TDateTime from, TDateTime to)
{
    tzset(); // a changed TZ takes effect for the conversions of this query
    TimeWindow w;
    w.wallStart = WallFromDateTime(from);
    w.wallEnd = WallFromDateTime(to);
    // Each end is converted by itself: a day with a one-hour clock change spans 23 or 25 hours in
    // instants, yet 24 on the wall clock.
    w.instantStart = InstantFromLocalWall(w.wallStart);
    w.instantEnd = InstantFromLocalWall(w.wallEnd);
    return w;
}

} // namespace calendar::store
