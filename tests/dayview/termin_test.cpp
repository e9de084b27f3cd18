// Appointment tiles: where Setup puts them on the day grid, the texts in both clock forms, the label,
// and how tiles follow their column's width.
#include "dayview/RVCalendar.h"
#include "dayview_helpers.h"
#include "dayview/daygrid.h"
#include "platform/vcl/align.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ostream>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dayviewtest;

// A moment given as days after the shown day and a clock reading; turned into a date-time only when a
// test runs, not while static tables are built.
struct Moment {
    int day, hour, minute;
    double nudge = 0;
    TDateTime Value() const { return At(day, hour, minute) + nudge; }
};

struct TileCase {
    const char* name;
    Moment start, end;
    bool allDay;
    int top, height;
    bool shownAllDay;
    const char* text24; // first line with the 24-hour clock (de_DE)
    const char* text12; // first line with the 12-hour clock (en_US)
};

void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

const TileCase TileCases[] = {
    {"InsideTheDay", {0, 10, 10}, {0, 10, 40}, false, 320, 16, false, "10:10 - 10:40", "10:10 AM - 10:40 AM"},
    {"TenMinutes", {0, 10, 0}, {0, 10, 10}, false, 320, 0, false, "10:00 - 10:10", "10:00 AM - 10:10 AM"},
    {"IntoTheNextDay", {0, 23, 0}, {1, 1, 0}, false, 736, 32, false, "23:00 - 15.12.26 01:00",
     "11:00 PM - 15.12.26 01:00 AM"},
    {"FromThePreviousDay", {-1, 22, 0}, {0, 1, 0}, false, 0, 32, false, "13.12.26 22:00 - 01:00",
     "13.12.26 10:00 PM - 01:00 AM"},
    {"AcrossTheWholeDay", {-1, 10, 0}, {1, 10, 0}, false, 768, 32, true, "All day Event", "All day Event"},
    {"MidnightToMidnight", {0, 0, 0}, {1, 0, 0}, false, 0, 768, false, "14.12.26 00:00 - 15.12.26 00:00",
     "14.12.26 12:00 AM - 15.12.26 12:00 AM"},
    {"PreviousMidnightToNextMidnight", {-1, 0, 0}, {1, 0, 0}, false, 0, 768, false,
     "13.12.26 00:00 - 15.12.26 00:00", "13.12.26 12:00 AM - 15.12.26 12:00 AM"},
    {"Afternoon", {0, 13, 0}, {0, 14, 30}, false, 416, 48, false, "13:00 - 14:30", "01:00 PM - 02:30 PM"},
    {"FromMidnight", {0, 0, 0}, {0, 1, 30}, false, 0, 48, false, "14.12.26 00:00 - 01:30",
     "14.12.26 12:00 AM - 01:30 AM"},
    {"SpanAHairShort", {0, 10, 0}, {0, 10, 30, -1e-10}, false, 320, 16, false, "10:00 - 10:30",
     "10:00 AM - 10:30 AM"},
    // Two minutes across a quarter-hour line: the span is worth 0, the two positions differ by 8.
    {"HeightIsTheSpanNotTheDifference", {0, 10, 14}, {0, 10, 16}, false, 320, 0, false, "10:14 - 10:16",
     "10:14 AM - 10:16 AM"},
    {"EndsBeforeMidnight", {0, 23, 0}, {0, 23, 59}, false, 736, 24, false, "23:00 - 23:59",
     "11:00 PM - 11:59 PM"},
    {"MarkedAllDay", {0, 0, 0}, {1, 0, 0}, true, 768, 32, true, "All day Event", "All day Event"},
};

// A column of 150 pixels on its own, holding the tiles under test.
class TileTest : public ::testing::TestWithParam<std::tuple<TileCase, bool>> {
protected:
    void SetUp() override
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(400, 900);
        column_ = new TCalendar(host_.get(), 8, 17, 150);
    }

    std::unique_ptr<QWidget> host_;
    TCalendar* column_ = nullptr;
};

TEST_P(TileTest, SetupPlacesTheTileAndBuildsItsText)
{
    const auto& [c, pm] = GetParam();
    ASSERT_TRUE(testsupport::setTimeLocale(pm ? "en_US.UTF-8" : "de_DE.UTF-8"));
    auto* tile = new TTermin(column_);
    int allDayEvents = 0;
    tile->OnAllDay = [&](QObject* sender, int count) {
        EXPECT_EQ(tile, sender);
        EXPECT_EQ(1, count);
        ++allDayEvents;
    };
    tile->Setup(clBlue, QStringLiteral("Review\r\nRoom 4"), c.start.Value(), c.end.Value(), ShownDay() + 0.5, c.allDay, pm, 0);

    EXPECT_EQ(QRect(0, c.top, 130, c.height), tile->geometry());
    EXPECT_EQ(c.shownAllDay, tile->AllDay());
    EXPECT_EQ(c.shownAllDay ? 1 : 0, allDayEvents);
    EXPECT_EQ(clBlue, tile->StatusColor());
    const QString first = QString::fromUtf8(pm ? c.text12 : c.text24);
    EXPECT_EQ(first + QStringLiteral("\r\nReview\r\nRoom 4"), tile->TileText());

    ASSERT_NE(nullptr, tile->TextLabel());
    EXPECT_EQ(QStringLiteral("TerminLabel"), tile->TextLabel()->objectName());
    EXPECT_EQ(tile->TileText(), tile->TextLabel()->Caption());
    EXPECT_EQ(tile->TileText(), tile->TextLabel()->Hint());
    EXPECT_TRUE(tile->TextLabel()->ShowHint());
    EXPECT_TRUE(tile->TextLabel()->WordWrap());
    EXPECT_EQ(c.shownAllDay ? clSilver : clWhite, tile->TextLabel()->Color());
    EXPECT_EQ(QRect(8, 1, 121, std::max(0, c.height - 2)), tile->TextLabel()->geometry());
}

INSTANTIATE_TEST_SUITE_P(Cases, TileTest, ::testing::Combine(::testing::ValuesIn(TileCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TileCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name)
                                 + (std::get<1>(info.param) ? "_12h" : "_24h");
                         });

class TileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
        host_ = std::make_unique<QWidget>();
        host_->resize(400, 900);
        column_ = new TCalendar(host_.get(), 8, 17, 150);
    }

    std::unique_ptr<QWidget> host_;
    TCalendar* column_ = nullptr;
};

TEST_F(TileFixture, RedTileHasNoTimeLineAndKeepsItsPlace)
{
    TTermin tile(column_);
    tile.Setup(clRed, QStringLiteral("No data"), At(0, 10, 0), At(0, 12, 0), ShownDay(), false, false, 0);
    EXPECT_EQ(QRect(0, 320, 130, 64), tile.geometry());
    EXPECT_EQ(QStringLiteral("\r\nNo data"), tile.TileText());
    EXPECT_EQ(clRed, tile.StatusColor());
}

TEST_F(TileFixture, RedAllDayTileHasNoAllDayText)
{
    TTermin tile(column_);
    tile.Setup(clRed, QStringLiteral("No data"), At(0, 0, 0), At(1, 0, 0), ShownDay(), true, false, 2);
    EXPECT_EQ(QRect(0, 832, 130, 32), tile.geometry());
    EXPECT_EQ(QStringLiteral("\r\nNo data"), tile.TileText());
}

TEST_F(TileFixture, AllDayRowFollowsTheIndexAndOnlyTheDatePartOfTheDayCounts)
{
    TTermin tile(column_);
    tile.Setup(clWhite, QStringLiteral("Holiday"), At(0, 0, 0), At(1, 0, 0), ShownDay() + 0.99, true, false, 5);
    EXPECT_EQ(daygrid::AllDayRowTop(5), tile.y());
    TTermin timed(column_);
    timed.Setup(clWhite, QString(), At(0, 10, 0), At(0, 11, 0), ShownDay() + 0.99, false, false, 0);
    EXPECT_EQ(QRect(0, 320, 130, 32), timed.geometry());
}

TEST_F(TileFixture, TileAndLabelFollowTheColumnWidth)
{
    TTermin tile(column_);
    tile.Setup(clBlue, QStringLiteral("x"), At(0, 9, 0), At(0, 10, 0), ShownDay(), false, false, 0);
    for (int width : {180, 50, 400, 150}) {
        ui::SetWidth(column_, width);
        EXPECT_EQ(QRect(0, 288, width - 20, 32), tile.geometry()) << width;
        EXPECT_EQ(QRect(8, 1, width - 29, 30), tile.TextLabel()->geometry()) << width;
    }
}

TEST_F(TileFixture, TimeAndDateTextsInBothClockForms)
{
    ASSERT_TRUE(testsupport::setTimeLocale("en_US.UTF-8"));
    EXPECT_EQ(QStringLiteral("09:05"), TTermin::TimeText(false, At(0, 9, 5)));
    EXPECT_EQ(QStringLiteral("01:30 PM"), TTermin::TimeText(true, At(0, 13, 30)));
    EXPECT_EQ(QStringLiteral("12:00 AM"), TTermin::TimeText(true, At(0, 0, 0)));
    EXPECT_EQ(QStringLiteral("14.12.26 22:00"), TTermin::DateTimeText(false, At(0, 22, 0)));
    EXPECT_EQ(QStringLiteral("14.12.26 10:00 PM"), TTermin::DateTimeText(true, At(0, 22, 0)));
    // A value without a date part gives the time alone.
    EXPECT_EQ(QStringLiteral("22:00"), TTermin::DateTimeText(false, EncodeTime(22, 0, 0, 0)));
    EXPECT_EQ(QStringLiteral("10:00 PM"), TTermin::DateTimeText(true, EncodeTime(22, 0, 0, 0)));
}

TEST_F(TileFixture, TimeTextsAreTheDateFormatsOwn)
{
    // The tile writes its times itself; they must stay what the format letters give, with the
    // locale's time separator (Finnish writes 09.05) and the rounding to the nearest millisecond.
    const TDateTime day = ShownDay();
    const TDateTime values[] = {day, day + EncodeTime(9, 5, 0, 0), day + EncodeTime(11, 59, 59, 999),
                                day + 0.5, day + EncodeTime(12, 0, 30, 0), day + EncodeTime(13, 30, 0, 0),
                                day + EncodeTime(23, 59, 59, 999) + 0.0004 / 86400.0, day + 1 - 1e-10};
    const std::string before = std::setlocale(LC_TIME, nullptr);
    std::vector<const char*> locales = testsupport::worldLocales();
    locales.push_back("fi_FI.UTF-8");
    for (const char* locale : locales) {
        ASSERT_TRUE(testsupport::setTimeLocale(locale)) << locale << " is not generated";
        for (const TDateTime value : values) {
            EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn"), value), TTermin::TimeText(false, value)) << locale << value;
            EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn AM/PM"), value), TTermin::TimeText(true, value))
                << locale << value;
        }
    }
    EXPECT_EQ(QStringLiteral("09.05"), TTermin::TimeText(false, day + EncodeTime(9, 5, 0, 0)));
    testsupport::setTimeLocale(before.c_str());
}

TEST_F(TileFixture, PaintShowsFrameStatusStripAndLabelBackground)
{
    host_->resize(400, 900);
    auto* tile = new TTermin(column_);
    tile->Setup(clPurple, QString(), At(0, 10, 0), At(0, 12, 0), ShownDay(), false, false, 0);
    const QImage image = Render(tile);
    ASSERT_EQ(QSize(130, 64), image.size());
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(black, image.pixel(0, 30));     // left frame
    EXPECT_EQ(black, image.pixel(5, 30));     // the strip's right frame
    EXPECT_EQ(black, image.pixel(129, 30));   // right frame, the last column
    EXPECT_EQ(black, image.pixel(60, 0));     // top frame
    EXPECT_EQ(black, image.pixel(60, 63));    // bottom frame
    EXPECT_EQ(Rgb(clPurple), image.pixel(2, 30)); // the status strip
    EXPECT_EQ(Rgb(clWhite), image.pixel(6, 30));  // gap between strip and label
    EXPECT_EQ(Rgb(clWhite), image.pixel(120, 60)); // the label's white background

    auto* allDay = new TTermin(column_);
    allDay->Setup(clAqua, QString(), At(0, 0, 0), At(1, 0, 0), ShownDay(), true, false, 0);
    const QImage silver = Render(allDay);
    EXPECT_EQ(Rgb(clSilver), silver.pixel(6, 15));
    EXPECT_EQ(Rgb(clSilver), silver.pixel(100, 15));
    EXPECT_EQ(Rgb(clAqua), silver.pixel(3, 15));
}

// A dark desktop theme: light window text on dark faces.
QPalette DarkPalette()
{
    QPalette dark;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
        dark.setColor(role, QColor(0x2b, 0x2b, 0x2b));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        dark.setColor(role, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    return dark;
}

int Luminance(QRgb rgb) { return (2126 * qRed(rgb) + 7152 * qGreen(rgb) + 722 * qBlue(rgb)) / 10000; }

// The tiles keep their fixed white and silver under a dark theme; their text must stay readable on them
// rather than take the theme's light text colour.
TEST_F(TileFixture, TextStandsOutFromTheTileUnderADarkTheme)
{
    host_->setPalette(DarkPalette());
    struct Case {
        const char* name;
        TColor status;
        bool allDay;
        TColor background;
    };
    const Case cases[] = {
        {"timed", clBlue, false, clWhite},
        {"all day", clAqua, true, clSilver},
        {"no data", clRed, false, clWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* tile = new TTermin(column_);
        tile->Setup(c.status, QStringLiteral("Board meeting\r\nRoom 4"), At(0, 9, 0), At(0, 12, 0), ShownDay(),
                    c.allDay, false, 0);
        const QImage image = Render(tile);
        const QRect label = tile->TextLabel()->geometry();
        const QRgb background = image.pixel(label.right() - 1, label.bottom() - 1);
        ASSERT_EQ(Rgb(c.background), background) << "the tile keeps its fixed colour";
        int strongest = 0;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                strongest = std::max(strongest, std::abs(Luminance(image.pixel(x, y)) - Luminance(background)));
        EXPECT_GE(strongest, 150) << "text hardly differs from its background";
        delete tile;
    }
}

} // namespace
