// The main window: its components, what its creation and first paint do, the logon outcomes, the
// texts in another language, appointments and all-day rows, and where its dialogs stand.
#include "mainform_fixture.h"

#include "dialogs/RVAboutDlg.h"
#include "dialogs/RVConfigDlg.h"
#include "namedchild.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace {

using namespace apptest;
using testsupport::namedChild;

// Compares the built window with literal tables, so a change to a caption, icon index, menu order
// or button width has to be made here as well. The action and menu checks run before the window is
// shown; the tool bar geometry is read only after it is shown, because positions exist once the
// layout has run.
TEST_F(MainFormTest, ActionsAndToolBarAsDesigned)
{
    MakeForm();
    struct ActionCase {
        QAction* action;
        const char* category;
        const char* caption;
        const char* hint;
        int image;
        bool visible;
    };
    // An image of -1 stands for an action without an icon. The captions keep their ampersand while
    // the hints are plain, so "&Close" and "Close" are separate expectations.
    const ActionCase actions[] = {
        {namedChild<QAction>(*form, "actClose"), "File", "&Close", "Close", 0, true},
        {namedChild<QAction>(*form, "actSettings"), "Extras", "&Settings", "Settings", 4, true},
        {namedChild<QAction>(*form, "actAccounts"), "Extras", "&Accounts\u2026", "Accounts", -1, true},
        {namedChild<QAction>(*form, "actSelectCalendars"), "Edit", "&Select Calendars", "Select Calendars", 1, true},
        {namedChild<QAction>(*form, "actEditCalendars"), "Edit", "&Edit Calendars", "Edit Calendars", 2, true},
        {namedChild<QAction>(*form, "actAbout"), "Help", "&About", "About", -1, true},
        {namedChild<QAction>(*form, "actRefresh"), "Edit", "&Refresh Calendars", "Refresh Calendars", 3, true},
        {namedChild<QAction>(*form, "actDelete"), "Edit", "&Delete Calendars", "Delete Calendars", 5, true},
        {namedChild<QAction>(*form, "actPrint"), "File", "&Print", "Print", 6, false},
    };
    for (const ActionCase& a : actions) {
        SCOPED_TRACE(a.caption);
        EXPECT_EQ(a.action->property("Category").toString(), QLatin1String(a.category));
        EXPECT_EQ(a.action->text(), QString::fromUtf8(a.caption));
        EXPECT_EQ(a.action->toolTip(), QLatin1String(a.hint));
        EXPECT_EQ(a.action->property("ImageIndex").toInt(), a.image);
        // Ties the stored index to the icon itself: image 0 must give a real icon, so the border
        // lies below zero, not at zero.
        EXPECT_EQ(a.action->icon().isNull(), a.image < 0);
        EXPECT_EQ(a.action->isVisible(), a.visible);
    }

    // Menus bind the actions in their order.
    EXPECT_EQ(namedChild<QMenu>(*form, "mnuFile")->actions(), QList<QAction*>{namedChild<QAction>(*form, "actClose")});
    // The whole list is compared, so an extra, missing or swapped entry fails. The separator N2 is
    // an action like the others and holds the third place.
    EXPECT_EQ(namedChild<QMenu>(*form, "mnuEdit")->actions(), (QList<QAction*>{namedChild<QAction>(*form, "actSelectCalendars"), namedChild<QAction>(*form, "actEditCalendars"), namedChild<QAction>(*form, "N2"),
                                                         namedChild<QAction>(*form, "actRefresh"), namedChild<QAction>(*form, "actDelete")}));
    EXPECT_TRUE(namedChild<QAction>(*form, "N2")->isSeparator());
    EXPECT_EQ(namedChild<QMenu>(*form, "mnuExtras")->actions(),
              (QList<QAction*>{namedChild<QAction>(*form, "actSettings"), namedChild<QAction>(*form, "actAccounts")}));
    EXPECT_EQ(namedChild<QMenu>(*form, "mnuHelp")->actions(), QList<QAction*>{namedChild<QAction>(*form, "actAbout")});

    form->show();
    // Lets the event loop run for a moment so that the layout places the tool bar's children; the
    // x, width and height checks below depend on it.
    QTest::qWait(20);
    EXPECT_EQ(namedChild<QToolBar>(*form, "ToolBar")->height(), 29);
    // Left to right, buttons 23 wide, gaps 8 wide, the picker 186 x 26 between the day steps; the print
    // button is hidden.
    const QList<QWidget*> items = {namedChild<QToolButton>(*form, "btnClose"),   namedChild<QWidget>(*form, "btnSep1"),  namedChild<QToolButton>(*form, "btnSelectCalendars"), namedChild<QToolButton>(*form, "btnEditCalendars"),
                                   namedChild<QWidget>(*form, "btnSep2"),    namedChild<QToolButton>(*form, "btnRefresh"), namedChild<QToolButton>(*form, "btnDelete"),        namedChild<QWidget>(*form, "btnSep3"),
                                   namedChild<QToolButton>(*form, "btnPreviousDay"), namedChild<TDateTimePicker>(*form, "DTPicker"), namedChild<QToolButton>(*form, "btnToday"),
                                   namedChild<QToolButton>(*form, "btnNextDay"), namedChild<QWidget>(*form, "btnSep4"),  namedChild<QToolButton>(*form, "btnSettings"),        namedChild<QWidget>(*form, "btnSep5")};
    // Runs parallel to the list of items above: both hold 15 entries, and one added to the first
    // needs its width here, or the loop reads past the end of this array.
    const int widths[] = {23, 8, 23, 23, 8, 23, 23, 8, 23, 186, 23, 23, 8, 23, 8};
    // Starts from the first button's own position, so the tool bar's margin plays no part. From
    // there every item must begin exactly where the one before it ends: the first separator at
    // +23, the select button at +31 and the picker at +162.
    int x = items.first()->x();
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]->objectName().toStdString());
        EXPECT_TRUE(items[i]->isVisible());
        EXPECT_EQ(items[i]->x(), x);
        EXPECT_EQ(items[i]->width(), widths[i]);
        EXPECT_EQ(items[i]->height(), 26);
        x += widths[i];
    }
    EXPECT_FALSE(namedChild<QToolButton>(*form, "btnPrint")->isVisible());
    // The button is bound through its default action, which is how Qt keeps its icon, hint and
    // enabled state in step with the action.
    EXPECT_EQ(namedChild<QToolButton>(*form, "btnRefresh")->defaultAction(), namedChild<QAction>(*form, "actRefresh"));
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->width(), 300);
    EXPECT_EQ(namedChild<QStatusBar>(*form, "StatusBar")->height(), 19);
    EXPECT_TRUE(namedChild<TDateTimePicker>(*form, "DTPicker")->calendarPopup());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Rostiva"));
    EXPECT_EQ(form->centralWidget(), form->CalendarPanel());
}

// The accounts live in the messaging component, which the window does not link: the command raises
// the event its owner assigned, and nothing without one.
TEST_F(MainFormTest, AccountsCommandRaisesTheOwnersEvent)
{
    MakeForm();
    // Triggered while no handler is assigned: this must pass without effect. The count of 1 at the
    // end comes from the second trigger alone.
    namedChild<QAction>(*form, "actAccounts")->trigger();
    int raised = 0;
    form->OnAccounts = [&raised] { ++raised; };
    namedChild<QAction>(*form, "actAccounts")->trigger();
    EXPECT_EQ(raised, 1);
}

// The logon outcomes: the actions it leaves enabled, the status line and the box the user sees.
struct LogonCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique among the cases and
    // made of letters, digits or underscores.
    const char* name;
    bool outlookRegistered;
    bool cdoRegistered;
    const char* failingMember; // a fake member that fails, or nullptr
    // The expected state of the select, edit, refresh, delete and print commands. Close, settings,
    // about and the date picker must stay usable whatever the outcome.
    bool enabled;
    const char* status;
    const char* box; // nullptr: no box
};

// Adds no members: it joins the main window's fixture with GoogleTest's parameter, so each case
// gets a fresh hive, world and list of boxes from SetUp.
class MainFormLogon : public MainFormTest, public ::testing::WithParamInterface<LogonCase> {};

TEST_P(MainFormLogon, EnablesOrDisablesTheCalendarCommands)
{
    const LogonCase& c = GetParam();
    // The registration and the failing member have to be in place before MakeForm, because the
    // logon runs while the window is built: the status line and the boxes are read with nothing
    // else in between.
    RegisterClasses(c.outlookRegistered, c.cdoRegistered);
    if (c.failingMember)
        world.failing.insert(QString::fromUtf8(c.failingMember));
    MakeForm();

    for (QAction* a : {namedChild<QAction>(*form, "actSelectCalendars"), namedChild<QAction>(*form, "actEditCalendars"), namedChild<QAction>(*form, "actRefresh"), namedChild<QAction>(*form, "actDelete")})
        EXPECT_EQ(a->isEnabled(), c.enabled) << a->objectName().toStdString();
    // A hidden action reads as disabled; the state it was given shows once it is visible.
    EXPECT_FALSE(namedChild<QAction>(*form, "actPrint")->isEnabled());
    namedChild<QAction>(*form, "actPrint")->setVisible(true);
    // Print must have received the same state as the other calendar commands, although it was
    // hidden when that state was set.
    EXPECT_EQ(namedChild<QAction>(*form, "actPrint")->isEnabled(), c.enabled);
    for (QAction* a : {namedChild<QAction>(*form, "actClose"), namedChild<QAction>(*form, "actSettings"), namedChild<QAction>(*form, "actAbout")})
        EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(namedChild<TDateTimePicker>(*form, "DTPicker")->isEnabled());
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), QString::fromUtf8(c.status));
    if (!c.box) {
        EXPECT_TRUE(boxes.empty());
    } else {
        // The assertion ends the test when there is no box, so the index below is valid. It also
        // demands a single box: a failed logon must not report twice.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.box));
    }
}

// The lambda names the tests after their case, so a failure reads as ".../NoCDO" and not as a
// number. The two "No..." cases each leave out one class registration; LogonRefused has both and
// fails in the call itself. A failed logon leaves the status line empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainFormLogon,
    ::testing::Values(
        LogonCase{"LoggedOn", true, true, nullptr, true, "User: Anna Berg", nullptr},
        LogonCase{"NoOutlook", false, true, nullptr, false, "",
                  "Outlook could not be found!\r\nYou need Outlook on your System to run this Application."},
        LogonCase{"NoCDO", true, false, nullptr, false, "",
                  "Collaboration Data Objects (CDO) could not be found!\r\nPlease install CDO from Microsoft."},
        LogonCase{"LogonRefused", true, true, "Session.Logon", false, "",
                  "The system can't log you on!\r\nPlease check your Outlook Settings."}),
    [](const ::testing::TestParamInfo<LogonCase>& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, FailureTextsComeFromTheCatalogue)
{
    // The catalogue has to be exchanged before the window is built, since the failure box appears
    // during construction. The message is stored as two keys, NoOutlook1 and NoOutlook2, which the
    // window joins with a line break.
    UseLanguageFile("[Deutsch]\nNoOutlook1=Outlook fehlt!\nNoOutlook2=Bitte Outlook installieren.\nUser=Benutzer\n",
                    QStringLiteral("Deutsch"));
    RegisterClasses(false, true);
    MakeForm();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Outlook fehlt!\r\nBitte Outlook installieren."));

    // The user's line takes its word when it is written.
    form->CDOLogon(form->CDO(), QStringLiteral("Eva"));
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), QStringLiteral("Benutzer: Eva"));
    // The failed start had left the commands disabled; a later logon event must enable them again.
    EXPECT_TRUE(namedChild<QAction>(*form, "actRefresh")->isEnabled());
    form->CDOLogonError(form->CDO(), QStringLiteral("ignored"));
    EXPECT_FALSE(namedChild<QAction>(*form, "actRefresh")->isEnabled());
    // The detail handed to the error event must not reach the user. The list already holds the box
    // from the start, so back() is valid whether or not this call adds another.
    EXPECT_FALSE(boxes.back().text.contains(QStringLiteral("ignored")));
}

// Two fallback rules are told apart here. A menu or action whose key is missing keeps the text it
// shows at that moment, even one from another language; a dialog title goes back to its built-in
// English word.
TEST_F(MainFormTest, LanguageChangeKeepsPresentTextsForMissingKeys)
{
    // The file has no [English] section, so the English texts checked first cannot come from it.
    // [Kurz] has Settings without SettingsHint, which lets the caption and the hint of one action
    // part ways after the second switch.
    UseLanguageFile("[Languages]\n1=English\n2=Deutsch\n3=Kurz\n\n"
                    "[Deutsch]\nFile=&Datei\nEdit=&Bearbeiten\nExtras=E&xtras\nHelp=&Hilfe\n"
                    "Close=&Schließen\nCloseHint=Schließen\nSettings=&Einstellungen\nSettingsHint=Einstellungen\n"
                    "SelectCalendars=Kalender &wählen\nSelectCalendarsHint=Kalender wählen\n"
                    "ConfigDialog=Einstellungen\nAboutDialog=Info\n\n"
                    // Lacks SettingsHint and most others.
                    "[Kurz]\nSettings=&Optionen\nHelp=&?\n",
                    QStringLiteral("English"));
    MakeForm();
    EXPECT_EQ(namedChild<QAction>(*form, "actSettings")->toolTip(), QStringLiteral("Settings"));

    // The language is stored first because the event call that follows carries no language of its
    // own.
    AppRegistry->SetLanguage(QStringLiteral("Deutsch"));
    form->CfgFormLanguageChanged(form->CfgForm());
    EXPECT_EQ(AppLanguage->Language, QStringLiteral("Deutsch"));
    EXPECT_EQ(namedChild<QMenu>(*form, "mnuFile")->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(namedChild<QAction>(*form, "actClose")->text(), QStringLiteral("&Schließen"));
    EXPECT_EQ(namedChild<QAction>(*form, "actSettings")->toolTip(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(namedChild<QAction>(*form, "actSelectCalendars")->text(), QStringLiteral("Kalender &wählen"));
    EXPECT_EQ(namedChild<QAction>(*form, "actRefresh")->text(), QStringLiteral("&Refresh Calendars")); // no key: stays
    // The tool button shows its action's new hint.
    EXPECT_EQ(namedChild<QToolButton>(*form, "btnSettings")->toolTip(), QStringLiteral("Einstellungen"));
    // The dialogs follow.
    EXPECT_EQ(form->CfgForm()->windowTitle(), QStringLiteral("Rostiva - Einstellungen"));
    EXPECT_EQ(form->AboutDlg()->windowTitle(), QStringLiteral("Rostiva - Info"));

    // Switching from Deutsch and not from English is what makes the rule visible: the hint that
    // has no key must read "Einstellungen", the text on screen, and not fall back to "Settings".
    AppRegistry->SetLanguage(QStringLiteral("Kurz"));
    form->CfgFormLanguageChanged(form->CfgForm());
    EXPECT_EQ(namedChild<QAction>(*form, "actSettings")->text(), QStringLiteral("&Optionen"));
    EXPECT_EQ(namedChild<QAction>(*form, "actSettings")->toolTip(), QStringLiteral("Einstellungen")); // the text before the switch
    EXPECT_EQ(namedChild<QMenu>(*form, "mnuHelp")->title(), QStringLiteral("&?"));
    EXPECT_EQ(namedChild<QMenu>(*form, "mnuFile")->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(form->CfgForm()->windowTitle(), QStringLiteral("Rostiva - Settings")); // fixed default
    // Neither the window's title nor the print command are translated.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Rostiva"));
    EXPECT_EQ(namedChild<QAction>(*form, "actPrint")->text(), QStringLiteral("&Print"));
}

// Goes the user's way through the dialog, where the test before it calls the window's event
// directly: choice in the combo box, OK, stored setting, then the window's menus.
TEST_F(MainFormTest, SettingsDialogLanguageReachesTheWindow)
{
    UseLanguageFile("[Languages]\n1=English\n2=Deutsch\n\n[Deutsch]\nFile=&Datei\n", QStringLiteral("English"));
    MakeForm();
    form->show();
    // Has to be queued before the action is triggered. The dialog is modal, so trigger() returns
    // only after it has closed, and the timer fires inside the dialog's own event loop. Without
    // the click on OK the test would hang there.
    QTimer::singleShot(0, form.get(), [this] {
        TCfgForm* dialog = form->CfgForm();
        namedChild<QComboBox>(*dialog, "cbLanguage")->setEditText(QStringLiteral("Deutsch"));
        namedChild<QPushButton>(*dialog, "cmdOk")->click();
    });
    namedChild<QAction>(*form, "actSettings")->trigger();
    // Checked after the dialog has closed: OK must have both stored the language and made the
    // window take it over.
    EXPECT_EQ(AppRegistry->GetLanguage(), QStringLiteral("Deutsch"));
    EXPECT_EQ(namedChild<QMenu>(*form, "mnuFile")->title(), QStringLiteral("&Datei"));
}

// After a switch of language the whole window speaks the new one: the status line and the texts on
// the tiles too, not only menus and dialogs.
TEST_F(MainFormTest, LanguageSwitchReachesTheStatusLineAndTheTiles)
{
    UseLanguageFile("[Languages]\n1=English\n2=Deutsch\n\n"
                    "[English]\nUser=User\nBusy=Busy\nTentative=Tentative\nUnableToGetData=Unable to get data\n\n"
                    "[Deutsch]\nUser=Benutzer\nBusy=Gebucht\nTentative=Mit Vorbehalt\n"
                    "UnableToGetData=Daten nicht verf\xC3\xBCgbar\n",
                    QStringLiteral("English"));
    MakeForm();
    ASSERT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), QStringLiteral("User: Anna Berg"));
    // A known person with a busy and a tentative block, and someone nobody knows (the no-data block).
    form->StoreRecipients({QStringLiteral("Ben Cole"), QStringLiteral("Nobody Known")});
    // Builds the columns from the names stored on the line above. Ben Cole's free/busy string
    // holds one busy and one tentative block, and the unknown person gets a single block, so three
    // tiles are expected.
    form->RefreshCalendars();
    // Drops each tile's first line and keeps what follows the line break. The sorting makes the
    // result independent of the order of columns and tiles, but the expected lists must then be
    // sorted per language: the no-data text comes last in English and first in German.
    auto tileTexts = [this] {
        QStringList texts;
        TCalendarPanel* panel = form->CalendarPanel();
        for (int i = 0; i < panel->CalendarCount(); ++i)
            for (TTermin* tile : panel->Calendar(i)->Appointments())
                texts << tile->TileText().section(QStringLiteral("\r\n"), 1);
        texts.sort();
        return texts;
    };
    ASSERT_EQ(tileTexts(), QStringList({QStringLiteral("Busy"), QStringLiteral("Tentative"),
                                        QStringLiteral("Unable to get data")}));

    AppRegistry->SetLanguage(QStringLiteral("Deutsch"));
    // No refresh is called after the switch, so the event itself has to bring the tiles up to
    // date.
    form->CfgFormLanguageChanged(form->CfgForm());
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), QStringLiteral("Benutzer: Anna Berg"));
    EXPECT_EQ(tileTexts(), QStringList({QStringLiteral("Daten nicht verf\u00fcgbar"), QStringLiteral("Gebucht"),
                                        QStringLiteral("Mit Vorbehalt")}));
    // The same people in the same order are shown.
    EXPECT_EQ(ColumnsOnScreen(), QStringList({QStringLiteral("Ben Cole"), QStringLiteral("Nobody Known")}));
}

// The letter after "&", lower-cased; none for a text without one ("&&" is a plain ampersand).
QChar AccessKey(const QString& text)
{
    // The bound leaves out an ampersand at the very end, which has no letter after it; it also
    // keeps text[i + 1] in range, and an empty text skips the loop.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            // Steps over the second ampersand of the pair. Without this, "A&&B" would be read
            // again from its second "&" and give 'b'; with it, "A && &B" gives 'b' from the last
            // ampersand alone.
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    // The null character means "no access key"; callers test it with isNull().
    return {};
}

// Fails for every access key that more than one of the texts uses.
void ExpectOwnAccessKeys(const QStringList& texts, const std::string& where)
{
    // Groups the texts by key, so that a clash can name all of its users: "&File" and "&Find" both
    // land under 'f', the list has two entries and the message shows both. Texts without a key are
    // left out and cannot clash with one another.
    QHash<QChar, QStringList> users;
    for (const QString& text : texts)
        if (const QChar key = AccessKey(text); !key.isNull())
            users[key] << text;
    for (auto it = users.cbegin(); it != users.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << where << ": \"" << QString(it.key()).toStdString() << "\" in "
                                        << it.value().join(QStringLiteral(", ")).toStdString();
}

// In every language the shipped catalogue offers, each menu, the menu bar and each dialog give every
// access key to one element only, and the settings show every text whole, nothing covering it.
TEST_F(MainFormTest, EveryLanguageHasOwnAccessKeysAndWholeTextsInEachWindow)
{
    const QString shipped = testsupport::fixturesDir() + QStringLiteral("/../data/Language.cfg");
    ASSERT_TRUE(QFileInfo::exists(shipped));
    QStringList languages;
    // A temporary catalogue, used just to read the list of languages; the loop below installs its
    // own for each of them.
    TRVLanguage(shipped, QStringLiteral("English")).GetLanguages(languages);
    // Pins the list, so a language added to the shipped file fails here until it is added to this
    // test. The literal is split because the "a" of "ais" is a hexadecimal digit and would
    // otherwise be taken into the escape before it.
    ASSERT_EQ(languages, QStringList({QStringLiteral("English"), QStringLiteral("Deutsch"),
                                      QString::fromUtf8("Fran\xC3\xA7" "ais")}));
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        // The catalogue is replaced and the setting stored before MakeForm, so the window and its
        // dialogs are built in this language from the start and carry no texts over from the one
        // before.
        delete AppLanguage;
        AppLanguage = new TRVLanguage(shipped, language);
        AppRegistry->SetLanguage(language);
        MakeForm();

        QStringList titles;
        // Access keys need to differ only among entries that are open together: the titles of the
        // bar form one group and the items of each menu another. "&Settings" and "&Select
        // Calendars" may therefore share a letter, as they stand in different menus. Hidden items
        // cannot be reached and are skipped.
        for (QAction* menu : namedChild<QMenuBar>(*form, "MainMenu")->actions()) {
            titles << menu->text();
            QStringList items;
            for (QAction* item : menu->menu()->actions())
                if (item->isVisible() && !item->isSeparator())
                    items << item->text();
            ExpectOwnAccessKeys(items, "menu " + menu->text().toStdString());
        }
        ExpectOwnAccessKeys(titles, "menu bar");

        for (QDialog* dialog : std::initializer_list<QDialog*>{form->CfgForm(), form->AboutDlg()}) {
            QStringList texts;
            // Qt treats the ampersand in a label as an access key only when the label has a buddy
            // to pass the focus to, so other labels do not take part. Buttons, check boxes
            // included, take part with their own text.
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->buddy())
                    texts << label->text();
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                texts << button->text();
            ExpectOwnAccessKeys(texts, dialog->objectName().toStdString());
        }

        TCfgForm* settings = form->CfgForm();
        // The rectangle is in the dialog's own coordinates, while geometry() is relative to a
        // widget's parent. The comparisons below hold for direct children of the dialog; a control
        // moved into a container would need its position mapped first.
        const QRect inside = settings->rect();
        for (QWidget* w : std::initializer_list<QWidget*>{namedChild<QLabel>(*settings, "lblCalendar"), namedChild<QLabel>(*settings, "lblCalendarDefaultWidth"),
                                                          namedChild<QLabel>(*settings, "lblLanguage"), namedChild<QCheckBox>(*settings, "cbLoadCalendars"),
                                                          namedChild<QCheckBox>(*settings, "cbAppointmentsDetails")}) {
            SCOPED_TRACE(w->objectName().toStdString());
            // The size hint is the width the text needs in the current font, so a narrower widget
            // would cut it off.
            EXPECT_GE(w->width(), w->sizeHint().width()) << "the text is cut";
            EXPECT_TRUE(inside.contains(w->geometry()));
        }
        for (QWidget* w : std::initializer_list<QWidget*>{namedChild<QLineEdit>(*settings, "edCalendarWidth"), namedChild<TUpDown>(*settings, "UpDown"),
                                                          namedChild<QComboBox>(*settings, "cbLanguage"), namedChild<QPushButton>(*settings, "cmdOk"), namedChild<QPushButton>(*settings, "cmdCancel")})
            EXPECT_TRUE(inside.contains(w->geometry())) << w->objectName().toStdString();
        EXPECT_FALSE(namedChild<QLabel>(*settings, "lblCalendarDefaultWidth")->geometry().intersects(namedChild<QLineEdit>(*settings, "edCalendarWidth")->geometry()))
            << "the width field covers its label";
        EXPECT_FALSE(namedChild<QLineEdit>(*settings, "edCalendarWidth")->geometry().intersects(namedChild<TUpDown>(*settings, "UpDown")->geometry()));
        for (QFrame* line : {namedChild<QFrame>(*settings, "Bevel1"), namedChild<QFrame>(*settings, "Bevel2"), namedChild<QFrame>(*settings, "Bevel4")})
            EXPECT_TRUE(inside.contains(line->geometry())) << line->objectName().toStdString();
        // The exact size is fixed for English alone; the other languages may take a different one
        // as long as the checks above hold.
        if (language == QLatin1String("English")) {
            EXPECT_EQ(settings->size(), QSize(282, 301)) << "the English design keeps its size";
        }
        // grab() draws the dialog without opening it, so the handler for showing is called by hand
        // first. The pictures are told apart by the first two letters of the language, such as
        // "settings-dialog-fr.png" for the third.
        settings->FormShow();
        EXPECT_TRUE(settings->grab().save(testsupport::renderDir() + QStringLiteral("/settings-dialog-")
                                          + language.left(2).toLower() + QStringLiteral(".png")));
        // Ends this window before the next round deletes the catalogue it was built with. Leaving
        // it to MakeForm would be too late, as that builds the new window before it releases the
        // old one.
        form.reset();
    }
}

// The main window under a dark desktop theme, saved for a look (main-window-dark.png): the tiles keep
// their white and their texts stay dark on it.
TEST_F(MainFormTest, DarkThemeKeepsTheTileTextsReadable)
{
    // Light text on dark ground, as a dark desktop sets it. A tile that took its text colour from
    // this palette but kept its white ground would be unreadable, and that is the mix the contrast
    // check below catches.
    QPalette dark;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
        dark.setColor(role, QColor(0x2b, 0x2b, 0x2b));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        dark.setColor(role, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    MakeForm();
    form->setPalette(dark);
    form->StoreRecipients({QStringLiteral("Ben Cole"), QStringLiteral("Nobody Known"), QStringLiteral("Cleo Dahl")});
    form->RefreshCalendars();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::qWait(20);
    EXPECT_TRUE(form->grab().save(testsupport::renderDir() + QStringLiteral("/main-window-dark.png")));

    // Brightness from 0 to 255: the three weights add up to 10000, so white gives 255, black 0 and
    // the palette's text grey 0xee gives 238. Such grey on white differs by 17, far below the 150
    // demanded further down.
    auto luminance = [](QRgb rgb) { return (2126 * qRed(rgb) + 7152 * qGreen(rgb) + 722 * qBlue(rgb)) / 10000; };
    int tiles = 0;
    for (int i = 0; i < form->CalendarPanel()->CalendarCount(); ++i) {
        for (TTermin* tile : form->CalendarPanel()->Calendar(i)->Appointments()) {
            ++tiles;
            QImage label = tile->TextLabel()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            label.setDevicePixelRatio(1);
            // The bottom right corner serves as the sample of the background, which assumes that
            // the text does not reach into it.
            const QRgb background = label.pixel(label.width() - 1, label.height() - 1);
            EXPECT_GE(luminance(background), 180) << "the tile keeps its light colour";
            // Looks for the one pixel that differs most from the background. Smoothed letters have
            // many pale edge pixels, so an average would say little; one strong pixel shows that
            // the text is drawn in a contrasting colour.
            int strongest = 0;
            for (int y = 0; y < label.height(); ++y)
                for (int x = 0; x < label.width(); ++x)
                    strongest = std::max(strongest, std::abs(luminance(label.pixel(x, y)) - luminance(background)));
            EXPECT_GE(strongest, 150) << tile->TileText().toStdString();
        }
    }
    // Guards the loops above, which would pass without a single tile. Ben Cole and Cleo Dahl bring
    // two blocks each and the unknown person one, which makes five.
    EXPECT_GE(tiles, 5);
}

TEST_F(MainFormTest, AppointmentTextJoinsSubjectAndLocation)
{
    MakeForm();
    // The column is added by hand and no calendars are read, so the tiles in it come from the
    // calls below alone.
    TCalendarObject* column = form->CalendarPanel()->AddCalendar(QStringLiteral("Anna Berg"), 150);
    // Cuts the time off the current date. A TDateTime counts in days, so adding 9.0 / 24 gives
    // 09:00 of that day.
    const TDateTime day = DateOf(form->CurrentDate());
    form->CDOAppointment(column, 2, day + 9.0 / 24, day + 10.0 / 24, QStringLiteral("Review"), QStringLiteral("Room 4"),
                         false);
    form->CDOAppointment(column, 1, day + 11.0 / 24, day + 12.0 / 24, QStringLiteral("Lunch"), QString(), false);
    // Not a column: nothing happens.
    TObject stranger;
    // The event's first argument is a plain object, so the window has to find out whether it is a
    // column. Neither the stranger nor the null pointer may add a tile or crash; the size of 2
    // below confirms it.
    form->CDOAppointment(&stranger, 2, day, day + 0.1, QStringLiteral("x"), QString(), false);
    form->CDOAppointment(nullptr, 2, day, day + 0.1, QStringLiteral("x"), QString(), false);

    const QList<TTermin*> tiles = column->Appointments();
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_TRUE(tiles[0]->TileText().endsWith(QStringLiteral("\r\nReview\r\nRoom 4"))) << tiles[0]->TileText().toStdString();
    EXPECT_TRUE(tiles[1]->TileText().endsWith(QStringLiteral("\r\nLunch"))) << tiles[1]->TileText().toStdString();
    // An empty location must not leave an empty last line. With a subject alone there is one line
    // break, after the tile's first line.
    EXPECT_EQ(tiles[1]->TileText().count(QStringLiteral("\r\n")), 1);
    // The colour follows the second argument of the event: 2 gives blue and 1 gives purple, the
    // same digits as busy and tentative in the fixture's free/busy strings.
    EXPECT_EQ(tiles[0]->StatusColor(), clBlue);
    EXPECT_EQ(tiles[1]->StatusColor(), clPurple);
}

TEST_F(MainFormTest, AllDayRowsFollowTheColumnWithTheMost)
{
    MakeForm();
    TCalendarPanel* panel = form->CalendarPanel();
    TCalendarObject* first = panel->AddCalendar(QStringLiteral("Anna Berg"), 150);
    TCalendarObject* second = panel->AddCalendar(QStringLiteral("Ben Cole"), 150);
    const TDateTime day = DateOf(form->CurrentDate());
    // Covers the day from midnight to midnight, with the last argument marking it as an all-day
    // entry.
    auto allDay = [&](TCalendarObject* column) {
        form->CDOAppointment(column, 2, day, day + 1, QStringLiteral("Off-site"), QString(), true);
    };
    // The range without all-day rows: 24 hours of 32 pixels each.
    ASSERT_EQ(panel->GetVertRange(), 768);
    // The number of rows is the highest count of any column, not the sum. With the first and
    // second column at 1 and 0 it is 1, at 1 and 1 still 1, and at 2 and 1 it becomes 2.
    allDay(first);
    EXPECT_EQ(form->AllDayRows(), 1);
    allDay(second); // a second column's first row needs no new row
    EXPECT_EQ(form->AllDayRows(), 1);
    allDay(first);
    EXPECT_EQ(form->AllDayRows(), 2);
    // Each all-day row adds 32 pixels to the range, as much as an hour, so two rows add 64.
    EXPECT_EQ(panel->GetVertRange(), 768 + 64);
    EXPECT_EQ(first->AllDayCount(), 2);
    EXPECT_EQ(second->AllDayCount(), 1);
}

TEST_F(MainFormTest, FirstPaintScrollsToSevenAndLaterPaintsDoNothing)
{
    MakeForm();
    ASSERT_TRUE(form->FirstPaintPending());
    // The spy has to be connected before show(), or the signal could pass unnoticed.
    QSignalSpy handled(form.get(), &TMainForm::FirstPaintHandled);
    form->show();
    // QSignalSpy::wait() succeeds on a signal that arrives during the wait, so the first paint
    // must be handled from the event loop and not inside show(). The 5000 milliseconds are only
    // the upper limit.
    ASSERT_TRUE(handled.wait(5000));
    EXPECT_FALSE(form->FirstPaintPending());
    ui::TScrollBox* box = form->CalendarPanel()->ScrollBoxControl();
    // At the design size 07:00 can reach the top; a taller window stops at the end of the range.
    ASSERT_LE(box->viewport()->height(), 768 - 224);
    // Seven hours of 32 pixels. The check above makes this reachable: a range of 768 less a view
    // of at most 544 leaves at least 224 to scroll.
    EXPECT_EQ(box->VertPosition(), 224);
    EXPECT_EQ(form->CalendarPanel()->CalendarCount(), 0); // the reload is off

    // Moves away from 224 so that a second run of the first-paint work would show. Both a real
    // repaint and a direct call of the handler must leave the position and the signal count as
    // they are.
    box->SetVertPosition(32);
    form->repaint();
    form->FormPaint();
    QTest::qWait(20);
    EXPECT_EQ(box->VertPosition(), 32);
    EXPECT_EQ(handled.count(), 1);
}

TEST_F(MainFormTest, FirstPaintReloadsTheStoredPeopleWhenSet)
{
    // Overrides the fixture's defaults of an empty list and no reload. Both settings are stored
    // before the window exists, so it finds them as it would at a real start.
    AppRegistry->SetRecipientList({QStringLiteral("Anna Berg"), QStringLiteral("Ben Cole")});
    AppRegistry->SetLoadLastCalendars(true);
    MakeForm();
    EXPECT_EQ(form->CalendarPanel()->CalendarCount(), 0); // nothing before the first paint
    QSignalSpy handled(form.get(), &TMainForm::FirstPaintHandled);
    form->show();
    ASSERT_TRUE(handled.wait(5000));
    EXPECT_EQ(ColumnsOnScreen(), (QStringList{QStringLiteral("Anna Berg"), QStringLiteral("Ben Cole")}));
    EXPECT_TRUE(form->CalendarsLoaded());
    EXPECT_EQ(form->CalendarPanel()->Calendar(0)->Appointments().size(), 2);
    // After the reload the keyboard belongs to the calendar area, so that it can be scrolled
    // without a click first.
    EXPECT_EQ(QApplication::focusWidget(), form->CalendarPanel()->ScrollBox());

    form->grab().save(testsupport::renderDir() + QStringLiteral("/main-window.png"));
}

TEST_F(MainFormTest, FirstPaintReloadsEvenAfterAFailedLogon)
{
    // Outlook is not registered, so the logon fails while the window is built. The stored people
    // must still get their columns, which then say that there is no data.
    RegisterClasses(false, true);
    AppRegistry->SetRecipientList({QStringLiteral("Anna Berg")});
    AppRegistry->SetLoadLastCalendars(true);
    MakeForm();
    // Calls the paint handler directly; the window is not shown, and the work is done when the
    // call returns, so no waiting is needed.
    form->FormPaint();
    ASSERT_EQ(form->CalendarPanel()->CalendarCount(), 1);
    // What a failed read yields: the red no-data block.
    const QList<TTermin*> tiles = form->CalendarPanel()->Calendar(0)->Appointments();
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0]->StatusColor(), clRed);
}

TEST_F(MainFormTest, DialogsStandCentredOverTheWindowFromTheSecondShowingOn)
{
    MakeForm();
    form->show();
    // Puts the window away from the middle of the screen, so that centred on the screen and
    // centred over the window are different places.
    form->move(40, 30);
    form->resize(700, 500);
    QTest::qWait(20);
    for (QDialog* dialog : {static_cast<QDialog*>(form->CfgForm()), static_cast<QDialog*>(form->AboutDlg())}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        std::vector<QPoint> places;
        for (int showing = 0; showing < 2; ++showing) {
            // Queued before the action is triggered, since the dialog is modal and holds up the
            // loop until it is closed. The position is noted while the dialog is visible; reject()
            // then ends it without applying anything.
            QTimer::singleShot(0, dialog, [dialog, &places] {
                places.push_back(dialog->frameGeometry().topLeft());
                dialog->reject();
            });
            if (dialog == form->CfgForm())
                namedChild<QAction>(*form, "actSettings")->trigger();
            else
                namedChild<QAction>(*form, "actAbout")->trigger();
        }
        ASSERT_EQ(places.size(), 2u);
        const QSize size = dialog->frameGeometry().size();
        // The helper supplies the expected place here; its own arithmetic is checked with fixed
        // numbers in the next test.
        EXPECT_EQ(places[1], CenteredOver(form->frameGeometry(), size));
        const QRect screen = form->screen()->geometry();
        // The first showing is centred on the whole screen, worked out here from the screen's
        // geometry and the dialog's frame size.
        EXPECT_EQ(places[0], QPoint(screen.left() + (screen.width() - size.width()) / 2,
                                    screen.top() + (screen.height() - size.height()) / 2));
    }
}

TEST(CenteredOver, HalvesRoundTowardZero)
{
    struct Case {
        QRect owner;
        QSize dialog;
        QPoint expected;
    };
    // The first case in full: (870 - 290) / 2 = 290 and 290 + 100 = 390; (640 - 300) / 2 = 170 and
    // 170 + 50 = 220. A dialog larger than its owner gives a negative half, where rounding down
    // would end one pixel further out (-57 and -58). The result is not pushed back onto the
    // screen, so negative positions are valid.
    const Case cases[] = {
        {QRect(100, 50, 870, 640), QSize(290, 300), QPoint(390, 220)},
        {QRect(0, 0, 101, 101), QSize(50, 50), QPoint(25, 25)},          // 51 / 2 = 25
        {QRect(10, 10, 200, 100), QSize(313, 215), QPoint(-46, -47)},    // -113 / 2 = -56, -115 / 2 = -57
        {QRect(-300, -20, 100, 100), QSize(100, 100), QPoint(-300, -20)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CenteredOver(c.owner, c.dialog), c.expected) << c.owner.x() << "," << c.owner.y();
}

TEST(QtDateFormat, TranslatesTheShortDateFormat)
{
    struct Case {
        const char* ours;
        QChar separator;
        const char* qt;
    };
    // Three rules show in these pairs. Month letters become upper case, because Qt reads a small
    // "m" as minutes. A slash stands for the separator passed in, while a dot or hyphen is kept as
    // written: "yyyy-mm-dd" keeps its hyphens although the separator is "/". Everything that is
    // not a field is quoted, and neighbouring literals merge, so a space followed by 'r.' becomes
    // ' r.' in one pair of quotes.
    const Case cases[] = {
        {"dd.mm.yyyy", QLatin1Char('.'), "dd'.'MM'.'yyyy"},
        {"mm/dd/yy", QLatin1Char('/'), "MM'/'dd'/'yy"},
        {"m/d/yyyy", QLatin1Char('-'), "M'-'d'-'yyyy"},
        {"yyyy-mm-dd", QLatin1Char('/'), "yyyy'-'MM'-'dd"},
        {"DD.MM.YY", QLatin1Char('.'), "dd'.'MM'.'yy"},
        {"d. mmmm yyyy", QLatin1Char('.'), "d'. 'MMMM' 'yyyy"},
        {"dd/mm/yyyy 'r.'", QLatin1Char('.'), "dd'.'MM'.'yyyy' r.'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtDateFormat(QString::fromUtf8(c.ours), c.separator), QString::fromUtf8(c.qt)) << c.ours;
    // The result shows a day as the format says.
    EXPECT_EQ(QDate(2026, 3, 7).toString(QtDateFormat(QStringLiteral("dd.mm.yyyy"), QLatin1Char('.'))),
              QStringLiteral("07.03.2026"));
}

TEST_F(MainFormTest, PlacementIsSavedOnCloseAndRestoredAtTheNextStart)
{
    MakeForm();
    // The fixture removes the stored placement before each test, so the first window has its
    // design size.
    EXPECT_EQ(form->frameGeometry().size(), QSize(870, 640));
    form->show();
    // An odd size that differs from the design, so that the second window cannot match it by
    // chance.
    form->resize(701, 502);
    QTest::qWait(20);
    form->close();
    form.reset();
    // Logged off on the way out.
    EXPECT_EQ(world.count(QStringLiteral("Namespace.Logoff")), 1);
    // The window has been both closed and destroyed by now; the two steps together may log off
    // from each of the two servers just once.
    EXPECT_EQ(world.count(QStringLiteral("Session.Logoff")), 1);
    MakeForm();
    EXPECT_EQ(form->size(), QSize(701, 502));
}

} // namespace
