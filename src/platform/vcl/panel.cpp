/*
 * Fills its whole rectangle with one colour, using the same PaintOn for the window's paint events
 * and for a painter from outside.
 */
#include "platform/vcl/panel.h"

#include "platform/vcl/canvas.h"

namespace ui {

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::SetColor(TColor color)
{
    m_color = color;
    update();
}

void TPanel::PaintOn(QPainter& painter)
{
    TCanvas canvas(painter, this);
    canvas.BrushColor = m_color;
    canvas.FillRect(rect());
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}

} // namespace ui
