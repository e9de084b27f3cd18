// The day view's layout without a widget: where a tile goes on the shown day, which of its ends carry a
// date, the label box inside a tile and the place of the "+N more" tile.
#include "dayview/daylayout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace daylayout {
void PrintTo(const Box& b, std::ostream* os) { *os << b.left << ',' << b.top << ' ' << b.width << 'x' << b.height; }
} // namespace daylayout

namespace {

TDateTime Day() { return EncodeDate(2026, 12, 14); }

// Days after the shown day and a clock reading, and a nudge in days; turned into a date-time only when
// a test runs.
struct Moment {
    int day, hour, minute;
    double nudge = 0;
    TDateTime Value() const { return Day() + day + EncodeTime(hour, minute, 0, 0) + nudge; }
};

struct PlaceCase {
    const char* name;
    Moment start, end;
    bool allDay;
    int allDayIndex;
    daylayout::TilePlacement expected; // top, height, allDay, startWithDate, endWithDate
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

const PlaceCase PlaceCases[] = {
    {"InsideTheDay", {0, 10, 10}, {0, 10, 40}, false, 0, {320, 16, false, false, false}},
    {"TenMinutesIsWorthNothing", {0, 10, 0}, {0, 10, 10}, false, 0, {320, 0, false, false, false}},
    {"Afternoon", {0, 13, 0}, {0, 14, 30}, false, 0, {416, 48, false, false, false}},
    // Two minutes across a quarter-hour line: the span is worth 0, the two positions differ by 8.
    {"HeightIsTheSpanNotTheDifference", {0, 10, 14}, {0, 10, 16}, false, 0, {320, 0, false, false, false}},
    {"SpanAHairShortCountsInFull", {0, 10, 0}, {0, 10, 30, -1e-10}, false, 0, {320, 16, false, false, false}},
    {"EndsBeforeMidnight", {0, 23, 0}, {0, 23, 59}, false, 0, {736, 24, false, false, false}},
    {"LastQuarter", {0, 23, 45}, {0, 23, 59}, false, 0, {760, 0, false, false, false}},
    {"IntoTheNextDayIsCutAtMidnight", {0, 23, 0}, {1, 1, 0}, false, 0, {736, 32, false, false, true}},
    {"EndsExactlyAtMidnight", {0, 22, 0}, {1, 0, 0}, false, 0, {704, 64, false, false, true}},
    {"FromThePreviousDayStartsAtTheTop", {-1, 22, 0}, {0, 1, 0}, false, 0, {0, 32, false, true, false}},
    // The start counts as the day's, its height from midnight.
    {"FromMidnight", {0, 0, 0}, {0, 1, 30}, false, 0, {0, 48, false, true, false}},
    {"MidnightToMidnightIsATimedTile", {0, 0, 0}, {1, 0, 0}, false, 0, {0, 768, false, true, true}},
    {"PreviousMidnightToNextMidnight", {-1, 0, 0}, {1, 0, 0}, false, 0, {0, 768, false, true, true}},
    {"AcrossTheWholeDayTakesAnAllDayRow", {-1, 10, 0}, {1, 10, 0}, false, 0, {768, 32, true, false, false}},
    {"AcrossTheWholeDayRowFollowsTheIndex", {-2, 0, 0}, {2, 0, 0}, false, 3, {864, 32, true, false, false}},
    {"MarkedAllDay", {0, 0, 0}, {1, 0, 0}, true, 0, {768, 32, true, false, false}},
    {"MarkedAllDayEvenIfShort", {0, 10, 0}, {0, 11, 0}, true, 2, {832, 32, true, false, false}},
};

class PlaceTile : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTile, PutsTheTileOnTheShownDay)
{
    const PlaceCase& c = GetParam();
    const auto placed = [&](TDateTime day) {
        return daylayout::PlaceTile(c.start.Value(), c.end.Value(), day, c.allDay, c.allDayIndex);
    };
    const daylayout::TilePlacement p = placed(Day());
    EXPECT_EQ(c.expected.top, p.top);
    EXPECT_EQ(c.expected.height, p.height);
    EXPECT_EQ(c.expected.allDay, p.allDay);
    EXPECT_EQ(c.expected.startWithDate, p.startWithDate);
    EXPECT_EQ(c.expected.endWithDate, p.endWithDate);
    // Only the date of the shown day counts.
    EXPECT_EQ(p, placed(Day() + 0.99));
    // Every timed tile lies within the day; every all-day tile below it.
    if (p.allDay) {
        EXPECT_GE(p.top, daygrid::DayHeight);
    } else {
        EXPECT_LE(p.top + p.height, daygrid::DayHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaceTile, ::testing::ValuesIn(PlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST(DayLayout, LabelSitsInsideTheFrameAndNeverGetsANegativeSize)
{
    struct Case {
        int width, height;
        daylayout::Box expected;
    };
    const Case cases[] = {
        {130, 32, {8, 1, 121, 30}},
        {130, 768, {8, 1, 121, 766}},
        {30, 16, {8, 1, 21, 14}},
        {9, 2, {8, 1, 0, 0}},   // just the frame: nothing left
        {5, 0, {8, 1, 0, 0}},   // narrower than the strip, a span worth nothing
        {-20, 0, {8, 1, 0, 0}}, // a column narrower than the tile margin
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, daylayout::TileLabelBox(c.width, c.height)) << c.width << " x " << c.height;
    // The label starts past the status strip, so the strip is never covered.
    EXPECT_GT(daylayout::LabelLeft, daylayout::StatusStripWidth);
}

TEST(DayLayout, MoreTileStaysWithinTheDay)
{
    using daylayout::MoreTileTop;
    EXPECT_EQ(0, MoreTileTop(-40));
    EXPECT_EQ(0, MoreTileTop(0));
    EXPECT_EQ(328, MoreTileTop(328));
    EXPECT_EQ(752, MoreTileTop(752));
    EXPECT_EQ(752, MoreTileTop(760));
    EXPECT_EQ(752, MoreTileTop(832)); // an all-day row's top
    EXPECT_EQ(daygrid::DayHeight, MoreTileTop(760) + daylayout::MoreTileHeight);
}

TEST(DayLayout, HiddenAppointmentsFromAnotherDayOrAllDayCountFromTheTop)
{
    using daylayout::HiddenStartTop;
    const TDateTime at1020 = Day() + EncodeTime(10, 20, 0, 0);
    EXPECT_EQ(328, HiddenStartTop(at1020, Day(), false));
    EXPECT_EQ(328, HiddenStartTop(at1020, Day() + 0.9, false)); // only the date counts
    EXPECT_EQ(0, HiddenStartTop(at1020, Day(), true));
    EXPECT_EQ(0, HiddenStartTop(at1020 - 1, Day(), false)); // the day before
    EXPECT_EQ(0, HiddenStartTop(at1020 + 1, Day(), false)); // the day after: not its time of day
    EXPECT_EQ(0, HiddenStartTop(Day(), Day(), false));
    EXPECT_EQ(760, HiddenStartTop(Day() + EncodeTime(23, 50, 0, 0), Day(), false));
}

} // namespace
