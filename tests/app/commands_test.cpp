// The calendar commands: the load loop, choosing and editing people, refresh, delete, a new day, the
// hourglass while the groupware works, and printing.
#include "mainform_fixture.h"
#include "namedchild.h"

#include <QAction>
#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

namespace {

using namespace apptest;
using testsupport::namedChild;

const QString Anna = QStringLiteral("Anna Berg");
const QString Ben = QStringLiteral("Ben Cole");
const QString Cleo = QStringLiteral("Cleo Dahl");
const QString Dirk = QStringLiteral("Dirk Eck");

class CommandsTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        MakeForm();
        world.log.clear();
    }

    QStringList StoredList() const
    {
        QStringList list;
        AppRegistry->GetRecipientList(list);
        return list;
    }

    // Reads fail for one column: its appointment handler breaks, as a failing column would.
    void BreakReadsOf(const QString& name)
    {
        auto original = form->CDO()->OnAppointment;
        form->CDO()->OnAppointment = [original, name](TObject* c, int s, TDateTime b, TDateTime e, const QString& t,
                                                      const QString& l, bool a) {
            if (auto* column = dynamic_cast<TCalendarObject*>(c); column && column->Name() == name)
                throw std::runtime_error("broken column");
            original(c, s, b, e, t, l, a);
        };
    }
};

TEST_F(CommandsTest, LoadShowsTheListInOrderReadingItFromTheEnd)
{
    AppRegistry->SetCalendarDefaultWidth(120);
    ASSERT_TRUE(form->LoadCalendars({Anna, Ben, Cleo}));
    EXPECT_EQ(Reads(), (QStringList{Cleo, Ben, Anna}));
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Anna, Ben, Cleo}));
    TCalendarPanel* panel = form->CalendarPanel();
    for (int i = 0; i < panel->CalendarCount(); ++i) {
        EXPECT_EQ(panel->Calendar(i)->Calendar()->width(), 120);
        EXPECT_EQ(panel->Calendar(i)->Header()->Caption(), panel->Calendar(i)->Name());
        EXPECT_EQ(panel->Calendar(i)->Appointments().size(), 2); // busy and tentative
    }
    EXPECT_TRUE(form->CalendarsLoaded());
    // Loading keeps the stored list as it was: storing is the commands' business.
    EXPECT_TRUE(StoredList().isEmpty());

    // The width is read at every load.
    AppRegistry->SetCalendarDefaultWidth(90);
    EXPECT_EQ(panel->Calendar(0)->Calendar()->width(), 120);
    ASSERT_TRUE(form->LoadCalendars({Dirk}));
    EXPECT_EQ(ColumnsOnScreen(), QStringList{Dirk});
    EXPECT_EQ(panel->Calendar(0)->Calendar()->width(), 90);
}

TEST_F(CommandsTest, SamePersonTwiceGivesTwoColumnsEachRead)
{
    ASSERT_TRUE(form->LoadCalendars({Anna, Ben, Anna}));
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Anna, Ben, Anna}));
    EXPECT_EQ(Reads(), (QStringList{Anna, Ben, Anna}));
    EXPECT_EQ(form->CalendarPanel()->Calendar(0)->Appointments().size(), 2);
    EXPECT_EQ(form->CalendarPanel()->Calendar(2)->Appointments().size(), 2);
}

TEST_F(CommandsTest, FailureMidLoadEndsItKeepingTheColumnsSoFar)
{
    BreakReadsOf(Ben);
    EXPECT_FALSE(form->LoadCalendars({Anna, Ben, Cleo}));
    // Cleo was read, Ben's column exists but broke, Anna was never reached.
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Ben, Cleo}));
    EXPECT_FALSE(form->CalendarsLoaded());

    // After a completed load the flag stays set through a later failure.
    ASSERT_TRUE(form->LoadCalendars({Anna}));
    EXPECT_FALSE(form->LoadCalendars({Ben}));
    EXPECT_TRUE(form->CalendarsLoaded());
}

TEST_F(CommandsTest, SelectionLoadsAndStoresTheChosenPeople)
{
    world.answer = {{Anna, 0, {}}, {QStringLiteral("Team"), 1, {Ben, Cleo}}};
    namedChild<QAction>(*form, "actSelectCalendars")->trigger();
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Anna, Ben, Cleo}));
    EXPECT_EQ(StoredList(), (QStringList{Anna, Ben, Cleo}));
    EXPECT_EQ(form->Recipients(), (QStringList{Anna, Ben, Cleo}));
    EXPECT_TRUE(form->CalendarsLoaded());
    // The keyboard goes to the columns, so the wheel scrolls them.
    EXPECT_EQ(form->focusWidget(), form->CalendarPanel()->ScrollBox());
}

TEST_F(CommandsTest, EmptyConfirmedSelectionClearsAndStoresTheEmptyList)
{
    AppRegistry->SetRecipientList({Anna});
    form->StoreRecipients({Anna});
    ASSERT_TRUE(form->LoadCalendars({Anna}));
    form->DeleteCalendars();
    world.answer.clear();
    form->SelectCalendars();
    EXPECT_EQ(form->CalendarPanel()->CalendarCount(), 0);
    EXPECT_TRUE(form->CalendarsLoaded());
    EXPECT_TRUE(StoredList().isEmpty());
    EXPECT_TRUE(form->Recipients().isEmpty());
}

TEST_F(CommandsTest, CancelledOrBrokenSelectionChangesNothing)
{
    form->StoreRecipients({Anna});
    ASSERT_TRUE(form->LoadCalendars({Anna}));

    // The dialog fails (the user cancelled it): view, list and setting stay.
    world.failing.insert(QStringLiteral("Session.AddressBook"));
    form->SelectCalendars();
    EXPECT_EQ(ColumnsOnScreen(), QStringList{Anna});
    EXPECT_EQ(StoredList(), QStringList{Anna});
    world.failing.clear();

    // The load of the new list breaks: what was loaded so far shows, nothing is stored.
    world.answer = {{Ben, 0, {}}, {Cleo, 0, {}}};
    BreakReadsOf(Ben);
    form->SelectCalendars();
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Ben, Cleo}));
    EXPECT_EQ(StoredList(), QStringList{Anna});
    EXPECT_EQ(form->Recipients(), QStringList{Anna});
}

TEST_F(CommandsTest, EditStartsFromTheStoredPeopleTheFirstTime)
{
    form->StoreRecipients({Anna, Ben});
    world.answer = {{Ben, 0, {}}, {Dirk, 0, {}}};
    namedChild<QAction>(*form, "actEditCalendars")->trigger();
    // The remembered entries went into the dialog, in order, each resolved once.
    EXPECT_EQ(world.resolvedByCdo, (QStringList{Anna, Ben}));
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Ben, Dirk}));
    EXPECT_EQ(StoredList(), (QStringList{Ben, Dirk}));

    // From now on the dialog's own memory counts, not the stored list.
    world.resolvedByCdo.clear();
    form->StoreRecipients({Cleo});
    form->EditCalendars();
    EXPECT_EQ(world.resolvedByCdo, (QStringList{Ben, Dirk}));
}

TEST_F(CommandsTest, DeleteThenRefreshShowsTheStoredListAgain)
{
    form->StoreRecipients({Anna, Ben});
    namedChild<QAction>(*form, "actRefresh")->trigger();
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Anna, Ben}));
    namedChild<QAction>(*form, "actDelete")->trigger();
    EXPECT_EQ(form->CalendarPanel()->CalendarCount(), 0);
    EXPECT_FALSE(form->CalendarsLoaded());
    EXPECT_EQ(StoredList(), (QStringList{Anna, Ben}));
    namedChild<QAction>(*form, "actRefresh")->trigger();
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{Anna, Ben}));
    EXPECT_TRUE(form->CalendarsLoaded());
}

TEST_F(CommandsTest, NewDayReloadsOnlyOnceAListWasLoaded)
{
    form->StoreRecipients({Anna});
    const TDateTime shown = form->CurrentDate();
    const QDate today = namedChild<TDateTimePicker>(*form, "DTPicker")->date();

    // Before any load: only the day changes.
    namedChild<TDateTimePicker>(*form, "DTPicker")->setDate(today.addDays(1));
    EXPECT_EQ(form->CurrentDate(), shown + 1); // the time of day stays
    EXPECT_EQ(form->CDO()->Date(), DateOf(shown) + 1);
    EXPECT_EQ(form->CalendarPanel()->CalendarCount(), 0);
    EXPECT_TRUE(Reads().isEmpty());

    form->RefreshCalendars();
    world.log.clear();
    namedChild<TDateTimePicker>(*form, "DTPicker")->setDate(today.addDays(2));
    EXPECT_EQ(Reads(), QStringList{Anna});
    EXPECT_EQ(form->CDO()->Date(), DateOf(shown) + 2);
    // The day asked for is the new one.
    const gwtest::CallRecord* freeBusy = world.find(QStringLiteral("MailRecipient.FreeBusy"));
    ASSERT_NE(freeBusy, nullptr);
    EXPECT_EQ(freeBusy->args.at(0).toString(), DateToStr(DateOf(shown) + 2));

    // The same day again does nothing.
    world.log.clear();
    form->DTPickerChange();
    EXPECT_TRUE(Reads().isEmpty());

    // After Delete a new day shows nothing until Refresh.
    form->DeleteCalendars();
    namedChild<TDateTimePicker>(*form, "DTPicker")->setDate(today.addDays(3));
    EXPECT_TRUE(Reads().isEmpty());
    EXPECT_EQ(form->CalendarPanel()->CalendarCount(), 0);
}

TEST_F(CommandsTest, HourglassWhileTheGroupwareWorksThenThePreviousCursor)
{
    form->StoreRecipients({Anna});
    world.answer = {{Ben, 0, {}}};
    std::vector<TCursor> during;
    auto original = form->CDO()->OnAppointment;
    form->CDO()->OnAppointment = [&during, original](TObject* c, int s, TDateTime b, TDateTime e, const QString& t,
                                                     const QString& l, bool a) {
        during.push_back(ScreenCursor());
        original(c, s, b, e, t, l, a);
    };
    struct Command {
        const char* name;
        std::function<void()> run;
    };
    const Command commands[] = {
        {"Refresh", [this] { form->RefreshCalendars(); }},
        {"Select", [this] { form->SelectCalendars(); }},
        {"Edit", [this] { form->EditCalendars(); }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        SetScreenCursor(crHandPoint);
        during.clear();
        c.run();
        ASSERT_FALSE(during.empty());
        for (TCursor cursor : during)
            EXPECT_EQ(cursor, crHourGlass);
        EXPECT_EQ(ScreenCursor(), crHandPoint);
    }
    // Also when the load breaks.
    BreakReadsOf(Anna);
    SetScreenCursor(crDefault);
    form->RefreshCalendars();
    EXPECT_EQ(ScreenCursor(), crDefault);
}

TEST_F(CommandsTest, PrintAsksFirstAndNamesTheJobAfterTheDay)
{
    form->EnableCalendarActions();
    EXPECT_FALSE(namedChild<QAction>(*form, "actPrint")->isVisible());
    ASSERT_TRUE(form->LoadCalendars({Anna}));
    QTemporaryDir dir;
    const QString pdf = dir.path() + QStringLiteral("/day.pdf");
    form->Printer()->setOutputFormat(QPrinter::PdfFormat);
    form->Printer()->setOutputFileName(pdf);
    auto answer = [](bool accept) {
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            accept ? dialog->accept() : dialog->reject();
        });
    };

    answer(false);
    form->actPrintExecute();
    EXPECT_FALSE(QFileInfo::exists(pdf));

    answer(true);
    form->actPrintExecute();
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    EXPECT_EQ(form->Printer()->docName(), QStringLiteral("Rostiva - ") + DateToStr(form->CurrentDate()));
}

} // namespace
