/*
 * Ties together the widgets of one calendar column: the day column, its caption with the splitter,
 * the all-day cell and the appointment tiles. Appointments come in through AddAppointment, which
 * reuses spare tiles, and Layout then gives the tiles their lanes, strips or full width. A day is
 * reloaded by ReleaseAppointments, new AddAppointment calls and HideSpareTiles, in that order.
 * Dragging the splitter moves only a drag line; the widths of the column, caption, cell and panel
 * totals change together on release.
 */
#include "dayview/RVCalendar.h"
#include "dayview/daylayout.h"

#include "i18n/RVLanguage.h"

#include "platform/vcl/align.h"
#include "platform/vcl/dragline.h"
#include "platform/vcl/scrollbox.h"

#include <QCursor>
#include <QMenu>

#include <vector>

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

    // A child of the caption, aligned right, so it follows the column's right edge when the
    // caption is resized.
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

    // The panel builds the menu, since only it knows the column's position; it returns null for a
    // column it does not hold.
    header->OnContextMenu = [this](TCalendarHeader*, const QPoint& globalPos) {
        if (std::unique_ptr<QMenu> menu = FPanel->ColumnMenu(this))
            menu->exec(globalPos);
    };

    auto* cell = new ui::TPanel(panel->FBandStrip);
    cell->setObjectName(QStringLiteral("AllDayCell"));
    cell->resize(FInitialWidth, panel->FBandStrip ? panel->FBandStrip->height() : 0);
    cell->show();
    ui::SetAlign(cell, ui::alLeft);
    FBandCell = cell;

    // A column added between two ticks of the panel's timer shows the time line at once.
    FCalendar->SetNowLineTop(panel->FNowLineTop);
}

TCalendarObject::~TCalendarObject()
{
    // The drag line goes first, while the widgets around it still exist. The widgets are deleted
    // here and not left to their parents, because their handlers capture this object.
    FDragLine.reset();
    FAppointments.clear(); // the column control owns the tiles
    FSpareTiles.clear();
    delete FSplitter.data();
    delete FHeader.data();
    delete FBandCell.data(); // with the all-day tiles it holds while the band is on
    delete FCalendar.data();
}

// An unlisted status gives no colour, and AddAppointment then refuses the appointment.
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
    TAppointmentData appointment;
    appointment.status = status;
    appointment.start = start;
    appointment.end = end;
    appointment.subject = text;
    appointment.allDay = allDay;
    return AddAppointment(appointment, text, day);
}

// Returns false only when the status has no colour or the column widget is gone. An appointment
// beyond MaxTiles still counts as added: it raises the number on the "more" tile instead of
// getting a tile.
bool TCalendarObject::AddAppointment(const TAppointmentData& appointment, const QString& text, TDateTime day)
{
    const std::optional<TColor> color = StatusColor(appointment.status);
    if (!color || !FCalendar)
        return false;
    if (FAppointments.size() >= MaxTiles) {
        AddHidden(appointment.start, day, appointment.allDay);
        return true;
    }
    // Spare entries whose widget has been destroyed read as null and are skipped; a new tile is
    // made only when no live one is left.
    TTermin* tile = nullptr;
    while (!tile && !FSpareTiles.isEmpty())
        tile = FSpareTiles.takeLast();
    if (!tile) {
        tile = new TTermin(FCalendar);
        // The handlers are set once, at creation; a reused tile still carries them.
        tile->OnAllDay = [this](QObject* sender, int count) { AppointmentAllDay(sender, count); };
        tile->OnDblClick = [this](TTermin* sender) {
            if (FPanel->OnAppointmentDblClick)
                FPanel->OnAppointmentDblClick(sender->Appointment());
        };
    } else if (tile->parentWidget() != FCalendar) {
        tile->setParent(FCalendar); // back from the all-day band
    }
    tile->SetAppointment(appointment);
    tile->Setup(*color, text, appointment.start, appointment.end, day, appointment.allDay, FPanel->FPM, FAllDayCount);
    FAppointments.append(tile);
    if (tile->AllDay() && FPanel->FAllDayBand)
        PlaceAllDayTile(tile);
    // A new tile can change the lanes of those already there, so the whole column is laid out
    // again.
    if (FPanel->FSideBySide)
        ScheduleLayout();
    return true;
}

void TCalendarObject::ClearAppointments()
{
    ReleaseAppointments();
    HideSpareTiles();
}

// The tiles stay visible while they wait as spares, so those reused for the next day need not
// vanish in between; HideSpareTiles must follow to hide the rest. With tiles A, B, C the spares
// end in C, B, A, and takeLast gives A first.
void TCalendarObject::ReleaseAppointments()
{
    // Taken again from the end: the first tile of this day is the first one the next day gets, so a
    // day read again gives every tile the text it had, and its label need not be drawn again.
    for (auto it = FAppointments.crbegin(); it != FAppointments.crend(); ++it)
        if (*it)
            FSpareTiles.append(*it);
    FAppointments.clear();
    // This tile is not pooled; AddHidden makes a new one when the limit is passed again.
    delete FMoreTile.data();
    FHiddenCount = 0;
    FAllDayCount = 0;
}

void TCalendarObject::HideSpareTiles()
{
    for (const QPointer<TTermin>& tile : FSpareTiles)
        if (tile)
            tile->hide();
}

// True as soon as one tile holds more than free/busy data. Layout then draws the free/busy blocks
// as narrow strips beside the detailed appointments.
bool TCalendarObject::DetailsRead() const
{
    for (const QPointer<TTermin>& tile : FAppointments)
        if (tile && !tile->Appointment().freeBusy)
            return true;
    return false;
}

void TCalendarObject::PlaceAllDayTile(TTermin* tile)
{
    using namespace daylayout;
    const bool inBand = FPanel->FAllDayBand && FBandCell;
    QWidget* owner = inBand ? static_cast<QWidget*>(FBandCell) : static_cast<QWidget*>(FCalendar);
    if (!owner)
        return;
    if (tile->parentWidget() != owner) {
        // setParent hides the widget, so it has to be shown again.
        tile->setParent(owner);
        tile->show();
    }
    // A negative row is treated as the first one.
    const int row = std::max(0, tile->AllDayRow());
    const int top = inBand ? AllDayBandRowTop(row) : daygrid::AllDayRowTop(row);
    ui::SetBounds(tile, QRect(0, top, TileWidth(owner->width()), daygrid::AllDayRowHeight));
    ui::SetAnchors(tile, ui::akLeft | ui::akTop | ui::akRight);
}

void TCalendarObject::ScheduleLayout()
{
    // Tiles come one by one while a day is read; the lanes are worked out once, after the last of them.
    if (FLayoutQueued || !FCalendar)
        return;
    // The flag lets many calls share one queued Layout, and is cleared before Layout runs so that
    // a later change can queue again. The column widget is the timer's context: once it is
    // deleted, the call is dropped and does not reach a destroyed object.
    FLayoutQueued = true;
    QTimer::singleShot(0, FCalendar.data(), [this] {
        FLayoutQueued = false;
        Layout();
    });
}

// Sorts the tiles into four cases: all-day tiles go to their row, free/busy blocks become strips
// if details are present, the rest get full width, or lanes when side by side is on. Tops and
// heights of timed tiles are kept; only the horizontal placement changes.
void TCalendarObject::Layout()
{
    using namespace daylayout;
    if (!FCalendar)
        return;
    const bool sideBySide = FPanel->FSideBySide;
    const bool strips = sideBySide && DetailsRead();
    const int columnWidth = FCalendar->width();
    const auto apply = [sideBySide](TTermin* tile, const Box& box, bool strip) {
        ui::SetBounds(tile, QRect(box.left, box.top, box.width, box.height));
        // Lanes are worked out again when the column changes its width; a full-width tile follows it.
        ui::SetAnchors(tile, sideBySide ? ui::akLeft | ui::akTop : ui::akLeft | ui::akTop | ui::akRight);
        if (tile->Strip() != strip)
            tile->SetStrip(strip);
    };
    // The two lists run in parallel: lane i belongs to tile i, so an entry must be added to both.
    std::vector<TTermin*> laned;
    std::vector<Span> spans;
    for (const QPointer<TTermin>& tile : FAppointments) {
        if (!tile)
            continue;
        if (tile->AllDay()) {
            PlaceAllDayTile(tile);
            continue;
        }
        // The no-data block is a message, not a free/busy block: it keeps its tile.
        if (strips && tile->Appointment().freeBusy && tile->Appointment().status != 9) {
            apply(tile, FreeBusyStripBox(tile->y(), tile->height()), true);
        } else if (!sideBySide) {
            apply(tile, Box{0, tile->y(), TileWidth(columnWidth), tile->height()}, false);
        } else {
            laned.push_back(tile);
            spans.push_back({tile->y(), tile->height()});
        }
    }
    const std::vector<Lane> lanes = AssignLanes(spans);
    for (std::size_t i = 0; i < laned.size(); ++i)
        apply(laned[i], LaneBox(columnWidth, lanes[i].lane, lanes[i].lanes, laned[i]->y(), laned[i]->height()), false);
}

// The first hidden appointment fixes where the "more" tile stands; later ones only change its
// text, so after three it reads "+3 more" at the place of the first.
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
    // The move handler exists only during a drag, so moving the mouse over the splitter otherwise
    // does nothing.
    FSplitter->OnMouseMove = [this](QObject* s, Qt::KeyboardModifiers m, int x, int y) { SplitterMouseMove(s, m, x, y); };
    FDragStartX = x;
    BeginDragLine();
    DrawDragLine();
}

void TCalendarObject::SplitterMouseMove(QObject*, Qt::KeyboardModifiers, int x, int)
{
    // Inverting the same place twice restores it: the first call removes the line at the old
    // offset, the second draws it at the new one.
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
    // Removes the line while the column width and offset are still those it was drawn with.
    DrawDragLine();

    const int oldWidth = FCalendar->width();
    // The splitter stays put during the drag, so both x values share one origin: width 200,
    // pressed at 3 and released at 43, gives 240.
    int newWidth = oldWidth + (x - FDragStartX);
    if (newWidth <= MinWidth)
        newWidth = MinWidth;
    ui::SetWidth(FCalendar, newWidth);
    FDragOffset = 0;
    EndDragLine();

    ui::SetWidth(FHeader, FCalendar->width());
    if (FBandCell)
        ui::SetWidth(FBandCell, FCalendar->width());

    // Uses the width the column really got, so the total stays the sum of the column widths.
    FPanel->FColumnsWidth += FCalendar->width() - oldWidth;
    FPanel->SetColumnExtent(daylayout::ColumnExtent(FPanel->FColumnsWidth, FInitialWidth));
    // Only lanes need this; full-width tiles are anchored to the right edge and follow by
    // themselves.
    if (FPanel->FSideBySide)
        Layout();
    if (FPanel->OnColumnWidthChanged)
        FPanel->OnColumnWidthChanged(FName, FCalendar->width());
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
    // With the column at x 200, width 150, a handle of 4 and an offset of 10, the line starts at
    // 356.
    FDragLine->Invert(QRect(FCalendar->x() + FCalendar->width() - handle + FDragOffset, FCalendar->y(), handle,
                            FCalendar->height()));
}

void TCalendarObject::EndDragLine() { FDragLine.reset(); }
