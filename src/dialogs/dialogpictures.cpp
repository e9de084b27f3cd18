#include "dialogs/dialogpictures.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

constexpr int Size = 32;

// A transparent 32 × 32 picture (logical pixels) drawn at the given ratio.
QPixmap paintPicture(qreal dpr, const std::function<void(QPainter&)>& draw)
{
    if (dpr <= 0)
        dpr = 1;
    const int side = static_cast<int>(std::ceil(Size * dpr));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        draw(p);
    }
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

const QColor Outline(0x40, 0x48, 0x58);

// The page with its coloured head and binding rings that the calendar pictures share.
void drawPage(QPainter& p, const QRectF& page, const QColor& head)
{
    p.setPen(QPen(Outline, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(page, 2, 2);
    const QRectF top(page.left(), page.top(), page.width(), 7);
    QPainterPath headPath;
    headPath.addRoundedRect(top, 2, 2);
    headPath.addRect(QRectF(top.left(), top.top() + 3, top.width(), top.height() - 3));
    p.fillPath(headPath.simplified(), head);
    p.drawPath(headPath.simplified());
    p.setBrush(QColor(0xE8, 0xE8, 0xE8));
    for (qreal x : {page.left() + 6, page.right() - 6}) {
        p.drawRoundedRect(QRectF(x - 1.5, page.top() - 3, 3, 6), 1.5, 1.5);
    }
}

} // namespace

QPixmap CalendarPicture(qreal dpr)
{
    return paintPicture(dpr, [](QPainter& p) {
        const QRectF page(3.5, 4.5, 25, 24);
        drawPage(p, page, QColor(0xC8, 0x3C, 0x32));
        // A month grid of 5 × 4 days, one of them marked.
        p.setPen(Qt::NoPen);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 5; ++col) {
                const QRectF cell(page.left() + 2.5 + col * 4.2, page.top() + 9.5 + row * 3.4, 3, 2.2);
                p.setBrush(row == 2 && col == 3 ? QColor(0xC8, 0x3C, 0x32) : QColor(0x9A, 0xA4, 0xB4));
                p.drawRect(cell);
            }
    });
}

QPixmap LanguagePicture(qreal dpr)
{
    return paintPicture(dpr, [](QPainter& p) {
        const QPointF c(15, 16);
        const qreal r = 12.5;
        QRadialGradient sea(c - QPointF(4, 4), r * 1.6);
        sea.setColorAt(0, QColor(0x8C, 0xC8, 0xF0));
        sea.setColorAt(1, QColor(0x28, 0x6E, 0xC0));
        p.setPen(QPen(Outline, 1));
        p.setBrush(sea);
        p.drawEllipse(c, r, r);
        // Meridians and parallels.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 170), 0.9));
        p.drawEllipse(c, r * 0.45, r);
        p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
        p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        for (qreal dy : {-6.5, 6.5}) {
            const qreal half = std::sqrt(r * r - dy * dy);
            p.drawLine(QPointF(c.x() - half, c.y() + dy), QPointF(c.x() + half, c.y() + dy));
        }
        // A speech bubble at the lower right: the globe is about words.
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(17.5, 19.5, 13, 9), 2.5, 2.5);
        QPainterPath tail;
        tail.moveTo(20, 28);
        tail.lineTo(19, 31.5);
        tail.lineTo(24, 28);
        tail.closeSubpath();
        bubble = bubble.united(tail);
        p.setPen(QPen(Outline, 1));
        p.setBrush(QColor(0xFF, 0xF4, 0xC8));
        p.drawPath(bubble);
        p.setPen(QPen(Outline, 1.1));
        p.drawLine(QPointF(20.5, 22.5), QPointF(27.5, 22.5));
        p.drawLine(QPointF(20.5, 25.5), QPointF(25.5, 25.5));
    });
}

QPixmap ProgramPicture(qreal dpr)
{
    return paintPicture(dpr, [](QPainter& p) {
        const QRectF page(2.5, 4.5, 27, 25);
        drawPage(p, page, QColor(0x2C, 0x64, 0xB4));
        // Three people's days side by side, with tiles in the colours of busy and tentative time.
        p.setPen(QPen(QColor(0xB0, 0xB8, 0xC4), 1));
        for (int i = 1; i < 3; ++i) {
            const qreal x = page.left() + i * 9;
            p.drawLine(QPointF(x, page.top() + 8), QPointF(x, page.bottom() - 1.5));
        }
        struct Tile { int column; qreal top; qreal height; QColor colour; };
        const Tile tiles[] = {
            {0, 10, 6, QColor(0x28, 0x50, 0xE0)},
            {0, 19, 4, QColor(0x90, 0x30, 0x90)},
            {1, 13, 9, QColor(0x28, 0x50, 0xE0)},
            {2, 9.5, 5, QColor(0x30, 0xB0, 0xC0)},
            {2, 17, 8, QColor(0x28, 0x50, 0xE0)},
        };
        p.setPen(Qt::NoPen);
        for (const Tile& t : tiles) {
            const qreal left = page.left() + t.column * 9 + 1.5;
            p.setBrush(t.colour);
            p.drawRect(QRectF(left, page.top() + t.top, 6, t.height));
        }
    });
}
