#include "dayview/RVCalendar.h"
#include "dayview/daygrid.h"

#include "i18n/RVLanguage.h"
#include "platform/vcl/align.h"
#include "platform/vcl/canvas.h"

#include <algorithm>
#include <cmath>

TTermin::TTermin(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Termin"));
    hide(); // not on the column until Setup
}

QString TTermin::TimeText(bool APM, TDateTime Value)
{
    return FormatDateTime(APM ? QStringLiteral("hh:nn AM/PM") : QStringLiteral("hh:nn"), Value);
}

QString TTermin::DateTimeText(bool APM, TDateTime Value)
{
    if (std::trunc(Value) == 0)
        return TimeText(APM, Value);
    return FormatDateTime(APM ? QStringLiteral("dd.mm.yy hh:nn AM/PM") : QStringLiteral("dd.mm.yy hh:nn"), Value);
}

void TTermin::Setup(TColor AColor, const QString& AText, TDateTime AStart, TDateTime AEnd, TDateTime ADay,
                    bool AAllDay, bool APM, int AAllDayIndex)
{
    using namespace daygrid;
    const TDateTime dayStart = DateOf(ADay);
    const TDateTime dayEnd = dayStart + 1;
    QWidget* column = parentWidget();

    move(0, y());
    resize(column ? column->width() - 20 : width(), height());
    show();
    // The right margin of 20 stays when the column is resized.
    ui::SetAnchors(this, ui::akLeft | ui::akTop | ui::akRight);

    AllDay = AAllDay;
    int top = 0, tileHeight = 0;
    QString startText, endText;
    if (AAllDay || (AStart < dayStart && AEnd > dayEnd)) {
        AllDay = true;
        top = AllDayRowTop(AAllDayIndex);
        tileHeight = AllDayRowHeight;
        ui::SetBounds(this, QRect(x(), top, width(), tileHeight));
        if (OnAllDay)
            OnAllDay(this, 1);
    } else {
        if (AStart <= dayStart) {
            top = 0;
            startText = DateTimeText(APM, AStart);
        } else {
            top = TimePixels(AStart);
            startText = TimeText(APM, AStart);
        }
        if (AEnd >= dayEnd) {
            tileHeight = DayHeight - top;
            endText = DateTimeText(APM, AEnd);
        } else {
            // The span's own pixel value, not the difference of two rounded positions.
            tileHeight = TimePixels(AEnd - std::max(AStart, dayStart));
            endText = TimeText(APM, AEnd);
        }
        ui::SetBounds(this, QRect(x(), top, width(), std::max(0, tileHeight)));
    }

    TileText.clear();
    if (AColor != clRed)
        TileText = AllDay ? Translate(QStringLiteral("AllDayEvent"), QStringLiteral("All day Event"))
                          : startText + QStringLiteral(" - ") + endText;
    TileText += QStringLiteral("\r\n") + AText;
    StatusColor = AColor;

    delete TextLabel;
    TextLabel = new ui::TLabel(this);
    TextLabel->setObjectName(QStringLiteral("TerminLabel"));
    TextLabel->SetCaption(TileText);
    TextLabel->SetWordWrap(true);
    TextLabel->SetHint(TextLabel->Caption());
    TextLabel->SetShowHint(true);
    TextLabel->setGeometry(8, 1, std::max(0, width() - 9), std::max(0, height() - 2));
    TextLabel->SetColor(AllDay ? clSilver : clWhite);
    TextLabel->show();
    ui::SetAnchors(TextLabel, ui::akLeft | ui::akTop | ui::akRight);
    update();
}

void TTermin::SetupMore(int ATop, const QString& AText)
{
    using namespace daygrid;
    QWidget* column = parentWidget();
    if (!TextLabel) {
        move(0, std::clamp(ATop, 0, DayHeight - HalfHourHeight));
        resize(column ? column->width() - 20 : width(), HalfHourHeight);
        show();
        ui::SetAnchors(this, ui::akLeft | ui::akTop | ui::akRight);
        AllDay = false;
        StatusColor = clGray;
        TextLabel = new ui::TLabel(this);
        TextLabel->setObjectName(QStringLiteral("TerminLabel"));
        TextLabel->setGeometry(8, 1, std::max(0, width() - 9), std::max(0, height() - 2));
        TextLabel->SetColor(clWhite);
        TextLabel->show();
        ui::SetAnchors(TextLabel, ui::akLeft | ui::akTop | ui::akRight);
    }
    TileText = AText;
    TextLabel->SetCaption(TileText);
    TextLabel->SetHint(TileText);
    TextLabel->SetShowHint(true);
    update();
}

void TTermin::PaintOn(QPainter& painter)
{
    ui::TCanvas canvas(painter, this);
    canvas.PenColor = clBlack;
    canvas.BrushColor = AllDay ? clSilver : clWhite;
    canvas.Rectangle(0, 0, width(), height());
    canvas.BrushColor = StatusColor;
    canvas.Rectangle(0, 0, 6, height());
}

void TTermin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}
