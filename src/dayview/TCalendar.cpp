/*
 * Draws the background of one day column: the working hours in white, the half-hour grid, the line
 * for the current time and the sunken right edge. Appointment tiles are child widgets, so they lie
 * over what is drawn here. paintEvent hands its painter to PaintOn, which does the drawing;
 * SetNowLineTop changes where the time line lies and asks for a repaint only when the value
 * differs.
 */
#include "dayview/RVCalendar.h"
#include "dayview/daylayout.h"

#include "platform/vcl/align.h"
#include "platform/vcl/canvas.h"
#include "platform/vcl/scrollbox.h"

TCalendar::TCalendar(QWidget* owner, int startHour, int endHour, int width)
    : QWidget(nullptr), FWorkStart(startHour), FWorkEnd(endHour)
{
    setObjectName(QStringLiteral("Calendar"));
    resize(width, daygrid::DayHeight);
    // A scroll box places the column itself; under another owner it becomes a left-aligned child,
    // and show is needed because setParent hides a widget.
    if (auto* box = qobject_cast<ui::TScrollBox*>(owner)) {
        box->InsertLeft(this);
    } else if (owner) {
        setParent(owner);
        show();
        ui::SetAlign(this, ui::alLeft);
    }
}

void TCalendar::PaintOn(QPainter& painter)
{
    using namespace daygrid;
    ui::TCanvas canvas(painter, this);
    const int w = width(), h = height();
    canvas.BrushColor = clBtnFace; // the parent's colour, which the column takes
    canvas.FillRect(rect());

    canvas.PenColor = clWhite;
    canvas.BrushColor = clWhite;
    canvas.Rectangle(0, 0, daylayout::StatusStripWidth, DayHeight);
    canvas.Rectangle(0, HourTop(FWorkStart), w, HourTop(FWorkEnd));

    canvas.PenColor = clGray;
    canvas.Line(daylayout::StatusStripWidth, 0, daylayout::StatusStripWidth, DayHeight);
    canvas.Line(w - 1, 0, w - 1, DayHeight);
    // Starts at 1 because 0 would be the top edge; an even i ends a full hour, an odd one a half
    // hour.
    for (int i = 1; i <= 2 * HoursPerDay; ++i)
        canvas.Line(daylayout::StatusStripWidth, i * HalfHourHeight, w, i * HalfHourHeight);

    // Over the grid, under the tiles (they are the column's children) and short of the sunken edge.
    if (FNowLineTop) {
        canvas.PenColor = NowLineColor;
        for (int k = 0; k < daylayout::NowLineThickness; ++k)
            canvas.Line(0, *FNowLineTop + k, w - 4, *FNowLineTop + k);
    }

    // The sunken right edge runs the full height, all-day rows included.
    const TColor edge[4] = {clBtnShadow, clBtnHighlight, clBtnFace, clGray};
    for (int k = 0; k < 4; ++k) {
        canvas.PenColor = edge[k];
        canvas.Line(w - 4 + k, 0, w - 4 + k, h);
    }
}

void TCalendar::SetNowLineTop(std::optional<int> top)
{
    if (top == FNowLineTop)
        return;
    FNowLineTop = top;
    update();
}

void TCalendar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}
