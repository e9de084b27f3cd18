#include "platform/vcl/dragline.h"

#include <QPainter>
#include <QWidget>

namespace ui {

namespace {

class DragOverlay : public QWidget {
public:
    DragOverlay(QWidget* parent, const QImage* image) : QWidget(parent), image_(image)
    {
        setObjectName(QStringLiteral("DragLineOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), *image_);
    }

private:
    const QImage* image_;
};

} // namespace

QImage TDragLine::HalftonePattern()
{
    QImage pattern(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.setPixel(x, y, (x % 2) == (y % 2) ? 0xFFFFFFFFu : 0xFF000000u);
    return pattern;
}

TDragLine::TDragLine(QWidget* surface) : surface_(surface)
{
    image_ = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto* overlay = new DragOverlay(surface, &image_);
    overlay->setGeometry(surface->rect());
    overlay->raise();
    overlay->show();
    overlay_ = overlay;
}

TDragLine::~TDragLine()
{
    delete overlay_.data();
}

void TDragLine::Invert(const QRect& rect)
{
    if (rect.isEmpty() || image_.isNull())
        return;
    QPainter painter(&image_);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QBrush brush(HalftonePattern());
    painter.setBrushOrigin(0, 0);
    painter.fillRect(rect, brush);
    painter.end();
    if (overlay_)
        overlay_->update(rect);
}

} // namespace ui
