#pragma once
// The day grid that the hour scale, the person columns and the appointment tiles share: 32 pixels an
// hour, the 24 hours from y = 0 to y = 768, all-day rows of 32 pixels below. Positions are rounded down
// to the quarter hour, so every position and height is a multiple of 8 pixels.
#include "platform/core/datetime.h"

namespace daygrid {

inline constexpr int HourHeight = 32;
inline constexpr int HalfHourHeight = HourHeight / 2;   // 16
inline constexpr int QuarterHeight = HourHeight / 4;    // 8
inline constexpr int HoursPerDay = 24;
inline constexpr int DayHeight = HoursPerDay * HourHeight; // 768
inline constexpr int AllDayRowHeight = HourHeight;

// Top of the line of a whole hour (0..24).
constexpr int HourTop(int hour) { return hour * HourHeight; }

// Top of all-day row n (0, 1, ...) below the 24-hour area.
constexpr int AllDayRowTop(int row) { return (HoursPerDay + row) * AllDayRowHeight; }

// Pixel value of a clock reading: whole hours, then whole quarters of the minutes.
constexpr int ClockPixels(int hour, int minute) { return hour * HourHeight + (minute / 15) * QuarterHeight; }

// Pixel value of a time of day or of a span shorter than a day. The fraction is rounded to the
// millisecond before it is split, so a span a hair short of 30 minutes counts as 30 minutes.
inline int TimePixels(TDateTime value)
{
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(value, hour, minute, second, msec);
    return ClockPixels(hour, minute);
}

} // namespace daygrid
