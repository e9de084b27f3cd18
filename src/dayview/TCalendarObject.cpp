#include "dayview/RVCalendar.h"
#include "dayview/daylayout.h"

#include "i18n/RVLanguage.h"

#include "platform/vcl/align.h"
#include "platform/vcl/dragline.h"
#include "platform/vcl/scrollbox.h"

#include <QCursor>

TCalendarObject::TCalendarObject(TCalendarPanel* panel, const QString& name, int startHour, int endHour, int width)
    : FName(name), FPanel(panel), FInitialWidth(width)
{
    FAllDayCount = 0;
    FCalendar = new TCalendar(panel->FScrollBox, startHour, endHour, FInitialWidth);

    auto* header = new TCalendarHeader(panel->FHeaderStrip);
    header->resize(FInitialWidth, daylayout::CaptionHeight);
    header->SetCaption(FName);
    header->SetHint(FName);
    header->SetShowHint(true);
    header->show();
    ui::SetAlign(header, ui::alLeft); // before the captions of the columns added earlier
    FHeader = header;

    auto* splitter = new TSplittPanel(header);
    splitter->resize(daylayout::SplitterWidth, header->height());
    splitter->setCursor(Qt::SplitHCursor);
    splitter->OnMouseDown = [this](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        SplitterMouseDown(s, b, m, x, y);
    };
    splitter->OnMouseUp = [this](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        SplitterMouseUp(s, b, m, x, y);
    };
    splitter->show();
    ui::SetAlign(splitter, ui::alRight);
    FSplitter = splitter;
}

TCalendarObject::~TCalendarObject()
{
    FDragLine.reset();
    FAppointments.clear(); // the column control owns the tiles
    delete FSplitter.data();
    delete FHeader.data();
    delete FCalendar.data();
}

std::optional<TColor> TCalendarObject::StatusColor(int status)
{
    switch (status) {
    case 0: return clWhite;  // free
    case 1: return clPurple; // tentative
    case 2: return clBlue;   // busy
    case 3: return clAqua;   // out of office
    case 9: return clRed;    // the person's day could not be read
    default: return std::nullopt;
    }
}

bool TCalendarObject::AddAppointment(int status, const QString& text, TDateTime start, TDateTime end, TDateTime day,
                                     bool allDay)
{
    const std::optional<TColor> color = StatusColor(status);
    if (!color || !FCalendar)
        return false;
    if (FAppointments.size() >= MaxTiles) {
        AddHidden(start, day, allDay);
        return true;
    }
    auto* tile = new TTermin(FCalendar);
    tile->OnAllDay = [this](QObject* sender, int count) { AppointmentAllDay(sender, count); };
    tile->Setup(*color, text, start, end, day, allDay, FPanel->FPM, FAllDayCount);
    FAppointments.append(tile);
    return true;
}

void TCalendarObject::AddHidden(TDateTime start, TDateTime day, bool allDay)
{
    ++FHiddenCount;
    if (!FMoreTile) {
        FMoreTile = new TTermin(FCalendar);
        FMoreTile->setObjectName(QStringLiteral("MoreTermin"));
        FMoreTile->SetupMore(daylayout::HiddenStartTop(start, day, allDay), MoreText());
    } else {
        FMoreTile->SetupMore(FMoreTile->y(), MoreText());
    }
}

QString TCalendarObject::MoreText() const
{
    return Translate(QStringLiteral("MoreAppointments"), QStringLiteral("+%1 more")).arg(FHiddenCount);
}

QList<TTermin*> TCalendarObject::Appointments() const
{
    QList<TTermin*> tiles;
    for (const QPointer<TTermin>& tile : FAppointments)
        if (tile)
            tiles.append(tile);
    return tiles;
}

void TCalendarObject::AppointmentAllDay(QObject*, int count)
{
    FAllDayCount += count;
    if (OnAllDayAdded)
        OnAllDayAdded(this, count);
}

void TCalendarObject::SplitterMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int)
{
    // A second button pressed during a drag would start a second line over the first one.
    if (FDragLine || !FSplitter)
        return;
    FSplitter->OnMouseMove = [this](QObject* s, Qt::KeyboardModifiers m, int x, int y) { SplitterMouseMove(s, m, x, y); };
    FDragStartX = x;
    BeginDragLine();
    DrawDragLine();
}

void TCalendarObject::SplitterMouseMove(QObject*, Qt::KeyboardModifiers, int x, int)
{
    DrawDragLine();
    FDragOffset = x - FDragStartX;
    DrawDragLine();
}

void TCalendarObject::SplitterMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int)
{
    if (!FDragLine)
        return;
    if (FSplitter)
        FSplitter->OnMouseMove = nullptr;
    DrawDragLine();

    const int oldWidth = FCalendar->width();
    int newWidth = oldWidth + (x - FDragStartX);
    if (newWidth <= MinWidth)
        newWidth = MinWidth;
    ui::SetWidth(FCalendar, newWidth);
    FDragOffset = 0;
    EndDragLine();

    ui::SetWidth(FHeader, FCalendar->width());

    FPanel->FColumnsWidth += FCalendar->width() - oldWidth;
    FPanel->SetColumnExtent(daylayout::ColumnExtent(FPanel->FColumnsWidth, FInitialWidth));
}

void TCalendarObject::BeginDragLine()
{
    if (!FDragLine && FPanel->FScrollBox)
        FDragLine = std::make_unique<ui::TDragLine>(FPanel->FScrollBox->ClientArea());
}

void TCalendarObject::DrawDragLine()
{
    if (!FDragLine || !FCalendar || !FSplitter)
        return;
    const int handle = FSplitter->width();
    FDragLine->Invert(QRect(FCalendar->x() + FCalendar->width() - handle + FDragOffset, FCalendar->y(), handle,
                            FCalendar->height()));
}

void TCalendarObject::EndDragLine() { FDragLine.reset(); }
