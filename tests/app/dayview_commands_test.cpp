// The day view's own commands in the main window: another day on the same columns, widths remembered
// per person, the caption menu editing the stored people, the free/busy blocks told apart from
// appointments, and the details window on a double click.
#include "mainform_fixture.h"
#include "namedchild.h"

#include "dayview/appointmentdetails.h"
#include "platform/vcl/scrollbox.h"
#include "settings/RVRegistry.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>

namespace {

using namespace apptest;
using testsupport::namedChild;

const QString Anna = QStringLiteral("Anna Berg");
const QString Ben = QStringLiteral("Ben Cole");
const QString Cleo = QStringLiteral("Cleo Dahl");

class DayViewCommandsTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // The hive outlives a test: no width of an earlier one counts.
        for (const QString& name : {Anna, Ben, Cleo})
            AppRegistry->SetColumnWidth(name, 0);
        MakeForm();
        world.log.clear();
    }

    QStringList StoredList() const
    {
        QStringList list;
        AppRegistry->GetRecipientList(list);
        return list;
    }

    static void Drag(TCalendarObject* column, int by)
    {
        column->SplitterMouseDown(column->Splitter(), Qt::LeftButton, {}, 1, 5);
        column->SplitterMouseUp(column->Splitter(), Qt::LeftButton, {}, 1 + by, 5);
    }
};

TEST_F(DayViewCommandsTest, AnotherDayKeepsTheColumnsTheirWidthsAndTheScrollPosition)
{
    form->StoreRecipients({Anna, Ben});
    form->RefreshCalendars();
    TCalendarPanel* panel = form->CalendarPanel();
    TCalendarObject* anna = Column(Anna);
    TCalendarObject* ben = Column(Ben);
    const QPointer<TCalendarHeader> benHeader = ben->Header();
    Drag(ben, 40);
    panel->ScrollTo(224);
    ASSERT_TRUE(panel->NowLineTop().has_value()); // the window opens on today

    world.log.clear();
    const QDate today = namedChild<TDateTimePicker>(*form, "DTPicker")->date();
    form->PickDate(today.addDays(1));
    EXPECT_EQ(Reads(), (QStringList{Ben, Anna}));
    EXPECT_EQ(anna, Column(Anna));
    EXPECT_EQ(ben, Column(Ben));
    EXPECT_TRUE(benHeader) << "the caption was made anew";
    EXPECT_EQ(benHeader, ben->Header());
    EXPECT_EQ(190, ben->Calendar()->width());
    EXPECT_EQ(224, panel->ScrollBoxControl()->VertPosition());
    EXPECT_EQ(2, ben->Appointments().size()); // the day's two blocks, not four
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Anna, Ben}));
    EXPECT_FALSE(panel->NowLineTop().has_value());

    // A remembered width beyond what a column can have still lets the columns stay.
    AppRegistry->SetColumnWidth(Anna, 100000);
    form->RefreshCalendars();
    const QPointer<TCalendar> annaColumn = Column(Anna)->Calendar();
    EXPECT_EQ(8192, annaColumn->width());
    form->PickDate(today.addDays(2));
    EXPECT_TRUE(annaColumn) << "the column was made anew";

    // Other people: new columns, each at its remembered width or the default.
    form->StoreRecipients({Cleo, Ben});
    form->RefreshCalendars();
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Cleo, Ben}));
    EXPECT_EQ(190, Column(Ben)->Calendar()->width());
    EXPECT_EQ(150, Column(Cleo)->Calendar()->width());
}

TEST_F(DayViewCommandsTest, DraggedWidthsAreRememberedPerPerson)
{
    ASSERT_TRUE(form->LoadCalendars({Anna, Ben}));
    Drag(Column(Anna), -30);
    EXPECT_EQ(120, AppRegistry->GetColumnWidth(Anna, 0));
    EXPECT_EQ(0, AppRegistry->GetColumnWidth(Ben, 0));

    // A new window, as at the next start: Anna's width, the default for Ben.
    form.reset();
    AppRegistry->SetCalendarDefaultWidth(170);
    MakeForm();
    ASSERT_TRUE(form->LoadCalendars({Anna, Ben}));
    EXPECT_EQ(120, Column(Anna)->Calendar()->width());
    EXPECT_EQ(170, Column(Ben)->Calendar()->width());

    // A new default reaches the columns without a width of their own at the next load.
    AppRegistry->SetCalendarDefaultWidth(110);
    ASSERT_TRUE(form->LoadCalendars({Anna, Ben}));
    EXPECT_EQ(120, Column(Anna)->Calendar()->width());
    EXPECT_EQ(110, Column(Ben)->Calendar()->width());
}

TEST_F(DayViewCommandsTest, CaptionMenuEditsTheStoredPeopleAndTheView)
{
    form->StoreRecipients({Anna, Ben, Cleo});
    form->RefreshCalendars();
    TCalendarPanel* panel = form->CalendarPanel();
    const auto run = [&](const QString& name, const char* action) {
        std::unique_ptr<QMenu> menu = panel->ColumnMenu(Column(name));
        ASSERT_TRUE(menu);
        menu->findChild<QAction*>(QLatin1String(action))->trigger();
        menu.reset();
        QApplication::processEvents();
    };

    run(Cleo, "actColumnMoveLeft");
    EXPECT_EQ(StoredList(), (QStringList{Anna, Cleo, Ben}));
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Anna, Cleo, Ben}));
    run(Anna, "actColumnMoveRight");
    EXPECT_EQ(StoredList(), (QStringList{Cleo, Anna, Ben}));
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Cleo, Anna, Ben}));
    run(Anna, "actColumnRemove");
    EXPECT_EQ(StoredList(), (QStringList{Cleo, Ben}));
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Cleo, Ben}));
    EXPECT_EQ(2, Column(Ben)->Appointments().size());
    run(Cleo, "actColumnRemove");
    run(Ben, "actColumnRemove");
    EXPECT_TRUE(StoredList().isEmpty());
    EXPECT_EQ(0, panel->CalendarCount());
    EXPECT_FALSE(form->CalendarsLoaded());
}

TEST_F(DayViewCommandsTest, FreeBusyBlocksAreToldApartAndDoubleClickShowsDetails)
{
    const TDateTime day = DateOf(form->CurrentDate());
    world.appointments.push_back({day + 11.0 / 24, day + 12.0 / 24, QStringLiteral("Budget"), QStringLiteral("Raum 4"),
                                  false, 2});
    SetDetails(true);
    ASSERT_TRUE(form->LoadCalendars({Anna}));
    const QList<TTermin*> tiles = Column(Anna)->Appointments();
    ASSERT_EQ(3, tiles.size());
    EXPECT_TRUE(tiles[0]->Appointment().freeBusy);
    EXPECT_TRUE(tiles[1]->Appointment().freeBusy);
    EXPECT_FALSE(tiles[2]->Appointment().freeBusy);
    EXPECT_EQ(QStringLiteral("Budget"), tiles[2]->Appointment().subject);
    EXPECT_EQ(QStringLiteral("Raum 4"), tiles[2]->Appointment().location);
    EXPECT_TRUE(Column(Anna)->DetailsRead());

    QTest::mouseDClick(tiles[2], Qt::LeftButton, {}, QPoint(3, 3));
    auto* details = form->findChild<TAppointmentDetails*>(QStringLiteral("AppointmentDetails"));
    ASSERT_NE(nullptr, details);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(QStringLiteral("Raum 4"), details->findChild<QLabel*>(QStringLiteral("DetailsLocationValue"))->text());
    EXPECT_EQ(QStringLiteral("Busy"), details->findChild<QLabel*>(QStringLiteral("DetailsStatusValue"))->text());
    details->close();
}

} // namespace
