// The about box: its texts, the browser start through the registered open command (no shell, the
// address as the one argument), the hand pointer over the link, and the real process start.
#include "dialogs/RVAboutDlg.h"
#include "platform/vcl/messagebox.h"
#include "dialogs_fixture.h"
#include "platform/core/shell.h"
#include "namedchild.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

namespace {

using namespace dlgtest;
using testsupport::namedChild;

struct Started {
    QString program;
    QStringList arguments;
};

class AboutDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseTestHives(); }

    void SetUp() override
    {
        SetShellExecuteHook([this](const QString& program, const QStringList& arguments) {
            started.push_back({program, arguments});
            return !unstartable.contains(program);
        });
        SetMessageBoxHook([this](const QString&, const QString& text) { boxes << text; });
        savedBrowser = qgetenv("BROWSER");
        hadBrowser = qEnvironmentVariableIsSet("BROWSER");
        qunsetenv("BROWSER");
        SetScreenCursor(crDefault);
        dialog = std::make_unique<TAboutDlg>(nullptr);
    }
    void TearDown() override
    {
        dialog.reset();
        SetShellExecuteHook({});
        SetMessageBoxHook({});
        if (hadBrowser)
            qputenv("BROWSER", savedBrowser);
        else
            qunsetenv("BROWSER");
        SetScreenCursor(crDefault);
        RegisterBrowserCommand(QString());
        DropCatalogue();
    }

    std::unique_ptr<TAboutDlg> dialog;
    std::vector<Started> started;
    // Programs the hook answers as not started.
    QStringList unstartable;
    QStringList boxes;
    QByteArray savedBrowser;
    bool hadBrowser = false;
};

TEST_F(AboutDialogTest, ShowsProgramMakerAndLink)
{
    const QString address = TAboutDlg::WebPageAddress();
    ASSERT_FALSE(address.isEmpty());
    EXPECT_EQ(namedChild<QLabel>(*dialog, "lblApplication")->text(), QStringLiteral("Rostiva Version 1.0"));
    EXPECT_TRUE(namedChild<QLabel>(*dialog, "lblApplication")->font().bold());
    EXPECT_FALSE(namedChild<QLabel>(*dialog, "lblOlvander")->font().bold());
    EXPECT_EQ(namedChild<QLabel>(*dialog, "lblOlvander")->text(), QStringLiteral("Olvander AG"));
    EXPECT_FALSE(namedChild<QLabel>(*dialog, "lblCopyrigtht")->text().isEmpty());
    EXPECT_EQ(namedChild<QLabel>(*dialog, "lblHref")->text(), address);
    EXPECT_EQ(namedChild<QLabel>(*dialog, "lblHref")->toolTip(), address);
    EXPECT_EQ(namedChild<QLabel>(*dialog, "lblHref")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Auto-sized: the link is as wide as the address it shows.
    EXPECT_EQ(namedChild<QLabel>(*dialog, "lblHref")->size(), namedChild<QLabel>(*dialog, "lblHref")->sizeHint());
    EXPECT_EQ(namedChild<QLabel>(*dialog, "lblHref")->pos(), QPoint(105, 114));
    EXPECT_TRUE(namedChild<QPushButton>(*dialog, "OKBtn")->isDefault());
    EXPECT_EQ(namedChild<QPushButton>(*dialog, "OKBtn")->geometry(), QRect(121, 180, 75, 25));
    EXPECT_EQ(dialog->size(), QSize(313, 214));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rostiva - About"));
}

TEST_F(AboutDialogTest, LanguageChangesOnlyTheTitle)
{
    UseCatalogue("[Deutsch]\nAboutDialog=Info\nAbout=&Info\nOK=Gut\nAdd=Dazu\n", QStringLiteral("Deutsch"));
    const QStringList before = {namedChild<QLabel>(*dialog, "lblApplication")->text(), namedChild<QLabel>(*dialog, "lblCopyrigtht")->text(),
                                namedChild<QLabel>(*dialog, "lblOlvander")->text(), namedChild<QLabel>(*dialog, "lblHref")->text(), namedChild<QPushButton>(*dialog, "OKBtn")->text()};
    dialog->ApplyLanguage();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rostiva - Info"));
    const QStringList after = {namedChild<QLabel>(*dialog, "lblApplication")->text(), namedChild<QLabel>(*dialog, "lblCopyrigtht")->text(),
                               namedChild<QLabel>(*dialog, "lblOlvander")->text(), namedChild<QLabel>(*dialog, "lblHref")->text(), namedChild<QPushButton>(*dialog, "OKBtn")->text()};
    EXPECT_EQ(after, before);

    // A language without the key gives the fixed default, not the title on screen.
    AppLanguage->Language = QStringLiteral("Other");
    dialog->ApplyLanguage();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rostiva - About"));
}

struct CommandCase {
    const char* name;
    const char* command; // nullptr: no registered command
    const char* program; // nullptr: nothing starts
};

class AboutDialogCommand : public AboutDialogTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(AboutDialogCommand, StartsTheQuotedProgramWithTheAddressAlone)
{
    const CommandCase& c = GetParam();
    RegisterBrowserCommand(c.command ? QString::fromUtf8(c.command) : QString());
    // Characters a shell would act on stay inside the one argument.
    const QString address = QStringLiteral("https://example.org/a b?x=1;touch /tmp/pwned&y=$(id)");
    dialog->OpenWebPage(address);
    if (!c.program) {
        EXPECT_TRUE(started.empty());
        // Nothing to start is said, not swallowed.
        EXPECT_EQ(boxes, QStringList{QStringLiteral("No web browser could be started.\r\n") + address});
        return;
    }
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QString::fromUtf8(c.program));
    EXPECT_EQ(started[0].arguments, QStringList{address});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutDialogCommand,
    ::testing::Values(
        CommandCase{"QuotedPathWithOptions", "\"/usr/bin/firefox\" -osint -url \"%1\"", "/usr/bin/firefox"},
        CommandCase{"QuotedPathWithSpaces", "\"/opt/My Browser/browse\" %1", "/opt/My Browser/browse"},
        CommandCase{"TextBeforeTheQuotes", "env \"/usr/bin/xdg-open\" \"%1\"", "/usr/bin/xdg-open"},
        CommandCase{"NoQuotes", "/usr/bin/xdg-open %1", nullptr},
        CommandCase{"UnclosedQuote", "\"/usr/bin/xdg-open %1", nullptr},
        CommandCase{"EmptyQuotes", "\"\" %1", nullptr},
        CommandCase{"EmptyCommand", "", nullptr},
        CommandCase{"NoCommandRegistered", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(AboutDialogTest, ClickOnTheLinkOpensTheMakersPage)
{
    RegisterBrowserCommand(QStringLiteral("\"/usr/bin/xdg-open\" \"%1\""));
    dialog->show();
    QTest::mouseClick(namedChild<QLabel>(*dialog, "lblHref"), Qt::LeftButton, {}, namedChild<QLabel>(*dialog, "lblHref")->rect().center());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QStringLiteral("/usr/bin/xdg-open"));
    EXPECT_EQ(started[0].arguments, QStringList{TAboutDlg::WebPageAddress()});
    dialog->hide();
}

// The user's choice of browser ($BROWSER, a list tried in order) comes before the registered opener.
TEST_F(AboutDialogTest, BrowserVariableComesFirstInItsOrder)
{
    RegisterBrowserCommand(QStringLiteral("\"/usr/bin/xdg-open\" \"%1\""));
    const QString address = TAboutDlg::WebPageAddress();
    struct Case {
        const char* browser;
        QStringList unstartable;
        std::vector<Started> expected;
    };
    const Case cases[] = {
        {"firefox", {}, {{"firefox", {address}}}},
        {"gone-browser:\"/opt/My Browser/browse\" --new-tab %s:w3m", {"gone-browser"},
         {{"gone-browser", {address}}, {"/opt/My Browser/browse", {"--new-tab", address}}}},
        {"links -g %s --mark=100%%", {}, {{"links", {"-g", address, "--mark=100%"}}}},
        {"::", {}, {{"/usr/bin/xdg-open", {address}}}},
        {"gone-a:gone-b", {"gone-a", "gone-b"},
         {{"gone-a", {address}}, {"gone-b", {address}}, {"/usr/bin/xdg-open", {address}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.browser);
        qputenv("BROWSER", c.browser);
        unstartable = c.unstartable;
        started.clear();
        dialog->lblHrefClick();
        ASSERT_EQ(started.size(), c.expected.size());
        for (std::size_t i = 0; i < started.size(); ++i) {
            EXPECT_EQ(started[i].program, c.expected[i].program) << i;
            EXPECT_EQ(started[i].arguments, c.expected[i].arguments) << i;
        }
        EXPECT_TRUE(boxes.isEmpty());
    }
}

// A click that starts nothing tells the user so, in the user's language, and leaves the box open.
TEST_F(AboutDialogTest, NothingStartedIsReportedInTheUsersLanguage)
{
    UseCatalogue("[Deutsch]\nNoBrowser=Kein Browser!\n", QStringLiteral("Deutsch"));
    RegisterBrowserCommand(QStringLiteral("\"/usr/bin/xdg-open\" \"%1\""));
    qputenv("BROWSER", "gone-browser");
    unstartable = {"gone-browser", "/usr/bin/xdg-open"};
    dialog->show();
    QTest::mouseClick(namedChild<QLabel>(*dialog, "lblHref"), Qt::LeftButton, {}, namedChild<QLabel>(*dialog, "lblHref")->rect().center());
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Kein Browser!\r\n") + TAboutDlg::WebPageAddress()});
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
}

TEST_F(AboutDialogTest, LinkIsUnderlinedAndBlue)
{
    EXPECT_TRUE(namedChild<QLabel>(*dialog, "lblHref")->font().underline());
    EXPECT_FALSE(namedChild<QLabel>(*dialog, "lblOlvander")->font().underline());
    EXPECT_EQ(namedChild<QLabel>(*dialog, "lblHref")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

struct MoveCase {
    const char* name;
    TCursor cursorBefore;
    std::vector<QPoint> moves; // in the label; the label is W x H
    std::vector<TCursor> cursorsAfter;
};

class LinkPointer : public AboutDialogTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(LinkPointer, HandInsideUntilAMoveThroughTheBorderBand)
{
    const MoveCase& c = GetParam();
    namedChild<QLabel>(*dialog, "lblHref")->resize(100, 13);
    SetScreenCursor(c.cursorBefore);
    ASSERT_EQ(c.moves.size(), c.cursorsAfter.size());
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
        dialog->lblHrefMouseMove(c.moves[i].x(), c.moves[i].y());
        EXPECT_EQ(ScreenCursor(), c.cursorsAfter[i]) << "after move " << i;
    }
}

// W = 100, H = 13: inside means 3 < X < 97 and 3 < Y < 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkPointer,
    ::testing::Values(
        MoveCase{"EnterAndStay", crDefault, {{50, 6}, {60, 7}}, {crHandPoint, crHandPoint}},
        MoveCase{"LeaveThroughTheBand", crDefault, {{50, 6}, {98, 6}}, {crHandPoint, crDefault}},
        MoveCase{"BandEdgesAreOutside", crDefault, {{3, 6}, {50, 3}, {50, 10}, {96, 9}},
                 {crDefault, crDefault, crDefault, crHandPoint}},
        MoveCase{"SavedCursorComesBack", crHourGlass, {{4, 4}, {40, 8}, {1, 1}},
                 {crHandPoint, crHandPoint, crHourGlass}},
        MoveCase{"BandWithoutHandChangesNothing", crHourGlass, {{2, 2}}, {crHourGlass}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(AboutDialogTest, RealMouseMovesReachTheLink)
{
    dialog->show();
    QTest::qWait(10);
    const QSize size = namedChild<QLabel>(*dialog, "lblHref")->size();
    QTest::mouseMove(namedChild<QLabel>(*dialog, "lblHref"), QPoint(size.width() / 2, size.height() / 2));
    QTest::qWait(10);
    EXPECT_EQ(ScreenCursor(), crHandPoint);
    EXPECT_EQ(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::PointingHandCursor);
    QTest::mouseMove(namedChild<QLabel>(*dialog, "lblHref"), QPoint(1, 1));
    QTest::qWait(10);
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    dialog->hide();
}

TEST(ShellExecute, StartsTheProgramItselfWithEachArgumentWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // touch makes a file of exactly this name only when no shell splits or interprets it.
    const QString name = dir.path() + QStringLiteral("/a b;touch x&$(id)");
    ASSERT_TRUE(ShellExecute(QStringLiteral("open"), QStringLiteral("touch"), {name}));
    for (int i = 0; i < 200 && !QFileInfo::exists(name); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);

    EXPECT_FALSE(ShellExecute(QStringLiteral("open"), dir.path() + QStringLiteral("/no-such-program"), {}));
    EXPECT_FALSE(ShellExecute(QStringLiteral("open"), QString(), {name}));
    EXPECT_FALSE(ShellExecute(QStringLiteral("print"), QStringLiteral("touch"), {name}));
}

TEST_F(AboutDialogTest, RendersForALook)
{
    dialog->ApplyLanguage();
    dialog->show();
    QTest::qWait(20);
    const QImage image = dialog->grab().toImage();
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(313, 214));
    EXPECT_TRUE(image.save(testsupport::renderDir() + QStringLiteral("/about-dialog.png")));
    dialog->hide();
}

} // namespace
