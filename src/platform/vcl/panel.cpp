#include "platform/vcl/panel.h"

#include "platform/vcl/canvas.h"

namespace ui {

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::SetColor(TColor color)
{
    color_ = color;
    update();
}

void TPanel::PaintOn(QPainter& painter)
{
    TCanvas canvas(painter, this);
    canvas.BrushColor = color_;
    canvas.FillRect(rect());
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}

} // namespace ui
