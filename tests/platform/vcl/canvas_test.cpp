// The GDI-like canvas: lines leave out their end point, rectangles cover (l, t) to (r - 1, b - 1) with a
// pen frame, text has an opaque cell, and fonts are sized for the control's screen.
#include "platform/vcl/canvas.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QImage>
#include <QWidget>

#include <functional>
#include <set>
#include <utility>

namespace {

using Pixels = std::set<std::pair<int, int>>;

// The pixels a drawing leaves in black on a white 40 x 40 image.
Pixels Drawn(const std::function<void(ui::TCanvas&)>& draw)
{
    // The image starts opaque white in a format without alpha, so a pixel nobody drew on can never
    // compare equal to black.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QWidget control;
    {
        // The painter and canvas live in an inner block: both are gone, canvas first, before the
        // pixels are read, so painting has ended by then.
        QPainter painter(&image);
        ui::TCanvas canvas(painter, &control);
        // The pen is set to black ahead of the callback, so a callback that sets no colours still
        // leaves black lines. A callback may set its own colours over this, as the swapped-corner
        // test does with the brush.
        canvas.PenColor = clBlack;
        draw(canvas);
    }
    // A pixel counts as drawn when it is exactly black. A grey or coloured one is treated as
    // untouched, so a smoothed line would come out with pixels missing from the set.
    Pixels drawn;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (image.pixel(x, y) == qRgb(0, 0, 0))
                drawn.insert({x, y});
    return drawn;
}

// Span(3, 5, 9, 5) is the seven pixels from x = 3 to x = 9 in row 5. If x2 is below x1, or y2
// below y1, the loops do not run and the set is empty.
Pixels Span(int x1, int y1, int x2, int y2) // inclusive box
{
    Pixels p;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            p.insert({x, y});
    return p;
}

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    Pixels expected;
};

// Found by googletest through the argument's namespace; a failing case then prints its name
// instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class Lines : public ::testing::TestWithParam<LineCase> {};

// Compares whole pixel sets, so a missing pixel fails as much as an extra one.
TEST_P(Lines, EndPointIsLeftOut)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(c.expected, Drawn([&c](ui::TCanvas& canvas) { canvas.Line(c.x1, c.y1, c.x2, c.y2); }));
}

// The pixel left out is the one at (x2, y2), whichever way the line runs: from 10 to 3 it covers 4
// to 10, not 3 to 9. A line of no length therefore draws nothing. From -5 to 3 the end point 3 is
// dropped and the image edge cuts the rest, which leaves 0 to 2.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(LineCase{"Horizontal", 3, 5, 10, 5, Span(3, 5, 9, 5)},
                      LineCase{"Vertical", 7, 2, 7, 12, Span(7, 2, 7, 11)},
                      LineCase{"RightToLeft", 10, 5, 3, 5, Span(4, 5, 10, 5)},
                      LineCase{"BottomToTop", 7, 12, 7, 2, Span(7, 3, 7, 12)},
                      LineCase{"SinglePixel", 4, 4, 5, 4, Span(4, 4, 4, 4)}, LineCase{"Degenerate", 4, 4, 4, 4, {}},
                      LineCase{"Diagonal", 0, 0, 4, 4, Pixels{{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
                      LineCase{"PartlyOutside", -5, 1, 3, 1, Span(0, 1, 2, 1)}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(Rectangle, FrameInPenFillInBrushLastRowAndColumnLeftOut)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QWidget control;
    {
        QPainter painter(&image);
        ui::TCanvas canvas(painter, &control);
        canvas.PenColor = clBlack;
        canvas.BrushColor = clRed;
        // The frame takes the outermost pixels of columns 2 to 7 and rows 3 to 9, which leaves
        // columns 3 to 6 and rows 4 to 8 for the brush.
        canvas.Rectangle(2, 3, 8, 10);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x <= 7 && y >= 3 && y <= 9;
            const bool frame = inside && (x == 2 || x == 7 || y == 3 || y == 9);
            const QRgb expected = !inside ? qRgb(255, 255, 255) : frame ? qRgb(0, 0, 0) : qRgb(255, 0, 0);
            // ASSERT rather than EXPECT: the first wrong pixel ends the test instead of reporting
            // up to 400 of them.
            ASSERT_EQ(expected, image.pixel(x, y)) << x << "," << y;
        }
}

TEST(Rectangle, EmptyDrawsNothingAndSwappedCornersAreOrdered)
{
    // No height here and no width in the next line; not even the pen frame may appear.
    EXPECT_TRUE(Drawn([](ui::TCanvas& c) { c.Rectangle(5, 5, 20, 5); }).empty());
    EXPECT_TRUE(Drawn([](ui::TCanvas& c) { c.Rectangle(5, 5, 5, 20); }).empty());
    // The corners are put in order as (2, 3) and (8, 9), and the last row and column are then left
    // out, which gives 2 to 7 by 3 to 8. The brush is black like the pen, so Drawn collects frame
    // and fill as one solid box.
    const Pixels swapped = Drawn([](ui::TCanvas& c) {
        c.BrushColor = clBlack;
        c.Rectangle(8, 9, 2, 3);
    });
    EXPECT_EQ(Span(2, 3, 7, 8), swapped);
}

TEST(TextOut, OpaqueCellInTheBrushColour)
{
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QWidget control;
    int w = 0, h = 0;
    {
        QPainter painter(&image);
        ui::TCanvas canvas(painter, &control);
        canvas.BrushColor = clAqua;
        canvas.FontColor = clBlack;
        // Width and height are measured on the canvas that draws the text, so they belong to the
        // same font as the cell checked below.
        w = canvas.TextWidth(QStringLiteral("Wg"));
        h = canvas.TextHeight(QStringLiteral("Wg"));
        canvas.TextOut(10, 20, QStringLiteral("Wg"));
    }
    ASSERT_GT(w, 4);
    ASSERT_GT(h, 4);
    // First and last pixel of the cell carry the brush colour, while the pixels one step past the
    // width and the height are still white.
    EXPECT_EQ(qRgb(0, 255, 255), image.pixel(10, 20));
    EXPECT_EQ(qRgb(0, 255, 255), image.pixel(10 + w - 1, 20 + h - 1));
    EXPECT_EQ(qRgb(255, 255, 255), image.pixel(10 + w, 20));
    EXPECT_EQ(qRgb(255, 255, 255), image.pixel(10, 20 + h));
    // The aqua background has a qGray of 167, so a value below 60 can only come from the glyphs.
    // The test asks for one such pixel, which keeps it independent of the font in use.
    bool inked = false;
    for (int y = 20; y < 20 + h; ++y)
        for (int x = 10; x < 10 + w; ++x)
            inked = inked || qGray(image.pixel(x, y)) < 60;
    EXPECT_TRUE(inked);
}

TEST(ScreenFont, PointsBecomePixelsOfTheControlsScreen)
{
    QWidget control;
    QFont font;
    font.setPointSize(14);
    const QFont pixels = ui::ScreenFont(font, &control);
    // A point is 1/72 inch, so at 96 dpi 14 points are 18.67 pixels and round to 19. The expected
    // value uses the control's own dpi and holds on other screens too.
    EXPECT_EQ(qRound(14 * control.logicalDpiY() / 72.0), pixels.pixelSize());
    // A font that already has a pixel size keeps it.
    QFont fixed;
    fixed.setPixelSize(11);
    EXPECT_EQ(11, ui::ScreenFont(fixed, &control).pixelSize());

    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    ui::TCanvas canvas(painter, &control);
    // The size is set twice on one canvas: the second call must replace the first and give the
    // same pixel size as ScreenFont does for 14 points.
    canvas.SetFontSize(8);
    EXPECT_EQ(qRound(8 * control.logicalDpiY() / 72.0), canvas.Font().pixelSize());
    canvas.SetFontSize(14);
    EXPECT_EQ(pixels.pixelSize(), canvas.Font().pixelSize());
}

} // namespace
