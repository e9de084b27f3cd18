#pragma once
// A plain panel: a rectangle in its colour (button face unless set), without bevels or caption. The day
// view's areas and strips are such panels.
#include "platform/vcl/paintto.h"
#include "platform/vcl/vcltypes.h"

#include <QWidget>

namespace ui {

class TPanel : public QWidget, public TPaintable {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    TColor Color() const { return m_color; }
    void SetColor(TColor color);

    void PaintOn(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor m_color = clBtnFace;
};

} // namespace ui
