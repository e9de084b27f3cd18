#pragma once
// TColor values as Qt colours: $00BBGGRR plain colours, and the system colours (top bit set) taken from
// a Qt palette, so the day view follows the desktop's theme the way the Windows original follows the
// user's colour scheme.
#include "platform/vcl/vcltypes.h"

#include <QColor>
#include <QPalette>

namespace ui {

// A plain colour's red, green and blue bytes, or the palette colour for a system colour. System colours
// that have no palette counterpart come out black, as GetSysColor answers an unknown index.
QColor ColorToQColor(TColor color, const QPalette& palette);
// The same against the application palette.
QColor ColorToQColor(TColor color);

// The plain colour value of a Qt colour (alpha dropped).
TColor QColorToColor(const QColor& color);

// Whether a colour is one of the system colours (taken from the palette).
constexpr bool IsSystemColor(TColor color) { return (color & 0x80000000u) != 0; }

// The colour text is drawn in on `background`. Text on a system colour keeps `text`, which the
// desktop's theme chose to go with it. A fixed background keeps the same look under every theme, so
// its text is fixed too: `text` when that is itself a plain colour, else black on a light background
// and white on a dark one (a dark theme's window text on a white tile would be white on white).
TColor ReadableTextColor(TColor background, TColor text);

} // namespace ui
