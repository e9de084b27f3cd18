// The hour scale: the clock form taken from the locale, the label texts, and the lines and labels as
// they come out on a render.
#include "dayview/RVCalendar.h"
#include "dayview_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

using namespace dayviewtest;

struct LabelCase {
    int hour;
    const char* big24;
    const char* big12;
    const char* small12;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << "hour " << c.hour; }

class HourLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(HourLabels, BothClockForms)
{
    const LabelCase& c = GetParam();
    EXPECT_EQ(QString::fromLatin1(c.big24), TTimeScala::HourText(c.hour, false));
    EXPECT_EQ(QStringLiteral("00"), TTimeScala::MarkText(c.hour, false));
    EXPECT_EQ(QString::fromLatin1(c.big12), TTimeScala::HourText(c.hour, true));
    EXPECT_EQ(QString::fromLatin1(c.small12), TTimeScala::MarkText(c.hour, true));
}

INSTANTIATE_TEST_SUITE_P(Hours, HourLabels,
                         ::testing::Values(LabelCase{0, "00", "12", "AM"}, LabelCase{1, "01", "01", "00"},
                                           LabelCase{9, "09", "09", "00"}, LabelCase{10, "10", "10", "00"},
                                           LabelCase{11, "11", "11", "00"}, LabelCase{12, "12", "12", "PM"},
                                           LabelCase{13, "13", "01", "00"}, LabelCase{21, "21", "09", "00"},
                                           LabelCase{22, "22", "10", "00"}, LabelCase{23, "23", "11", "00"}));

struct LocaleCase {
    const char* locale;
    bool pm;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.locale; }

class ScaleInLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(ScaleInLocale, DecidesTheClockOnceAtCreation)
{
    const LocaleCase& c = GetParam();
    ASSERT_TRUE(testsupport::setTimeLocale(c.locale));
    TTimeScala scale(nullptr);
    EXPECT_EQ(c.pm, scale.PM());
    EXPECT_EQ(QSize(50, 769), scale.size());
    // A later change of the locale is not seen.
    ASSERT_TRUE(testsupport::setTimeLocale(c.pm ? "de_DE.UTF-8" : "en_US.UTF-8"));
    EXPECT_EQ(c.pm, scale.PM());
}

TEST_P(ScaleInLocale, LinesAndTicksOnTheGrid)
{
    const LocaleCase& c = GetParam();
    ASSERT_TRUE(testsupport::setTimeLocale(c.locale));
    TTimeScala scale(nullptr);
    const QImage image = Render(&scale);
    const QRgb gray = Rgb(clGray), face = Rgb(clBtnFace);
    for (int i = 0; i <= 24; ++i) {
        const int y = 32 * i;
        EXPECT_EQ(gray, image.pixel(3, y)) << "hour line " << i;
        EXPECT_EQ(gray, image.pixel(46, y)) << "hour line " << i;
        EXPECT_EQ(face, image.pixel(2, y)) << "hour line starts at x 3, " << i;
        EXPECT_EQ(face, image.pixel(47, y)) << "hour line ends before x 47, " << i;
        if (i > 0) {
            EXPECT_EQ(gray, image.pixel(30, y - 16)) << "tick " << i;
            EXPECT_EQ(gray, image.pixel(46, y - 16)) << "tick " << i;
            EXPECT_EQ(face, image.pixel(47, y - 16)) << "tick " << i;
        }
    }
    // Between the lines only labels: the background right of the small labels.
    EXPECT_EQ(face, image.pixel(48, 100));
    EXPECT_EQ(face, image.pixel(49, 10));
}

TEST_P(ScaleInLocale, RaisesOnPaintAfterPainting)
{
    ASSERT_TRUE(testsupport::setTimeLocale(GetParam().locale));
    TTimeScala scale(nullptr);
    QObject* sender = nullptr;
    int calls = 0;
    scale.OnPaint = [&](QObject* s) {
        sender = s;
        ++calls;
    };
    Render(&scale);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(&scale, sender);
}

INSTANTIATE_TEST_SUITE_P(Locales, ScaleInLocale,
                         ::testing::Values(LocaleCase{"en_US.UTF-8", true}, LocaleCase{"de_DE.UTF-8", false}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) {
                             return std::string(info.param.pm ? "TwelveHour" : "TwentyFourHour");
                         });

// The two clock forms differ exactly where their labels differ: midnight and the afternoon hours.
TEST(TimeScalaRender, LabelsDifferOnlyWhereTheClockFormsDo)
{
    ASSERT_TRUE(testsupport::setTimeLocale("en_US.UTF-8"));
    TTimeScala twelve(nullptr);
    ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
    TTimeScala twentyFour(nullptr);
    ASSERT_TRUE(twelve.PM());
    ASSERT_FALSE(twentyFour.PM());
    const QImage a = Render(&twelve), b = Render(&twentyFour);
    for (int hour = 0; hour < 24; ++hour) {
        const QRect cell(1, 32 * hour + 1, 48, 31);
        bool same = true, inked = false;
        for (int y = cell.top(); y <= cell.bottom() && y < 768; ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                same = same && a.pixel(x, y) == b.pixel(x, y);
                inked = inked || qGray(a.pixel(x, y)) < 100;
            }
        EXPECT_TRUE(inked) << "hour " << hour << " has a label";
        const bool formsAgree = TTimeScala::HourText(hour, true) == TTimeScala::HourText(hour, false)
            && TTimeScala::MarkText(hour, true) == TTimeScala::MarkText(hour, false);
        EXPECT_EQ(formsAgree, same) << "hour " << hour;
    }
}

TEST(TimeScalaRender, ScreenPaintingMatchesThePrintPath)
{
    ASSERT_TRUE(testsupport::setTimeLocale("en_US.UTF-8"));
    TTimeScala scale(nullptr);
    EXPECT_EQ(Render(&scale), Grab(&scale));
}

} // namespace
