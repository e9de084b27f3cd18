// TColor values as Qt colours: plain $00BBGGRR values and system colours from a palette.
#include "platform/vcl/colors.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The same colour in two byte orders: TColor keeps red in the lowest byte, QRgb keeps blue there.
struct PlainCase {
    TColor color;
    QRgb rgb;
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << "0x" << std::hex << c.color; }

class PlainColors : public ::testing::TestWithParam<PlainCase> {};

// Each case is converted both ways. The palette is a default one, because a plain value must not
// depend on it.
TEST_P(PlainColors, BytesAreBlueGreenRed)
{
    const PlainCase& c = GetParam();
    EXPECT_EQ(c.rgb, ui::ColorToQColor(c.color, QPalette()).rgb());
    EXPECT_EQ(c.color, ui::QColorToColor(QColor(c.rgb)));
}

// White, black, the greys and purple read the same in both byte orders. Swapped red and blue are
// caught by clBlue, clAqua, clRed and the last case, where 0x00123456 has red 0x56, green 0x34 and
// blue 0x12.
INSTANTIATE_TEST_SUITE_P(Table, PlainColors,
                         ::testing::Values(PlainCase{clWhite, qRgb(255, 255, 255)}, PlainCase{clBlack, qRgb(0, 0, 0)},
                                           PlainCase{clPurple, qRgb(128, 0, 128)}, PlainCase{clBlue, qRgb(0, 0, 255)},
                                           PlainCase{clAqua, qRgb(0, 255, 255)}, PlainCase{clRed, qRgb(255, 0, 0)},
                                           PlainCase{clSilver, qRgb(192, 192, 192)}, PlainCase{clGray, qRgb(128, 128, 128)},
                                           PlainCase{0x00123456, qRgb(0x56, 0x34, 0x12)}));

TEST(SystemColors, ComeFromThePalette)
{
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    // Window gets a colour of its own so that a clBtnFace taken from the wrong role shows up. The
    // other roles differ from one another for the same reason.
    palette.setColor(QPalette::Window, QColor(9, 9, 9));
    palette.setColor(QPalette::Dark, QColor(4, 5, 6));
    palette.setColor(QPalette::Light, QColor(7, 8, 9));
    palette.setColor(QPalette::WindowText, QColor(10, 11, 12));
    EXPECT_EQ(qRgb(1, 2, 3), ui::ColorToQColor(clBtnFace, palette).rgb());
    EXPECT_EQ(qRgb(4, 5, 6), ui::ColorToQColor(clBtnShadow, palette).rgb());
    EXPECT_EQ(qRgb(7, 8, 9), ui::ColorToQColor(clBtnHighlight, palette).rgb());
    // The high bit marks a system colour and the low bits are its index; index 8 is the window
    // text.
    EXPECT_EQ(qRgb(10, 11, 12), ui::ColorToQColor(0x80000008, palette).rgb());
}

TEST(SystemColors, UnknownIndexIsBlackAndAlwaysOpaque)
{
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(50, 60, 70, 10));
    // Alpha is checked by itself because QColor::rgb() reports an opaque value whatever the alpha
    // is, so the comparison below could not reveal a see-through colour.
    EXPECT_EQ(255, ui::ColorToQColor(clBtnFace, palette).alpha());
    EXPECT_EQ(qRgb(0, 0, 0), ui::ColorToQColor(0x8000007F, palette).rgb());
}

} // namespace

namespace {

TEST(ReadableTextColor, FixedBackgroundsGetAFixedTextColour)
{
    // A system colour index, not a plain value: what it looks like depends on the theme, so it may
    // be unreadable on a background that does not follow the theme.
    constexpr TColor windowText = 0x80000008;
    struct Case {
        TColor background, text, expected;
    };
    // The text changes only where a system text colour meets a fixed background; it then becomes
    // black or white, whichever suits that background. With a fixed text colour or a system
    // background the text comes back as given, still as an index in the clBtnFace case with
    // windowText.
    const Case cases[] = {
        {clWhite, windowText, clBlack},   // a white tile under any theme
        {clSilver, windowText, clBlack},  // an all-day tile
        {clAqua, windowText, clBlack},
        {clBlue, windowText, clWhite},    // dark fixed colours take white
        {clPurple, windowText, clWhite},
        {clBlack, windowText, clWhite},
        {clWhite, clRed, clRed},          // a fixed text colour is left as chosen
        {clBtnFace, windowText, windowText}, // the theme's own pair
        {clBtnFace, clBlack, clBlack},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::ReadableTextColor(c.background, c.text), c.expected)
            << std::hex << c.background << " / " << c.text;
}

} // namespace
