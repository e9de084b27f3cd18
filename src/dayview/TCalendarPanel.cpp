/*
 * Arranges the whole day view: captions on top, an optional all-day band below them, the time
 * scale at the left and the columns in a scroll box. It owns the columns and keeps their total
 * width, which SetColumnExtent passes to the caption strip, the band strip and the scroll range
 * alike. Scrolling the box moves the scale and both strips with it. Columns are stored in the
 * order they were added, which is the reverse of their order on the screen. A timer refreshes the
 * current-time line in the columns each minute.
 */
#include "dayview/RVCalendar.h"
#include "dayview/daylayout.h"

#include "platform/vcl/align.h"
#include "platform/vcl/canvas.h"
#include "platform/vcl/scrollbox.h"

#include "i18n/RVLanguage.h"

#include <QMenu>
#include <QPrinter>

#include <algorithm>
#include <stdexcept>

namespace {

using daylayout::CaptionHeight;
using daylayout::ScaleWidth;
// The widest a new column gets: more than any screen shows, and small enough that the caption strip
// and the scroll range of thousands of such columns stay within what a widget can take.
constexpr int MaxColumnWidth = 8192;

// With anchors of 0 none are set; the two strips are made that way because scrolling and
// SetColumnExtent place and size them.
ui::TPanel* MakeArea(QWidget* parent, const char* name, const QRect& bounds, ui::TAnchors anchors)
{
    auto* area = new ui::TPanel(parent);
    area->setObjectName(QLatin1String(name));
    area->setGeometry(bounds);
    area->show();
    if (anchors)
        ui::SetAnchors(area, anchors);
    return area;
}

} // namespace

TCalendarPanel::TCalendarPanel(QWidget* owner, int startHour, int endHour)
    : QWidget(owner), FStartHour(startHour), FEndHour(endHour)
{
    setObjectName(QStringLiteral("CalendarPanel"));
    const int W = width(), H = height();
    using namespace ui;

    FCaptionArea = MakeArea(this, "CaptionArea", QRect(ScaleWidth, 0, W - ScaleWidth - daylayout::CaptionRightGap, CaptionHeight), akLeft | akTop | akRight);
    // Starts 2 pixels below the column area, level with the scroll box's client area inside its border.
    FScaleArea = MakeArea(this, "ScaleArea", QRect(0, CaptionHeight + 2, ScaleWidth, H - CaptionHeight),
                          akLeft | akTop | akBottom);
    FColumnArea = MakeArea(this, "ColumnArea", QRect(ScaleWidth, CaptionHeight, W - ScaleWidth, H - CaptionHeight),
                           akLeft | akTop | akRight | akBottom);
    // Starts with no width and grows with the columns; it slides inside the caption area, which
    // cuts off what lies outside.
    FHeaderStrip = MakeArea(FCaptionArea, "HeaderStrip", QRect(0, 0, 0, CaptionHeight), 0);
    // Level with the columns inside the scroll box's border; shown while the band has rows.
    FBandArea = MakeArea(this, "AllDayArea", QRect(ScaleWidth + 2, CaptionHeight, W - ScaleWidth - 2 - daylayout::CaptionRightGap, 0),
                         akLeft | akTop | akRight);
    FBandArea->hide();
    FBandStrip = MakeArea(FBandArea, "AllDayStrip", QRect(0, 0, 0, 0), 0);

    FTimeScala = new TTimeScala(this);
    FTimeScala->setParent(FScaleArea);
    FTimeScala->move(0, 0);
    FTimeScala->show();
    // Taken from the scale once and handed to each tile in its Setup call.
    FPM = FTimeScala->PM();

    FScrollBox = new TScrollBox(FColumnArea);
    FScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    FScrollBox->show();
    SetAlign(FScrollBox, alClient);
    FScrollBox->SetVertRange(daygrid::DayHeight);
    FScrollBox->SetVertIncrement(daygrid::HourHeight);
    FScrollBox->setFocusPolicy(Qt::TabFocus);
    FScrollBox->OnMouseWheel = [this](TScrollBox* s, int delta, const QPoint& pos, bool& handled) {
        ScrollBoxMouseWheel(s, delta, pos, handled);
    };
    FScrollBox->OnConstrainedResize = [this](TScrollBox* s) { ScrollBoxConstrainedResize(s); };

    // Single shot, because UpdateNowLine works out the time to the next minute afresh and starts
    // the timer again on each run.
    FNowTimer.setSingleShot(true);
    connect(&FNowTimer, &QTimer::timeout, this, [this] { UpdateNowLine(); });
}

TCalendarPanel::~TCalendarPanel()
{
    // The columns go first, while the panel members and strips they refer to still exist.
    ClearCalendars();
    if (FScrollBox) {
        // The scroll box is a child widget, destroyed only after the panel's own members are gone,
        // so its callbacks into the panel are cut here.
        FScrollBox->OnConstrainedResize = nullptr;
        FScrollBox->OnMouseWheel = nullptr;
    }
}

// The panel keeps ownership; the returned pointer is valid until ClearCalendars or the panel's
// destruction. Names are not checked for duplicates.
TCalendarObject* TCalendarPanel::AddCalendar(const QString& name, int width)
{
    if (!FCalendars)
        FCalendars = std::make_unique<std::vector<std::pair<QString, std::unique_ptr<TCalendarObject>>>>();
    // A stored width no column could be dragged to (nothing, less than nothing, beyond the widget limit)
    // is brought into the range a column can have, so the totals count the pixels the columns have.
    const int columnWidth = ColumnWidth(width);
    auto column = std::make_unique<TCalendarObject>(this, name, FStartHour, FEndHour, columnWidth);
    TCalendarObject* result = column.get();
    FCalendars->emplace_back(name, std::move(column));
    // Adds the real widget width, the same value ClearCalendars later subtracts.
    FColumnsWidth += result->Calendar()->width();
    SetColumnExtent(daylayout::ColumnExtent(FColumnsWidth, columnWidth));
    return result;
}

// A width of 0 or -5 becomes MinWidth, and 20000 becomes 8192.
int TCalendarPanel::ColumnWidth(int width) { return std::clamp(width, TCalendarObject::MinWidth, MaxColumnWidth); }

// Tells whether the columns already match the names, given from left to right. For A, B, C the
// stored order must be C, B, A. An empty list gives false, even when there are no columns.
bool TCalendarPanel::ShowsCalendars(const QStringList& names) const
{
    if (!FCalendars || CalendarCount() != names.size() || names.isEmpty())
        return false;
    // Each column was added at the left edge: the last one added is the leftmost.
    for (int i = 0; i < CalendarCount(); ++i)
        if (CalendarName(i) != names.at(names.size() - 1 - i) || !Calendar(i))
            return false;
    return true;
}

void TCalendarPanel::ClearAppointments()
{
    ReleaseAppointments();
    HideSpareTiles();
}

// First half of a reload: the tiles become spares but stay visible, and the all-day rows go back
// to none. Call HideSpareTiles after the new appointments are in, or tiles of the old day remain
// on the screen.
void TCalendarPanel::ReleaseAppointments()
{
    if (FCalendars)
        for (auto& entry : *FCalendars)
            if (entry.second)
                entry.second->ReleaseAppointments();
    SetAllDayRows(0);
}

void TCalendarPanel::HideSpareTiles()
{
    if (FCalendars)
        for (auto& entry : *FCalendars)
            if (entry.second)
                entry.second->HideSpareTiles();
}

// All-day rows take space in one of two places. With the band on they stand above the columns and
// the scroll range is just the day; with it off they lengthen the scroll range, so two rows add
// twice AllDayRowHeight below the day. A negative count is taken as 0.
void TCalendarPanel::SetAllDayRows(int rows)
{
    FAllDayRows = std::max(0, rows);
    if (FAllDayBand) {
        if (FScrollBox)
            FScrollBox->SetVertRange(daygrid::DayHeight);
        ApplyBandHeight(daylayout::AllDayBandHeight(FAllDayRows));
    } else {
        ApplyBandHeight(0);
        if (FScrollBox)
            FScrollBox->SetVertRange(daygrid::DayHeight + FAllDayRows * daygrid::AllDayRowHeight);
    }
}

// Makes room for the band: the scale and the columns start lower by its height and lose the same
// height, so their bottom edges stay where they were. A height of 0 restores the view without a
// band and hides the band area.
void TCalendarPanel::ApplyBandHeight(int height)
{
    if (height == FBandHeight)
        return;
    FBandHeight = height;
    const int W = width(), H = this->height();
    using namespace ui;
    // The areas are guarded because a child widget can be gone before the panel lets go of it.
    const auto place = [](QWidget* area, const QRect& bounds, TAnchors anchors) {
        if (!area)
            return;
        SetBounds(area, bounds);
        SetAnchors(area, anchors);
    };
    place(FBandArea, QRect(ScaleWidth + 2, CaptionHeight, W - ScaleWidth - 2 - daylayout::CaptionRightGap, height),
          akLeft | akTop | akRight);
    place(FScaleArea, QRect(0, CaptionHeight + 2 + height, ScaleWidth, H - CaptionHeight - height),
          akLeft | akTop | akBottom);
    place(FColumnArea, QRect(ScaleWidth, CaptionHeight + height, W - ScaleWidth, H - CaptionHeight - height),
          akLeft | akTop | akRight | akBottom);
    if (FBandStrip) {
        SetHeight(FBandStrip, height);
        // The cells are found by the object name each column gives its cell; changing that name in
        // one place would leave them at the old height. Columns added later take the strip's
        // height when created.
        for (QWidget* cell : FBandStrip->findChildren<QWidget*>(QStringLiteral("AllDayCell"), Qt::FindDirectChildrenOnly))
            SetHeight(cell, height);
    }
    if (FBandArea)
        FBandArea->setVisible(height > 0);
}

void TCalendarPanel::SetSideBySide(bool value)
{
    if (value == FSideBySide)
        return;
    FSideBySide = value;
    if (FCalendars)
        for (auto& entry : *FCalendars)
            if (entry.second)
                entry.second->Layout();
}

void TCalendarPanel::SetAllDayBand(bool value)
{
    if (value == FAllDayBand)
        return;
    FAllDayBand = value;
    // The same number of rows is applied again under the new mode, so the space for them is there
    // before Layout moves the all-day tiles between band and column.
    SetAllDayRows(FAllDayRows);
    if (FCalendars)
        for (auto& entry : *FCalendars)
            if (entry.second)
                entry.second->Layout();
}

void TCalendarPanel::SetShownDay(TDateTime day)
{
    FHasShownDay = true;
    FShownDay = day;
    UpdateNowLine();
}

// Works out the line's position and gives it to the columns; no value means no line. The position
// is also kept in the panel, where new columns pick it up and printing finds the value to restore.
void TCalendarPanel::UpdateNowLine()
{
    // A Clock function, if set, replaces the system time.
    const TDateTime now = Clock ? Clock() : Now();
    FNowLineTop = FHasShownDay ? daylayout::NowLineTop(now, FShownDay) : std::nullopt;
    if (FCalendars)
        for (auto& entry : *FCalendars)
            if (entry.second && entry.second->Calendar())
                entry.second->Calendar()->SetNowLineTop(FNowLineTop);
    // Also when the line is not shown: the shown day may become today at midnight.
    FNowTimer.start(daylayout::MsecToNextMinute(now));
}

// Turns the storage order into the position from the left: of three columns, index 0 is at
// position 2 and index 2 at position 0. Returns -1 for a column the panel does not hold.
int TCalendarPanel::DisplayIndex(const TCalendarObject* column) const
{
    for (int i = 0; i < CalendarCount(); ++i)
        if (Calendar(i) == column)
            return CalendarCount() - 1 - i;
    return -1;
}

// The caller owns the menu and gets null for an unknown column. Moving left is disabled for the
// leftmost column, moving right for the rightmost.
std::unique_ptr<QMenu> TCalendarPanel::ColumnMenu(const TCalendarObject* column)
{
    const int position = DisplayIndex(column);
    if (position < 0)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("ColumnMenu"));
    // The command carries a copy of the name and not the column pointer, since the column may be
    // gone by the time the command runs.
    const QString name = column->Name();
    const auto add = [&](const char* key, const char* text, const char* objectName, TColumnCommand command, bool enabled) {
        QAction* action = menu->addAction(Translate(QLatin1String(key), QString::fromUtf8(text)));
        action->setObjectName(QLatin1String(objectName));
        action->setEnabled(enabled);
        // Queued: the handler may remove this very column, and with it the caption whose menu runs.
        connect(action, &QAction::triggered, this, [this, name, command] {
            // With the panel as context, the queued call is dropped if the panel is destroyed
            // first.
            QTimer::singleShot(0, this, [this, name, command] {
                if (OnColumnCommand)
                    OnColumnCommand(name, command);
            });
        });
    };
    add("ColumnRemove", "Re&move", "actColumnRemove", TColumnCommand::Remove, true);
    add("ColumnMoveLeft", "Move &left", "actColumnMoveLeft", TColumnCommand::MoveLeft, position > 0);
    add("ColumnMoveRight", "Move &right", "actColumnMoveRight", TColumnCommand::MoveRight, position < CalendarCount() - 1);
    return menu;
}

void TCalendarPanel::ClearCalendars()
{
    if (!FCalendars || FCalendars->empty())
        return;
    // Runs on each way out of the function, an exception included, so the list, the scroll range
    // and the band are reset together.
    struct Finally {
        TCalendarPanel* panel;
        ~Finally()
        {
            panel->FCalendars.reset();
            if (panel->FScrollBox)
                panel->FScrollBox->SetVertRange(daygrid::DayHeight);
            panel->FAllDayRows = 0;
            panel->ApplyBandHeight(0);
        }
    } finally{this};
    for (auto& entry : *FCalendars) {
        // Taken out of the list before it is destroyed, so code that walks the list meanwhile
        // finds null, which the loops in this class skip.
        std::unique_ptr<TCalendarObject> column = std::move(entry.second);
        if (!column)
            continue;
        // The width must be read before the column is destroyed, as its widget goes with it.
        if (TCalendar* calendar = column->Calendar())
            FColumnsWidth -= calendar->width();
        column.reset();
        SetColumnExtent(daylayout::ColumnExtent(FColumnsWidth, 0));
    }
}

// The strips and the scroll range must share one extent, or captions and all-day cells would not
// line up with the columns when scrolled to the right.
void TCalendarPanel::SetColumnExtent(int extent)
{
    if (FHeaderStrip)
        ui::SetWidth(FHeaderStrip, extent);
    if (FBandStrip)
        ui::SetWidth(FBandStrip, extent);
    if (FScrollBox)
        FScrollBox->SetHorzRange(extent);
}

int TCalendarPanel::CalendarCount() const { return FCalendars ? int(FCalendars->size()) : 0; }

// The index counts in the order of adding, not from the left; an index out of range gives null.
TCalendarObject* TCalendarPanel::Calendar(int index) const
{
    return FCalendars && index >= 0 && index < CalendarCount() ? (*FCalendars)[index].second.get() : nullptr;
}

QString TCalendarPanel::CalendarName(int index) const
{
    return FCalendars && index >= 0 && index < CalendarCount() ? (*FCalendars)[index].first : QString();
}

int TCalendarPanel::HorzRange() const { return FScrollBox ? FScrollBox->HorzRange() : 0; }

void TCalendarPanel::ScrollTo(int position)
{
    if (FScrollBox)
        FScrollBox->SetVertPosition(position);
}

int TCalendarPanel::GetVertRange() const { return FScrollBox ? FScrollBox->VertRange() : 0; }

void TCalendarPanel::SetVertRange(int value)
{
    if (FScrollBox)
        FScrollBox->SetVertRange(value);
}

QWidget* TCalendarPanel::ScrollBox() const { return FScrollBox; }

void TCalendarPanel::ScrollBoxMouseWheel(ui::TScrollBox* sender, int wheelDelta, const QPoint&, bool& handled)
{
    // One notch (120) is one hour; a part of a notch does nothing.
    sender->SetVertPosition(sender->VertPosition() - (wheelDelta / 120) * daygrid::HourHeight);
    handled = true;
}

// Each part follows in one direction only: the scale vertically, the strips horizontally. At a
// vertical position of 300 the scale stands at y -300.
void TCalendarPanel::ScrollBoxConstrainedResize(ui::TScrollBox* sender)
{
    // The scale and the captions move with the columns; their areas clip them.
    if (FTimeScala)
        FTimeScala->move(FTimeScala->x(), -sender->VertPosition());
    if (FHeaderStrip)
        FHeaderStrip->move(-sender->HorzPosition(), FHeaderStrip->y());
    if (FBandStrip)
        FBandStrip->move(-sender->HorzPosition(), FBandStrip->y());
}

void TCalendarPanel::Print(const QString& title)
{
    QPrinter printer(QPrinter::HighResolution); // the default printer at its own resolution
    Print(printer, title);
}

void TCalendarPanel::Print(QPrinter& printer, const QString& title)
{
    printer.setDocName(title);
    QPainter painter;
    // Fails before the time line is hidden, so the view is unchanged when this throws.
    if (!painter.begin(&printer))
        throw std::runtime_error("The print job could not be started.");
    // The now line is for the screen: a printout is read later.
    struct HideNowLine {
        TCalendarPanel* panel;
        std::optional<int> top;
        void set(std::optional<int> value) const
        {
            if (panel->FCalendars)
                for (auto& entry : *panel->FCalendars)
                    if (entry.second && entry.second->Calendar())
                        entry.second->Calendar()->SetNowLineTop(value);
        }
        // Puts the line back on each way out, also when painting throws.
        ~HideNowLine() { set(top); }
    } hideNowLine{this, FNowLineTop};
    hideNowLine.set(std::nullopt);
    try {
        // One screen pixel becomes printer-dpi / screen-dpi printer pixels: the printout has the size
        // the view has on the screen.
        painter.scale(double(printer.logicalDpiX()) / logicalDpiX(), double(printer.logicalDpiY()) / logicalDpiY());
        ui::PaintTo(this, painter, QPoint(0, 0));
    } catch (...) {
        // The painter is ended before the exception goes on to the caller, who owns the printer.
        painter.end();
        throw;
    }
    painter.end();
}

// Fills only the background; the areas, scale and columns are child widgets that draw themselves.
void TCalendarPanel::PaintOn(QPainter& painter)
{
    ui::TCanvas canvas(painter, this);
    canvas.BrushColor = clBtnFace;
    canvas.FillRect(rect());
}

void TCalendarPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}
