/*
 * Paints tool-bar pictures from vector shapes on demand. An icon holds an engine that keeps just
 * an index; when a pixmap is wanted, the engine makes a transparent image of that size, scales the
 * painter so that 16 units span each side, and lets the index choose the drawing function. Those
 * functions set their own pens and brushes, since earlier shapes leave theirs behind. Later shapes
 * cover earlier ones, so the order of the calls matters. Disabled icons are recoloured pixel by
 * pixel afterwards.
 */
#include "app/toolbaricons.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace {

const QColor Ink(0x33, 0x3D, 0x4D);
const QColor Blue(0x2C, 0x64, 0xB4);
const QColor LightBlue(0x8C, 0xB4, 0xE6);
const QColor Green(0x2E, 0x9B, 0x4F);
const QColor Red(0xC8, 0x3C, 0x32);
const QColor Grey(0x9A, 0xA4, 0xB4);
const QColor Paper(0xFF, 0xFF, 0xFF);
const QColor Pencil(0xF2, 0xB8, 0x3C);

QPen outline(qreal width = 1.0)
{
    QPen pen(Ink, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// A person: round head and shoulders, the shoulders' base at baseY.
void drawPerson(QPainter& p, qreal centerX, qreal headY, qreal headR, qreal baseY, qreal halfWidth, const QColor& c)
{
    // The shoulders curve down from top to top + 0.8 * halfWidth, and baseY must lie below that or
    // the sides fold back. For the front person in drawSelect, top is 6.6 + 2.6 + 1.0 = 10.2 and
    // the curves end at 13.72, above the base at 15.
    QPainterPath body;
    const qreal top = headY + headR + 1.0;
    body.moveTo(centerX - halfWidth, baseY);
    body.lineTo(centerX - halfWidth, top + halfWidth * 0.8);
    body.quadTo(centerX - halfWidth, top, centerX, top);
    body.quadTo(centerX + halfWidth, top, centerX + halfWidth, top + halfWidth * 0.8);
    body.lineTo(centerX + halfWidth, baseY);
    body.closeSubpath();
    p.setPen(outline());
    p.setBrush(c);
    p.drawPath(body);
    p.drawEllipse(QPointF(centerX, headY), headR, headR);
}

void drawClose(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(Red);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    QPen cross(Paper, 1.9);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(QPointF(5.4, 5.4), QPointF(10.6, 10.6));
    p.drawLine(QPointF(10.6, 5.4), QPointF(5.4, 10.6));
}

void drawSelect(QPainter& p)
{
    drawPerson(p, 10.8, 4.2, 2.3, 12.5, 3.6, LightBlue);
    drawPerson(p, 6.0, 6.6, 2.6, 15.0, 4.4, Blue);
}

void drawEdit(QPainter& p)
{
    drawPerson(p, 6.0, 4.8, 2.6, 13.5, 4.4, Blue);
    // A pencil over the lower right, its point toward the person.
    p.save();
    // The pencil is drawn upright around the origin and appears turned 45 degrees clockwise, so
    // its point at (0, 4.8) lands near (7.2, 13.4).
    p.translate(10.6, 10.0);
    p.rotate(45);
    QPainterPath pencil;
    pencil.moveTo(-1.6, -4.8);
    pencil.lineTo(1.6, -4.8);
    pencil.lineTo(1.6, 2.2);
    pencil.lineTo(0, 4.8);
    pencil.lineTo(-1.6, 2.2);
    pencil.closeSubpath();
    p.setPen(outline());
    p.setBrush(Pencil);
    p.drawPath(pencil);
    p.setBrush(Ink);
    QPainterPath tip;
    tip.moveTo(-0.7, 3.5);
    tip.lineTo(0.7, 3.5);
    tip.lineTo(0, 4.8);
    tip.closeSubpath();
    p.drawPath(tip);
    p.setBrush(Red);
    p.drawRect(QRectF(-1.6, -4.8, 3.2, 1.8));
    p.restore();
}

// An arc of the refresh circle with an arrow head at its end.
void drawArrowArc(QPainter& p, qreal startDeg, qreal spanDeg)
{
    const QPointF c(8, 8);
    const qreal r = 5.2;
    QPen pen(Green, 2.0);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), qRound(startDeg * 16), qRound(spanDeg * 16));
    // Qt's angles run counter-clockwise with y pointing down.
    const qreal end = qDegreesToRadians(startDeg + spanDeg);
    const QPointF tipBase(c.x() + r * qCos(end), c.y() - r * qSin(end));
    // The direction of travel at the arc's end; a negative span runs clockwise and flips the sign.
    // For 200 and -140 the end is at 60 degrees, near (10.6, 3.5), and the tangent is about (0.87,
    // 0.5), so the head points right and down.
    const QPointF tangent(-qSin(end) * (spanDeg < 0 ? -1 : 1), -qCos(end) * (spanDeg < 0 ? -1 : 1));
    const QPointF normal(qCos(end), -qSin(end));
    QPolygonF head;
    head << tipBase + tangent * 3.0 << tipBase + normal * 2.6 << tipBase - normal * 2.6;
    p.setPen(Qt::NoPen);
    p.setBrush(Green);
    p.drawPolygon(head);
}

void drawRefresh(QPainter& p)
{
    // The arcs start half a turn apart and cover 140 degrees each, which leaves two gaps of 40 for
    // the heads.
    drawArrowArc(p, 200, -140);
    drawArrowArc(p, 20, -140);
}

void drawSettings(QPainter& p)
{
    QPainterPath gear;
    gear.addEllipse(QPointF(8, 8), 5.0, 5.0);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // A tooth reaches from 4.2 to 7.2 units off the centre, so it overlaps the disc of radius
        // 5 and the union has one outline without inner edges. The transform turns it about the
        // origin first and then moves it to the centre.
        tooth.addRect(QRectF(-1.3, -7.2, 2.6, 3.0));
        gear = gear.united(QTransform().translate(8, 8).rotate(i * 45.0).map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(8, 8), 2.1, 2.1);
    gear = gear.subtracted(hole);
    QLinearGradient metal(0, 1, 0, 15);
    metal.setColorAt(0, QColor(0xC8, 0xD0, 0xDA));
    metal.setColorAt(1, QColor(0x7A, 0x84, 0x94));
    p.setPen(outline());
    p.setBrush(metal);
    p.drawPath(gear.simplified());
}

void drawDelete(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(Grey);
    // Handle and lid.
    p.drawRect(QRectF(6.0, 1.5, 4.0, 1.6));
    p.drawRect(QRectF(2.5, 3.1, 11.0, 2.0));
    QPainterPath body;
    body.moveTo(3.6, 5.1);
    body.lineTo(12.4, 5.1);
    body.lineTo(11.5, 14.5);
    body.lineTo(4.5, 14.5);
    body.closeSubpath();
    p.setBrush(QColor(0xD6, 0xDC, 0xE4));
    p.drawPath(body);
    p.setPen(QPen(Ink, 0.9));
    for (qreal x : {6.0, 8.0, 10.0})
        p.drawLine(QPointF(x, 7.0), QPointF(x, 12.8));
}

void drawPrint(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(Paper);
    p.drawRect(QRectF(4.5, 1.5, 7.0, 5.0));
    // The body hides the lowest half unit of the sheet behind it; the page drawn afterwards comes
    // out in front.
    p.setBrush(Grey);
    p.drawRoundedRect(QRectF(1.5, 6.0, 13.0, 6.5), 1.2, 1.2);
    p.setBrush(Paper);
    p.drawRect(QRectF(4.5, 10.0, 7.0, 4.5));
    p.setPen(QPen(Ink, 0.8));
    p.drawLine(QPointF(6.0, 12.0), QPointF(10.0, 12.0));
    p.drawLine(QPointF(6.0, 13.3), QPointF(9.0, 13.3));
    p.setPen(Qt::NoPen);
    p.setBrush(Green);
    p.drawEllipse(QPointF(12.6, 8.2), 0.8, 0.8);
}

// A calendar leaf: binding rings, a blue head and a white page.
void drawLeaf(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(Paper);
    p.drawRect(QRectF(1.5, 2.5, 13.0, 12.0));
    p.setBrush(Blue);
    p.drawRect(QRectF(1.5, 2.5, 13.0, 3.5));
    p.setPen(QPen(Ink, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.0, 1.0), QPointF(5.0, 3.8));
    p.drawLine(QPointF(11.0, 1.0), QPointF(11.0, 3.8));
}

// Today: the leaf with today's day marked in red.
void drawToday(QPainter& p)
{
    drawLeaf(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Grey);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(3.5 + col * 3.5, 7.5 + row * 3.5, 2.0, 2.0));
    // Covers the middle cell of the lower row, which lies at (7.0, 11.0), with half a unit to
    // spare on each side. The place is fixed and does not follow the date.
    p.setBrush(Red);
    p.drawRect(QRectF(6.5, 10.5, 3.0, 3.0));
}

// A filled arrow head pointing left (dir -1) or right (dir 1) with its tip at tipX.
void drawArrowHead(QPainter& p, qreal tipX, int dir, const QColor& c)
{
    QPolygonF head;
    head << QPointF(tipX, 8.0) << QPointF(tipX - dir * 6.0, 2.5) << QPointF(tipX - dir * 6.0, 13.5);
    QPen pen = outline();
    p.setPen(pen);
    p.setBrush(c);
    p.drawPolygon(head);
}

// One day: a single green arrow with a shaft.
void drawDayStep(QPainter& p, int dir)
{
    const qreal tip = dir > 0 ? 14.5 : 1.5;
    // Ink 4.2 wide under green 2.2 wide leaves a border of 1 unit on both sides. For dir 1 the
    // shaft ends at 9.5, one unit past the head's base at 8.5, and the head drawn last hides the
    // joint.
    p.setPen(QPen(Ink, 4.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(8.0 - dir * 6.5, 8.0), QPointF(tip - dir * 5.0, 8.0));
    p.setPen(QPen(Green, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(8.0 - dir * 5.5, 8.0), QPointF(tip - dir * 5.0, 8.0));
    drawArrowHead(p, tip, dir, Green);
}

// One week: two blue arrow heads one behind the other.
void drawWeekStep(QPainter& p, int dir)
{
    const qreal tip = dir > 0 ? 14.5 : 1.5;
    // For dir 1 the rear head's tip is at 8.5, just where the front head has its base.
    drawArrowHead(p, tip - dir * 6.0, dir, LightBlue);
    drawArrowHead(p, tip, dir, Blue);
}

void drawImage(QPainter& p, int index)
{
    switch (index) {
    case imgClose: drawClose(p); break;
    case imgSelect: drawSelect(p); break;
    case imgEdit: drawEdit(p); break;
    case imgRefresh: drawRefresh(p); break;
    case imgSettings: drawSettings(p); break;
    case imgDelete: drawDelete(p); break;
    case imgPrint: drawPrint(p); break;
    case imgToday: drawToday(p); break;
    case imgPreviousDay: drawDayStep(p, -1); break;
    case imgNextDay: drawDayStep(p, 1); break;
    case imgPreviousWeek: drawWeekStep(p, -1); break;
    case imgNextWeek: drawWeekStep(p, 1); break;
    // An unknown index draws nothing and leaves the picture transparent.
    default: break;
    }
}

class ToolbarIconEngine : public QIconEngine {
public:
    explicit ToolbarIconEngine(int index) : m_index(index) {}

    QIconEngine* clone() const override { return new ToolbarIconEngine(m_index); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is in logical units: 16 × 16 at a ratio of 1.5 needs 24 × 24 pixels.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    // QIcon asks for device pixels (the logical size times the ratio) and sets the ratio itself, so
    // the picture is drawn at the size it is shown in, never scaled from a smaller one.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return QPixmap();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter has its own block so that it has finished with the image before greyOut
            // writes to the pixels.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(size.width() / 16.0, size.height() / 16.0);
            drawImage(p, m_index);
        }
        if (mode == QIcon::Disabled)
            greyOut(image);
        return QPixmap::fromImage(image);
    }

private:
    // Grey and faint, the way disabled tool-bar pictures look.
    static void greyOut(QImage& image)
    {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // The stored channels are already scaled by alpha, so that is undone before the
                // brightness is taken and applied again when storing.
                const QColor c = QColor::fromRgba(qUnpremultiply(line[x]));
                // Maps brightness 0 to 255 onto 140 to 225, so dark outlines turn pale too: Ink
                // has grey 60 and becomes 160.
                const int grey = 140 + qGray(c.rgb()) / 3;
                line[x] = qPremultiply(qRgba(grey, grey, grey, c.alpha() / 2));
            }
        }
    }

    int m_index;
};

} // namespace

QIcon ToolbarIcon(int index)
{
    // QIcon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new ToolbarIconEngine(index));
}

QList<QIcon> ToolbarImageList()
{
    QList<QIcon> icons;
    // Stops before the day steps, whose first index equals ToolbarImageCount.
    for (int i = 0; i < ToolbarImageCount; ++i)
        icons << ToolbarIcon(i);
    return icons;
}
