// The settings dialog: what it loads at each showing, what OK stores (and only that), its texts in
// another language, the up-down arrows, and its first place on the screen.
#include "dialogs/RVConfigDlg.h"
#include "dialogs_fixture.h"
#include "namedchild.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using namespace dlgtest;
using testsupport::namedChild;

const QByteArray TwoLanguages =
    "[Languages]\n1=English\n2=Deutsch\n3=\n\n"
    "[English]\n\n"
    "[Deutsch]\nConfigDialog=Einstellungen\nConfigCalendar=Kalender\nConfigDefaultWidth=&Standardbreite\n"
    "ConfigLoadCalendars=Kalender beim &Start laden\nConfigLanguage=&Sprache\nCancel=Abbrechen\n\n"
    // A language that translates only some of the dialog's texts.
    "[Teilweise]\nConfigLanguage=Idioma\n";

class ConfigDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseTestHives(); }

    void SetUp() override
    {
        UseCatalogue(TwoLanguages, QStringLiteral("English"));
        Store(150, false, QStringLiteral("English"));
        form = std::make_unique<TCfgForm>(nullptr);
        form->OnLanguageChanged = [this](QObject* sender) {
            ++languageEvents;
            EXPECT_EQ(sender, form.get());
        };
    }
    void TearDown() override
    {
        form.reset();
        DropCatalogue();
    }

    static void Store(int width, bool reload, const QString& language)
    {
        AppRegistry->SetCalendarDefaultWidth(width);
        AppRegistry->SetLoadLastCalendars(reload);
        AppRegistry->SetLanguage(language);
    }

    std::unique_ptr<TCfgForm> form;
    int languageEvents = 0;
};

TEST_F(ConfigDialogTest, ShowingLoadsTheStoredSettingsEveryTime)
{
    Store(230, true, QStringLiteral("Deutsch"));
    form->show();
    EXPECT_EQ(namedChild<QLineEdit>(*form, "edCalendarWidth")->text(), QStringLiteral("230"));
    EXPECT_TRUE(namedChild<QCheckBox>(*form, "cbLoadCalendars")->isChecked());
    ASSERT_EQ(namedChild<QComboBox>(*form, "cbLanguage")->count(), 2); // the empty third entry is not offered
    EXPECT_EQ(namedChild<QComboBox>(*form, "cbLanguage")->itemText(0), QStringLiteral("English"));
    EXPECT_EQ(namedChild<QComboBox>(*form, "cbLanguage")->itemText(1), QStringLiteral("Deutsch"));
    EXPECT_EQ(namedChild<QComboBox>(*form, "cbLanguage")->currentText(), QStringLiteral("Deutsch"));

    // Cancel keeps nothing of what was typed; the next showing loads the store again, and the list is
    // rebuilt, not appended to.
    namedChild<QLineEdit>(*form, "edCalendarWidth")->setText(QStringLiteral("444"));
    namedChild<QCheckBox>(*form, "cbLoadCalendars")->setChecked(false);
    namedChild<QComboBox>(*form, "cbLanguage")->setEditText(QStringLiteral("Klingon"));
    namedChild<QPushButton>(*form, "cmdCancel")->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(AppRegistry->GetCalendarDefaultWidth(), 230);
    Store(99, false, QStringLiteral("Nowhere"));
    form->show();
    EXPECT_EQ(namedChild<QLineEdit>(*form, "edCalendarWidth")->text(), QStringLiteral("99"));
    EXPECT_FALSE(namedChild<QCheckBox>(*form, "cbLoadCalendars")->isChecked());
    EXPECT_EQ(namedChild<QComboBox>(*form, "cbLanguage")->count(), 2);
    // A stored name that the file does not offer is shown all the same.
    EXPECT_EQ(namedChild<QComboBox>(*form, "cbLanguage")->currentText(), QStringLiteral("Nowhere"));
    form->hide();
}

TEST_F(ConfigDialogTest, WithoutLanguageFileTheListIsEmptyAndTheStoredNameShows)
{
    UseCatalogue(QByteArray(), QStringLiteral("English"));
    Store(150, false, QStringLiteral("Deutsch"));
    form->FormShow();
    EXPECT_EQ(namedChild<QComboBox>(*form, "cbLanguage")->count(), 0);
    EXPECT_EQ(namedChild<QComboBox>(*form, "cbLanguage")->currentText(), QStringLiteral("Deutsch"));
}

struct OkCase {
    const char* name;
    int storedWidth;
    const char* typedWidth;
    bool tickReload;
    const char* chosenLanguage;
    bool expectWrite;
    int expectWidth;
    bool expectReload;
    const char* expectLanguage;
    int expectEvents;
};

class ConfigDialogOk : public ConfigDialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(ConfigDialogOk, StoresOnlyWhatChanged)
{
    const OkCase& c = GetParam();
    Store(c.storedWidth, false, QStringLiteral("English"));
    form->show();
    namedChild<QLineEdit>(*form, "edCalendarWidth")->setText(QString::fromUtf8(c.typedWidth));
    namedChild<QCheckBox>(*form, "cbLoadCalendars")->setChecked(c.tickReload);
    namedChild<QComboBox>(*form, "cbLanguage")->setEditText(QString::fromUtf8(c.chosenLanguage));
    const HiveStamp before = StampOfUserHive();
    QTest::qWait(5); // a write within the same clock tick would keep the modification time

    namedChild<QPushButton>(*form, "cmdOk")->click();

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(StampOfUserHive() != before, c.expectWrite);
    EXPECT_EQ(AppRegistry->GetCalendarDefaultWidth(), c.expectWidth);
    EXPECT_EQ(AppRegistry->GetLoadLastCalendars(), c.expectReload);
    EXPECT_EQ(AppRegistry->GetLanguage(), QString::fromUtf8(c.expectLanguage));
    EXPECT_EQ(languageEvents, c.expectEvents);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDialogOk,
    ::testing::Values(
        OkCase{"NothingChanged", 150, "150", false, "English", false, 150, false, "English", 0},
        OkCase{"NotANumberGives150", 200, "abc", false, "English", true, 150, false, "English", 0},
        OkCase{"NotANumberWhen150IsStored", 150, "abc", false, "English", false, 150, false, "English", 0},
        OkCase{"SmallNumberStoredAsTyped", 150, "20", false, "English", true, 20, false, "English", 0},
        OkCase{"LargeNumberStoredAsTyped", 150, "1000", false, "English", true, 1000, false, "English", 0},
        OkCase{"ReloadTicked", 150, "150", true, "English", true, 150, true, "English", 0},
        OkCase{"OtherLetterCaseIsAnotherName", 150, "150", false, "english", true, 150, false, "english", 1},
        OkCase{"NameNotInTheList", 150, "150", false, "Klingon", true, 150, false, "Klingon", 1},
        OkCase{"LanguageFromTheList", 150, "150", false, "Deutsch", true, 150, false, "Deutsch", 1}),
    [](const ::testing::TestParamInfo<OkCase>& info) { return std::string(info.param.name); });

// The details switch shows the stored value at every showing and OK stores what the box says; an
// unchanged box writes nothing.
TEST_F(ConfigDialogTest, AppointmentsDetailsBoxShowsAndStoresTheSetting)
{
    struct Case {
        bool stored;
        bool click;
        bool expected;
    };
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", click " << c.click);
        AppRegistry->SetAppointmentsDetails(c.stored);
        form->show();
        auto* box = namedChild<QCheckBox>(*form, "cbAppointmentsDetails");
        EXPECT_EQ(box->isChecked(), c.stored);
        if (c.click)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        const HiveStamp before = StampOfUserHive();
        QTest::qWait(5);
        namedChild<QPushButton>(*form, "cmdOk")->click();
        EXPECT_EQ(AppRegistry->GetAppointmentsDetails(), c.expected);
        if (!c.click) {
            EXPECT_EQ(StampOfUserHive(), before);
        }
    }
    // Below the reload box, in the dialog's texts.
    auto* details = namedChild<QCheckBox>(*form, "cbAppointmentsDetails");
    EXPECT_GT(details->y(), namedChild<QCheckBox>(*form, "cbLoadCalendars")->geometry().bottom());
    EXPECT_EQ(details->text(), QStringLiteral("Appointments de&tails"));
}

TEST_F(ConfigDialogTest, CancelStoresNothing)
{
    form->show();
    namedChild<QLineEdit>(*form, "edCalendarWidth")->setText(QStringLiteral("300"));
    namedChild<QComboBox>(*form, "cbLanguage")->setEditText(QStringLiteral("Deutsch"));
    const HiveStamp before = StampOfUserHive();
    QTest::qWait(5);
    namedChild<QPushButton>(*form, "cmdCancel")->click();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(StampOfUserHive(), before);
    EXPECT_EQ(languageEvents, 0);
}

// Enter in the dialog is OK wherever the focus is, so what was just typed is kept; Escape is Cancel.
TEST_F(ConfigDialogTest, EnterStoresWhatWasTypedAndEscapeCancels)
{
    struct Case {
        const char* name;
        std::function<QWidget*(TCfgForm&)> focus;
        Qt::Key key;
        bool stored;
    };
    const Case cases[] = {
        {"Enter in the width", [](TCfgForm& f) -> QWidget* { return namedChild<QLineEdit>(f, "edCalendarWidth"); }, Qt::Key_Return, true},
        {"keypad Enter in the width", [](TCfgForm& f) -> QWidget* { return namedChild<QLineEdit>(f, "edCalendarWidth"); }, Qt::Key_Enter, true},
        {"Enter in the language", [](TCfgForm& f) -> QWidget* { return namedChild<QComboBox>(f, "cbLanguage")->lineEdit(); }, Qt::Key_Return, true},
        {"Enter on the check box", [](TCfgForm& f) -> QWidget* { return namedChild<QCheckBox>(f, "cbLoadCalendars"); }, Qt::Key_Return, true},
        {"Enter on the arrows", [](TCfgForm& f) -> QWidget* { return namedChild<TUpDown>(f, "UpDown"); }, Qt::Key_Return, true},
        {"Escape in the width", [](TCfgForm& f) -> QWidget* { return namedChild<QLineEdit>(f, "edCalendarWidth"); }, Qt::Key_Escape, false},
        {"Escape in the language", [](TCfgForm& f) -> QWidget* { return namedChild<QComboBox>(f, "cbLanguage")->lineEdit(); }, Qt::Key_Escape, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store(150, false, QStringLiteral("English"));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::mouseClick(namedChild<QLineEdit>(*form, "edCalendarWidth"), Qt::LeftButton);
        namedChild<QLineEdit>(*form, "edCalendarWidth")->selectAll();
        QTest::keyClicks(namedChild<QLineEdit>(*form, "edCalendarWidth"), QStringLiteral("275"));
        namedChild<QComboBox>(*form, "cbLanguage")->lineEdit()->selectAll();
        QTest::keyClicks(namedChild<QComboBox>(*form, "cbLanguage")->lineEdit(), QStringLiteral("Deutsch"));
        QWidget* target = c.focus(*form);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), c.stored ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(AppRegistry->GetCalendarDefaultWidth(), c.stored ? 275 : 150);
        EXPECT_EQ(AppRegistry->GetLanguage(), c.stored ? QStringLiteral("Deutsch") : QStringLiteral("English"));
        form->hide();
    }
}

TEST_F(ConfigDialogTest, TextsFollowTheLanguageAndTheHeadingKeepsOneColon)
{
    UseCatalogue(TwoLanguages, QStringLiteral("English")); // English has no keys: every default stays
    form->ApplyLanguage();
    form->ApplyLanguage();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Rostiva - Settings"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblCalendar")->text(), QStringLiteral("Calendar:"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblCalendarDefaultWidth")->text(), QStringLiteral("&Default Width"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblLanguage")->text(), QStringLiteral("&Language")); // no colon here

    AppLanguage->Language = QStringLiteral("Deutsch");
    form->ApplyLanguage();
    form->ApplyLanguage();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Rostiva - Einstellungen"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblCalendar")->text(), QStringLiteral("Kalender:"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblCalendarDefaultWidth")->text(), QStringLiteral("&Standardbreite"));
    EXPECT_EQ(namedChild<QCheckBox>(*form, "cbLoadCalendars")->text(), QStringLiteral("Kalender beim &Start laden"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblLanguage")->text(), QStringLiteral("&Sprache"));
    EXPECT_EQ(namedChild<QPushButton>(*form, "cmdCancel")->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(namedChild<QPushButton>(*form, "cmdOk")->text(), QStringLiteral("&OK"));

    // A language lacking most keys keeps the German words on screen; the title has a fixed default.
    AppLanguage->Language = QStringLiteral("Teilweise");
    form->ApplyLanguage();
    form->ApplyLanguage();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Rostiva - Settings"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblCalendar")->text(), QStringLiteral("Kalender:"));
    EXPECT_EQ(namedChild<QPushButton>(*form, "cmdCancel")->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblLanguage")->text(), QStringLiteral("Idioma"));
    // Auto-sized labels follow their text.
    EXPECT_EQ(namedChild<QLabel>(*form, "lblLanguage")->width(), namedChild<QLabel>(*form, "lblLanguage")->sizeHint().width());
}

struct ArrowCase {
    const char* name;
    const char* editBefore;
    int positionBefore;
    std::vector<bool> clicks; // true = up
    const char* editAfter;
    int positionAfter;
};

class UpDownArrows : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(UpDownArrows, StayWithinTheRangeAndWriteTheEdit)
{
    const ArrowCase& c = GetParam();
    QLineEdit edit;
    TUpDown upDown;
    upDown.SetRange(50, 600);
    upDown.SetAssociate(&edit);
    upDown.SetPosition(c.positionBefore);
    edit.setText(QString::fromUtf8(c.editBefore));
    for (bool up : c.clicks)
        upDown.Click(up);
    EXPECT_EQ(edit.text(), QString::fromUtf8(c.editAfter));
    EXPECT_EQ(upDown.Position(), c.positionAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpDownArrows,
    ::testing::Values(
        ArrowCase{"StepsFromTheTypedNumber", "150", 50, {true, true}, "152", 152},
        ArrowCase{"StopsAtTheTop", "599", 50, {true, true, true}, "600", 600},
        ArrowCase{"StopsAtTheBottom", "51", 300, {false, false}, "50", 50},
        // A typed number outside the range is not a position; the arrows go on from their own.
        ArrowCase{"IgnoresATypedNumberBelowTheRange", "20", 70, {true}, "71", 71},
        ArrowCase{"IgnoresATypedNumberAboveTheRange", "1000", 600, {true}, "1000", 600},
        ArrowCase{"IgnoresText", "abc", 120, {false}, "119", 119}),
    [](const ::testing::TestParamInfo<ArrowCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigDialogTest, ArrowsWorkByMouseAndKeyboard)
{
    form->show();
    ASSERT_EQ(namedChild<QLineEdit>(*form, "edCalendarWidth")->text(), QStringLiteral("150"));
    QTest::mouseClick(namedChild<TUpDown>(*form, "UpDown"), Qt::LeftButton, {}, QPoint(7, 3));
    EXPECT_EQ(namedChild<QLineEdit>(*form, "edCalendarWidth")->text(), QStringLiteral("151"));
    QTest::mouseClick(namedChild<TUpDown>(*form, "UpDown"), Qt::LeftButton, {}, QPoint(7, 18));
    QTest::mouseClick(namedChild<TUpDown>(*form, "UpDown"), Qt::LeftButton, {}, QPoint(7, 18));
    EXPECT_EQ(namedChild<QLineEdit>(*form, "edCalendarWidth")->text(), QStringLiteral("149"));
    QTest::keyClick(namedChild<QLineEdit>(*form, "edCalendarWidth"), Qt::Key_Up);
    EXPECT_EQ(namedChild<QLineEdit>(*form, "edCalendarWidth")->text(), QStringLiteral("150"));
    form->hide();
}

TEST_F(ConfigDialogTest, FormHasItsComponentsInPlaceAndTabOrderFromOk)
{
    EXPECT_EQ(form->size(), QSize(282, 301));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    struct Place {
        QWidget* widget;
        const char* name;
        QRect rect;
    };
    const Place places[] = {
        {namedChild<QFrame>(*form, "Bevel1"), "Bevel1", QRect(65, 35, 200, 2)},
        {namedChild<QLabel>(*form, "imgCalendar"), "imgCalendar", QRect(20, 60, 32, 32)},
        {namedChild<QFrame>(*form, "Bevel2"), "Bevel2", QRect(65, 159, 200, 2)},
        {namedChild<QLabel>(*form, "imgLanguage"), "imgLanguage", QRect(20, 184, 32, 32)},
        {namedChild<QFrame>(*form, "Bevel4"), "Bevel4", QRect(15, 239, 250, 2)},
        {namedChild<QPushButton>(*form, "cmdOk"), "cmdOk", QRect(65, 259, 75, 25)},
        {namedChild<QComboBox>(*form, "cbLanguage"), "cbLanguage", QRect(70, 189, 145, 21)},
        {namedChild<QLineEdit>(*form, "edCalendarWidth"), "edCalendarWidth", QRect(150, 60, 60, 21)},
        {namedChild<TUpDown>(*form, "UpDown"), "UpDown", QRect(210, 60, 15, 21)},
        {namedChild<QCheckBox>(*form, "cbLoadCalendars"), "cbLoadCalendars", QRect(70, 96, 200, 17)},
        {namedChild<QCheckBox>(*form, "cbAppointmentsDetails"), "cbAppointmentsDetails", QRect(70, 120, 200, 17)},
        {namedChild<QPushButton>(*form, "cmdCancel"), "cmdCancel", QRect(150, 259, 75, 25)},
    };
    for (const Place& p : places) {
        EXPECT_EQ(p.widget->objectName(), QLatin1String(p.name));
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.name;
    }
    // Labels keep their place and take the size of their text.
    EXPECT_EQ(namedChild<QLabel>(*form, "lblCalendar")->pos(), QPoint(15, 30));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblLanguage")->pos(), QPoint(15, 154));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblCalendarDefaultWidth")->pos(), QPoint(70, 64));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblCalendarDefaultWidth")->buddy(), namedChild<TUpDown>(*form, "UpDown"));
    EXPECT_EQ(namedChild<QLabel>(*form, "lblLanguage")->buddy(), namedChild<QComboBox>(*form, "cbLanguage"));
    EXPECT_TRUE(namedChild<QComboBox>(*form, "cbLanguage")->isEditable());
    EXPECT_FALSE(namedChild<QLabel>(*form, "imgCalendar")->pixmap().isNull());

    const QList<QWidget*> expected = {namedChild<QPushButton>(*form, "cmdOk"), namedChild<QComboBox>(*form, "cbLanguage"), namedChild<QLineEdit>(*form, "edCalendarWidth"), namedChild<TUpDown>(*form, "UpDown"),
                                      namedChild<QCheckBox>(*form, "cbLoadCalendars"), namedChild<QCheckBox>(*form, "cbAppointmentsDetails"),
                                      namedChild<QPushButton>(*form, "cmdCancel")};
    QWidget* w = namedChild<QPushButton>(*form, "cmdOk");
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // The combo box's own line edit is a focus proxy; step over it.
        do
            w = w->nextInFocusChain();
        while (w->focusProxy() || w == namedChild<QComboBox>(*form, "cbLanguage")->lineEdit() || w->focusPolicy() == Qt::NoFocus);
        EXPECT_EQ(w, expected[i]) << "tab stop " << i;
    }

    form->show();
    QTest::qWait(10);
    EXPECT_EQ(QApplication::focusWidget(), namedChild<QPushButton>(*form, "cmdOk"));
    form->hide();
}

TEST_F(ConfigDialogTest, FirstShowingIsInTheMiddleOfTheScreenLaterOnesWhereTheOwnerPutIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    form->move(3, 4); // the owner's wish does not count the first time
    form->show();
    const QSize size = form->frameGeometry().size();
    EXPECT_EQ(form->frameGeometry().topLeft(),
              QPoint(screen.left() + (screen.width() - size.width()) / 2,
                     screen.top() + (screen.height() - size.height()) / 2));
    form->hide();
    form->move(17, 19);
    form->show();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(17, 19));
    form->hide();
}

TEST_F(ConfigDialogTest, RendersForALook)
{
    Store(150, true, QStringLiteral("English"));
    form->ApplyLanguage();
    form->show();
    QTest::qWait(20);
    const QImage image = form->grab().toImage();
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(282, 301));
    EXPECT_TRUE(image.save(testsupport::renderDir() + QStringLiteral("/settings-dialog.png")));
    form->hide();
}

} // namespace
