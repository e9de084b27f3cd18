// The View menu: stepping through days by keyboard wherever the focus is, the shown day in words, the
// switches kept in the registry, and Keep current's timer.
#include "mainform_fixture.h"
#include "namedchild.h"
#include "test_support.h"

#include "i18n/RVLanguage.h"
#include "settings/RVRegistry.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QPointer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>

namespace {

using namespace apptest;
using testsupport::namedChild;

// Every expected date and text is worked out from this fixed day; a week either way gives 9 and 23
// December, so each offset used here stays within one month.
const QDate Wednesday(2026, 12, 16);

// The letter after the single "&" of a caption, lower-cased; none for a caption without one.
QChar AccessKey(const QString& caption)
{
    // Stops one short of the end so that caption[i + 1] always exists: an empty caption, or one
    // whose only "&" is its last character, falls through to the null QChar.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        // Qt draws "&&" as a plain ampersand, so both characters are passed over. In "A&&B &C" the
        // pair at 1 and 2 is skipped and the "&" at 5 gives "c".
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        // Lower-casing makes "&View" and "&view" count as the same key when a test puts the
        // letters in a set.
        return caption[i + 1].toLower();
    }
    return QChar();
}

// Each test starts without the four stored View values, so a form made in its body comes up with
// the defaults. Tests make the form themselves, through MakeForm when a hidden window will do and
// through ShowForm when keys or clicks need an active one.
class ViewMenuTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        for (const char* name : {"SideBySide", "AllDayAtTop", "KeepCurrent", "KeepCurrentInterval"})
            ForgetValue(name);
    }

    static void ForgetValue(const char* name)
    {
        HKEY key = nullptr;
        // If the key cannot be opened there is nothing to forget, and the result of the delete is
        // ignored because a value that was never written is just as good as a deleted one.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, gwtest::RostivaPath().c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, name);
            RegCloseKey(key);
        }
    }

    // The window shown and active, so that its shortcuts are live.
    void ShowForm()
    {
        // A form the test has already made is kept; a new one is made only at the start or after
        // form.reset().
        if (!form)
            MakeForm();
        form->show();
        QApplication::setActiveWindow(form.get());
        // Activation comes from the window system and may take a while, so it is waited for.
        // ASSERT_TRUE needs a function returning void and leaves only this helper, not the calling
        // test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    TDateTimePicker* Picker() const { return namedChild<TDateTimePicker>(*form, "DTPicker"); }

    // Gives the focus to the place named; returns the widget that has it.
    QWidget* FocusOn(const QString& place)
    {
        // Any name other than "picker" or "columns" ends at the Today tool button, which stands
        // for the toolbar.
        QWidget* target = nullptr;
        if (place == QLatin1String("picker"))
            target = Picker();
        else if (place == QLatin1String("columns"))
            target = form->CalendarPanel()->ScrollBox();
        else
            target = namedChild<QToolButton>(*form, "btnToday");
        target->setFocusPolicy(target->focusPolicy() == Qt::NoFocus ? Qt::TabFocus : target->focusPolicy());
        target->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        // The widget that really has the focus may be a child or proxy of the target, and it is
        // the one that must get the key. It is null if nothing took the focus, which the caller
        // checks.
        return QApplication::focusWidget();
    }

    void UseShippedLanguage(const QString& language)
    {
        // AppLanguage is a global that owns its object, so the old one is deleted before the new
        // one is set. Call this before making the form: both language tests build a new window
        // after the switch and drop it before the next.
        delete AppLanguage;
        AppLanguage = new TRVLanguage(testsupport::binDir() + QStringLiteral("/Language.cfg"), language);
    }
};

TEST_F(ViewMenuTest, EachShortcutStepsThePickerWhereverTheFocusIs)
{
    ShowForm();
    // One key press and the day it must lead to.
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int days; // from Wednesday; INT_MIN: to today
    };
    const Key keys[] = {
        {"Alt+Right", Qt::Key_Right, Qt::AltModifier, 1},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, -1},
        {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, 1},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, -1},
        {"Alt+Shift+Right", Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, 7},
        {"Alt+Shift+Left", Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, -7},
        {"Ctrl+T", Qt::Key_T, Qt::ControlModifier, INT_MIN},
    };
    for (const char* place : {"picker", "columns", "toolbar"}) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(place) + ", " + k.name);
            // Back to Wednesday before each press, so no result depends on the key before it. The
            // focus is set afterwards, so that nothing the date change does can take it away
            // again.
            Picker()->setDate(Wednesday);
            QWidget* focus = FocusOn(QString::fromLatin1(place));
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, k.key, k.modifiers);
            // INT_MIN is tested first and never reaches addDays. Alt+Shift+Left, with -7, expects
            // 9 December.
            const QDate expected = k.days == INT_MIN ? QDate::currentDate() : Wednesday.addDays(k.days);
            EXPECT_EQ(Picker()->date(), expected);
            // The window follows the picker: its day is the groupware's day.
            EXPECT_EQ(QDateFromDateTime(form->CurrentDate()), expected);
            EXPECT_EQ(QDateFromDateTime(form->CDO()->Date()), expected);
        }
    }
}

// A load moves the focus to the columns; the next press must still step, and each step reloads.
TEST_F(ViewMenuTest, FiveAltRightPressesLandFiveDaysOnReadingEachDay)
{
    ShowForm();
    Picker()->setDate(Wednesday);
    ASSERT_TRUE(form->LoadCalendars({QStringLiteral("Anna Berg")}));
    form->StoreRecipients({QStringLiteral("Anna Berg")});
    FocusOn(QStringLiteral("picker"));
    // Forgets the reads of the first load, so that the log holds only what the five presses cause.
    world.log.clear();
    // The focus widget is asked for anew at every press, since the reload after the last one may
    // have moved it.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Picker()->date(), Wednesday.addDays(5));
    // Exactly one read per step: fewer would mean a day was skipped, more that a step loaded
    // twice.
    EXPECT_EQ(Reads(), QStringList(5, QStringLiteral("Anna Berg")));
    EXPECT_EQ(namedChild<QLabel>(*form, "DayPanel")->text(), QStringLiteral("Monday, 21 December 2026"));
}

TEST_F(ViewMenuTest, ToolButtonsAndMenuStepTheDay)
{
    ShowForm();
    Picker()->setDate(Wednesday);
    QTest::mouseClick(namedChild<QToolButton>(*form, "btnNextDay"), Qt::LeftButton);
    EXPECT_EQ(Picker()->date(), Wednesday.addDays(1));
    QTest::mouseClick(namedChild<QToolButton>(*form, "btnPreviousDay"), Qt::LeftButton);
    QTest::mouseClick(namedChild<QToolButton>(*form, "btnPreviousDay"), Qt::LeftButton);
    // From the 17th, two clicks back end on the 15th, so the step back is seen to cross the
    // starting day.
    EXPECT_EQ(Picker()->date(), Wednesday.addDays(-1));
    QTest::mouseClick(namedChild<QToolButton>(*form, "btnToday"), Qt::LeftButton);
    EXPECT_EQ(Picker()->date(), QDate::currentDate());

    // The buttons stand beside the picker: previous day before it, today and next day after it.
    const int picker = Picker()->geometry().left();
    // geometry() is relative to the parent widget, so these comparisons mean something only while
    // the buttons and the picker share one parent.
    EXPECT_LT(namedChild<QToolButton>(*form, "btnPreviousDay")->geometry().right(), picker);
    EXPECT_GT(namedChild<QToolButton>(*form, "btnToday")->geometry().left(), Picker()->geometry().right());
    EXPECT_GT(namedChild<QToolButton>(*form, "btnNextDay")->geometry().left(),
              namedChild<QToolButton>(*form, "btnToday")->geometry().right());
    EXPECT_EQ(namedChild<QToolButton>(*form, "btnToday")->iconSize(), QSize(16, 16));
}

TEST_F(ViewMenuTest, ViewMenuStandsBetweenEditAndExtrasWithUniqueAccessKeysInEveryLanguage)
{
    for (const char* language : {"English", "Deutsch", "Français"}) {
        SCOPED_TRACE(language);
        UseShippedLanguage(QString::fromUtf8(language));
        MakeForm();
        auto* bar = namedChild<QMenuBar>(*form, "MainMenu");
        QStringList names;
        QSet<QChar> barKeys;
        for (QAction* top : bar->actions()) {
            names << top->menu()->objectName();
            const QChar key = AccessKey(top->text());
            EXPECT_FALSE(key.isNull()) << top->text().toStdString();
            EXPECT_FALSE(barKeys.contains(key)) << top->text().toStdString();
            barKeys.insert(key);
        }
        EXPECT_EQ(names, (QStringList{QStringLiteral("mnuFile"), QStringLiteral("mnuEdit"), QStringLiteral("mnuView"),
                                      QStringLiteral("mnuExtras"), QStringLiteral("mnuHelp")}));

        // Kept apart from the bar's keys: a letter may serve both on the bar and inside the menu,
        // but not twice in either.
        QSet<QChar> viewKeys;
        int items = 0;
        for (QAction* item : namedChild<QMenu>(*form, "mnuView")->actions()) {
            if (item->isSeparator())
                continue;
            ++items;
            const QChar key = AccessKey(item->text());
            EXPECT_FALSE(key.isNull()) << item->text().toStdString();
            EXPECT_FALSE(viewKeys.contains(key)) << item->text().toStdString();
            viewKeys.insert(key);
        }
        // The count makes an added or lost item show up here; separators are left out of it.
        EXPECT_EQ(items, 9);
        // The catalogue has the texts: none is left at the English default in another language.
        if (QLatin1String(language) != QLatin1String("English")) {
            EXPECT_NE(namedChild<QAction>(*form, "actPreviousDay")->text(), QStringLiteral("&Previous Day"));
        }
        form.reset();
    }
}

TEST_F(ViewMenuTest, SwitchesAreStoredAndComeBackAtTheNextStart)
{
    MakeForm();
    auto* sideBySide = namedChild<QAction>(*form, "actSideBySide");
    auto* allDay = namedChild<QAction>(*form, "actAllDayAtTop");
    auto* keepCurrent = namedChild<QAction>(*form, "actKeepCurrent");
    // Off by default: the window is as it was without them.
    EXPECT_FALSE(sideBySide->isChecked());
    EXPECT_FALSE(allDay->isChecked());
    EXPECT_FALSE(keepCurrent->isChecked());
    EXPECT_FALSE(form->CalendarPanel()->SideBySide());
    EXPECT_FALSE(form->CalendarPanel()->AllDayBand());
    EXPECT_FALSE(namedChild<QTimer>(*form, "KeepCurrentTimer")->isActive());
    EXPECT_FALSE(form->CDO()->WatchingStore());
    EXPECT_EQ(form->KeepCurrentInterval(), 5);

    // trigger() acts as a click in the menu would: it flips a checkable action and runs what hangs
    // on it.
    sideBySide->trigger();
    allDay->trigger();
    keepCurrent->trigger();
    namedChild<QAction>(*form, "actKeepCurrent15")->trigger();
    EXPECT_TRUE(AppRegistry->GetSideBySide());
    EXPECT_TRUE(AppRegistry->GetAllDayAtTop());
    EXPECT_TRUE(AppRegistry->GetKeepCurrent());
    EXPECT_EQ(AppRegistry->GetKeepCurrentInterval(), 15);
    EXPECT_TRUE(form->CalendarPanel()->SideBySide());
    EXPECT_TRUE(form->CalendarPanel()->AllDayBand());
    // 15 minutes are 900000 ms. The interval was chosen after Keep current was switched on, so a
    // timer already running must take it over.
    EXPECT_EQ(namedChild<QTimer>(*form, "KeepCurrentTimer")->interval(), 15 * 60 * 1000);
    EXPECT_TRUE(namedChild<QTimer>(*form, "KeepCurrentTimer")->isActive());
    EXPECT_TRUE(form->CDO()->WatchingStore());

    // Destroying the window and making another stands for a restart. The action pointers from
    // above are dead from here on, so each action is looked up again.
    form.reset();
    MakeForm();
    EXPECT_TRUE(namedChild<QAction>(*form, "actSideBySide")->isChecked());
    EXPECT_TRUE(namedChild<QAction>(*form, "actAllDayAtTop")->isChecked());
    EXPECT_TRUE(namedChild<QAction>(*form, "actKeepCurrent")->isChecked());
    EXPECT_TRUE(namedChild<QAction>(*form, "actKeepCurrent15")->isChecked());
    EXPECT_FALSE(namedChild<QAction>(*form, "actKeepCurrent5")->isChecked());
    EXPECT_TRUE(form->CalendarPanel()->SideBySide());
    EXPECT_TRUE(form->CalendarPanel()->AllDayBand());
    EXPECT_TRUE(namedChild<QTimer>(*form, "KeepCurrentTimer")->isActive());
    EXPECT_TRUE(form->CDO()->WatchingStore());

    // Off again: nothing keeps polling.
    namedChild<QAction>(*form, "actKeepCurrent")->trigger();
    EXPECT_FALSE(AppRegistry->GetKeepCurrent());
    EXPECT_FALSE(namedChild<QTimer>(*form, "KeepCurrentTimer")->isActive());
    EXPECT_FALSE(form->CDO()->WatchingStore());
}

// A reload that falls due under a dialog waits until the dialog is gone, and however many fell due
// meanwhile, the people are read once.
TEST_F(ViewMenuTest, ReloadUnderADialogWaitsAndRunsOnce)
{
    MakeForm();
    form->StoreRecipients({QStringLiteral("Anna Berg")});
    ASSERT_TRUE(form->LoadCalendars(form->Recipients()));
    // The QPointer turns null when the tile is destroyed, which is how the test sees that a reload
    // has replaced the appointments. value(0) gives null for an empty list, and the assert below
    // catches that.
    const QPointer<TTermin> tile = form->CalendarPanel()->Calendar(0)->Appointments().value(0);
    ASSERT_FALSE(tile.isNull());
    world.log.clear();

    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    // Without an active modal dialog the reloads would have no reason to wait and the checks below
    // would prove nothing.
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    form->ReloadKeepingView();
    form->ReloadKeepingView();
    // The old tile still being alive and the empty log together show that neither call has run
    // yet.
    EXPECT_FALSE(tile.isNull());
    EXPECT_TRUE(Reads().isEmpty());

    dialog.hide();
    QTRY_VERIFY_WITH_TIMEOUT(tile.isNull(), 6000);
    // The first reload is done once the tile is gone; this further wait gives a second one time to
    // appear in the log.
    QTest::qWait(2500);
    EXPECT_EQ(Reads(), QStringList{QStringLiteral("Anna Berg")});
}

// A value edited by hand to something the menu does not offer would reload without pause.
TEST_F(ViewMenuTest, AnIntervalOutsideTheMenuReadsAsFiveMinutes)
{
    // Zero, a negative, a small and a huge number all fall back to 5; 100000 is not cut down to
    // the longest interval on offer.
    for (const int stored : {0, -3, 2, 100000}) {
        AppRegistry->SetKeepCurrentInterval(stored);
        EXPECT_EQ(AppRegistry->GetKeepCurrentInterval(), 5) << stored;
    }
}

TEST_F(ViewMenuTest, ShownDayInWordsInEachLanguageWithTodayButtonAndLegend)
{
    // The texts are UTF-8 literals, so they are compared through fromUtf8 and not as Latin-1.
    struct Case {
        const char* language;
        const char* wednesday;
        const char* thursday;
        const char* today;
        const char* busy;
    };
    const Case cases[] = {
        {"English", "Wednesday, 16 December 2026", "Thursday, 17 December 2026", "Today", "Busy"},
        {"Deutsch", "Mittwoch, 16. Dezember 2026", "Donnerstag, 17. Dezember 2026", "Heute", "Gebucht"},
        {"Français", "mercredi 16 décembre 2026", "jeudi 17 décembre 2026", "Aujourd'hui", "Occupé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        UseShippedLanguage(QString::fromUtf8(c.language));
        ShowForm();
        Picker()->setDate(Wednesday);
        auto* dayPanel = namedChild<QLabel>(*form, "DayPanel");
        EXPECT_EQ(dayPanel->text(), QString::fromUtf8(c.wednesday));
        // The picker keeps its short date.
        EXPECT_EQ(Picker()->text(), DateToStr(DateFromQDate(Wednesday)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::AltModifier);
        // The label fetched before the key press is read again, so it must be updated in place,
        // not replaced.
        EXPECT_EQ(dayPanel->text(), QString::fromUtf8(c.thursday));

        const QString legend = dayPanel->toolTip();
        // The tool tip is HTML, so the word is looked for in its escaped form.
        EXPECT_TRUE(legend.contains(QString::fromUtf8(c.busy).toHtmlEscaped())) << legend.toStdString();
        for (const char* colour : {"#ffffff", "#800080", "#0000ff", "#00ffff", "#ff0000"})
            EXPECT_TRUE(legend.contains(QLatin1String(colour))) << colour;

        auto* today = namedChild<QPushButton>(*form, "btnCalendarToday");
        EXPECT_EQ(today->text(), QString::fromUtf8(c.today));
        // The button sits in the picker's calendar pop-up and picks today as a click on a date would.
        EXPECT_EQ(today->parentWidget(), Picker()->calendarWidget());
        today->click();
        EXPECT_EQ(Picker()->date(), QDate::currentDate());
        // Today's date is not known beforehand, so the expected text is computed, in the language
        // set for this round.
        EXPECT_EQ(dayPanel->text(), LongDateText(QDate::currentDate()));
        // The window goes before the next round deletes the language it was built with.
        form.reset();
    }
}

} // namespace
