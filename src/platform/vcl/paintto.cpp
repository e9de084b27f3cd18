#include "platform/vcl/paintto.h"

#include <QWidget>

namespace ui {

void PaintTo(QWidget* control, QPainter& painter, const QPoint& at)
{
    painter.save();
    // Restored also when a control's painting throws, so the painter can still be ended cleanly.
    struct Restore {
        QPainter& p;
        ~Restore() { p.restore(); }
    } restore{painter};
    painter.translate(at);
    painter.setClipRect(QRect(QPoint(0, 0), control->size()), Qt::IntersectClip);
    if (auto* paintable = dynamic_cast<TPaintable*>(control))
        paintable->PaintOn(painter);
    for (QObject* object : control->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || child->isHidden())
            continue;
        PaintTo(child, painter, child->pos());
    }
}

} // namespace ui
