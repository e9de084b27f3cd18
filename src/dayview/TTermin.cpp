#include "dayview/RVCalendar.h"
#include "dayview/daylayout.h"

#include "i18n/RVLanguage.h"
#include "platform/vcl/align.h"
#include "platform/vcl/canvas.h"

#include <QMouseEvent>

#include <cmath>

TTermin::TTermin(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Termin"));
    hide(); // not on the column until Setup
}

QString TTermin::TimeText(bool APM, TDateTime Value)
{
    // What FormatDateTime makes of "hh:nn" and "hh:nn AM/PM", written out: every tile asks for two of
    // these on every day shown, and reading the format letter by letter costs more than the tile.
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(Value, hour, minute, second, msec);
    const int shownHour = APM ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
    QString text;
    text.reserve(APM ? 8 : 5);
    const auto twoDigits = [&text](int n) {
        text += QChar(u'0' + n / 10);
        text += QChar(u'0' + n % 10);
    };
    twoDigits(shownHour);
    text += UserFormatSettings().TimeSeparator;
    twoDigits(minute);
    if (APM)
        text += hour < 12 ? QLatin1String(" AM") : QLatin1String(" PM");
    return text;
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

    // A tile kept from another day is placed and given its text while still hidden, and shown last:
    // changes to a shown widget each repaint where it was and where it goes.
    const TilePlacement place = PlaceTile(AStart, AEnd, ADay, AAllDay, AAllDayIndex);
    FAllDay = place.allDay;
    FAllDayRow = FAllDay ? AAllDayIndex : -1;
    FStrip = false;
    ui::SetBounds(this, QRect(0, place.top, column ? TileWidth(column->width()) : width(), place.height));
    // The right margin stays when the column is resized.
    ui::SetAnchors(this, ui::akLeft | ui::akTop | ui::akRight);
    QString startText, endText;
    if (FAllDay) {
        if (OnAllDay)
            OnAllDay(this, 1);
    } else {
        startText = place.startWithDate ? DateTimeText(APM, AStart) : TimeText(APM, AStart);
        endText = place.endWithDate ? DateTimeText(APM, AEnd) : TimeText(APM, AEnd);
    }

    FTileText.clear();
    if (AColor != clRed)
        FTileText = FAllDay ? Translate(QStringLiteral("AllDayEvent"), QStringLiteral("All day Event"))
                          : startText + QStringLiteral(" - ") + endText;
    FTileText += QStringLiteral("\r\n") + AText;
    FStatusColor = AColor;

    // A tile set up again for another day keeps its label.
    if (!FTextLabel) {
        FTextLabel = new ui::TLabel(this);
        FTextLabel->setObjectName(QStringLiteral("TerminLabel"));
    }
    FTextLabel->SetCaption(FTileText);
    FTextLabel->SetWordWrap(true);
    FTextLabel->SetHint(FTextLabel->Caption());
    FTextLabel->SetShowHint(true);
    PlaceLabel();
    FTextLabel->SetColor(FAllDay ? clSilver : clWhite);
    FTextLabel->show();
    ui::SetAnchors(FTextLabel, ui::akLeft | ui::akTop | ui::akRight);
    show();
    update();
}

void TTermin::SetupMore(int ATop, const QString& AText)
{
    using namespace daylayout;
    QWidget* column = parentWidget();
    if (!FTextLabel) {
        move(0, MoreTileTop(ATop));
        resize(column ? TileWidth(column->width()) : width(), MoreTileHeight);
        show();
        ui::SetAnchors(this, ui::akLeft | ui::akTop | ui::akRight);
        FAllDay = false;
        FStatusColor = clGray;
        FTextLabel = new ui::TLabel(this);
        FTextLabel->setObjectName(QStringLiteral("TerminLabel"));
        PlaceLabel();
        FTextLabel->SetColor(clWhite);
        FTextLabel->show();
        ui::SetAnchors(FTextLabel, ui::akLeft | ui::akTop | ui::akRight);
    }
    FTileText = AText;
    FTextLabel->SetCaption(FTileText);
    FTextLabel->SetHint(FTileText);
    FTextLabel->SetShowHint(true);
    update();
}

void TTermin::PlaceLabel()
{
    const daylayout::Box box = daylayout::TileLabelBox(width(), height());
    FTextLabel->setGeometry(box.left, box.top, box.width, box.height);
}

void TTermin::PaintOn(QPainter& painter)
{
    ui::TCanvas canvas(painter, this);
    canvas.PenColor = clBlack;
    canvas.BrushColor = FAllDay ? clSilver : clWhite;
    canvas.Rectangle(0, 0, width(), height());
    canvas.BrushColor = FStatusColor;
    canvas.Rectangle(0, 0, daylayout::StatusStripWidth, height());
}

void TTermin::SetStrip(bool strip)
{
    FStrip = strip;
    // A strip is as narrow as the status colour: no room for text.
    if (FTextLabel)
        FTextLabel->setVisible(!strip);
    update();
}

void TTermin::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (OnDblClick)
        OnDblClick(this);
    event->accept();
}

void TTermin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}
