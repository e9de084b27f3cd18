// The WINDOWPLACEMENT record over Qt windows, on the offscreen platform (one screen, frames of a few
// pixels, so a client/frame mix-up shows as creep).
#include "platform/vcl/windowplacement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <memory>
#include <ostream>

namespace {

// The test rectangles are offsets from this area, so they do not assume that it begins at (0, 0).
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself. Adding the width avoids that difference: QRect(10, 10, 100, 100) becomes 10, 10, 110,
// 110.
RECT rectOf(const QRect& r)
{
    return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QRect qrectOf(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The minimised and maximised positions are set to -1, the value GetWindowPlacement also reports
// for a window that was given none.
WINDOWPLACEMENT record(std::uint32_t showCmd, const QRect& normal, std::uint32_t flags = 0)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.flags = flags;
    wp.showCmd = showCmd;
    wp.ptMinPosition = POINT{-1, -1};
    wp.ptMaxPosition = POINT{-1, -1};
    wp.rcNormalPosition = rectOf(normal);
    return wp;
}

std::unique_ptr<QWidget> shownWindow(const QRect& geometry)
{
    auto w = std::make_unique<QWidget>();
    w->setGeometry(geometry);
    w->show();
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

} // namespace

TEST(WindowPlacement, ReadsNormalWindow)
{
    const QRect geometry(screenArea().topLeft() + QPoint(40, 50), QSize(300, 200));
    auto w = shownWindow(geometry);
    WINDOWPLACEMENT wp;
    // Filled with junk so that a field GetWindowPlacement leaves unwritten shows up in the checks
    // below.
    std::memset(&wp, 0xAB, sizeof wp);
    ASSERT_TRUE(GetWindowPlacement(w.get(), &wp));
    // Three 32-bit fields, two points of 8 bytes and a rectangle of 16 make 44 bytes.
    EXPECT_EQ(wp.length, 44u);
    EXPECT_EQ(wp.flags, 0u);
    EXPECT_EQ(wp.showCmd, SW_SHOWNORMAL);
    EXPECT_EQ(wp.ptMinPosition.x, -1);
    EXPECT_EQ(wp.ptMaxPosition.y, -1);
    // The record holds the client rectangle, Qt's geometry(), not the outer one with the frame.
    EXPECT_EQ(qrectOf(wp.rcNormalPosition), w->geometry());
    EXPECT_EQ(qrectOf(wp.rcNormalPosition).size(), QSize(300, 200));
}

TEST(WindowPlacement, NullArgumentsFail)
{
    WINDOWPLACEMENT wp = record(SW_SHOWNORMAL, QRect(10, 10, 100, 100));
    QWidget w;
    EXPECT_FALSE(GetWindowPlacement(nullptr, &wp));
    EXPECT_FALSE(GetWindowPlacement(&w, nullptr));
    EXPECT_FALSE(SetWindowPlacement(nullptr, &wp));
    EXPECT_FALSE(SetWindowPlacement(&w, nullptr));
}

// The main window restores before it is shown and saves when it is destroyed; over several program runs
// the window must neither move nor grow.
TEST(WindowPlacement, SaveAndRestoreOnNewHiddenWindowsDoesNotCreep)
{
    const QRect first(screenArea().topLeft() + QPoint(60, 70), QSize(320, 240));
    auto original = shownWindow(first);
    // The geometry the window really got is the reference, so an adjustment made when it was first
    // shown does not count as creep.
    const QRect shownAt = original->geometry();
    WINDOWPLACEMENT wp{};
    ASSERT_TRUE(GetWindowPlacement(original.get(), &wp));
    original.reset();

    for (int run = 0; run < 3; ++run) {
        auto next = std::make_unique<QWidget>();
        ASSERT_TRUE(SetWindowPlacement(next.get(), &wp));
        EXPECT_FALSE(next->isVisible()) << "restoring must not show the window";
        next->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(next.get()));
        EXPECT_EQ(next->geometry(), shownAt) << "run " << run;
        // The record is overwritten and feeds the next run. An error of the frame's size would add
        // up from run to run, and each run is compared with the first window, not with the one
        // before.
        ASSERT_TRUE(GetWindowPlacement(next.get(), &wp));
        EXPECT_EQ(qrectOf(wp.rcNormalPosition), shownAt) << "run " << run;
    }
}

TEST(WindowPlacement, MinAndMaxPositionsRoundTrip)
{
    QWidget w;
    WINDOWPLACEMENT in = record(SW_SHOWNORMAL, QRect(screenArea().topLeft() + QPoint(10, 10), QSize(200, 150)));
    // Values other than the default -1, with different x and y in the second point, so a lost or
    // swapped coordinate is noticed. The window is never shown between the two calls.
    in.ptMinPosition = POINT{-32000, -32000};
    in.ptMaxPosition = POINT{-4, 7};
    ASSERT_TRUE(SetWindowPlacement(&w, &in));
    WINDOWPLACEMENT out{};
    ASSERT_TRUE(GetWindowPlacement(&w, &out));
    EXPECT_EQ(out.ptMinPosition.x, -32000);
    EXPECT_EQ(out.ptMinPosition.y, -32000);
    EXPECT_EQ(out.ptMaxPosition.x, -4);
    EXPECT_EQ(out.ptMaxPosition.y, 7);
    EXPECT_EQ(qrectOf(out.rcNormalPosition), qrectOf(in.rcNormalPosition));
}

// A stored command and flags, with the Qt window state they must turn into.
struct ShowCase {
    std::uint32_t showCmd;
    std::uint32_t flags;
    Qt::WindowStates expected;
};

void PrintTo(const ShowCase& c, std::ostream* os)
{
    *os << "showCmd " << c.showCmd << " flags " << c.flags;
}

class WindowPlacementShowState : public ::testing::TestWithParam<ShowCase> {};

// Applied to a hidden window, the show state is what show() later uses; the window stays hidden.
TEST_P(WindowPlacementShowState, TakesEffectWhenShown)
{
    const ShowCase c = GetParam();
    const QRect normal(screenArea().topLeft() + QPoint(30, 40), QSize(260, 180));
    QWidget w;
    const WINDOWPLACEMENT wp = record(c.showCmd, normal, c.flags);
    ASSERT_TRUE(SetWindowPlacement(&w, &wp));
    EXPECT_FALSE(w.isVisible());
    // WindowActive is masked out here and after show(), because it depends on focus and not on the
    // record.
    EXPECT_EQ(w.windowState() & ~Qt::WindowActive, c.expected);
    w.show();
    // A minimised window is not exposed, so waiting for it would run into the timeout and fail.
    if (!(c.expected & Qt::WindowMinimized)) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    EXPECT_EQ(w.windowState() & ~Qt::WindowActive, c.expected);
    EXPECT_EQ(w.normalGeometry(), normal);

    WINDOWPLACEMENT back{};
    ASSERT_TRUE(GetWindowPlacement(&w, &back));
    EXPECT_EQ(qrectOf(back.rcNormalPosition), normal) << "the normal rectangle survives any show state";
}

// With WPF_RESTORETOMAXIMIZED a minimised window carries both state bits, so that restoring it
// leads back to maximised. An unknown command such as 77 falls back to the normal state.
INSTANTIATE_TEST_SUITE_P(
    Commands, WindowPlacementShowState,
    ::testing::Values(ShowCase{SW_SHOWNORMAL, 0, Qt::WindowNoState},
                      ShowCase{SW_SHOWMINIMIZED, 0, Qt::WindowMinimized},
                      ShowCase{SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, Qt::WindowMinimized | Qt::WindowMaximized},
                      ShowCase{SW_MINIMIZE, 0, Qt::WindowMinimized},
                      ShowCase{SW_SHOWMINNOACTIVE, 0, Qt::WindowMinimized},
                      ShowCase{SW_SHOWMAXIMIZED, 0, Qt::WindowMaximized},
                      ShowCase{SW_RESTORE, 0, Qt::WindowNoState},
                      ShowCase{SW_SHOWDEFAULT, 0, Qt::WindowNoState},
                      // a hidden main window could not be reached: it is shown normally
                      ShowCase{SW_HIDE, 0, Qt::WindowNoState},
                      ShowCase{77, 0, Qt::WindowNoState}));

TEST(WindowPlacement, ShowStateIsReadBack)
{
    const QRect normal(screenArea().topLeft() + QPoint(30, 40), QSize(260, 180));
    auto w = shownWindow(normal);
    // Read back after showing, since it is the rectangle that must survive the state changes
    // below.
    const QRect placed = w->geometry();

    w->setWindowState(Qt::WindowMaximized);
    WINDOWPLACEMENT wp{};
    ASSERT_TRUE(GetWindowPlacement(w.get(), &wp));
    EXPECT_EQ(wp.showCmd, SW_SHOWMAXIMIZED);
    EXPECT_EQ(wp.flags, 0u);
    EXPECT_EQ(qrectOf(wp.rcNormalPosition), placed);

    // Both bits at once: minimised decides showCmd, and maximised is kept in the flags.
    w->setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    ASSERT_TRUE(GetWindowPlacement(w.get(), &wp));
    EXPECT_EQ(wp.showCmd, SW_SHOWMINIMIZED);
    EXPECT_EQ(wp.flags, WPF_RESTORETOMAXIMIZED);
    EXPECT_EQ(qrectOf(wp.rcNormalPosition), placed);

    // Without the maximised bit the flag must go back to 0, although wp still holds it from the
    // previous call.
    w->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(GetWindowPlacement(w.get(), &wp));
    EXPECT_EQ(wp.showCmd, SW_SHOWMINIMIZED);
    EXPECT_EQ(wp.flags, 0u);
}

// A window put back in its own placement is not touched; one that was never placed is still placed
// by the window manager when shown.
TEST(WindowPlacement, OwnPlacementLeavesWindowUnplaced)
{
    QWidget w;
    // resize() sets no position, so Qt does not mark the window as moved.
    w.resize(250, 150);
    WINDOWPLACEMENT wp{};
    ASSERT_TRUE(GetWindowPlacement(&w, &wp));
    ASSERT_TRUE(SetWindowPlacement(&w, &wp));
    // WA_Moved is what tells Qt that a position was chosen. Had SetWindowPlacement called
    // setGeometry with the same rectangle, it would be set and the window manager would no longer
    // pick the place.
    EXPECT_FALSE(w.testAttribute(Qt::WA_Moved));
    EXPECT_EQ(w.size(), QSize(250, 150));
    EXPECT_EQ(w.windowState(), Qt::WindowNoState);
}

struct OffScreenCase {
    const char* what;
    // A function rather than a rectangle, because the table is built before the test can ask for
    // the screen. Lambdas without captures convert to this pointer type.
    QRect (*normal)(const QRect& screen);
    bool accepted;
};

void PrintTo(const OffScreenCase& c, std::ostream* os)
{
    *os << c.what;
}

class WindowPlacementOffScreen : public ::testing::TestWithParam<OffScreenCase> {};

// A stored rectangle on no screen (a monitor removed since, a corrupt value) would put the window where
// nobody can reach it: the window keeps its present placement instead.
TEST_P(WindowPlacementOffScreen, UnreachableRectangleKeepsCurrentPlacement)
{
    const OffScreenCase c = GetParam();
    const QRect screen = screenArea();
    const QRect current(screen.topLeft() + QPoint(20, 20), QSize(200, 100));
    auto w = shownWindow(current);
    const QRect before = w->geometry();

    const QRect normal = c.normal(screen);
    // The record asks for a maximised window, so a refused rectangle must also leave the show
    // state alone; applying half of the record would show in isMaximized().
    const WINDOWPLACEMENT wp = record(SW_SHOWMAXIMIZED, normal);
    // The check on the bare rectangle and the call on the window must agree in each case.
    EXPECT_EQ(IsPlacementOnScreen(wp.rcNormalPosition), c.accepted) << c.what;
    EXPECT_EQ(SetWindowPlacement(w.get(), &wp), c.accepted) << c.what;
    if (c.accepted) {
        EXPECT_TRUE(w->isMaximized()) << c.what;
        EXPECT_EQ(w->normalGeometry(), normal) << c.what;
    } else {
        EXPECT_FALSE(w->isMaximized()) << c.what;
        EXPECT_EQ(w->geometry(), before) << c.what;
    }
}

// right() is the last pixel column, so a window starting at right() - 9 shows 10 columns and is
// refused, while right() - 31 shows 32 and is accepted. The one above the top edge is 200 high and
// starts 200 higher, so its last row ends just outside the screen.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, WindowPlacementOffScreen,
    ::testing::Values(
        OffScreenCase{"far right and below", [](const QRect& s) { return QRect(s.right() + 500, s.bottom() + 500, 300, 200); }, false},
        OffScreenCase{"far to the upper left", [](const QRect& s) { return QRect(s.left() - 5000, s.top() - 4000, 300, 200); }, false},
        OffScreenCase{"a sliver at the right edge", [](const QRect& s) { return QRect(s.right() - 9, s.top() + 10, 300, 200); }, false},
        OffScreenCase{"just above the top edge", [](const QRect& s) { return QRect(s.left() + 10, s.top() - 200, 300, 200); }, false},
        OffScreenCase{"empty", [](const QRect& s) { return QRect(s.left() + 10, s.top() + 10, 0, 0); }, false},
        OffScreenCase{"half off the left edge", [](const QRect& s) { return QRect(s.left() - 150, s.top() + 10, 300, 200); }, true},
        OffScreenCase{"32 pixels at the right edge", [](const QRect& s) { return QRect(s.right() - 31, s.top() + 10, 300, 200); }, true},
        OffScreenCase{"inside", [](const QRect& s) { return QRect(s.left() + 50, s.top() + 50, 300, 200); }, true}));

TEST(WindowPlacement, AbsurdCoordinatesAreRefused)
{
    // The width would be 4294967295, more than a 32-bit int holds, so a plain right - left
    // overflows. The second rectangle has its right edge left of its left edge, a width of -50.
    EXPECT_FALSE(IsPlacementOnScreen(RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
    EXPECT_FALSE(IsPlacementOnScreen(RECT{100, 100, 50, 300}));
}

namespace {

// A window about to be shown is brought within the screen's available area, frame included: larger
// than the area it takes the area's size, over an edge it is moved in; inside it is left alone. A
// window nobody placed is only made smaller, so the window manager still places it.
TEST(FitWindowToScreen, BringsTheWholeWindowOntoTheScreen)
{
    // The cases are built from the real screen area inside the test, so they keep their meaning on
    // any screen size.
    const QRect s = screenArea();
    struct Case {
        const char* what;
        QRect normal;
        bool placed;
        bool changes;
    };
    // The flags say whether the window is given a position and whether fitting must change it. The
    // unplaced window with s.height() + 1 is a single row too tall even before the frame is added.
    const Case cases[] = {
        {"inside", QRect(s.left() + 50, s.top() + 40, 300, 200), true, false},
        {"larger than the screen", QRect(s.left() + 10, s.top() + 10, s.width() + 400, s.height() + 300), true, true},
        {"over the right and bottom edges", QRect(s.right() - 100, s.bottom() - 50, 300, 200), true, true},
        {"half off the left edge", QRect(s.left() - 150, s.top() + 10, 300, 200), true, true},
        {"above the top edge", QRect(s.left() + 10, s.top() - 30, 300, 200), true, true},
        {"never placed, larger than the screen", QRect(0, 0, s.width() * 2, s.height() + 1), false, true},
        {"never placed, small", QRect(0, 0, 300, 200), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget w;
        // setGeometry marks the window as placed and resize does not, which is the difference
        // FitWindowToScreen has to respect.
        if (c.placed)
            w.setGeometry(c.normal);
        else
            w.resize(c.normal.size());
        // Creates the native window; before that windowHandle() is null and there are no frame
        // margins to read.
        w.winId();
        const QMargins frame = w.windowHandle()->frameMargins();
        EXPECT_EQ(FitWindowToScreen(&w), c.changes);
        // Fitting must neither place an unplaced window nor forget that a placed one has a
        // position.
        EXPECT_EQ(w.testAttribute(Qt::WA_Moved), c.placed);
        // The limits apply to the window with its frame, so the margins are added to the client
        // geometry before comparing.
        const QRect outer = w.geometry().marginsAdded(frame);
        EXPECT_LE(outer.width(), s.width());
        EXPECT_LE(outer.height(), s.height());
        // An unplaced window has no meaningful position yet, so just its size is checked.
        if (c.placed) {
            EXPECT_TRUE(s.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                           << outer.height();
        }
        if (!c.changes) {
            EXPECT_EQ(w.geometry().size(), c.normal.size());
        }
        // Fitted once, fitted for good.
        EXPECT_FALSE(FitWindowToScreen(&w));
    }
}

// A maximised window keeps its state; its normal rectangle is the one that is fitted.
TEST(FitWindowToScreen, KeepsTheShowStateOfAWindowAboutToBeShown)
{
    const QRect s = screenArea();
    QWidget w;
    // Only the width is too large, by 100 pixels, so the height of 300 must come through
    // unchanged.
    const WINDOWPLACEMENT wp = record(SW_SHOWMAXIMIZED, QRect(s.left() + 20, s.top() + 20, s.width() + 100, 300));
    ASSERT_TRUE(SetWindowPlacement(&w, &wp));
    EXPECT_TRUE(FitWindowToScreen(&w));
    // Checked before show(): the window is still hidden, and fitting its normal rectangle must not
    // drop the state it is about to be shown in.
    EXPECT_EQ(w.windowState(), Qt::WindowMaximized);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_LE(w.normalGeometry().width(), s.width());
    EXPECT_EQ(w.normalGeometry().height(), 300);
}

} // namespace
