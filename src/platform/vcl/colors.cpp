#include "platform/vcl/colors.h"

#include <QApplication>

namespace ui {

namespace {

// Windows system colour indices (the low byte of a system TColor) that the program's classes use,
// with the palette roles that play the same part on a Qt desktop.
bool SystemRole(unsigned index, QPalette::ColorGroup& group, QPalette::ColorRole& role)
{
    group = QPalette::Active;
    switch (index) {
    case 0x05: role = QPalette::Base; return true;            // COLOR_WINDOW
    case 0x08: role = QPalette::WindowText; return true;      // COLOR_WINDOWTEXT
    case 0x0D: role = QPalette::Highlight; return true;       // COLOR_HIGHLIGHT
    case 0x0E: role = QPalette::HighlightedText; return true; // COLOR_HIGHLIGHTTEXT
    case 0x0F: role = QPalette::Button; return true;          // COLOR_BTNFACE
    case 0x10: role = QPalette::Dark; return true;            // COLOR_BTNSHADOW
    case 0x11:                                                // COLOR_GRAYTEXT
        group = QPalette::Disabled;
        role = QPalette::Text;
        return true;
    case 0x12: role = QPalette::ButtonText; return true;      // COLOR_BTNTEXT
    case 0x14: role = QPalette::Light; return true;           // COLOR_BTNHIGHLIGHT
    case 0x15: role = QPalette::Shadow; return true;          // COLOR_3DDKSHADOW
    case 0x16: role = QPalette::Midlight; return true;        // COLOR_3DLIGHT
    case 0x17: role = QPalette::ToolTipText; return true;     // COLOR_INFOTEXT
    case 0x18: role = QPalette::ToolTipBase; return true;     // COLOR_INFOBK
    default: return false;
    }
}

} // namespace

QColor ColorToQColor(TColor color, const QPalette& palette)
{
    if (color & 0x80000000u) {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        if (!SystemRole(color & 0xFFu, group, role))
            return QColor(0, 0, 0);
        QColor c = palette.color(group, role);
        c.setAlpha(255);
        return c;
    }
    return QColor(int(color & 0xFFu), int((color >> 8) & 0xFFu), int((color >> 16) & 0xFFu));
}

QColor ColorToQColor(TColor color) { return ColorToQColor(color, QApplication::palette()); }

TColor QColorToColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return TColor(rgb.red()) | (TColor(rgb.green()) << 8) | (TColor(rgb.blue()) << 16);
}

TColor ReadableTextColor(TColor background, TColor text)
{
    if (IsSystemColor(background) || !IsSystemColor(text))
        return text;
    // Relative luminance with the sRGB weights, on the 0..255 scale.
    const int r = int(background & 0xFFu), g = int((background >> 8) & 0xFFu), b = int((background >> 16) & 0xFFu);
    const int luminance = (2126 * r + 7152 * g + 722 * b) / 10000;
    return luminance >= 128 ? clBlack : clWhite;
}

} // namespace ui
