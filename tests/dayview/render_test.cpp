// Renders of a loaded day view written as PNG files for people to look at, with checks that the hour
// labels, the grid, the tiles and the captions line up in them.
#include "dayview/RVCalendar.h"
#include "dayview_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

using namespace dayviewtest;

// Four people, every tile colour, a tile over midnight, all-day rows and one widened column.
std::unique_ptr<TCalendarPanel> LoadedView(const QSize& size)
{
    auto panel = std::make_unique<TCalendarPanel>(nullptr, 8, 17);
    panel->resize(size);
    panel->show();
    int allDayRows = 0;
    const char* people[] = {"Dora Klein", "Carl Berg", "Berta Sommerfeld-Hagenbeck", "Anton Maier"};
    for (const char* person : people) {
        TCalendarObject* column = panel->AddCalendar(QString::fromUtf8(person), 150);
        column->OnAllDayAdded = [&allDayRows, panel = panel.get()](TObject* sender, int count) {
            auto* c = static_cast<TCalendarObject*>(sender);
            if (c->AllDayCount() > allDayRows) {
                allDayRows += count;
                panel->SetVertRange(panel->GetVertRange() + count * 32);
            }
        };
    }
    TCalendarObject* anton = panel->Calendar(3);
    TCalendarObject* berta = panel->Calendar(2);
    TCalendarObject* carl = panel->Calendar(1);
    TCalendarObject* dora = panel->Calendar(0);
    anton->AddAppointment(2, QStringLiteral("Jour fixe\r\nRaum 2.14"), At(0, 9, 0), At(0, 10, 30), ShownDay(), false);
    anton->AddAppointment(1, QStringLiteral("Kundentermin (vorläufig)"), At(0, 11, 0), At(0, 12, 0), ShownDay(), false);
    anton->AddAppointment(0, QStringLiteral("Lesezeit"), At(0, 14, 0), At(0, 15, 0), ShownDay(), false);
    anton->AddAppointment(3, QStringLiteral("Messe"), At(-1, 0, 0), At(2, 0, 0), ShownDay(), false);
    berta->AddAppointment(3, QStringLiteral("Urlaub"), At(0, 0, 0), At(1, 0, 0), ShownDay(), true);
    berta->AddAppointment(3, QStringLiteral("Fortbildung"), At(0, 0, 0), At(1, 0, 0), ShownDay(), true);
    berta->AddAppointment(2, QStringLiteral("Nachtschicht"), At(0, 23, 0), At(1, 1, 0), ShownDay(), false);
    berta->AddAppointment(2, QStringLiteral("Übergabe"), At(-1, 22, 0), At(0, 1, 0), ShownDay(), false);
    carl->AddAppointment(9, QStringLiteral("Kalender nicht lesbar"), At(0, 0, 0), At(1, 0, 0), ShownDay(), false);
    dora->AddAppointment(2, QStringLiteral("Planung mit einem sehr langen Betreff, der umbrechen muss"), At(0, 7, 30),
                         At(0, 8, 45), ShownDay(), false);
    dora->AddAppointment(1, QStringLiteral("Telefonat"), At(0, 10, 10), At(0, 10, 40), ShownDay(), false);
    // Dora's column (added first, so the right-most) is dragged 40 pixels wider.
    QTest::mousePress(dora->Splitter(), Qt::LeftButton, {}, QPoint(1, 10));
    QTest::mouseRelease(dora->Splitter(), Qt::LeftButton, {}, QPoint(41, 10));
    QApplication::processEvents();
    return panel;
}

// The rows where a grey line runs from x1 to x2 inclusive.
QList<int> GrayLines(const QImage& image, int x1, int x2, int fromY, int toY)
{
    QList<int> rows;
    for (int y = fromY; y < toY; ++y) {
        bool line = true;
        for (int x = x1; x <= x2 && line; ++x)
            line = image.pixel(x, y) == Rgb(clGray);
        if (line)
            rows << y;
    }
    return rows;
}

TEST(DayViewRender, LoadedViewLinesUp)
{
    ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
    auto panel = LoadedView(QSize(900, 580));
    panel->ScrollTo(224);
    QApplication::processEvents();
    const QImage shot = Grab(panel.get());
    ASSERT_TRUE(shot.save(QDir(testsupport::renderDir()).filePath(QStringLiteral("dayview-loaded.png"))));

    // Hour lines of the scale and half-hour lines of the first column sit on the same screen rows.
    ASSERT_EQ(224, panel->ScrollBoxControl()->VertPosition());
    QWidget* client = panel->ScrollBoxControl()->ClientArea();
    const int top = client->mapTo(panel.get(), QPoint(0, 0)).y();
    const int columnX = client->mapTo(panel.get(), QPoint(0, 0)).x() + 140; // right of the tiles
    const QList<int> scaleRows = GrayLines(shot, 3, 46, top, top + 320);
    ASSERT_EQ(10, scaleRows.size()); // 07:00 .. 16:00
    for (int row : scaleRows) {
        EXPECT_EQ(0, (row - top + 224) % 32) << "scale line at " << row;
        EXPECT_EQ(Rgb(clGray), shot.pixel(columnX, row)) << "column grid at " << row;
    }
    // The 09:00 tile of Anton (left-most column) starts on the 09:00 line.
    TTermin* jourFixe = panel->Calendar(3)->Appointments().first();
    EXPECT_EQ(top + 288 - 224, jourFixe->mapTo(panel.get(), QPoint(0, 0)).y());
    // Captions stand over their columns (the strip starts 2 pixels left of the framed client area).
    for (int i = 0; i < 4; ++i) {
        const TCalendarObject* c = panel->Calendar(i);
        EXPECT_EQ(c->Header()->mapTo(panel.get(), QPoint(0, 0)).x() + 2,
                  c->Calendar()->mapTo(panel.get(), QPoint(0, 0)).x());
        EXPECT_EQ(c->Header()->width(), c->Calendar()->width());
    }
    EXPECT_EQ(190, panel->Calendar(0)->Calendar()->width());
    EXPECT_EQ(768 + 64, panel->GetVertRange()); // Berta's two all-day rows
}

TEST(DayViewRender, ScrolledViewKeepsCaptionsAndScaleInStep)
{
    ASSERT_TRUE(testsupport::setTimeLocale("en_US.UTF-8"));
    auto panel = LoadedView(QSize(520, 560));
    ui::TScrollBox* box = panel->ScrollBoxControl();
    box->SetHorzPosition(120);
    box->SetVertPosition(box->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QImage shot = Grab(panel.get());
    ASSERT_TRUE(shot.save(QDir(testsupport::renderDir()).filePath(QStringLiteral("dayview-scrolled-12h.png"))));
    for (int i = 0; i < 4; ++i) {
        const TCalendarObject* c = panel->Calendar(i);
        EXPECT_EQ(c->Header()->mapTo(panel.get(), QPoint(0, 0)).x() + 2,
                  c->Calendar()->mapTo(panel.get(), QPoint(0, 0)).x());
    }
    EXPECT_EQ(-box->VertPosition(), panel->TimeScala()->y());
    // Scrolled to the bottom, the all-day rows are in view below the day's closing line.
    const int closing = box->ClientArea()->mapTo(panel.get(), QPoint(0, 768 - box->VertPosition())).y();
    EXPECT_EQ(Rgb(clGray), shot.pixel(20, closing)); // the scale's last line
}

TEST(DayViewRender, WholeDayOnATallScreen)
{
    ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
    auto panel = LoadedView(QSize(980, 900));
    const QImage shot = Grab(panel.get());
    ASSERT_TRUE(shot.save(QDir(testsupport::renderDir()).filePath(QStringLiteral("dayview-whole-day.png"))));
    // The red tile of Carl covers the whole day: its strip is red from top to bottom of the day.
    TTermin* red = panel->Calendar(1)->Appointments().first();
    EXPECT_EQ(QRect(0, 0, 130, 768), red->geometry());
    const QPoint at = red->mapTo(panel.get(), QPoint(3, 0));
    for (int y = 1; y < 767; y += 50)
        EXPECT_EQ(Rgb(clRed), shot.pixel(at.x(), at.y() + y)) << y;
}

} // namespace
