// The day view as the main window uses it: columns and their widths, scrolling and what moves with it,
// the wheel, resizing a column with the mouse, appointments by status, printing and renders.
#include "dayview/RVCalendar.h"
#include "dayview_helpers.h"
#include "test_support.h"

#include "platform/vcl/align.h"
#include "platform/vcl/scrollbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

using namespace dayviewtest;

// Drives a real, shown day view panel and reads back geometry, totals, scroll positions, tile
// texts and pixels. The fixture makes a new 600 by 400 panel under a German time locale for each
// test, and the wheel, status and drag fixtures derive from it, so the pixel numbers below rest on
// that starting size. Tests add columns and appointments, then scroll, resize or send mouse events
// and check that columns, captions and time scale still agree. One hour is 32 pixels high, so a
// day takes 768.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locale is set before the panel is made, as the tests expect a 24-hour clock from it.
        // A failed assertion here keeps the test body from running.
        ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
        panel_ = std::make_unique<TCalendarPanel>(nullptr, 8, 17);
        panel_->resize(600, 400);
        panel_->show();
        // Delivers the pending show and resize events, so that tests read settled geometry.
        QApplication::processEvents();
    }

    ui::TScrollBox* Box() const { return panel_->ScrollBoxControl(); }
    // The visible part of the scroll box without its scroll bars. Columns are its children, so
    // their positions turn negative when the view is scrolled.
    QWidget* Client() const { return Box()->ClientArea(); }

    // Three columns A, B, C of 150 added in this order.
    void AddThree()
    {
        for (const char* name : {"A", "B", "C"})
            panel_->AddCalendar(QString::fromLatin1(name), 150);
    }

    // Held by pointer because it must be made after the locale is set, and because one test
    // destroys it in the middle of a drag.
    std::unique_ptr<TCalendarPanel> panel_;
};

TEST_F(PanelTest, AreasFollowThePanelSize)
{
    // The areas are looked up by object name, so renaming them in the panel breaks this test.
    auto area = [this](const char* name) { return panel_->findChild<QWidget*>(QLatin1String(name))->geometry(); };
    // At 600 by 400 the captions are 530 wide, and the columns get 550 by 375 next to the 50-pixel
    // scale and below the 25-pixel captions. The scale starts at 27 because the scroll box has a
    // 2-pixel frame.
    for (QSize size : {QSize(600, 400), QSize(900, 700), QSize(300, 200)}) {
        panel_->resize(size);
        const int W = size.width(), H = size.height();
        EXPECT_EQ(QRect(50, 0, W - 70, 25), area("CaptionArea")) << W;
        EXPECT_EQ(QRect(0, 27, 50, H - 25), area("ScaleArea")) << W;
        EXPECT_EQ(QRect(50, 25, W - 50, H - 25), area("ColumnArea")) << W;
        EXPECT_EQ(QRect(0, 0, W - 50, H - 25), Box()->geometry()) << W;
    }
    // Created inside a window at Qt's first child size, the areas follow once the window lays it out
    // and shows it (Qt holds back the resize events of hidden widgets until then).
    QWidget window;
    window.resize(870, 640);
    // The window owns this panel as its parent and deletes it at the end of the test.
    auto* child = new TCalendarPanel(&window, 8, 17);
    child->setGeometry(0, 29, 870, 592);
    window.show();
    EXPECT_EQ(QRect(50, 0, 800, 25), child->findChild<QWidget*>(QStringLiteral("CaptionArea"))->geometry());
    EXPECT_EQ(QRect(0, 27, 50, 567), child->findChild<QWidget*>(QStringLiteral("ScaleArea"))->geometry());
    EXPECT_EQ(QRect(50, 25, 820, 567), child->findChild<QWidget*>(QStringLiteral("ColumnArea"))->geometry());
    // The scale area's top is the scroll box's client top.
    EXPECT_EQ(27, Client()->mapTo(panel_.get(), QPoint(0, 0)).y());
    EXPECT_EQ(QSize(50, 769), panel_->TimeScala()->size());
    EXPECT_EQ(QStringLiteral("ScrollBox"), panel_->ScrollBox()->objectName());
    // The scroll box can be reached with the Tab key but takes no focus from a click.
    EXPECT_EQ(Qt::TabFocus, panel_->ScrollBox()->focusPolicy());
}

TEST_F(PanelTest, StartsWithTheDayAndNoColumns)
{
    EXPECT_FALSE(panel_->HasCalendarList());
    EXPECT_EQ(0, panel_->ColumnsWidth());
    // 24 hours of 32 pixels; the vertical step of 32 below is therefore one hour.
    EXPECT_EQ(768, panel_->GetVertRange());
    EXPECT_EQ(0, panel_->HorzRange());
    EXPECT_EQ(32, Box()->VertIncrement());
    EXPECT_EQ(0, panel_->HeaderStrip()->width());
    EXPECT_FALSE(panel_->PM()); // de_DE has no PM designator
    EXPECT_EQ(8, panel_->StartHour());
    EXPECT_EQ(17, panel_->EndHour());
}

// Each new column goes in at the left and pushes the earlier ones to the right, while the index
// still follows the order of adding: index 0 is A, at x 300.
TEST_F(PanelTest, ColumnsReadFromTheLastAddedToTheFirst)
{
    AddThree();
    ASSERT_EQ(3, panel_->CalendarCount());
    QStringList names, onScreen, captions;
    for (int i = 0; i < 3; ++i)
        names << panel_->CalendarName(i);
    EXPECT_EQ(QStringList({"A", "B", "C"}), names);
    const TCalendarObject* c = panel_->Calendar(2);
    const TCalendarObject* b = panel_->Calendar(1);
    const TCalendarObject* a = panel_->Calendar(0);
    EXPECT_EQ(0, c->Calendar()->x());
    EXPECT_EQ(150, b->Calendar()->x());
    EXPECT_EQ(300, a->Calendar()->x());
    EXPECT_EQ(0, c->Header()->x());
    EXPECT_EQ(300, a->Header()->x());
    EXPECT_EQ(QStringLiteral("C"), c->Header()->Caption());
    EXPECT_EQ(QStringLiteral("A"), a->Header()->toolTip());
    // The drag handle is the last 3 pixels of each caption.
    EXPECT_EQ(QRect(147, 0, 3, 25), a->Splitter()->geometry());
    EXPECT_EQ(Qt::SplitHCursor, a->Splitter()->cursor().shape());
}

// The range and the caption strip are wider than the columns by the width the newest column was
// added with: 450 + 150 = 600. Widening B later raises the total and both of these by the same 40.
TEST_F(PanelTest, WidthTotalsAndRanges)
{
    AddThree();
    EXPECT_EQ(450, panel_->ColumnsWidth());
    EXPECT_EQ(600, panel_->HeaderStrip()->width());
    EXPECT_EQ(600, panel_->HorzRange());

    TCalendarObject* b = panel_->Calendar(1);
    // The handlers are called directly, without mouse events. Only the distance from press to
    // release counts: 41 - 1 = 40, so 150 becomes 190.
    b->SplitterMouseDown(b->Splitter(), Qt::LeftButton, {}, 1, 5);
    b->SplitterMouseUp(b->Splitter(), Qt::LeftButton, {}, 41, 5);
    EXPECT_EQ(190, b->Calendar()->width());
    EXPECT_EQ(490, panel_->ColumnsWidth());
    EXPECT_EQ(640, panel_->HeaderStrip()->width());
    EXPECT_EQ(640, panel_->HorzRange());

    // Raised by two all-day rows first, so that the check for 768 after clearing shows a real
    // reset.
    panel_->SetVertRange(768 + 64);
    panel_->ClearCalendars();
    EXPECT_FALSE(panel_->HasCalendarList());
    EXPECT_EQ(0, panel_->ColumnsWidth());
    EXPECT_EQ(0, panel_->HeaderStrip()->width());
    EXPECT_EQ(0, panel_->HorzRange());
    EXPECT_EQ(768, panel_->GetVertRange());
    // No events are processed in between, so the widgets must be gone when ClearCalendars returns;
    // a deferred delete would still leave them in the child list.
    EXPECT_TRUE(Client()->findChildren<TCalendar*>().isEmpty());
    EXPECT_TRUE(panel_->HeaderStrip()->findChildren<TCalendarHeader*>().isEmpty());

    AddThree();
    EXPECT_EQ(450, panel_->ColumnsWidth());
    EXPECT_EQ(600, panel_->HorzRange());
}

// A default width typed into the settings reaches AddCalendar as it stands. Whatever it is, the totals
// and ranges count the pixels the columns really have, every caption is as wide as its column, and
// clearing the view brings the totals back to nothing.
TEST_F(PanelTest, WidthsBeyondWhatAColumnCanHaveKeepTheTotalsTrue)
{
    // The width asked for and the width the column and its caption end up with.
    struct Case {
        int width;
        int shown;
    };
    // Widths below the minimum are raised to it and very large ones cut to 8192. Summing the
    // requested widths instead of the real ones would overflow at the int limits, and the plain
    // 150 at the end shows that the totals still add up after the extremes.
    const Case cases[] = {
        {0, TCalendarObject::MinWidth},
        {-40, TCalendarObject::MinWidth},
        {std::numeric_limits<int>::min(), TCalendarObject::MinWidth},
        {20, TCalendarObject::MinWidth},
        {QWIDGETSIZE_MAX + 1, 8192},
        {std::numeric_limits<int>::max(), 8192},
        {150, 150},
    };
    // The second round repeats everything after ClearCalendars, so anything left in the totals by
    // the first round would show.
    for (int round = 0; round < 2; ++round) {
        int total = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.width);
            TCalendarObject* column = panel_->AddCalendar(QString::number(c.width), c.width);
            EXPECT_EQ(c.shown, column->Calendar()->width());
            EXPECT_EQ(c.shown, column->Header()->width());
            total += column->Calendar()->width();
            EXPECT_EQ(total, panel_->ColumnsWidth());
            // The extra room is the corrected width of the column just added, not the requested
            // one.
            EXPECT_EQ(total + c.shown, panel_->HorzRange());
            EXPECT_EQ(total + c.shown, panel_->HeaderStrip()->width());
        }
        // The right end of the strip reaches past the last column, so every caption can be scrolled to.
        int rightmost = 0;
        // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get the edge.
        for (int i = 0; i < panel_->CalendarCount(); ++i)
            rightmost = std::max(rightmost, panel_->Calendar(i)->Header()->geometry().right() + 1);
        EXPECT_LE(rightmost, panel_->HeaderStrip()->width());
        panel_->ClearCalendars();
        EXPECT_EQ(0, panel_->ColumnsWidth()) << "round " << round;
        EXPECT_EQ(0, panel_->HorzRange());
    }
}

// Unlike clearing a view with columns, which resets the vertical range to 768, clearing an empty
// one leaves the range of 832 alone.
TEST_F(PanelTest, ClearingAnEmptyViewChangesNothing)
{
    panel_->SetVertRange(832);
    panel_->ClearCalendars();
    EXPECT_EQ(832, panel_->GetVertRange());
    EXPECT_FALSE(panel_->HasCalendarList());
}

// The name is no key: adding it again neither returns nor replaces the first column.
TEST_F(PanelTest, SameNameTwiceGivesTwoColumns)
{
    TCalendarObject* first = panel_->AddCalendar(QStringLiteral("Ann"), 100);
    TCalendarObject* second = panel_->AddCalendar(QStringLiteral("Ann"), 100);
    EXPECT_NE(first, second);
    EXPECT_EQ(2, panel_->CalendarCount());
    EXPECT_EQ(QStringLiteral("Ann"), second->Name());
    EXPECT_EQ(2, Client()->findChildren<TCalendar*>().size());
}

// from and to are vertical scroll positions in pixels. delta is Qt's wheel angle, 120 for one
// notch, and positive values scroll up.
struct WheelCase {
    const char* name;
    int from, delta, to;
};

void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class WheelTest : public PanelTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelTest, WholeNotchesScrollWholeHours)
{
    const WheelCase& c = GetParam();
    // The largest expected position must lie inside the scroll range, or clamping would decide the
    // result instead of the wheel step.
    ASSERT_GT(Box()->verticalScrollBar()->maximum(), 352);
    panel_->ScrollTo(c.from);
    ASSERT_EQ(c.from, Box()->VertPosition());
    const QPointF at(20, 20);
    // The pixel delta is left empty, so only the angle delta can move the view. sendEvent returns
    // after the event is handled, and the position can be read at once.
    QWheelEvent wheel(at, Client()->mapToGlobal(at), QPoint(), QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Client(), &wheel);
    EXPECT_EQ(c.to, Box()->VertPosition());
    // The scale does not scroll by itself; it is moved up by the scroll position.
    EXPECT_EQ(-c.to, panel_->TimeScala()->y());
}

// Each whole notch moves 32 pixels and the rest is dropped: 240 is two notches, 320 - 64 = 256;
// -180 is one and a half, counted as one, 320 + 32 = 352; 60 moves nothing. At position 0 a notch
// up stays at 0.
INSTANTIATE_TEST_SUITE_P(Cases, WheelTest,
                         ::testing::Values(WheelCase{"TwoNotchesUp", 320, 240, 256},
                                           WheelCase{"OneNotchDown", 320, -120, 352},
                                           WheelCase{"HalfANotch", 320, 60, 320},
                                           WheelCase{"ANotchAndAHalf", 320, -180, 352},
                                           WheelCase{"KeptInRange", 0, 120, 0}),
                         [](const ::testing::TestParamInfo<WheelCase>& info) { return std::string(info.param.name); });

TEST_F(PanelTest, ScaleAndCaptionsMoveWithTheColumns)
{
    AddThree();
    panel_->AddCalendar(QStringLiteral("D"), 150);
    // Four columns of 150 plus 150 of extra room make a range of 750, which leaves enough to
    // scroll by 100.
    ASSERT_GT(Box()->horizontalScrollBar()->maximum(), 100);
    Box()->SetHorzPosition(100);
    EXPECT_EQ(-100, panel_->HeaderStrip()->x());
    // Index 3 is D, the newest and so leftmost column; unscrolled it would stand at x 0.
    EXPECT_EQ(-100, panel_->Calendar(3)->Calendar()->x());
    panel_->ScrollTo(224);
    EXPECT_EQ(-224, panel_->TimeScala()->y());
    EXPECT_EQ(-224, panel_->Calendar(3)->Calendar()->y());

    // A taller view clamps the position; the scale follows at once.
    panel_->resize(600, 700);
    // Read back instead of written as a number, since the clamped value depends on the frame and
    // the scroll bar.
    const int pos = Box()->VertPosition();
    EXPECT_LT(pos, 224);
    EXPECT_EQ(-pos, panel_->TimeScala()->y());
    // Adding a column lays out again and keeps the captions in step.
    panel_->AddCalendar(QStringLiteral("E"), 150);
    EXPECT_EQ(-Box()->HorzPosition(), panel_->HeaderStrip()->x());
}

// A column is as high as the vertical range or the client area, whichever is larger: 768 at first,
// 832 with two more rows, and the client height once the panel is 1100 high.
TEST_F(PanelTest, ColumnsFillTheLayoutAreaAndGrowWithAllDayRows)
{
    AddThree();
    const int client = Client()->height();
    // The client must be lower than a day here, or the height of 768 would not show that the range
    // decides.
    ASSERT_LT(client, 768);
    TCalendar* column = panel_->Calendar(0)->Calendar();
    EXPECT_EQ(768, column->height());
    panel_->SetVertRange(768 + 64);
    EXPECT_EQ(832, column->height());
    panel_->resize(600, 1100);
    EXPECT_EQ(Client()->height(), column->height());
    EXPECT_GT(column->height(), 832);
}

// The pair is a status number and the colour expected for it.
class StatusTest : public PanelTest, public ::testing::WithParamInterface<std::pair<int, TColor>> {};

TEST_P(StatusTest, TileInTheColourOfTheStatus)
{
    const auto [status, color] = GetParam();
    TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Ann"), 150);
    ASSERT_TRUE(column->AddAppointment(status, QStringLiteral("Meeting"), At(0, 9, 0), At(0, 10, 0), ShownDay(), false));
    ASSERT_EQ(1, column->Appointments().size());
    TTermin* tile = column->Appointments().first();
    EXPECT_EQ(color, tile->StatusColor());
    EXPECT_EQ(column->Calendar(), tile->parentWidget());
    // 9:00 is at 9 * 32 = 288 and one hour is 32 high; the width is the column's 150 less a
    // 20-pixel margin.
    EXPECT_EQ(QRect(0, 288, 130, 32), tile->geometry());
    // Samples a point near the left edge, halfway down the tile, where the status colour is
    // painted.
    EXPECT_EQ(Rgb(color), Render(tile).pixel(3, 16));
}

// A TColor has blue in its high byte, so 0xFF0000 is blue and 0x0000FF is red. Rgb turns it into
// Qt's order for the pixel check.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusTest,
                         ::testing::Values(std::pair<int, TColor>{0, 0xFFFFFF}, std::pair<int, TColor>{1, 0x800080},
                                           std::pair<int, TColor>{2, 0xFF0000}, std::pair<int, TColor>{3, 0xFFFF00},
                                           std::pair<int, TColor>{9, 0x0000FF}));

// A status with no colour is refused: AddAppointment returns false. The child widgets are checked
// besides the list, because a tile made before the refusal would stay in the column.
TEST_F(PanelTest, StatusWithoutColourAddsNothing)
{
    TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Ann"), 150);
    for (int status : {4, 5, 8, 10, -1}) {
        EXPECT_FALSE(column->AddAppointment(status, QStringLiteral("x"), At(0, 9, 0), At(0, 10, 0), ShownDay(), false));
    }
    EXPECT_TRUE(column->Appointments().isEmpty());
    EXPECT_TRUE(column->Calendar()->findChildren<TTermin*>().isEmpty());
}

TEST_F(PanelTest, AllDayTilesTakeTheNextRowsAndAreReported)
{
    TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Ann"), 150);
    std::vector<std::pair<TObject*, int>> reports;
    // Set before the first appointment, since the reports come while appointments are being added:
    // one call with count 1 for each tile that takes a row.
    column->OnAllDayAdded = [&](TObject* sender, int count) { reports.emplace_back(sender, count); };
    ASSERT_TRUE(column->AddAppointment(2, QStringLiteral("Trip"), At(0, 0, 0), At(1, 0, 0), ShownDay(), true));
    ASSERT_TRUE(column->AddAppointment(2, QStringLiteral("Meeting"), At(0, 9, 0), At(0, 10, 0), ShownDay(), false));
    // Not flagged as all-day, but it starts two days before the shown day and ends after it, so it
    // covers the whole day and gets a row too.
    ASSERT_TRUE(column->AddAppointment(3, QStringLiteral("Fair"), At(-2, 0, 0), At(3, 0, 0), ShownDay(), false));
    ASSERT_TRUE(column->AddAppointment(0, QStringLiteral("Holiday"), At(0, 0, 0), At(1, 0, 0), ShownDay(), true));
    EXPECT_EQ(3, column->AllDayCount());
    ASSERT_EQ(3u, reports.size());
    for (const auto& [sender, count] : reports) {
        EXPECT_EQ(column, sender);
        EXPECT_EQ(1, count);
    }
    std::vector<int> allDayTops;
    // Rows lie below the 768 pixels of the day, 32 apart, in the order of adding: Trip, Fair,
    // Holiday. The timed meeting between them uses up no row.
    for (TTermin* tile : column->Appointments())
        if (tile->AllDay())
            allDayTops.push_back(tile->y());
    EXPECT_EQ((std::vector<int>{768, 800, 832}), allDayTops);
}

// A rule firing every second puts thousands of occurrences on one day: the column shows its first
// MaxTiles and one last tile that counts the others; adding them takes no layout pass over the column.
TEST_F(PanelTest, ManyAppointmentsEndInAMoreTile)
{
    TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Ann"), 150);
    int passes = 0;
    ui::SetOnAligned(column->Calendar(), [&passes] { ++passes; });
    // One second as a fraction of a day, so multiples of it can be added to a start time.
    const TDateTime second = EncodeTime(0, 0, 1, 0);
    const int total = 4000;
    for (int i = 0; i < TCalendarObject::MaxTiles; ++i)
        ASSERT_TRUE(column->AddAppointment(2, QStringLiteral("Tick"), At(0, 10, 0) + i * second,
                                           At(0, 10, 0) + (i + 1) * second, ShownDay(), false));
    // Exactly MaxTiles appointments still fit; the extra tile appears only with the next one.
    EXPECT_EQ(nullptr, column->MoreTile());
    EXPECT_EQ(0, column->HiddenCount());
    // The next ones start at 10:01:36, inside the quarter hour from 10:00.
    for (int i = TCalendarObject::MaxTiles; i < total; ++i)
        ASSERT_TRUE(column->AddAppointment(i % 2 ? 1 : 2, QStringLiteral("Tick"), At(0, 10, 0) + i * second,
                                           At(0, 10, 0) + (i + 1) * second, ShownDay(), i % 7 == 0));
    // Checked after all 4000 calls, so it covers both the appointments that got a tile and those
    // that were only counted.
    EXPECT_EQ(0, passes);

    EXPECT_EQ(TCalendarObject::MaxTiles, column->Appointments().size());
    // AddAppointment also returned true for the hidden ones: they are accepted and counted, just
    // not drawn. With 96 tiles shown, 4000 - 96 leaves 3904.
    EXPECT_EQ(total - TCalendarObject::MaxTiles, column->HiddenCount());
    EXPECT_EQ(0, column->AllDayCount()); // hidden all-day ones take no row
    TTermin* more = column->MoreTile();
    ASSERT_NE(nullptr, more);
    // Kept apart from the appointments, so code that walks the list never meets it, although it is
    // one more TTermin among the column's children.
    EXPECT_FALSE(column->Appointments().contains(more));
    EXPECT_EQ(TCalendarObject::MaxTiles + 1, column->Calendar()->findChildren<TTermin*>().size());
    EXPECT_EQ(QStringLiteral("+3904 more"), more->TileText());
    EXPECT_EQ(more->TileText(), more->TextLabel()->Caption());
    // The first hidden start is rounded down to its quarter hour, 10:00, so the top is 10 * 32 =
    // 320. The tile is 16 pixels high, half an hour.
    EXPECT_EQ(QRect(0, 320, 130, 16), more->geometry());
    EXPECT_TRUE(more->isVisible());
    // Last among the column's children, so it paints over the tiles at its place.
    EXPECT_EQ(more, column->Calendar()->children().last());
    // Grey whatever the hidden appointments are; here they have the statuses 1 and 2.
    EXPECT_EQ(Rgb(clGray), Render(more).pixel(3, 8));

    // It follows the column's width like the other tiles.
    ui::SetWidth(column->Calendar(), 200);
    EXPECT_EQ(180, more->width());
}

TEST_F(PanelTest, MoreTileStaysWithinTheDay)
{
    struct Case {
        TDateTime start;
        bool allDay;
        int top;
    };
    // 23:55 rounds down to 23:45, which is 760, but a 16-pixel tile would then end at 776, so it
    // is moved up to 752. An all-day appointment and one that began the day before both put the
    // tile at the top.
    const Case cases[] = {{At(0, 23, 55), false, 752}, {At(0, 6, 30), true, 0}, {At(-1, 22, 0), false, 0}};
    for (const Case& c : cases) {
        TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Ann"), 150);
        // Fills the column to its limit, so that the single appointment after the loop is the one
        // that brings up the extra tile.
        for (int i = 0; i < TCalendarObject::MaxTiles; ++i)
            column->AddAppointment(2, QStringLiteral("x"), At(0, 9, 0), At(0, 10, 0), ShownDay(), false);
        column->AddAppointment(2, QStringLiteral("x"), c.start, c.start + EncodeTime(2, 0, 0, 0), ShownDay(), c.allDay);
        ASSERT_NE(nullptr, column->MoreTile());
        EXPECT_EQ(c.top, column->MoreTile()->y()) << c.top;
        EXPECT_EQ(QStringLiteral("+1 more"), column->MoreTile()->TileText());
    }
}

TEST_F(PanelTest, TwelveHourClockReachesTheTiles)
{
    ASSERT_TRUE(testsupport::setTimeLocale("en_US.UTF-8"));
    // A panel of its own, made after the locale change, because the fixture's panel was made under
    // the German one. The next SetUp sets the German locale again.
    TCalendarPanel panel(nullptr, 8, 17);
    ASSERT_TRUE(panel.PM());
    TCalendarObject* column = panel.AddCalendar(QStringLiteral("Ann"), 150);
    column->AddAppointment(2, QStringLiteral("Lunch"), At(0, 13, 0), At(0, 14, 30), ShownDay(), false);
    // 13:00 is shown as 01:00 PM, and a CR LF pair parts the times from the subject.
    EXPECT_EQ(QStringLiteral("01:00 PM - 02:30 PM\r\nLunch"), column->Appointments().first()->TileText());
}

// press and release are x positions relative to the handle; width is what the column should have
// afterwards.
struct DragCase {
    const char* name;
    int press, release, width;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class DragTest : public PanelTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, DraggingTheHandleResizesTheColumn)
{
    const DragCase& c = GetParam();
    // Added first, so it ends up to the right of the column that is dragged.
    TCalendarObject* right = panel_->AddCalendar(QStringLiteral("Right"), 120);
    TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Left"), 150);
    ASSERT_TRUE(column->AddAppointment(2, QStringLiteral("x"), At(0, 9, 0), At(0, 10, 0), ShownDay(), false));
    TSplittPanel* handle = column->Splitter();
    const int before = panel_->ColumnsWidth();

    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(c.press, 10));
    EXPECT_TRUE(column->Dragging());
    // A stop halfway, so the drag passes through a move before the release; the final width must
    // depend on the release point only.
    QTest::mouseMove(handle, QPoint((c.press + c.release) / 2, 10));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(c.release, 10));

    EXPECT_FALSE(column->Dragging());
    EXPECT_EQ(0, column->DragOffset());
    EXPECT_EQ(c.width, column->Calendar()->width());
    EXPECT_EQ(c.width, column->Header()->width());
    EXPECT_EQ(QRect(c.width - 3, 0, 3, 25), handle->geometry());
    EXPECT_EQ(before + c.width - 150, panel_->ColumnsWidth());
    // The extra room stays at the 150 that Left was added with, whatever its width is now. In the
    // Wider case the columns total 270 + 30 = 300 and the range is 450.
    EXPECT_EQ(panel_->ColumnsWidth() + 150, panel_->HorzRange());
    EXPECT_EQ(panel_->ColumnsWidth() + 150, panel_->HeaderStrip()->width());
    // The column to the right moves with the edge, its caption too.
    EXPECT_EQ(c.width, right->Calendar()->x() + Box()->HorzPosition());
    // Captions are placed inside the strip, and the strip moves as a whole, so no scroll position
    // is added here as it is for the column.
    EXPECT_EQ(c.width, right->Header()->x());
    // Tiles keep their 20-pixel margin, labels their 1-pixel gap.
    TTermin* tile = column->Appointments().first();
    EXPECT_EQ(c.width - 20, tile->width());
    EXPECT_EQ(tile->width() - 9, tile->TextLabel()->width());
}

// The new width is 150 + release - press, but never below 50: -98 - 1 takes off 99 and leaves 51,
// -99 - 1 leaves exactly 50, and -200 would give -51 and stops at 50.
INSTANTIATE_TEST_SUITE_P(Cases, DragTest,
                         ::testing::Values(DragCase{"Wider", 1, 31, 180}, DragCase{"NarrowestIsFifty", 1, -200, 50},
                                           DragCase{"JustAboveFifty", 1, -98, 51}, DragCase{"ExactlyFifty", 1, -99, 50},
                                           DragCase{"NoMovement", 2, 2, 150}, DragCase{"Narrower", 2, -38, 110}),
                         [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(PanelTest, DragLineIsAnInvertedCheckerboardWhileDragging)
{
    TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Ann"), 150);
    panel_->AddCalendar(QStringLiteral("Bob"), 150); // Ann is now the right-hand column at x 150
    // The new layout must be settled before the first grab, because each later pixel is compared
    // with it.
    QApplication::processEvents();
    const QImage before = Grab(Client());
    TSplittPanel* handle = column->Splitter();

    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(1, 10));
    QTest::mouseMove(handle, QPoint(-39, 10));
    ASSERT_EQ(-40, column->DragOffset());
    const QImage during = Grab(Client());
    // Ann's left edge at 150 plus her width of 150, less the 3-pixel handle and the 40 pixels
    // dragged, gives 257.
    const int lineLeft = 150 + 150 - 3 - 40;
    // Inverts red, green and blue and leaves the alpha byte as it is.
    const QRgb mask = 0x00FFFFFF;
    int inverted = 0;
    for (int y = 0; y < during.height(); ++y)
        for (int x = 0; x < during.width(); ++x) {
            // Every other pixel of the 3-pixel line is inverted; the pattern is tied to client
            // coordinates. Pixels off the line must equal the first grab.
            const bool onLine = x >= lineLeft && x < lineLeft + 3 && (x + y) % 2 == 0;
            const QRgb expected = onLine ? (before.pixel(x, y) ^ mask) : before.pixel(x, y);
            // Stops at the first difference, as a shifted line would otherwise report a failure
            // for a great many pixels.
            if (during.pixel(x, y) != expected) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                return;
            }
            inverted += onLine;
        }
    // Half the pixels of a 3-pixel line, so more than 448 requires a line well over 290 pixels
    // high within the grab.
    EXPECT_GT(inverted, 3 * 300 / 2 - 2); // the whole client height

    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(-39, 10));
    EXPECT_EQ(110, column->Calendar()->width());
    EXPECT_EQ(nullptr, Client()->findChild<QWidget*>(QStringLiteral("DragLineOverlay")));
}

// A drag of zero length still has to take its line away. The images are compared whole, so one
// leftover inverted pixel would fail.
TEST_F(PanelTest, PressAndReleaseWithoutMovementLeavesTheScreenAsItWas)
{
    TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Ann"), 150);
    QApplication::processEvents();
    const QImage before = Grab(Client());
    QTest::mousePress(column->Splitter(), Qt::LeftButton, {}, QPoint(1, 10));
    EXPECT_NE(before, Grab(Client())); // the line shows at the present edge
    QTest::mouseRelease(column->Splitter(), Qt::LeftButton, {}, QPoint(1, 10));
    QApplication::processEvents();
    EXPECT_EQ(150, column->Calendar()->width());
    EXPECT_EQ(before, Grab(Client()));
}

TEST_F(PanelTest, DestroyingThePanelMidDragLeavesNothingBehind)
{
    TCalendarObject* column = panel_->AddCalendar(QStringLiteral("Ann"), 150);
    QTest::mousePress(column->Splitter(), Qt::LeftButton, {}, QPoint(1, 10));
    ASSERT_NE(nullptr, Client()->findChild<QWidget*>(QStringLiteral("DragLineOverlay")));
    // Destroys the panel while the button is down and the overlay exists. The check is that this
    // does not crash; the fixture is left with an empty pointer.
    panel_.reset();
    SUCCEED();
}

TEST_F(PanelTest, PanelRenderMatchesTheScreenOutsideTheScrollBars)
{
    AddThree();
    panel_->Calendar(0)->AddAppointment(2, QStringLiteral("Planning"), At(0, 9, 0), At(0, 11, 0), ShownDay(), false);
    // 224 is seven hours, so the tile from 9:00 to 11:00 stands at 64 to 128 in the client area
    // and is part of the comparison.
    panel_->ScrollTo(224);
    QApplication::processEvents();
    const QImage screen = Grab(panel_.get());
    const QImage printed = Render(panel_.get());
    const QRect client(Client()->mapTo(panel_.get(), QPoint(0, 0)), Client()->size());
    // The scroll box without its 2-pixel frame. What lies in here but outside the client area is
    // scroll bar and is skipped, while the frame itself is still compared.
    const QRect inside = QRect(Box()->mapTo(panel_.get(), QPoint(0, 0)), Box()->size()).adjusted(2, 2, -2, -2);
    int compared = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QPoint p(x, y);
            if (inside.contains(p) && !client.contains(p))
                continue; // the scroll bars are not printed
            ++compared;
            if (screen.pixel(x, y) != printed.pixel(x, y)) {
                ADD_FAILURE() << "differs at " << x << "," << y;
                return;
            }
        }
    // Guards against skipping too much: of the 240000 pixels at 600 by 400, more than 216000 must
    // have been compared.
    EXPECT_GT(compared, screen.width() * screen.height() * 9 / 10);
}

} // namespace
