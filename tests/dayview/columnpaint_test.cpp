// The column control, the caption box and the drag handle as they come out on a render.
#include "dayview/RVCalendar.h"
#include "dayview_helpers.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

using namespace dayviewtest;

// A column alone in a host whose height sets the column's height, as the scroll box's layout area does.
struct Column {
    Column(int start, int end, int width, int height)
    {
        host = std::make_unique<QWidget>();
        host->resize(width + 100, height);
        calendar = new TCalendar(host.get(), start, end, width);
    }
    std::unique_ptr<QWidget> host;
    TCalendar* calendar;
};

struct BandCase {
    const char* name;
    int start, end;
    int firstWhite, lastWhite; // -1: no band
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class WorkingHours : public ::testing::TestWithParam<BandCase> {};

TEST_P(WorkingHours, WhiteBandOverTheBackground)
{
    const BandCase& c = GetParam();
    Column col(c.start, c.end, 150, 768);
    ASSERT_EQ(QSize(150, 768), col.calendar->size());
    const QImage image = Render(col.calendar);
    const QRgb white = Rgb(clWhite), face = Rgb(clBtnFace), gray = Rgb(clGray);
    for (int y = 0; y < 768; ++y) {
        const bool grid = y > 0 && y % 16 == 0;
        const bool band = c.firstWhite >= 0 && y >= c.firstWhite && y <= c.lastWhite;
        EXPECT_EQ(grid ? gray : band ? white : face, image.pixel(80, y)) << "y " << y;
        EXPECT_EQ(white, image.pixel(3, y)) << "left strip, y " << y;
        EXPECT_EQ(gray, image.pixel(6, y)) << "left strip border, y " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkingHours,
                         ::testing::Values(BandCase{"EightToFive", 8, 17, 256, 543},
                                           BandCase{"NoWorkingHours", 0, 0, -1, -1},
                                           BandCase{"WholeDay", 0, 24, 0, 767},
                                           BandCase{"OneHour", 12, 13, 384, 415}),
                         [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

TEST(ColumnPaint, NarrowestColumnKeepsGridAndSunkenEdge)
{
    Column col(8, 17, 50, 768);
    const QImage image = Render(col.calendar);
    const QRgb gray = Rgb(clGray);
    // Half-hour lines run from x 6 to the edge, which then overdraws x 46..49.
    for (int x = 6; x <= 45; ++x)
        EXPECT_EQ(gray, image.pixel(x, 32)) << x;
    EXPECT_EQ(Rgb(clWhite), image.pixel(5, 32));
    for (int y : {0, 100, 300, 767}) {
        EXPECT_EQ(Rgb(clBtnShadow), image.pixel(46, y)) << y;
        EXPECT_EQ(Rgb(clBtnHighlight), image.pixel(47, y)) << y;
        EXPECT_EQ(Rgb(clBtnFace), image.pixel(48, y)) << y;
        EXPECT_EQ(gray, image.pixel(49, y)) << y;
    }
}

TEST(ColumnPaint, AllDayRowsShowOnlyBackgroundAndRightEdge)
{
    Column col(0, 24, 120, 768 + 64);
    ASSERT_EQ(832, col.calendar->height()); // follows its parent's height
    const QImage image = Render(col.calendar);
    EXPECT_EQ(Rgb(clGray), image.pixel(60, 768)); // the line closing the day
    for (int y : {769, 800, 831}) {
        for (int x : {0, 3, 6, 60, 115})
            EXPECT_EQ(Rgb(clBtnFace), image.pixel(x, y)) << x << "," << y;
        EXPECT_EQ(Rgb(clBtnShadow), image.pixel(116, y)) << y;
        EXPECT_EQ(Rgb(clBtnHighlight), image.pixel(117, y)) << y;
        EXPECT_EQ(Rgb(clGray), image.pixel(119, y)) << y;
    }
}

TEST(ColumnPaint, ScreenPaintingMatchesThePrintPath)
{
    Column col(8, 17, 150, 800);
    EXPECT_EQ(Render(col.calendar), Grab(col.calendar));
}

TEST(HeaderPaint, CaptionIsCentredAndCutOnBothSidesWhenTooWide)
{
    QWidget host;
    auto* header = new TCalendarHeader(&host);
    header->resize(40, 25);
    header->SetCaption(QStringLiteral("Maximilian Mustermann-Wellershoff"));
    const QImage image = Render(header);
    auto inked = [&image](int x) {
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 100)
                return true;
        return false;
    };
    // Text runs off both edges of the box.
    EXPECT_TRUE(inked(0) || inked(1) || inked(2));
    EXPECT_TRUE(inked(37) || inked(38) || inked(39));

    header->resize(200, 25);
    header->SetCaption(QStringLiteral("Ann"));
    const QImage narrow = Render(header);
    int left = 200, right = -1;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 25; ++y)
            if (qGray(narrow.pixel(x, y)) < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LT(left, right);
    EXPECT_LE(std::abs((left + right) - 199), 4) << left << ".." << right; // centred within a pixel or two
    EXPECT_EQ(Rgb(clBtnFace), narrow.pixel(5, 12));
}

TEST(SplitterPaint, RaisedRidgeAtTheRightEnd)
{
    QWidget host;
    auto* splitter = new TSplittPanel(&host);
    splitter->resize(3, 25);
    const QImage image = Render(splitter);
    for (int y : {0, 12, 24}) {
        EXPECT_EQ(Rgb(clBtnFace), image.pixel(0, y));
        EXPECT_EQ(Rgb(clBtnShadow), image.pixel(1, y));
        EXPECT_EQ(Rgb(clBtnHighlight), image.pixel(2, y));
    }
}

} // namespace
