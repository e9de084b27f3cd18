// The day grid on its own: hour lines, all-day rows and the pixel value of a time or a span.
#include "dayview/daygrid.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

TEST(DayGrid, ConstantsDescribeTwentyFourHoursOfThirtyTwoPixels)
{
    EXPECT_EQ(daygrid::HourTop(24), daygrid::DayHeight);
    EXPECT_EQ(768, daygrid::DayHeight);
    EXPECT_EQ(2 * daygrid::HalfHourHeight, daygrid::HourHeight);
    EXPECT_EQ(4 * daygrid::QuarterHeight, daygrid::HourHeight);
}

TEST(DayGrid, AllDayRowsFollowTheDay)
{
    EXPECT_EQ(768, daygrid::AllDayRowTop(0));
    EXPECT_EQ(800, daygrid::AllDayRowTop(1));
    EXPECT_EQ(832, daygrid::AllDayRowTop(2));
}

struct PixelCase {
    const char* name;
    int hour, minute, second, msec;
    double nudge; // added to the encoded value, in days
    int pixels;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class TimePixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(TimePixels, RoundsToTheMillisecondThenDownToTheQuarterHour)
{
    const PixelCase& c = GetParam();
    const TDateTime value = EncodeTime(c.hour, c.minute, c.second, c.msec) + c.nudge;
    EXPECT_EQ(c.pixels, daygrid::TimePixels(value));
    // Only the time of day counts, not the date.
    EXPECT_EQ(c.pixels, daygrid::TimePixels(EncodeDate(2026, 12, 14) + value));
}

// A hair is far below a millisecond: rounding absorbs it.
constexpr double Hair = 1e-10;

INSTANTIATE_TEST_SUITE_P(
    Cases, TimePixels,
    ::testing::Values(PixelCase{"Midnight", 0, 0, 0, 0, 0, 0}, PixelCase{"TenOClock", 10, 0, 0, 0, 0, 320},
                      PixelCase{"TenTen", 10, 10, 0, 0, 0, 320}, PixelCase{"TenFifteen", 10, 15, 0, 0, 0, 328},
                      PixelCase{"QuarterMinusASecond", 10, 14, 59, 999, 0, 320},
                      PixelCase{"HairShortOfHalfHour", 0, 30, 0, 0, -Hair, 16},
                      PixelCase{"HalfAMillisecondShortRoundsUp", 0, 29, 59, 999, 0.6 / 86400000.0, 16},
                      PixelCase{"LastQuarter", 23, 59, 0, 0, 0, 760}, PixelCase{"ElevenPM", 23, 0, 0, 0, 0, 736}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

TEST(DayGrid, ClockPixelsDropsPartQuarters)
{
    EXPECT_EQ(0, daygrid::ClockPixels(0, 14));
    EXPECT_EQ(8, daygrid::ClockPixels(0, 15));
    EXPECT_EQ(24, daygrid::ClockPixels(0, 59));
    EXPECT_EQ(32 * 13 + 16, daygrid::ClockPixels(13, 30));
}

} // namespace
