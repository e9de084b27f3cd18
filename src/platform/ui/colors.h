#pragma once
// TColor values as Qt colours: $00BBGGRR plain colours, and the system colours (top bit set) taken from
// a Qt palette, so the day view follows the desktop's theme the way the Windows original follows the
// user's colour scheme.
#include "platform/vcl.h"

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

} // namespace ui
