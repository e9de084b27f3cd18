/*
 * Draws a column's caption centred on the button-face colour and passes a context menu request to
 * the OnContextMenu handler. The tooltip depends on two values, the hint and whether it is shown,
 * so both setters end in UpdateToolTip and may be called in either order.
 */
#include "dayview/RVCalendar.h"

#include "platform/vcl/canvas.h"

#include <QContextMenuEvent>

TCalendarHeader::TCalendarHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CalendarHeader"));
}

void TCalendarHeader::SetCaption(const QString& caption)
{
    FCaption = caption;
    update();
}

void TCalendarHeader::SetHint(const QString& hint)
{
    FHint = hint;
    UpdateToolTip();
}

void TCalendarHeader::SetShowHint(bool show)
{
    FShowHint = show;
    UpdateToolTip();
}

void TCalendarHeader::UpdateToolTip() { setToolTip(FShowHint ? FHint : QString()); }

void TCalendarHeader::PaintOn(QPainter& painter)
{
    ui::TCanvas canvas(painter, this);
    canvas.BrushColor = clBtnFace;
    canvas.PenColor = clBtnFace;
    canvas.Rectangle(0, 0, width(), height());
    // Centred even when wider than the box, so a long name is cut on both sides.
    canvas.TextOut((width() - canvas.TextWidth(FCaption)) / 2, (height() - canvas.TextHeight(FCaption)) / 2,
                   FCaption);
}

void TCalendarHeader::contextMenuEvent(QContextMenuEvent* event)
{
    // Without a handler the request has no effect; the position goes out in screen coordinates, as
    // QMenu::exec expects.
    if (OnContextMenu)
        OnContextMenu(this, event->globalPos());
}

void TCalendarHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}
