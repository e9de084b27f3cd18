// The day view's layout without a widget: where a tile goes on the shown day, which of its ends carry a
// date, the label box inside a tile and the place of the "+N more" tile.
#include "dayview/daylayout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <string>
#include <vector>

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


struct LaneCase {
    const char* name;
    std::vector<daylayout::Span> spans;     // top, height
    std::vector<daylayout::Lane> expected;  // lane, lanes, in the order of spans
};

void PrintTo(const LaneCase& c, std::ostream* os) { *os << c.name; }

class LaneTest : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneTest, ClustersShareTheirLanes)
{
    const LaneCase& c = GetParam();
    const std::vector<daylayout::Lane> lanes = daylayout::AssignLanes(c.spans);
    ASSERT_EQ(c.expected.size(), lanes.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        EXPECT_EQ(c.expected[i].lane, lanes[i].lane) << "tile " << i;
        EXPECT_EQ(c.expected[i].lanes, lanes[i].lanes) << "tile " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DayLayout, LaneTest,
    ::testing::Values(
        LaneCase{"Nothing", {}, {}},
        LaneCase{"OneTile", {{320, 32}}, {{0, 1}}},
        // Back to back is no overlap: 09:00-10:00 and 10:00-11:00 keep the full width.
        LaneCase{"BackToBack", {{288, 32}, {320, 32}}, {{0, 1}, {0, 1}}},
        LaneCase{"TwoOverlap", {{288, 48}, {320, 32}}, {{0, 2}, {1, 2}}},
        // A long meeting with two short ones beside it, one after the other: two lanes, the second
        // short one reuses the lane the first one freed.
        LaneCase{"LongBesideTwoShort", {{256, 128}, {256, 32}, {320, 32}}, {{0, 2}, {1, 2}, {1, 2}}},
        // A chain: A overlaps B, B overlaps C, A and C do not. One cluster; C takes lane 0 again.
        LaneCase{"ChainIsOneCluster", {{0, 48}, {32, 48}, {64, 48}}, {{0, 2}, {1, 2}, {0, 2}}},
        // Separate clusters count their lanes apart.
        LaneCase{"SeparateClusters", {{0, 32}, {0, 32}, {0, 32}, {400, 32}}, {{0, 3}, {1, 3}, {2, 3}, {0, 1}}},
        // Given out of order: the result stays in the order of the input; on an equal start the longer
        // tile takes the first lane.
        LaneCase{"InputOrderKept", {{320, 16}, {288, 64}, {320, 64}}, {{2, 3}, {0, 3}, {1, 3}}},
        // Ten-minute appointments have no height on the grid, yet two at the same time do not hide
        // each other; one right after a quarter-hour line does not touch the next.
        LaneCase{"NoHeightStillTakesARow", {{320, 0}, {320, 0}, {328, 0}}, {{0, 2}, {1, 2}, {0, 1}}}),
    [](const ::testing::TestParamInfo<LaneCase>& info) { return std::string(info.param.name); });

TEST(DayLayout, LanesSplitTheTileWidthWithoutGaps)
{
    using daylayout::LaneBox;
    // One lane is exactly the tile as it stands without Side by side.
    EXPECT_EQ((daylayout::Box{0, 320, daylayout::TileWidth(150), 32}), LaneBox(150, 0, 1, 320, 32));
    for (int width : {50, 150, 151, 333}) {
        for (int lanes : {1, 2, 3, 7}) {
            int x = 0;
            for (int lane = 0; lane < lanes; ++lane) {
                const daylayout::Box box = LaneBox(width, lane, lanes, 8, 16);
                EXPECT_EQ(x, box.left) << width << '/' << lanes << '/' << lane;
                EXPECT_GE(box.width, daylayout::TileWidth(width) / lanes);
                x += box.width;
            }
            EXPECT_EQ(daylayout::TileWidth(width), x) << width << '/' << lanes;
        }
    }
    // A lane number beyond the count is kept in the last lane, never past the tile area.
    EXPECT_EQ(LaneBox(150, 2, 3, 0, 8), LaneBox(150, 9, 3, 0, 8));
}

TEST(DayLayout, NowLineOnlyOnTodayAndToTheMinute)
{
    using daylayout::NowLineTop;
    const TDateTime now = Day() + EncodeTime(10, 7, 30, 0);
    EXPECT_EQ(std::optional<int>(323), NowLineTop(now, Day()));       // 10:07: 320 and 7 * 32 / 60 rounded down
    EXPECT_EQ(std::optional<int>(323), NowLineTop(now, Day() + 0.75)); // only the shown day's date counts
    EXPECT_EQ(std::optional<int>(0), NowLineTop(Day(), Day()));
    EXPECT_EQ(std::optional<int>(767), NowLineTop(Day() + EncodeTime(23, 59, 59, 999), Day()));
    EXPECT_EQ(std::nullopt, NowLineTop(now, Day() - 1));
    EXPECT_EQ(std::nullopt, NowLineTop(now, Day() + 1));

    EXPECT_EQ(30000, daylayout::MsecToNextMinute(now));
    EXPECT_EQ(60000, daylayout::MsecToNextMinute(Day() + EncodeTime(10, 8, 0, 0)));
    EXPECT_EQ(1, daylayout::MsecToNextMinute(Day() + EncodeTime(10, 8, 59, 999)));
}

TEST(DayLayout, AllDayBandAndFreeBusyStrip)
{
    EXPECT_EQ(0, daylayout::AllDayBandHeight(0));
    EXPECT_EQ(0, daylayout::AllDayBandHeight(-1));
    EXPECT_EQ(96, daylayout::AllDayBandHeight(3));
    EXPECT_EQ(64, daylayout::AllDayBandRowTop(2));
    // The strip covers the white band left of the grid line, nothing of the column's tile area.
    EXPECT_EQ((daylayout::Box{0, 288, daylayout::StatusStripWidth, 64}), daylayout::FreeBusyStripBox(288, 64));
}

} // namespace
