/*
 * Draws a narrow handle with a two-pixel ridge at its right edge and hands mouse presses, moves
 * and releases to callbacks. Nothing is moved or resized here: what a drag does is up to the
 * callbacks.
 */
#include "dayview/RVCalendar.h"

#include "platform/vcl/canvas.h"

#include <QMouseEvent>

TSplittPanel::TSplittPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SplittPanel"));
}

void TSplittPanel::PaintOn(QPainter& painter)
{
    ui::TCanvas canvas(painter, this);
    canvas.BrushColor = clBtnFace;
    canvas.FillRect(rect());
    const int w = width(), h = height();
    canvas.PenColor = clBtnShadow;
    // At a width of 3 the ridge takes x = 1 and x = 2, and x = 0 keeps the face colour.
    canvas.Line(w - 2, 0, w - 2, h);
    canvas.PenColor = clBtnHighlight;
    canvas.Line(w - 1, 0, w - 1, h);
}

void TSplittPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}

void TSplittPanel::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
}

void TSplittPanel::mouseMoveEvent(QMouseEvent* event)
{
    // The position is relative to the panel, so it shifts when the panel itself moves under a
    // resting pointer.
    const QPoint p = event->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, event->modifiers(), p.x(), p.y());
}

void TSplittPanel::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
}
