#pragma once
// RVCalendar: the day view. One chosen day of several people's calendars side by side: a caption strip
// across the top, the hour scale at the left and a scrolling area with one column per person, each
// appointment a tile on the column's hour grid (daygrid.h).
//
// Widgets follow Qt ownership: the panel owns its areas, the hour scale and the scroll box; a column
// object (a plain object the panel keeps) creates its column control in the scroll box, its caption in
// the caption strip and the drag handle in the caption, and removes them again when it is destroyed.
// Every visible piece paints through PaintOn, which serves the screen and the printer alike.
#include "platform/core/datetime.h"
#include "platform/vcl/label.h"
#include "platform/vcl/paintto.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/scrollbox.h"
#include "platform/vcl/vcltypes.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;
class QPrinter;

namespace ui {
class TDragLine;
} // namespace ui

class TCalendarPanel;

// What the groupware tells of one appointment (its OnAppointment), kept with the tile for the details
// window.
struct TAppointmentData {
    int status = 0;
    TDateTime start = 0;
    TDateTime end = 0;
    QString subject;
    QString location;
    bool allDay = false;
    // A block of the person's free/busy times, not an appointment read in detail.
    bool freeBusy = false;
};

// The commands of a caption's context menu.
enum class TColumnCommand { Remove, MoveLeft, MoveRight };

// The hour scale: 24 labelled hours and the half-hour ticks on the day grid, 50 x 769 pixels (daylayout.h).
class TTimeScala : public QWidget, public ui::TPaintable {
    Q_OBJECT
public:
    // The owner becomes the parent. Whether the 12-hour clock is used is decided here, once, from the
    // user's locale: a locale with a PM designator uses it.
    explicit TTimeScala(QWidget* owner);
    ~TTimeScala() override;

    bool PM() const { return FPM; }
    // Raised at the end of every paint, with the scale as sender.
    std::function<void(QObject* sender)> OnPaint;

    // The big label of hour 0..23: two digits, on the 12-hour clock 12 for midnight and noon.
    static QString HourText(int hour, bool pm);
    // The small label beside it: "00", or on the 12-hour clock "AM" at midnight and "PM" at noon.
    static QString MarkText(int hour, bool pm);

    void PaintOn(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FPM = false;
};

// A person's column: the working-hours band, the half-hour grid and a sunken right edge; the tiles sit
// on it. Created 768 pixels high and aligned to the left in its owner.
class TCalendar : public QWidget, public ui::TPaintable {
    Q_OBJECT
public:
    // A scroll box owner takes the column into its client area, before every column already there.
    TCalendar(QWidget* owner, int startHour, int endHour, int width);

    int WorkStart() const { return FWorkStart; } // first working hour
    int WorkEnd() const { return FWorkEnd; }     // end of the working hours

    // Orange ($00BBGGRR): apart from every busy colour and from the red of a day that could not be read.
    static constexpr TColor NowLineColor = 0x000080FF;
    // The line of the current time, drawn over the grid and under the tiles; none when not set.
    std::optional<int> NowLineTop() const { return FNowLineTop; }
    void SetNowLineTop(std::optional<int> top);

    void PaintOn(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FWorkStart;
    int FWorkEnd;
    std::optional<int> FNowLineTop;
};

// The caption box above a column: the person's name centred on button face.
class TCalendarHeader : public QWidget, public ui::TPaintable {
    Q_OBJECT
public:
    explicit TCalendarHeader(QWidget* parent);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    // The tooltip text, shown while ShowHint is on.
    QString Hint() const { return FHint; }
    void SetHint(const QString& hint);
    void SetShowHint(bool show);

    // A right click or the menu key on the caption, at globalPos.
    std::function<void(TCalendarHeader* sender, const QPoint& globalPos)> OnContextMenu;

    void PaintOn(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void UpdateToolTip();

    QString FCaption;
    QString FHint;
    bool FShowHint = false;
};

// The drag handle at the right end of a caption: a raised ridge, and the mouse events of a drag.
class TSplittPanel : public QWidget, public ui::TPaintable {
    Q_OBJECT
public:
    explicit TSplittPanel(QWidget* parent);

    // x and y in the handle's own coordinates.
    std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;
    std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)> OnMouseMove;
    std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseUp;

    void PaintOn(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// One appointment on a column: a white (all-day: silver) box with a strip in the busy-status colour,
// and a word-wrapping label with the time range and the appointment's text.
class TTermin : public QWidget, public ui::TPaintable {
    Q_OBJECT
public:
    // The tile stays hidden until Setup puts it on its owner, the column control.
    explicit TTermin(QWidget* owner);

    // Raised once, with count 1, when Setup puts the tile into an all-day row.
    std::function<void(QObject* sender, int count)> OnAllDay;
    // A double click on the tile or its text.
    std::function<void(TTermin* sender)> OnDblClick;

    // The appointment the tile stands for.
    const TAppointmentData& Appointment() const { return FAppointment; }
    void SetAppointment(const TAppointmentData& appointment) { FAppointment = appointment; }
    // The all-day row the last Setup gave the tile; -1 for a tile on the hour grid.
    int AllDayRow() const { return FAllDayRow; }
    // A free/busy block drawn as a narrow strip: only the status colour, no text.
    bool Strip() const { return FStrip; }
    void SetStrip(bool strip);

    // The whole text: the time range or the all-day text, CR LF, the appointment's text.
    QString TileText() const { return FTileText; }
    // The colour of the status strip.
    TColor StatusColor() const { return FStatusColor; }
    // Whether the tile sits in an all-day row.
    bool AllDay() const { return FAllDay; }
    // The label showing TileText; the tile owns it. Null until Setup or SetupMore.
    ui::TLabel* TextLabel() const { return FTextLabel; }

    // Places the tile on the shown day (only ADay's date counts), builds its text and its label.
    // APM selects the 12-hour time texts; AAllDayIndex is the all-day row the tile takes if it is one.
    void Setup(TColor AColor, const QString& AText, TDateTime AStart, TDateTime AEnd, TDateTime ADay,
               bool AAllDay, bool APM, int AAllDayIndex);

    // Makes this tile the column's last one, which stands for the appointments not shown: a grey strip
    // and AText, one half-hour row high at ATop (kept within the day). Called again, it only renews the text.
    void SetupMore(int ATop, const QString& AText);

    // "hh:nn", on the 12-hour clock "hh:nn AM/PM".
    static QString TimeText(bool APM, TDateTime Value);
    // "dd.mm.yy hh:nn" (12-hour: with " AM/PM"); a value without a date part gives TimeText.
    static QString DateTimeText(bool APM, TDateTime Value);

    void PaintOn(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Fits the label into the tile's frame.
    void PlaceLabel();

    QString FTileText;
    TColor FStatusColor = clWhite;
    bool FAllDay = false;
    bool FStrip = false;
    int FAllDayRow = -1;
    ui::TLabel* FTextLabel = nullptr;
    TAppointmentData FAppointment;
};

// One person's column: a plain object that owns the column control, its caption and drag handle, turns
// appointments into tiles and lets the user drag the column wider or narrower.
class TCalendarObject : public TObject {
public:
    TCalendarObject(TCalendarPanel* panel, const QString& name, int startHour, int endHour, int width);
    ~TCalendarObject() override;

    TCalendarObject(const TCalendarObject&) = delete;
    TCalendarObject& operator=(const TCalendarObject&) = delete;

    // Adds a tile in the colour of status; false (and nothing added) for a status without a colour.
    // day is the shown day; allDay marks an all-day event. Past MaxTiles the appointment is counted on
    // the column's last tile, "+N more", instead of getting a tile of its own.
    bool AddAppointment(int status, const QString& text, TDateTime start, TDateTime end, TDateTime day, bool allDay);
    // The same for an appointment whose details the tile keeps; text is what the tile shows below its times.
    bool AddAppointment(const TAppointmentData& appointment, const QString& text, TDateTime day);
    // Takes every tile off the column (for another day of the same person); the column, its caption,
    // handle and width stay. The tiles are kept hidden for the next day's appointments.
    void ClearAppointments();
    // The same, but the tiles stay shown until HideSpareTiles: the next day's appointments take them
    // over where they are, which costs far less than hiding each one and showing it again.
    void ReleaseAppointments();
    // Hides the tiles that ReleaseAppointments left and no appointment has taken since.
    void HideSpareTiles();
    // Places the tiles for the panel's Side by side and all-day band settings.
    void Layout();
    // Whether any tile came from the person's appointments rather than the free/busy times.
    bool DetailsRead() const;
    QString Name() const { return FName; }

    // Tiles of this column in all-day rows.
    int AllDayCount() const { return FAllDayCount; }
    // Raised after an all-day tile was added, with this column as sender.
    std::function<void(TObject* sender, int count)> OnAllDayAdded;

    // The tile colour of a busy status: 0 free, 1 tentative, 2 busy, 3 out of office, 9 no data.
    static std::optional<TColor> StatusColor(int status);

    TCalendar* Calendar() const { return FCalendar; }
    TCalendarHeader* Header() const { return FHeader; }
    TSplittPanel* Splitter() const { return FSplitter; }
    // The column's cell in the all-day band; it holds the all-day tiles while the band is on.
    QWidget* BandCell() const { return FBandCell; }
    // The tiles in the order they were added (the column control owns them), without the "+N more" one.
    QList<TTermin*> Appointments() const;
    // The "+N more" tile and its N; null and 0 while every appointment has a tile.
    TTermin* MoreTile() const { return FMoreTile; }
    int HiddenCount() const { return FHiddenCount; }
    int InitialWidth() const { return FInitialWidth; }
    int DragOffset() const { return FDragOffset; }
    bool Dragging() const { return FDragLine != nullptr; }

    // Drag handle events and the drag line.
    void SplitterMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void SplitterMouseMove(QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
    void SplitterMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void BeginDragLine();
    void DrawDragLine();
    void EndDragLine();
    // A tile's OnAllDay.
    void AppointmentAllDay(QObject* sender, int count);

    static constexpr int MinWidth = 50;
    // Tiles a column shows: one for each quarter hour of the day, the finest step the grid places a
    // tile on. Beyond that, tiles only pile up on one another and nobody can read them, while each
    // one more costs paint time (a rule firing every second gives 10,000 on one day).
    static constexpr int MaxTiles = 96;

private:
    void AddHidden(TDateTime start, TDateTime day, bool allDay);
    QString MoreText() const;
    // Puts an all-day tile into the band or back onto the column, as the panel's setting asks.
    void PlaceAllDayTile(TTermin* tile);
    void ScheduleLayout();

    QString FName;
    TCalendarPanel* FPanel;
    QPointer<TCalendarHeader> FHeader;
    QPointer<TSplittPanel> FSplitter;
    QPointer<TCalendar> FCalendar;
    QPointer<ui::TPanel> FBandCell;
    QList<QPointer<TTermin>> FAppointments;
    QList<QPointer<TTermin>> FSpareTiles;
    bool FLayoutQueued = false;
    QPointer<TTermin> FMoreTile;
    int FAllDayCount = 0;
    int FHiddenCount = 0;
    int FDragStartX = 0;
    int FDragOffset = 0;
    int FInitialWidth;
    // The line's snapshot and overlay; exists only while dragging.
    std::unique_ptr<ui::TDragLine> FDragLine;
};

// The day view. Fills its owner's client area (the owner puts it into its layout).
class TCalendarPanel : public QWidget, public ui::TPaintable {
    Q_OBJECT
public:
    // The owner becomes the parent; the hours are the working hours shown as a white band.
    TCalendarPanel(QWidget* owner, int startHour, int endHour);
    // Removes all columns, as ClearCalendars does, before the child widgets go.
    ~TCalendarPanel() override;

    // Adds a column at the left edge, before every column added earlier. The width is kept within what
    // a column can have (at least TCalendarObject::MinWidth, at most 8192 pixels).
    TCalendarObject* AddCalendar(const QString& name, int width);
    // The width AddCalendar gives a column asked to be this wide.
    static int ColumnWidth(int width);
    void ClearCalendars();
    // Vertical scroll position of the column area, in pixels (kept within the range).
    void ScrollTo(int position);
    int GetVertRange() const;
    void SetVertRange(int value);
    // Prints what the view shows now on one page of the default printer, job named title.
    void Print(const QString& title);
    // The same on the given printer (the one a print dialog set up, or a PDF file).
    void Print(QPrinter& printer, const QString& title);
    // The column area: the focus target.
    QWidget* ScrollBox() const;

    // Whether the columns show exactly these people, in this order from the left.
    bool ShowsCalendars(const QStringList& names) const;
    // Takes the tiles off every column for another day of the same people: columns, captions, widths
    // and the scroll position stay.
    void ClearAppointments();
    // The same for a day read at once: the tiles stay shown for the next appointments to take over,
    // and HideSpareTiles, called when the day is read, hides those left over.
    void ReleaseAppointments();
    void HideSpareTiles();

    // Side by side: overlapping appointments of one person share the column's width, and the free/busy
    // blocks of a person whose details were read become a strip at the column's left edge. Off by default.
    bool SideBySide() const { return FSideBySide; }
    void SetSideBySide(bool value);
    // All-day events in a band above 00:00 that does not scroll away. Off by default: they take rows
    // below the day's last hour.
    bool AllDayBand() const { return FAllDayBand; }
    void SetAllDayBand(bool value);
    // The all-day rows the fullest column needs: with the band, its height; without, the rows the
    // vertical range offers below the day.
    void SetAllDayRows(int rows);
    int AllDayRows() const { return FAllDayRows; }
    QWidget* AllDayArea() const { return FBandArea; }

    // The day the columns show; on today's view a line marks the current time, moved every minute.
    void SetShownDay(TDateTime day);
    // Where the now line is on the columns; none when the shown day is not today.
    std::optional<int> NowLineTop() const { return FNowLineTop; }
    // Works the now line out again from the clock (the minute timer does this by itself).
    void UpdateNowLine();
    // The clock the now line follows; the system's when not set.
    std::function<TDateTime()> Clock;

    // The menu of a column's caption: Remove, Move left, Move right. Each raises OnColumnCommand.
    std::unique_ptr<QMenu> ColumnMenu(const TCalendarObject* column);

    // The user dragged a column to another width.
    std::function<void(const QString& name, int width)> OnColumnWidthChanged;
    // A command of a caption's context menu.
    std::function<void(const QString& name, TColumnCommand command)> OnColumnCommand;
    // A double click on a tile.
    std::function<void(const TAppointmentData& appointment)> OnAppointmentDblClick;

    // The columns in the order they were added. Until the first AddCalendar and after each clearing
    // there is no list at all.
    bool HasCalendarList() const { return FCalendars != nullptr; }
    int CalendarCount() const;
    TCalendarObject* Calendar(int index) const;
    QString CalendarName(int index) const;

    ui::TScrollBox* ScrollBoxControl() const { return FScrollBox; }
    QWidget* HeaderStrip() const { return FHeaderStrip; }
    TTimeScala* TimeScala() const { return FTimeScala; }
    int HorzRange() const;

    // 12-hour clock, as the hour scale decided.
    bool PM() const { return FPM; }
    int StartHour() const { return FStartHour; }
    int EndHour() const { return FEndHour; }
    // Total width of all columns.
    int ColumnsWidth() const { return FColumnsWidth; }

    void PaintOn(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TCalendarObject;

    void ScrollBoxMouseWheel(ui::TScrollBox* sender, int wheelDelta, const QPoint& mousePos, bool& handled);
    void ScrollBoxConstrainedResize(ui::TScrollBox* sender);
    // Strip width and horizontal range after a change of the columns.
    void SetColumnExtent(int extent);
    // Moves the scale and the column area down by the all-day band's height.
    void ApplyBandHeight(int height);
    // Display position (0 at the left) of a column and the column there.
    int DisplayIndex(const TCalendarObject* column) const;

    bool FPM = false;
    bool FSideBySide = false;
    bool FAllDayBand = false;
    int FAllDayRows = 0;
    int FBandHeight = 0;
    bool FHasShownDay = false;
    TDateTime FShownDay = 0;
    std::optional<int> FNowLineTop;
    QTimer FNowTimer;
    int FStartHour;
    int FEndHour;
    int FColumnsWidth = 0;
    QPointer<ui::TPanel> FCaptionArea;
    QPointer<ui::TPanel> FScaleArea;
    QPointer<ui::TPanel> FColumnArea;
    QPointer<ui::TPanel> FHeaderStrip;
    QPointer<ui::TPanel> FBandArea;
    QPointer<ui::TPanel> FBandStrip;
    QPointer<TTimeScala> FTimeScala;
    QPointer<ui::TScrollBox> FScrollBox;
    std::unique_ptr<std::vector<std::pair<QString, std::unique_ptr<TCalendarObject>>>> FCalendars;
};
