// What the day view offers beyond the plain columns: Side by side lanes and free/busy strips, the line of
// the current time, the all-day band, the caption menu, column widths reported, the details of a tile,
// and another day of the same people without new columns.
#include "dayview/RVCalendar.h"
#include "dayview/appointmentdetails.h"
#include "dayview/daylayout.h"
#include "dayview_helpers.h"
#include "test_support.h"

#include "platform/vcl/scrollbox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using namespace dayviewtest;

TAppointmentData Appointment(int status, TDateTime start, TDateTime end, const char* subject, bool freeBusy = false,
                             bool allDay = false)
{
    return TAppointmentData{status, start, end, QString::fromUtf8(subject), QStringLiteral("Raum 2"), allDay, freeBusy};
}

class DayFeatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
        panel_ = std::make_unique<TCalendarPanel>(nullptr, 8, 17);
        panel_->resize(700, 500);
        panel_->show();
        for (const char* name : {"Clara", "Bernd", "Anna"})
            panel_->AddCalendar(QString::fromLatin1(name), 150);
        QApplication::processEvents();
    }

    // The leftmost column (the last one added).
    TCalendarObject* Anna() const { return panel_->Calendar(2); }

    // A crowded morning: a long meeting, two short ones beside it one after the other, and a call
    // overlapping the second; later a lone lunch.
    std::vector<TTermin*> AddCrowdedMorning(TCalendarObject* column)
    {
        column->AddAppointment(Appointment(2, At(0, 9, 0), At(0, 12, 0), "Planung"), QStringLiteral("Planung"), ShownDay());
        column->AddAppointment(Appointment(1, At(0, 9, 0), At(0, 10, 0), "Review"), QStringLiteral("Review"), ShownDay());
        column->AddAppointment(Appointment(2, At(0, 10, 0), At(0, 11, 0), "Kunde"), QStringLiteral("Kunde"), ShownDay());
        column->AddAppointment(Appointment(3, At(0, 10, 30), At(0, 11, 30), "Anruf"), QStringLiteral("Anruf"), ShownDay());
        column->AddAppointment(Appointment(2, At(0, 13, 0), At(0, 14, 0), "Mittag"), QStringLiteral("Mittag"), ShownDay());
        QApplication::processEvents();
        std::vector<TTermin*> tiles;
        for (TTermin* t : column->Appointments())
            tiles.push_back(t);
        return tiles;
    }

    std::unique_ptr<TCalendarPanel> panel_;
};

TEST_F(DayFeatureTest, SideBySideSharesTheWidthAndOffRestoresTodaysGeometry)
{
    const std::vector<TTermin*> tiles = AddCrowdedMorning(Anna());
    ASSERT_EQ(5u, tiles.size());
    std::vector<QRect> before;
    for (TTermin* t : tiles) {
        before.push_back(t->geometry());
        EXPECT_EQ(QRect(0, t->y(), 130, t->height()), t->geometry()); // full tile width, as always
    }

    panel_->SetSideBySide(true);
    // Planung in lane 0 of 3; Review and Kunde in lane 1; Anruf overlaps both Planung and Kunde: lane 2.
    // The lanes split the 130 pixels of tile area: 0..43, 43..86, 86..130. Lunch keeps the full width.
    EXPECT_EQ(QRect(0, 288, 43, 96), tiles[0]->geometry());
    EXPECT_EQ(QRect(43, 288, 43, 32), tiles[1]->geometry());
    EXPECT_EQ(QRect(43, 320, 43, 32), tiles[2]->geometry());
    EXPECT_EQ(QRect(86, 336, 44, 32), tiles[3]->geometry());
    EXPECT_EQ(QRect(0, 416, 130, 32), tiles[4]->geometry());
    // The text follows its narrower tile.
    EXPECT_EQ(43 - 9, tiles[1]->TextLabel()->width());

    // A tile added later takes its lane once the reading is over.
    Anna()->AddAppointment(Appointment(2, At(0, 13, 30), At(0, 14, 30), "Spät"), QStringLiteral("Spät"), ShownDay());
    QApplication::processEvents();
    EXPECT_EQ(65, tiles[4]->width());
    EXPECT_EQ(65, Anna()->Appointments().last()->x());

    // A wider column: the lanes are worked out again.
    TCalendarObject* anna = Anna();
    anna->SplitterMouseDown(anna->Splitter(), Qt::LeftButton, {}, 1, 5);
    anna->SplitterMouseUp(anna->Splitter(), Qt::LeftButton, {}, 31, 5);
    EXPECT_EQ(QRect(0, 288, 53, 96), tiles[0]->geometry()); // 160 of tile area in three lanes

    anna->SplitterMouseDown(anna->Splitter(), Qt::LeftButton, {}, 31, 5);
    anna->SplitterMouseUp(anna->Splitter(), Qt::LeftButton, {}, 1, 5);
    panel_->SetSideBySide(false);
    for (std::size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(before[i], tiles[i]->geometry()) << i;
    // And a full-width tile follows the column again.
    anna->SplitterMouseDown(anna->Splitter(), Qt::LeftButton, {}, 1, 5);
    anna->SplitterMouseUp(anna->Splitter(), Qt::LeftButton, {}, 11, 5);
    EXPECT_EQ(140, tiles[0]->width());
}

TEST_F(DayFeatureTest, FreeBusyBlocksBecomeAStripOnlyWhereDetailsWereRead)
{
    // Bernd: free/busy blocks and his appointments, as a reading with details gives them.
    TCalendarObject* bernd = panel_->Calendar(1);
    bernd->AddAppointment(Appointment(2, At(0, 9, 0), At(0, 11, 0), "Busy", true), QStringLiteral("Busy"), ShownDay());
    bernd->AddAppointment(Appointment(2, At(0, 9, 0), At(0, 11, 0), "Budget"), QStringLiteral("Budget"), ShownDay());
    // Clara: only free/busy blocks, and the no-data block of a failed reading.
    TCalendarObject* clara = panel_->Calendar(0);
    clara->AddAppointment(Appointment(2, At(0, 9, 0), At(0, 11, 0), "Busy", true), QStringLiteral("Busy"), ShownDay());
    clara->AddAppointment(Appointment(9, At(0, 10, 0), At(0, 12, 0), "Unable to get data", true), QStringLiteral("x"),
                          ShownDay());
    panel_->SetSideBySide(true);
    QApplication::processEvents();

    const QList<TTermin*> b = bernd->Appointments();
    EXPECT_TRUE(bernd->DetailsRead());
    EXPECT_TRUE(b[0]->Strip());
    EXPECT_EQ(QRect(0, 288, 6, 64), b[0]->geometry());
    EXPECT_FALSE(b[0]->TextLabel()->isVisible());
    // The appointment no longer shares its width with its own free/busy block.
    EXPECT_EQ(QRect(0, 288, 130, 64), b[1]->geometry());
    EXPECT_TRUE(b[1]->TextLabel()->isVisible());

    const QList<TTermin*> c = clara->Appointments();
    EXPECT_FALSE(clara->DetailsRead());
    EXPECT_FALSE(c[0]->Strip());
    EXPECT_FALSE(c[1]->Strip());
    EXPECT_EQ(2, c[0]->width() > 0 && c[1]->width() > 0 ? 2 : 0);
    EXPECT_EQ(c[0]->width() + c[1]->width(), 130); // two lanes

    // The strip shows the status colour where the column's white band was.
    const QImage image = Render(bernd->Calendar());
    EXPECT_EQ(Rgb(clBlue), image.pixel(3, 320));
    EXPECT_EQ(Rgb(clBlue), image.pixel(3, 300));

    panel_->SetSideBySide(false);
    EXPECT_FALSE(b[0]->Strip());
    EXPECT_EQ(QRect(0, 288, 130, 64), b[0]->geometry());
    EXPECT_TRUE(b[0]->TextLabel()->isVisible());
}

TEST_F(DayFeatureTest, NowLineOnTodayUnderTheTilesAndNotPrinted)
{
    TDateTime now = At(0, 10, 7);
    panel_->Clock = [&now] { return now; };
    Anna()->AddAppointment(Appointment(2, At(0, 10, 0), At(0, 11, 0), "Kunde"), QStringLiteral("Kunde"), ShownDay());
    panel_->SetShownDay(ShownDay());
    for (int i = 0; i < panel_->CalendarCount(); ++i)
        EXPECT_EQ(std::optional<int>(323), panel_->Calendar(i)->Calendar()->NowLineTop()) << i;

    const QImage clara = Render(panel_->Calendar(0)->Calendar());
    EXPECT_EQ(Rgb(TCalendar::NowLineColor), clara.pixel(80, 323));
    EXPECT_EQ(Rgb(TCalendar::NowLineColor), clara.pixel(80, 324));
    EXPECT_NE(Rgb(TCalendar::NowLineColor), clara.pixel(80, 325));
    EXPECT_NE(Rgb(TCalendar::NowLineColor), clara.pixel(148, 323)); // not over the sunken edge
    // Where a tile stands, the tile hides the line.
    const QImage anna = Render(Anna()->Calendar());
    EXPECT_EQ(Rgb(clWhite), anna.pixel(100, 323));
    EXPECT_EQ(Rgb(TCalendar::NowLineColor), anna.pixel(140, 323)); // the strip right of the tile

    // Printed: no line; after printing the screen has it again.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("day.pdf")));
    std::optional<int> seenWhilePrinting = 1;
    panel_->TimeScala()->OnPaint = [&](QObject*) { seenWhilePrinting = panel_->Calendar(0)->Calendar()->NowLineTop(); };
    panel_->Print(printer, QStringLiteral("Rostiva"));
    panel_->TimeScala()->OnPaint = nullptr;
    EXPECT_EQ(std::nullopt, seenWhilePrinting);
    EXPECT_EQ(std::optional<int>(323), panel_->Calendar(0)->Calendar()->NowLineTop());

    // The clock moves on: the line follows; another day shows none, also on columns added later.
    now = At(0, 15, 30);
    panel_->UpdateNowLine();
    EXPECT_EQ(std::optional<int>(496), panel_->Calendar(1)->Calendar()->NowLineTop());
    panel_->SetShownDay(ShownDay() + 1);
    EXPECT_EQ(std::nullopt, panel_->NowLineTop());
    EXPECT_EQ(std::nullopt, panel_->AddCalendar(QStringLiteral("Dora"), 150)->Calendar()->NowLineTop());
    EXPECT_NE(Rgb(TCalendar::NowLineColor), Render(panel_->Calendar(0)->Calendar()).pixel(80, 496));
}

TEST_F(DayFeatureTest, AllDayBandStaysAboveTheScrollingColumns)
{
    auto area = [this](const char* name) { return panel_->findChild<QWidget*>(QLatin1String(name))->geometry(); };
    const QRect captions = area("CaptionArea"), scale = area("ScaleArea"), columns = area("ColumnArea");
    const auto addAllDay = [this](TCalendarObject* column, const char* subject) {
        column->AddAppointment(Appointment(3, ShownDay(), ShownDay() + 1, subject, false, true),
                               QString::fromUtf8(subject), ShownDay());
        panel_->SetAllDayRows(std::max(panel_->AllDayRows(), column->AllDayCount()));
    };

    panel_->SetAllDayBand(true);
    addAllDay(Anna(), "Urlaub");
    addAllDay(Anna(), "Messe");
    addAllDay(panel_->Calendar(1), "Schulung");
    QApplication::processEvents();

    EXPECT_TRUE(panel_->AllDayArea()->isVisible());
    EXPECT_EQ(QRect(52, 25, 700 - 72, 64), area("AllDayArea"));
    EXPECT_EQ(captions, area("CaptionArea"));
    EXPECT_EQ(scale.adjusted(0, 64, 0, 0), area("ScaleArea"));
    EXPECT_EQ(columns.adjusted(0, 64, 0, 0), area("ColumnArea"));
    EXPECT_EQ(768, panel_->GetVertRange()); // the day alone scrolls

    const QList<TTermin*> anna = Anna()->Appointments();
    ASSERT_EQ(2, anna.size());
    EXPECT_EQ(Anna()->BandCell(), anna[0]->parentWidget());
    EXPECT_EQ(QRect(0, 0, 130, 32), anna[0]->geometry());
    EXPECT_EQ(QRect(0, 32, 130, 32), anna[1]->geometry());
    // The cells stand where their columns stand.
    const QPoint cell = Anna()->BandCell()->mapTo(panel_.get(), QPoint(0, 0));
    const QPoint column = Anna()->Calendar()->mapTo(panel_.get(), QPoint(0, 0));
    EXPECT_EQ(column.x(), cell.x());

    // Scrolling down leaves the band; scrolling sideways takes it along.
    panel_->ScrollTo(400);
    EXPECT_EQ(cell, Anna()->BandCell()->mapTo(panel_.get(), QPoint(0, 0)));
    panel_->resize(300, 500);
    panel_->ScrollBoxControl()->SetHorzPosition(100);
    QApplication::processEvents();
    EXPECT_EQ(Anna()->Calendar()->mapTo(panel_.get(), QPoint(0, 0)).x(),
              Anna()->BandCell()->mapTo(panel_.get(), QPoint(0, 0)).x());
    panel_->resize(700, 500);
    panel_->ScrollBoxControl()->SetHorzPosition(0);

    // Off: the rows below 24:00 as always, the areas where they were.
    panel_->SetAllDayBand(false);
    EXPECT_FALSE(panel_->AllDayArea()->isVisible());
    EXPECT_EQ(scale, area("ScaleArea"));
    EXPECT_EQ(columns, area("ColumnArea"));
    EXPECT_EQ(768 + 64, panel_->GetVertRange());
    EXPECT_EQ(Anna()->Calendar(), anna[0]->parentWidget());
    EXPECT_EQ(QRect(0, 768, 130, 32), anna[0]->geometry());
    EXPECT_EQ(QRect(0, 800, 130, 32), anna[1]->geometry());
}

TEST_F(DayFeatureTest, AnotherDayKeepsColumnsWidthsAndScrollPosition)
{
    TCalendarObject* anna = Anna();
    anna->SplitterMouseDown(anna->Splitter(), Qt::LeftButton, {}, 1, 5);
    anna->SplitterMouseUp(anna->Splitter(), Qt::LeftButton, {}, 41, 5);
    AddCrowdedMorning(anna);
    anna->AddAppointment(Appointment(3, ShownDay(), ShownDay() + 1, "Urlaub", false, true), QStringLiteral("Urlaub"),
                         ShownDay());
    panel_->SetAllDayRows(1);
    panel_->ScrollTo(224);
    const QList<TTermin*> oldTiles = anna->Appointments();
    TCalendarHeader* header = anna->Header();

    EXPECT_TRUE(panel_->ShowsCalendars({"Anna", "Bernd", "Clara"}));
    EXPECT_FALSE(panel_->ShowsCalendars({"Clara", "Bernd", "Anna"}));
    EXPECT_FALSE(panel_->ShowsCalendars({"Anna", "Bernd"}));
    panel_->ClearAppointments();
    EXPECT_EQ(anna, panel_->Calendar(2));
    EXPECT_EQ(header, anna->Header());
    EXPECT_EQ(190, anna->Calendar()->width());
    EXPECT_EQ(190, anna->Header()->width());
    EXPECT_TRUE(anna->Appointments().isEmpty());
    EXPECT_EQ(0, anna->AllDayCount());
    EXPECT_EQ(768, panel_->GetVertRange());
    EXPECT_EQ(224, panel_->ScrollBoxControl()->VertPosition());
    for (TTermin* t : oldTiles)
        EXPECT_FALSE(t->isVisible());

    // The next day's tiles look as freshly made ones do, on the reused widgets.
    anna->AddAppointment(2, QStringLiteral("Neu"), At(1, 14, 0), At(1, 15, 0), ShownDay() + 1, false);
    TTermin* reused = anna->Appointments().first();
    EXPECT_TRUE(oldTiles.contains(reused));
    EXPECT_TRUE(reused->isVisible());
    EXPECT_EQ(QRect(0, 448, 170, 32), reused->geometry());
    EXPECT_EQ(QStringLiteral("14:00 - 15:00\r\nNeu"), reused->TextLabel()->Caption());
    EXPECT_EQ(QRect(8, 1, 161, 30), reused->TextLabel()->geometry());
    TCalendarObject* bernd = panel_->Calendar(1);
    bernd->SplitterMouseDown(bernd->Splitter(), Qt::LeftButton, {}, 1, 5);
    bernd->SplitterMouseUp(bernd->Splitter(), Qt::LeftButton, {}, 41, 5);
    bernd->AddAppointment(2, QStringLiteral("Neu"), At(1, 14, 0), At(1, 15, 0), ShownDay() + 1, false);
    const QImage a = Render(reused), b = Render(bernd->Appointments().first());
    EXPECT_TRUE(a == b) << "a reused tile paints as a new one";
}

TEST_F(DayFeatureTest, ReleasedTilesAreTakenOverWhereTheyAreAndTheRestHidden)
{
    TCalendarObject* anna = Anna();
    AddCrowdedMorning(anna);
    const QList<TTermin*> oldTiles = anna->Appointments();
    // Painted on screen, so every label keeps a picture of the old day's text.
    for (TTermin* t : oldTiles)
        t->TextLabel()->grab();

    panel_->ReleaseAppointments();
    EXPECT_TRUE(anna->Appointments().isEmpty());
    anna->AddAppointment(Appointment(2, At(1, 14, 0), At(1, 15, 0), "Neu"), QStringLiteral("Neu"), ShownDay() + 1);
    panel_->HideSpareTiles();

    ASSERT_EQ(1, anna->Appointments().size());
    TTermin* reused = anna->Appointments().first();
    EXPECT_TRUE(oldTiles.contains(reused));
    EXPECT_TRUE(reused->isVisible());
    int shown = 0;
    for (TTermin* t : oldTiles)
        shown += t->isVisible() ? 1 : 0;
    EXPECT_EQ(1, shown) << "a tile no appointment took stays on the column";
    EXPECT_EQ(QRect(0, 448, 130, 32), reused->geometry());
    EXPECT_EQ(QStringLiteral("14:00 - 15:00\r\nNeu"), reused->TextLabel()->Caption());
    EXPECT_EQ(QStringLiteral("14:00 - 15:00\nNeu"), reused->TextLabel()->toolTip());
    EXPECT_EQ(QStringLiteral("Neu"), reused->Appointment().subject);

    // On screen the label shows the new text, as a label made for it does, not its old picture.
    auto* fresh = new ui::TLabel(reused);
    fresh->setGeometry(reused->TextLabel()->geometry());
    fresh->SetColor(clWhite);
    fresh->SetWordWrap(true);
    fresh->SetCaption(reused->TileText());
    const QImage now = reused->TextLabel()->grab().toImage();
    EXPECT_TRUE(now == fresh->grab().toImage());
    fresh->SetCaption(QStringLiteral("09:00 - 12:00\r\nPlanung"));
    EXPECT_FALSE(now == fresh->grab().toImage()) << "the texts must tell apart on screen";
}

TEST_F(DayFeatureTest, ADayReadAgainGivesEveryTileItsOwnAppointmentAgain)
{
    TCalendarObject* anna = Anna();
    AddCrowdedMorning(anna);
    const QList<TTermin*> before = anna->Appointments();
    QStringList texts;
    for (TTermin* t : before)
        texts << t->TileText();
    panel_->ReleaseAppointments();
    AddCrowdedMorning(anna);
    panel_->HideSpareTiles();
    ASSERT_EQ(before, anna->Appointments());
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_EQ(texts.at(i), before.at(i)->TileText()) << i;
}

TEST_F(DayFeatureTest, CaptionMenuAndDraggedWidthRaiseEvents)
{
    std::vector<std::pair<QString, TColumnCommand>> commands;
    panel_->OnColumnCommand = [&](const QString& name, TColumnCommand c) { commands.emplace_back(name, c); };
    std::vector<std::pair<QString, int>> widths;
    panel_->OnColumnWidthChanged = [&](const QString& name, int w) { widths.emplace_back(name, w); };

    const auto action = [](QMenu* menu, const char* name) { return menu->findChild<QAction*>(QLatin1String(name)); };
    {
        std::unique_ptr<QMenu> left = panel_->ColumnMenu(Anna());
        ASSERT_TRUE(left);
        EXPECT_EQ(QStringLiteral("Re&move"), action(left.get(), "actColumnRemove")->text());
        // Each entry has an access key of its own.
        QSet<QChar> keys;
        for (QAction* a : left->actions())
            keys.insert(a->text().at(a->text().indexOf(QLatin1Char('&')) + 1).toLower());
        EXPECT_EQ(3, keys.size());
        EXPECT_FALSE(action(left.get(), "actColumnMoveLeft")->isEnabled());
        EXPECT_TRUE(action(left.get(), "actColumnMoveRight")->isEnabled());
        action(left.get(), "actColumnRemove")->trigger();
        EXPECT_TRUE(commands.empty()); // after the menu has closed
        QApplication::processEvents();
    }
    std::unique_ptr<QMenu> right = panel_->ColumnMenu(panel_->Calendar(0));
    EXPECT_TRUE(action(right.get(), "actColumnMoveLeft")->isEnabled());
    EXPECT_FALSE(action(right.get(), "actColumnMoveRight")->isEnabled());
    action(right.get(), "actColumnMoveLeft")->trigger();
    QApplication::processEvents();
    ASSERT_EQ(2u, commands.size());
    EXPECT_EQ(QStringLiteral("Anna"), commands[0].first);
    EXPECT_EQ(TColumnCommand::Remove, commands[0].second);
    EXPECT_EQ(QStringLiteral("Clara"), commands[1].first);
    EXPECT_EQ(TColumnCommand::MoveLeft, commands[1].second);

    TCalendarObject* bernd = panel_->Calendar(1);
    bernd->SplitterMouseDown(bernd->Splitter(), Qt::LeftButton, {}, 1, 5);
    bernd->SplitterMouseUp(bernd->Splitter(), Qt::LeftButton, {}, -200, 5);
    ASSERT_EQ(1u, widths.size());
    EXPECT_EQ(QStringLiteral("Bernd"), widths[0].first);
    EXPECT_EQ(TCalendarObject::MinWidth, widths[0].second);
}

TEST_F(DayFeatureTest, DoubleClickShowsTheAppointmentsDetails)
{
    Anna()->AddAppointment(Appointment(1, At(0, 9, 0), At(0, 10, 30), "Zahnarzt <b>Termin</b>"),
                           QStringLiteral("Zahnarzt"), ShownDay());
    std::vector<TAppointmentData> clicked;
    panel_->OnAppointmentDblClick = [&](const TAppointmentData& a) { clicked.push_back(a); };
    TTermin* tile = Anna()->Appointments().first();
    // On the text, as a user would hit it.
    QTest::mouseDClick(tile->TextLabel(), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_EQ(1u, clicked.size());
    EXPECT_EQ(1, clicked[0].status);
    EXPECT_EQ(QStringLiteral("Raum 2"), clicked[0].location);

    TAppointmentDetails details(nullptr, clicked[0], false);
    const auto value = [&details](const char* name) {
        return details.findChild<QLabel*>(QLatin1String(name))->text();
    };
    EXPECT_EQ(QStringLiteral("14.12.2026 09:00 - 14.12.2026 10:30"), value("DetailsTimeValue"));
    EXPECT_EQ(QStringLiteral("Zahnarzt <b>Termin</b>"), value("DetailsSubjectValue"));
    EXPECT_EQ(Qt::PlainText, details.findChild<QLabel*>(QStringLiteral("DetailsSubjectValue"))->textFormat());
    EXPECT_EQ(QStringLiteral("Raum 2"), value("DetailsLocationValue"));
    EXPECT_EQ(QStringLiteral("Tentative"), value("DetailsStatusValue"));

    // A three-day event ends at the midnight after its last day.
    TAppointmentData trip = Appointment(3, ShownDay(), ShownDay() + 3, "Reise", false, true);
    EXPECT_EQ(QStringLiteral("All day Event, 14.12.2026 - 16.12.2026"), TAppointmentDetails::TimesText(trip, false));
    trip.end = ShownDay() + 1;
    EXPECT_EQ(QStringLiteral("All day Event, 14.12.2026"), TAppointmentDetails::TimesText(trip, false));
    EXPECT_EQ(QStringLiteral("Unable to get data"), TAppointmentDetails::StatusText(9));
}

// Pictures to look at: a crowded day with Side by side off and on, the now line, the all-day band.
TEST_F(DayFeatureTest, RendersForPeopleToLookAt)
{
    TDateTime now = At(0, 10, 40);
    panel_->Clock = [&now] { return now; };
    panel_->SetShownDay(ShownDay());
    panel_->resize(560, 420);
    for (int i = 0; i < panel_->CalendarCount(); ++i)
        AddCrowdedMorning(panel_->Calendar(i));
    panel_->Calendar(1)->AddAppointment(Appointment(2, At(0, 8, 0), At(0, 12, 0), "Busy", true), QStringLiteral("Busy"),
                                        ShownDay());
    for (TCalendarObject* c : {panel_->Calendar(0), panel_->Calendar(2)}) {
        c->AddAppointment(Appointment(3, ShownDay(), ShownDay() + 1, "Urlaub", false, true), QStringLiteral("Urlaub"), ShownDay());
        panel_->SetAllDayRows(1);
    }
    panel_->ScrollTo(256);
    QApplication::processEvents();
    const QDir out(testsupport::renderDir());
    EXPECT_TRUE(Grab(panel_.get()).save(out.filePath(QStringLiteral("dayview-crowded.png"))));
    panel_->SetSideBySide(true);
    QApplication::processEvents();
    EXPECT_TRUE(Grab(panel_.get()).save(out.filePath(QStringLiteral("dayview-side-by-side.png"))));
    panel_->SetAllDayBand(true);
    QApplication::processEvents();
    const QImage band = Grab(panel_.get());
    EXPECT_TRUE(band.save(out.filePath(QStringLiteral("dayview-allday-band.png"))));
    // The band's tile sits right below the captions, in the status colour of out of office.
    const QPoint tile = Anna()->Appointments().last()->mapTo(panel_.get(), QPoint(2, 16));
    EXPECT_EQ(25 + 16, tile.y());
    EXPECT_EQ(Rgb(clAqua), band.pixel(tile));
}

} // namespace
