#pragma once
// Painting a control tree onto any painter with the controls' own painting code, the way a Windows
// control paints itself and its children onto a printer's device context. The same code serves the
// screen (from paintEvent) and printing, so a printout is made of real lines and text, not a bitmap.
#include <QPainter>
#include <QPoint>

class QWidget;

namespace ui {

// A control whose whole look is drawn by PaintOn, in its own coordinates.
class TPaintable {
public:
    virtual ~TPaintable() = default;
    virtual void PaintOn(QPainter& painter) = 0;
};

// Paints control at `at` (in the painter's present coordinates), clipped to its own rectangle, then its
// visible children at their positions, bottom of the stack first, each clipped to its rectangle within
// its parent's. Widgets that are not TPaintable draw nothing themselves (scroll bars, overlays), but
// their children are still painted.
void PaintTo(QWidget* control, QPainter& painter, const QPoint& at);

} // namespace ui
