#pragma once
// Two clocks the calendar code counts in. An instant is seconds since 1970-01-01 00:00 UTC. A wall-clock
// reading (what a clock on the wall shows, no zone attached) is counted the same way as if it were UTC;
// floating and all-day iCalendar times live there, and so does TDateTime, which is local wall-clock time.
// Keeping both as plain integers lets the cache hold times that do not depend on the process's zone.
#include "platform/core/datetime.h"

#include <cstdint>
#include <limits>

namespace calendar::store {

using Seconds = std::int64_t;

inline constexpr Seconds SecondsPerDay = 86400;
inline constexpr Seconds OpenEnd = std::numeric_limits<Seconds>::max();
inline constexpr Seconds OpenStart = std::numeric_limits<Seconds>::min();

// TDateTime <-> wall clock, to the nearest second. Day 25569 of TDateTime is 1970-01-01.
Seconds WallFromDateTime(TDateTime value);
TDateTime DateTimeFromWall(Seconds wall);

// Local wall clock <-> instant in the user's zone (TZ, else /etc/localtime), through the C library.
// A wall-clock time that a daylight-saving change skips maps to the instant the C library picks.
Seconds InstantFromLocalWall(Seconds wall);
Seconds LocalWallFromInstant(Seconds instant);

// A stretch of time to look at, [start, end), on both clocks: floating items compare against the wall
// clock, items with a zone against the instants.
struct TimeWindow {
    Seconds wallStart = 0;
    Seconds wallEnd = 0;
    Seconds instantStart = 0;
    Seconds instantEnd = 0;

    static TimeWindow FromLocal(TDateTime from, TDateTime to);
    Seconds start(bool floating) const { return floating ? wallStart : instantStart; }
    Seconds end(bool floating) const { return floating ? wallEnd : instantEnd; }
};

// Whether [start, end) touches [windowStart, windowEnd); an item of no length counts when it lies inside.
inline bool Overlaps(Seconds start, Seconds end, Seconds windowStart, Seconds windowEnd)
{
    if (start >= windowEnd)
        return false;
    return end > windowStart || (start == end && start >= windowStart);
}

} // namespace calendar::store
