/*
 * Paints the hour ruler of the day view: a line per hour, a short tick per half hour, and a label
 * with a small mark beside each hour. The 12- or 24-hour choice is made once in the constructor
 * and then passed to the text helpers on each paint. Vertical positions come from the shared day
 * grid, which keeps the ruler level with the tiles.
 */
#include "dayview/RVCalendar.h"
#include "dayview/daylayout.h"

#include "platform/vcl/canvas.h"

TTimeScala::TTimeScala(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("TimeScala"));
    resize(daylayout::ScaleWidth, daylayout::ScaleHeight);
    // A running scale does not follow later changes of the user's locale.
    FPM = !UserFormatSettings().TimePMString.isEmpty();
}

TTimeScala::~TTimeScala() = default;

QString TTimeScala::HourText(int hour, bool pm)
{
    const int shown = pm ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
    return QStringLiteral("%1").arg(shown, 2, 10, QLatin1Char('0'));
}

QString TTimeScala::MarkText(int hour, bool pm)
{
    if (pm && hour == 0)
        return QStringLiteral("AM");
    if (pm && hour == 12)
        return QStringLiteral("PM");
    return QStringLiteral("00");
}

void TTimeScala::PaintOn(QPainter& painter)
{
    ui::TCanvas canvas(painter, this);
    canvas.BrushColor = clBtnFace;
    canvas.FillRect(rect()); // the panel's own colour

    canvas.PenColor = clGray;
    canvas.BrushColor = clBtnFace; // opaque background of the labels
    using namespace daylayout;
    for (int i = 0; i <= daygrid::HoursPerDay; ++i) {
        const int y = daygrid::HourTop(i);
        // The tick belongs to the hour before line i. For i = 0 it lies at y = -16, outside the
        // widget; for i = 24 it lies at 752, the last half hour.
        const int halfHour = y - daygrid::HalfHourHeight;
        canvas.Line(ScaleTickLeft, halfHour, ScaleLineRight, halfHour);
        canvas.Line(ScaleLineLeft, y, ScaleLineRight, y);
        // The closing line at y = 768 ends the day and gets no label.
        if (i == daygrid::HoursPerDay)
            break;
        canvas.SetFontSize(ScaleHourFontSize);
        canvas.TextOut(ScaleHourLeft, y + ScaleHourBelowLine, HourText(i, FPM));
        canvas.SetFontSize(ScaleMarkFontSize);
        canvas.TextOut(ScaleMarkLeft, y + ScaleMarkBelowLine, MarkText(i, FPM));
    }
    if (OnPaint)
        OnPaint(this);
}

void TTimeScala::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}
