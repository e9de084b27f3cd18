// The whole way through: the main window logs on to a messaging profile whose store is a vdir folder,
// the user picks two persons and a group in the address-book dialog, and the day view shows their
// columns with the tiles the store's calendars give, while the choice is stored for the next start.
// Then the same over a CalDAV account on a real Radicale, and on a real Xandikos.
#include "vdirteam_fixture.h"

#include "davservers.h"
#include "namedchild.h"
#include "test_support.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include <unistd.h>

namespace {

using namespace apptest;
using testsupport::namedChild;

class EndToEndTest : public VdirTeamTest {
protected:
    // Runs `drive` on the address-book dialog once it is up.
    static void WhenAddressBookOpens(std::function<void(QDialog*)> drive)
    {
        auto* poll = new QTimer;
        poll->setInterval(20);
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, [poll, drive, tries] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog->objectName() == QLatin1String("AddressBookDialog")) {
                poll->stop();
                poll->deleteLater();
                drive(dialog);
            } else if (++*tries > 250) {
                poll->stop();
                poll->deleteLater();
                ADD_FAILURE() << "the address book did not open";
            }
        });
        poll->start();
    }

    // A double click on an entry of the address list puts it into the well.
    static void Pick(QDialog* dialog, const QString& name)
    {
        auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("addressList"));
        ASSERT_NE(list, nullptr);
        const QList<QTreeWidgetItem*> hits = list->findItems(name, Qt::MatchExactly, 0);
        ASSERT_EQ(hits.size(), 1) << name.toStdString();
        list->scrollToItem(hits[0]);
        const QPoint at = list->visualItemRect(hits[0]).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(EndToEndTest, PersonsAndAGroupChosenInTheAddressBookBecomeColumns)
{
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), QStringLiteral("User: Anna Berg"));
    ASSERT_TRUE(namedChild<QAction>(*form, "actSelectCalendars")->isEnabled());
    namedChild<TDateTimePicker>(*form, "DTPicker")->setDate(Day);
    form->show();

    QStringList well;
    WhenAddressBookOpens([&well](QDialog* dialog) {
        Pick(dialog, QStringLiteral("Ben Cole"));
        Pick(dialog, QStringLiteral("Anna Berg"));
        Pick(dialog, QStringLiteral("Team"));
        auto* wellList = dialog->findChild<QListWidget*>(QStringLiteral("wellList"));
        for (int i = 0; wellList && i < wellList->count(); ++i)
            well << wellList->item(i)->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    namedChild<QAction>(*form, "actSelectCalendars")->trigger();
    ASSERT_EQ(well.size(), 3) << well.join(QStringLiteral(", ")).toStdString();

    const QStringList people = {QStringLiteral("Ben Cole"), QStringLiteral("Anna Berg"), QStringLiteral("Cleo Dahl"),
                                QStringLiteral("Dirk Eck")};
    EXPECT_EQ(ColumnsOnScreen(), people);
    TCalendarPanel* panel = form->CalendarPanel();
    for (int i = 0; i < panel->CalendarCount(); ++i)
        EXPECT_EQ(panel->Calendar(i)->Header()->Caption(), panel->Calendar(i)->Name());
    QStringList stored;
    AppRegistry->GetRecipientList(stored);
    EXPECT_EQ(stored, people);
    EXPECT_EQ(form->Recipients(), people);
    // The dialog remembers the group as the group.
    EXPECT_EQ(form->CDO()->DialogRecipients(),
              (QStringList{QStringLiteral("Ben Cole"), QStringLiteral("Anna Berg"), QStringLiteral("Team")}));

    // Ben: his busy hour from free/busy, then the appointment itself with its room.
    const QStringList ben = TileTexts(Column(QStringLiteral("Ben Cole")));
    ASSERT_EQ(ben.size(), 2) << ben.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(ben[1].endsWith(QStringLiteral("\r\nReview\r\nRoom 4"))) << ben[1].toStdString();
    EXPECT_EQ(Column(QStringLiteral("Ben Cole"))->Appointments()[1]->y(), 9 * 32);
    // Anna's own stand-up.
    const QStringList anna = TileTexts(Column(QStringLiteral("Anna Berg")));
    ASSERT_EQ(anna.size(), 2);
    EXPECT_TRUE(anna[1].endsWith(QStringLiteral("\r\nStand-up")));
    // Cleo's all-day conference below the day: one all-day row.
    TCalendarObject* cleo = Column(QStringLiteral("Cleo Dahl"));
    EXPECT_EQ(cleo->AllDayCount(), 1);
    EXPECT_EQ(form->AllDayRows(), 1);
    EXPECT_EQ(panel->GetVertRange(), 768 + 32);
    // Dirk shares free/busy only: his calendar cannot be opened, so the free/busy pass runs a second
    // time in its place; the subject never shows.
    const QList<TTermin*> dirk = Column(QStringLiteral("Dirk Eck"))->Appointments();
    ASSERT_EQ(dirk.size(), 2);
    for (TTermin* tile : dirk) {
        EXPECT_FALSE(tile->TileText().contains(QStringLiteral("Doctor")));
        EXPECT_EQ(tile->y(), 14 * 32);
        EXPECT_EQ(tile->StatusColor(), clBlue);
    }

    form->grab().save(testsupport::renderDir() + QStringLiteral("/main-window-vdir.png"));

    // The next start shows the same people again.
    AppRegistry->SetLoadLastCalendars(true);
    form.reset();
    MakeForm();
    namedChild<TDateTimePicker>(*form, "DTPicker")->setDate(Day);
    form->FormPaint();
    EXPECT_EQ(ColumnsOnScreen(), people);
}

// Items the store cannot read leave the others on screen; the status line's tooltip counts them, in the
// language of the window.
TEST_F(EndToEndTest, SkippedItemsAreCountedInTheStatusLineTooltip)
{
    const QByteArray root = QFile::encodeName(store.path());
    auto write = [&](const char* relative, const QByteArray& text) {
        QFile f(store.path() + QLatin1Char('/') + QLatin1String(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    const QByteArray nested = Event("b3", "DTSTART:20260310T110000\r\nDTEND:20260310T120000\r\n", "Nested")
                                  .replace("SUMMARY", QByteArray("BEGIN:X\r\n").repeated(100) + QByteArray("END:X\r\n").repeated(100) + "SUMMARY");
    write("ben/nested.ics", nested);
    write("ben/cut.ics", Event("b4", "DTSTART:20260310T130000\r\nDTEND:20260310T140000\r\n", "Cut").left(60));
    write("dirk/huge.ics", QByteArray());
    ASSERT_TRUE(QFile::resize(store.path() + QStringLiteral("/dirk/huge.ics"), 20LL * 1024 * 1024));
    ASSERT_EQ(symlink("loop.ics", (root + "/anna/loop.ics").constData()), 0);

    MakeForm();
    ASSERT_TRUE(boxes.empty());
    namedChild<TDateTimePicker>(*form, "DTPicker")->setDate(Day);
    EXPECT_TRUE(namedChild<QLabel>(*form, "StatusPanel")->toolTip().isEmpty());
    ASSERT_TRUE(form->LoadCalendars({QStringLiteral("Anna Berg"), QStringLiteral("Ben Cole"), QStringLiteral("Dirk Eck")}));
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->toolTip(), QStringLiteral("Items that could not be read at the last load: 4"));
    const QStringList ben = TileTexts(form->CalendarPanel()->Calendar(1));
    ASSERT_EQ(ben.size(), 2) << ben.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(ben[1].endsWith(QStringLiteral("\r\nReview\r\nRoom 4"))) << ben[1].toStdString();

    ASSERT_TRUE(form->LoadCalendars({QStringLiteral("Cleo Dahl")}));
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->toolTip(), QStringLiteral("Items that could not be read at the last load: 0"));
    ASSERT_TRUE(form->LoadCalendars({QStringLiteral("Anna Berg")}));
    UseLanguageFile("[Deutsch]\nSkippedItems=Beim letzten Laden nicht lesbare Eintr\xc3\xa4ge: %1\n", QStringLiteral("Deutsch"));
    form->ApplyLanguage();
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->toolTip(), QStringLiteral("Beim letzten Laden nicht lesbare Einträge: 1"));
}

} // namespace

namespace {

// Keep current: a file written into a shown person's calendar folder shows as a tile without Refresh,
// and the reload keeps where the user scrolled to and how wide they dragged the columns.
TEST_F(EndToEndTest, KeepCurrentShowsAWrittenFileWithoutRefreshKeepingScrollAndWidths)
{
    AppRegistry->SetKeepCurrent(true);
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    form->show();
    // The first paint scrolls to 07:00; the user scrolls after it.
    QTRY_VERIFY(!form->FirstPaintPending());
    namedChild<TDateTimePicker>(*form, "DTPicker")->setDate(Day);
    // An all-day row below the day: scrolled to the very end, a reload that first empties the view
    // would leave the position short of it.
    QFile offsite(store.path() + QStringLiteral("/anna/offsite.ics"));
    ASSERT_TRUE(offsite.open(QIODevice::WriteOnly));
    offsite.write(Event("a3", "DTSTART;VALUE=DATE:20260310\r\nDTEND;VALUE=DATE:20260311\r\n", "Offsite"));
    offsite.close();
    const QStringList people = {QStringLiteral("Anna Berg"), QStringLiteral("Ben Cole")};
    ASSERT_TRUE(form->LoadCalendars(people));
    form->StoreRecipients(people);
    ASSERT_TRUE(form->CDO()->WatchingStore());
    // A short look interval keeps the test quick; the window's own is two seconds.
    form->CDO()->SetWatchStore(true, 20);

    TCalendarPanel* panel = form->CalendarPanel();
    // Anna's column dragged 60 pixels wider, the view scrolled to its end.
    TCalendarObject* anna = Column(QStringLiteral("Anna Berg"));
    anna->SplitterMouseDown(anna->Splitter(), Qt::LeftButton, {}, 2, 2);
    anna->SplitterMouseUp(anna->Splitter(), Qt::LeftButton, {}, 62, 2);
    ASSERT_EQ(anna->Calendar()->width(), 210);
    ASSERT_EQ(panel->GetVertRange(), 24 * 32 + 32);
    panel->ScrollTo(panel->GetVertRange());
    const int scrolled = panel->ScrollBoxControl()->VertPosition();
    ASSERT_GT(scrolled, 24 * 32 - panel->ScrollBox()->height());
    // Nothing changed: the store reports no change and the column shows what it showed.
    ASSERT_EQ(anna->Appointments().size(), 3);
    const QStringList before = TileTexts(anna);
    const int changes = form->CDO()->ChangeCounter();
    QTest::qWait(150);
    EXPECT_EQ(form->CDO()->ChangeCounter(), changes);
    EXPECT_EQ(TileTexts(anna), before);

    QFile f(store.path() + QStringLiteral("/anna/planning.ics"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Event("a2", "DTSTART:20260310T110000\r\nDTEND:20260310T120000\r\n", "Planning"));
    f.close();

    QTRY_VERIFY_WITH_TIMEOUT(Column(QStringLiteral("Anna Berg"))
                                 && TileTexts(Column(QStringLiteral("Anna Berg"))).join(QLatin1Char('|')).contains(
                                     QStringLiteral("Planning")),
                             5000);
    EXPECT_NE(form->CDO()->ChangeCounter(), changes);
    anna = Column(QStringLiteral("Anna Berg"));
    EXPECT_EQ(anna->Calendar()->width(), 210);
    EXPECT_EQ(Column(QStringLiteral("Ben Cole"))->Calendar()->width(), 150);
    EXPECT_EQ(panel->ScrollBoxControl()->VertPosition(), scrolled);
    EXPECT_EQ(ColumnsOnScreen(), people);
}

// The same team as logins on a Radicale, each principal named by its person, behind a caldav profile:
// the address book holds the server's principals, and the columns come from the synced cache.
class EndToEndCalDavTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        ASSERT_TRUE(cache.isValid());
        users = {{QStringLiteral("anna"), QStringLiteral("anna-pw")},
                 {QStringLiteral("ben"), QStringLiteral("ben-pw")},
                 {QStringLiteral("cleo"), QStringLiteral("cleo-pw")}};
        server = std::make_unique<testsupport::RadicaleServer>(
            users, QStringLiteral("[root]\nuser: .+\ncollection:\npermissions: R\n"
                                  "[own-principal]\nuser: .+\ncollection: {user}\npermissions: RW\n"
                                  "[other-principals]\nuser: .+\ncollection: [^/]+\npermissions: R\n"
                                  "[own-collections]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n"
                                  "[shared]\nuser: .+\ncollection: [^/]+/calendar\npermissions: r\n"));
        const QStringList names{QStringLiteral("Anna Berg"), QStringLiteral("Ben Cole"), QStringLiteral("Cleo Dahl")};
        for (std::size_t i = 0; i < users.size(); ++i) {
            const testsupport::DavUser& u = users[i];
            server->request("PROPFIND", QStringLiteral("/%1/").arg(u.name), {}, "application/xml", &u, "0");
            ASSERT_EQ(server->request("PROPPATCH", QStringLiteral("/%1/").arg(u.name),
                                      "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop><D:displayname>"
                                          + names[int(i)].toUtf8() + "</D:displayname></D:prop></D:set></D:propertyupdate>",
                                      "application/xml", &u),
                      207);
            server->makeCalendar(QStringLiteral("/%1/calendar/").arg(u.name), names[int(i)], &u);
            for (const QString& item : QDir(store.path() + QLatin1Char('/') + u.name).entryList({QStringLiteral("*.ics")}, QDir::Files)) {
                QFile f(store.path() + QLatin1Char('/') + u.name + QLatin1Char('/') + item);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                server->put(QStringLiteral("/%1/calendar/%2").arg(u.name, item), f.readAll(), &u);
            }
        }
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        qputenv("ROSTIVA_CALDAV_PASSWORD", "anna-pw");
        RegisterProfile(QStringLiteral("caldav"), server->address(), QStringLiteral("anna"));
    }
    void TearDown() override
    {
        qunsetenv("ROSTIVA_CALDAV_PASSWORD");
        qunsetenv("XDG_CACHE_HOME");
        EndToEndTest::TearDown();
    }

    QTemporaryDir cache;
    std::vector<testsupport::DavUser> users;
    std::unique_ptr<testsupport::RadicaleServer> server;
};

TEST_F(EndToEndCalDavTest, PersonsChosenInTheAddressBookBecomeColumnsFromTheServer)
{
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), QStringLiteral("User: Anna Berg"));
    form->PickDate(Day);
    form->show();

    WhenAddressBookOpens([](QDialog* dialog) {
        Pick(dialog, QStringLiteral("Ben Cole"));
        Pick(dialog, QStringLiteral("Cleo Dahl"));
        Pick(dialog, QStringLiteral("Anna Berg"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    namedChild<QAction>(*form, "actSelectCalendars")->trigger();
    const QStringList people = {QStringLiteral("Ben Cole"), QStringLiteral("Cleo Dahl"), QStringLiteral("Anna Berg")};
    EXPECT_EQ(ColumnsOnScreen(), people);
    TCalendarPanel* panel = form->CalendarPanel();
    ASSERT_EQ(panel->CalendarCount(), 3);
    const QStringList ben = TileTexts(Column(QStringLiteral("Ben Cole")));
    ASSERT_EQ(ben.size(), 2) << ben.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(ben[1].endsWith(QStringLiteral("\r\nReview\r\nRoom 4"))) << ben[1].toStdString();
    EXPECT_EQ(Column(QStringLiteral("Ben Cole"))->Appointments()[1]->y(), 9 * 32);
    EXPECT_EQ(Column(QStringLiteral("Cleo Dahl"))->AllDayCount(), 1);
    const QStringList anna = TileTexts(Column(QStringLiteral("Anna Berg")));
    ASSERT_EQ(anna.size(), 2);
    EXPECT_TRUE(anna[1].endsWith(QStringLiteral("\r\nStand-up")));
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), QStringLiteral("User: Anna Berg")); // in touch
    form->grab().save(testsupport::renderDir() + QStringLiteral("/main-window-caldav.png"));

    // Ben renames his review on the server: Refresh shows it without waiting for the next background sync
    // (minutes away), and without holding up the window while the server is asked.
    QFile review(store.path() + QStringLiteral("/ben/review.ics"));
    ASSERT_TRUE(review.open(QIODevice::ReadOnly));
    server->put(QStringLiteral("/ben/calendar/review.ics"), review.readAll().replace("SUMMARY:Review", "SUMMARY:Budget review"),
                &users[1]);
    namedChild<QAction>(*form, "actRefresh")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QStringList tiles = TileTexts(Column(QStringLiteral("Ben Cole")));
        return tiles.size() == 2 && tiles[1].endsWith(QStringLiteral("\r\nBudget review\r\nRoom 4"));
    }, 30000)) << TileTexts(Column(QStringLiteral("Ben Cole"))).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(ColumnsOnScreen(), people);

    // The server gone, Refresh returns at once with the days it showed, and the status line says since
    // when once the sync has found out.
    server->stop();
    namedChild<QAction>(*form, "actRefresh")->trigger();
    EXPECT_EQ(TileTexts(Column(QStringLiteral("Ben Cole"))).size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return namedChild<QLabel>(*form, "StatusPanel")->text().startsWith(QStringLiteral("User: Anna Berg (offline since "));
    }, 30000)) << namedChild<QLabel>(*form, "StatusPanel")->text().toStdString();

    // The next start shows the same days from the cache.
    AppRegistry->SetLoadLastCalendars(true);
    form.reset();
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    form->PickDate(Day);
    form->FormPaint();
    EXPECT_EQ(ColumnsOnScreen(), people);
    for (int i = 0; i < form->CalendarPanel()->CalendarCount(); ++i)
        EXPECT_EQ(TileTexts(form->CalendarPanel()->Calendar(i)).size(), 2) << form->CalendarPanel()->Calendar(i)->Name().toStdString();
    // The logon's sync found no server: the status line says since when the data is the kept one, in the
    // user's time format, and a refresh, still without a server, keeps saying so.
    const QString since = TTermin::TimeText(!UserFormatSettings().TimePMString.isEmpty(), DateTimeFromQDateTime(QDateTime::currentDateTime()));
    auto* status = namedChild<QLabel>(*form, "StatusPanel");
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("User: Anna Berg (offline since "))) << status->text().toStdString();
    namedChild<QAction>(*form, "actRefresh")->trigger();
    EXPECT_EQ(ColumnsOnScreen(), people);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("User: Anna Berg (offline since "))) << status->text().toStdString();
    const QString shown = status->text().mid(status->text().indexOf(QStringLiteral("since ")) + 6).chopped(1);
    EXPECT_TRUE(shown == since || TTermin::TimeText(!UserFormatSettings().TimePMString.isEmpty(), DateTimeFromQDateTime(QDateTime::currentDateTime().addSecs(-60))) == shown)
        << shown.toStdString() << " against " << since.toStdString();
}

// Xandikos serves one principal without logins: the user's own calendar, beside a second one of theirs,
// and their address book. The user picks themselves and sees their day from the server.
class EndToEndXandikosTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        ASSERT_TRUE(cache.isValid());
        server = testsupport::startXandikosWithTeam();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        // A profile names its user; a server without logins takes any, with any password.
        qputenv("ROSTIVA_CALDAV_PASSWORD", "unused");
        RegisterProfile(QStringLiteral("caldav"), server->address(), QStringLiteral("alice@example.org"));
    }
    void TearDown() override
    {
        qunsetenv("ROSTIVA_CALDAV_PASSWORD");
        qunsetenv("XDG_CACHE_HOME");
        EndToEndTest::TearDown();
    }

    QTemporaryDir cache;
    std::unique_ptr<testsupport::XandikosServer> server;
};

TEST_F(EndToEndXandikosTest, TheUsersOwnDayComesFromTheServer)
{
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    auto* status = namedChild<QLabel>(*form, "StatusPanel");
    EXPECT_EQ(status->text(), QStringLiteral("User: user"));
    form->PickDate(QDate(2027, 3, 2));
    form->show();

    WhenAddressBookOpens([](QDialog* dialog) {
        Pick(dialog, QStringLiteral("user"));
        if (::testing::Test::HasFatalFailure()) {
            auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("addressList"));
            for (int i = 0; list && i < list->topLevelItemCount(); ++i)
                ADD_FAILURE() << "listed: " << list->topLevelItem(i)->text(0).toStdString();
            dialog->reject();
            return;
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    namedChild<QAction>(*form, "actSelectCalendars")->trigger();
    EXPECT_EQ(ColumnsOnScreen(), QStringList{QStringLiteral("user")});
    ASSERT_EQ(form->CalendarPanel()->CalendarCount(), 1);
    const QStringList tiles = TileTexts(form->CalendarPanel()->Calendar(0));
    // The free/busy blocks, then the two appointments with their details.
    ASSERT_EQ(tiles.size(), 4) << tiles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(tiles[2].endsWith(QStringLiteral("\r\nStandup"))) << tiles[2].toStdString();
    EXPECT_TRUE(tiles[3].contains(QString::fromUtf8("\r\nDesign review – Raum Süd"))) << tiles[3].toStdString();
    EXPECT_EQ(status->text(), QStringLiteral("User: user"));
}

} // namespace
