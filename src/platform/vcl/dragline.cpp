/*
 * The drag line works on one shared image: Invert changes its pixels and the overlay widget copies
 * them to the screen. The overlay only borrows the image by pointer, so it must be gone before the
 * image is.
 */
#include "platform/vcl/dragline.h"

#include <QPainter>
#include <QWidget>

namespace ui {

namespace {

class DragOverlay : public QWidget {
public:
    DragOverlay(QWidget* parent, const QImage* image) : QWidget(parent), m_image(image)
    {
        setObjectName(QStringLiteral("DragLineOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), *m_image);
    }

private:
    const QImage* m_image;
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

TDragLine::TDragLine(QWidget* surface) : m_surface(surface)
{
    // Taken before the overlay exists, so that the picture holds only the surface and its own
    // children.
    m_image = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto* overlay = new DragOverlay(surface, &m_image);
    overlay->setGeometry(surface->rect());
    overlay->raise();
    overlay->show();
    m_overlay = overlay;
}

TDragLine::~TDragLine()
{
    // If the surface has already destroyed its child, the QPointer is null and nothing is deleted
    // twice.
    delete m_overlay.data();
}

void TDragLine::Invert(const QRect& rect)
{
    if (rect.isEmpty() || m_image.isNull())
        return;
    QPainter painter(&m_image);
    // White flips every colour bit and black changes none: 0x123456 under white becomes 0xEDCBA9,
    // and the next pass brings 0x123456 back.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QBrush brush(HalftonePattern());
    painter.setBrushOrigin(0, 0);
    painter.fillRect(rect, brush);
    painter.end();
    if (m_overlay)
        m_overlay->update(rect);
}

} // namespace ui
