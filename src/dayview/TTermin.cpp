#include "dayview/RVCalendar.h"
#include "dayview/daylayout.h"

#include "i18n/RVLanguage.h"
#include "platform/vcl/align.h"
#include "platform/vcl/canvas.h"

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
    using namespace daylayout;
    QWidget* column = parentWidget();

    move(0, y());
    resize(column ? TileWidth(column->width()) : width(), height());
    show();
    // The right margin stays when the column is resized.
    ui::SetAnchors(this, ui::akLeft | ui::akTop | ui::akRight);

    const TilePlacement place = PlaceTile(AStart, AEnd, ADay, AAllDay, AAllDayIndex);
    AllDay = place.allDay;
    ui::SetBounds(this, QRect(x(), place.top, width(), place.height));
    QString startText, endText;
    if (AllDay) {
        if (OnAllDay)
            OnAllDay(this, 1);
    } else {
        startText = place.startWithDate ? DateTimeText(APM, AStart) : TimeText(APM, AStart);
        endText = place.endWithDate ? DateTimeText(APM, AEnd) : TimeText(APM, AEnd);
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
    PlaceLabel();
    TextLabel->SetColor(AllDay ? clSilver : clWhite);
    TextLabel->show();
    ui::SetAnchors(TextLabel, ui::akLeft | ui::akTop | ui::akRight);
    update();
}

void TTermin::SetupMore(int ATop, const QString& AText)
{
    using namespace daylayout;
    QWidget* column = parentWidget();
    if (!TextLabel) {
        move(0, MoreTileTop(ATop));
        resize(column ? TileWidth(column->width()) : width(), MoreTileHeight);
        show();
        ui::SetAnchors(this, ui::akLeft | ui::akTop | ui::akRight);
        AllDay = false;
        StatusColor = clGray;
        TextLabel = new ui::TLabel(this);
        TextLabel->setObjectName(QStringLiteral("TerminLabel"));
        PlaceLabel();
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

void TTermin::PlaceLabel()
{
    const daylayout::Box box = daylayout::TileLabelBox(width(), height());
    TextLabel->setGeometry(box.left, box.top, box.width, box.height);
}

void TTermin::PaintOn(QPainter& painter)
{
    ui::TCanvas canvas(painter, this);
    canvas.PenColor = clBlack;
    canvas.BrushColor = AllDay ? clSilver : clWhite;
    canvas.Rectangle(0, 0, width(), height());
    canvas.BrushColor = StatusColor;
    canvas.Rectangle(0, 0, daylayout::StatusStripWidth, height());
}

void TTermin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}
