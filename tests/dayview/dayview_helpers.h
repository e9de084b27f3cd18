#pragma once
// Helpers shared by the day-view tests: the shown day, colours as the widgets resolve them, and
// renders of widgets through their own painting code.
#include "dayview/RVCalendar.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/paintto.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace dayviewtest {

// 14 December 2026, the day every view in these tests shows.
inline TDateTime ShownDay() { return EncodeDate(2026, 12, 14); }

// A moment relative to the shown day: dayOffset days later, at hour:minute.
inline TDateTime At(int dayOffset, int hour, int minute)
{
    return ShownDay() + dayOffset + EncodeTime(hour, minute, 0, 0);
}

inline QRgb Rgb(TColor color) { return ui::ColorToQColor(color, QApplication::palette()).rgb(); }

// Renders a widget and its children with the same code that printing uses.
inline QImage Render(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    ui::PaintTo(widget, painter, QPoint(0, 0));
    painter.end();
    return image;
}

// The widget as Qt paints it on the screen (through paintEvent).
inline QImage Grab(QWidget* widget)
{
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace dayviewtest
