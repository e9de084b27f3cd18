#pragma once
// A GDI-like drawing surface over QPainter, so owner-drawn controls paint with the rules their Windows
// counterparts were designed for: a line leaves out its end point, a rectangle is a 1-pixel pen frame
// around a brush fill covering (left, top) to (right - 1, bottom - 1), and text drawn with a solid brush
// has an opaque background. Lines and frames are filled rectangles of whole pixels, which stay exact on
// the screen and come out as vector shapes when the painter is a printer's.
#include "platform/vcl/vcltypes.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

class QWidget;

namespace ui {

// The font at the pixel size its point size has on the given control's screen. Painting code sets
// pixel-sized fonts so that a printer's painter, scaled from screen to printer resolution, keeps the
// text in proportion to the lines.
QFont ScreenFont(const QFont& font, const QWidget* control);

class TCanvas {
public:
    // Colours resolve through control's palette; the font starts as control's font.
    TCanvas(QPainter& painter, const QWidget* control);

    QPainter& Painter() { return m_painter; }

    TColor PenColor = clBlack;
    TColor BrushColor = clWhite;
    // The text colour; the default is the system's window text colour.
    TColor FontColor = 0x80000008;

    const QFont& Font() const { return m_font; }
    void SetFont(const QFont& font);
    // Font size in points at the control's screen resolution.
    void SetFontSize(int points);

    // MoveTo (x1, y1), LineTo (x2, y2): every pixel from the first point up to, not including, the second.
    void Line(int x1, int y1, int x2, int y2);
    // Frame in the pen colour, inside filled with the brush colour; empty when right <= left or
    // bottom <= top after ordering the corners.
    void Rectangle(int left, int top, int right, int bottom);
    // The brush colour over (left, top) to (right - 1, bottom - 1), no frame.
    void FillRect(const QRect& rect);
    // Text with its top-left at (x, y) on an opaque cell in the brush colour; on a fixed brush colour
    // the text colour is fixed too (ReadableTextColor).
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;

    QColor Color(TColor color) const;

private:
    void Pixels(const QRect& rect, TColor color);

    QPainter& m_painter;
    const QWidget* m_control;
    QFont m_font;
};

} // namespace ui
