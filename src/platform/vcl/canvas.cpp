#include "platform/vcl/canvas.h"

#include "platform/vcl/colors.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace ui {

QFont ScreenFont(const QFont& font, const QWidget* control)
{
    QFont f = font;
    if (f.pixelSize() <= 0) {
        const int dpi = control ? control->logicalDpiY() : 96;
        f.setPixelSize(std::max(1, int(std::lround(f.pointSizeF() * dpi / 72.0))));
    }
    return f;
}

TCanvas::TCanvas(QPainter& painter, const QWidget* control)
    : m_painter(painter), m_control(control), m_font(ScreenFont(control ? control->font() : QFont(), control))
{
}

void TCanvas::SetFont(const QFont& font) { m_font = ScreenFont(font, m_control); }

void TCanvas::SetFontSize(int points)
{
    QFont f = m_font;
    f.setPointSize(points); // forgets the pixel size, so ScreenFont converts the points again
    m_font = ScreenFont(f, m_control);
}

QColor TCanvas::Color(TColor color) const
{
    return m_control ? ColorToQColor(color, m_control->palette()) : ColorToQColor(color);
}

void TCanvas::Pixels(const QRect& rect, TColor color)
{
    if (rect.isEmpty())
        return;
    m_painter.fillRect(rect, Color(color));
}

void TCanvas::Line(int x1, int y1, int x2, int y2)
{
    if (y1 == y2) {
        if (x2 > x1)
            Pixels(QRect(x1, y1, x2 - x1, 1), PenColor);
        else if (x2 < x1)
            Pixels(QRect(x2 + 1, y1, x1 - x2, 1), PenColor);
        return;
    }
    if (x1 == x2) {
        if (y2 > y1)
            Pixels(QRect(x1, y1, 1, y2 - y1), PenColor);
        else
            Pixels(QRect(x1, y2 + 1, 1, y1 - y2), PenColor);
        return;
    }
    // Slanted lines: Bresenham's pixels, the last one left out.
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    const QColor c = Color(PenColor);
    while (x != x2 || y != y2) {
        m_painter.fillRect(QRect(x, y, 1, 1), c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right - left <= 0 || bottom - top <= 0)
        return;
    const QRect outer(left, top, right - left, bottom - top);
    Pixels(outer.adjusted(1, 1, -1, -1), BrushColor);
    Pixels(QRect(left, top, right - left, 1), PenColor);
    Pixels(QRect(left, bottom - 1, right - left, 1), PenColor);
    Pixels(QRect(left, top, 1, bottom - top), PenColor);
    Pixels(QRect(right - 1, top, 1, bottom - top), PenColor);
}

void TCanvas::FillRect(const QRect& rect) { Pixels(rect, BrushColor); }

void TCanvas::TextOut(int x, int y, const QString& text)
{
    const QFontMetrics fm(m_font);
    Pixels(QRect(x, y, fm.horizontalAdvance(text), fm.height()), BrushColor);
    m_painter.save();
    m_painter.setFont(m_font);
    m_painter.setPen(Color(ReadableTextColor(BrushColor, FontColor)));
    m_painter.drawText(QPoint(x, y + fm.ascent()), text);
    m_painter.restore();
}

int TCanvas::TextWidth(const QString& text) const { return QFontMetrics(m_font).horizontalAdvance(text); }

int TCanvas::TextHeight(const QString& text) const
{
    Q_UNUSED(text);
    return QFontMetrics(m_font).height();
}

} // namespace ui
