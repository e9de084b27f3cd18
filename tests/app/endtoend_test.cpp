// The whole way through: the main window logs on to a messaging profile whose store is a vdir folder,
// the user picks two persons and a group in the address-book dialog, and the day view shows their
// columns with the tiles the store's calendars give, while the choice is stored for the next start.
// Then the same over a CalDAV account on a real Radicale.
#include "mainform_fixture.h"

#include "messaging/messaging.h"
#include "messaging/servers/cdo.h"
#include "messaging/servers/outlook.h"

#include "davservers.h"
#include "test_support.h"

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

const QDate Day(2026, 3, 10);

QByteArray Person(const char* uid, const char* name, const char* email)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:") + uid + "\r\nFN:" + name + "\r\nEMAIL:" + email
           + "\r\nEND:VCARD\r\n";
}

QByteArray Event(const char* uid, const QByteArray& when, const char* summary, const char* location = nullptr)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva tests//EN\r\nBEGIN:VEVENT\r\nUID:";
    text += QByteArray(uid) + "\r\nDTSTAMP:20260101T000000Z\r\n" + when + "SUMMARY:" + summary + "\r\n";
    if (location)
        text += QByteArray("LOCATION:") + location + "\r\n";
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

class EndToEndTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        ASSERT_TRUE(store.isValid());
        WriteStore();
        RegisterRealServers();
        RegisterProfile();
        SetDetails(true);
    }

    void WriteStore()
    {
        auto write = [this](const QString& relative, const QByteArray& text) {
            const QString path = store.path() + QLatin1Char('/') + relative;
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("contacts/anna.vcf", Person("anna", "Anna Berg", "anna@example.org"));
        write("contacts/ben.vcf", Person("ben", "Ben Cole", "ben@example.org"));
        write("contacts/cleo.vcf", Person("cleo", "Cleo Dahl", "cleo@example.org"));
        write("contacts/dirk.vcf", Person("dirk", "Dirk Eck", "dirk@example.org"));
        write("contacts/team.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:team\r\nKIND:group\r\nFN:Team\r\n"
                                   "MEMBER:urn:uuid:cleo\r\nMEMBER:urn:uuid:dirk\r\nEND:VCARD\r\n");
        write("anna/owner", "mailto:anna@example.org\n");
        write("anna/standup.ics", Event("a1", "DTSTART:20260310T083000\r\nDTEND:20260310T090000\r\n", "Stand-up"));
        write("ben/owner", "mailto:ben@example.org\n");
        write("ben/review.ics",
              Event("b1", "DTSTART:20260310T090000\r\nDTEND:20260310T100000\r\n", "Review", "Room 4"));
        // An event of another day stays out.
        write("ben/other.ics", Event("b2", "DTSTART:20260311T090000\r\nDTEND:20260311T100000\r\n", "Tomorrow"));
        write("cleo/owner", "mailto:cleo@example.org\n");
        write("cleo/conference.ics",
              Event("c1", "DTSTART;VALUE=DATE:20260310\r\nDTEND;VALUE=DATE:20260311\r\n", "Conference"));
        // Dirk shares free/busy only: his block comes without a subject.
        write("dirk/owner", "mailto:dirk@example.org\n");
        write("dirk/sharing", "freebusy\n");
        write("dirk/private.ics", Event("d1", "DTSTART:20260310T140000\r\nDTEND:20260310T150000\r\n", "Doctor"));
    }

    static void RegisterRealServers()
    {
        const QByteArray module = messaging::ModuleName;
        QByteArray text = "REGEDIT4\n\n";
        text += QByteArray("[HKEY_CLASSES_ROOT\\Outlook.Application\\CLSID]\n@=\"")
                + messaging::OutlookApplicationClsid + "\"\n\n";
        for (const char* clsid : {messaging::OutlookApplicationClsid, messaging::CdoSessionClsid})
            text += QByteArray("[HKEY_CLASSES_ROOT\\CLSID\\") + clsid + "\\InprocServer32]\n@=\"" + module + "\"\n\n";
        gwtest::WriteFile(MachineHive(), text);
        messaging::RegisterServers();
    }

    void RegisterProfile() { RegisterProfile(QStringLiteral("vdir"), store.path(), QStringLiteral("anna@example.org")); }

    void RegisterProfile(const QString& kind, const QString& path, const QString& user)
    {
        ClearUserSettings(); // only this profile: no profile dialog at logon
        const std::string key = gwtest::ProfilesPath() + "\\Team";
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        auto set = [h](const char* name, const QString& value) {
            const QByteArray data = value.toUtf8() + '\0';
            ASSERT_EQ(RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.constData()),
                                     static_cast<DWORD>(data.size())),
                      ERROR_SUCCESS);
        };
        set("Store Kind", kind);
        set("Store Path", path);
        set("User", user);
        RegCloseKey(h);
        SetProfiles({QStringLiteral("Team")}, QStringLiteral("Team"));
    }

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

    static QStringList TileTexts(TCalendarObject* column)
    {
        QStringList texts;
        for (TTermin* tile : column->Appointments())
            texts << tile->TileText;
        return texts;
    }

    QTemporaryDir store;
};

TEST_F(EndToEndTest, PersonsAndAGroupChosenInTheAddressBookBecomeColumns)
{
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(form->StatusPanel->text(), QStringLiteral("User: Anna Berg"));
    ASSERT_TRUE(form->actSelectCalendars->isEnabled());
    form->DTPicker->setDate(Day);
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
    form->actSelectCalendars->trigger();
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

    auto column = [&](const QString& name) -> TCalendarObject* {
        for (int i = 0; i < panel->CalendarCount(); ++i)
            if (panel->Calendar(i)->Name() == name)
                return panel->Calendar(i);
        return nullptr;
    };
    // Ben: his busy hour from free/busy, then the appointment itself with its room.
    const QStringList ben = TileTexts(column(QStringLiteral("Ben Cole")));
    ASSERT_EQ(ben.size(), 2) << ben.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(ben[1].endsWith(QStringLiteral("\r\nReview\r\nRoom 4"))) << ben[1].toStdString();
    EXPECT_EQ(column(QStringLiteral("Ben Cole"))->Appointments()[1]->y(), 9 * 32);
    // Anna's own stand-up.
    const QStringList anna = TileTexts(column(QStringLiteral("Anna Berg")));
    ASSERT_EQ(anna.size(), 2);
    EXPECT_TRUE(anna[1].endsWith(QStringLiteral("\r\nStand-up")));
    // Cleo's all-day conference below the day: one all-day row.
    TCalendarObject* cleo = column(QStringLiteral("Cleo Dahl"));
    EXPECT_EQ(cleo->FAllDayCount, 1);
    EXPECT_EQ(form->AllDayRows(), 1);
    EXPECT_EQ(panel->GetVertRange(), 768 + 32);
    // Dirk shares free/busy only: his calendar cannot be opened, so the free/busy pass runs a second
    // time in its place; the subject never shows.
    const QList<TTermin*> dirk = column(QStringLiteral("Dirk Eck"))->Appointments();
    ASSERT_EQ(dirk.size(), 2);
    for (TTermin* tile : dirk) {
        EXPECT_FALSE(tile->TileText.contains(QStringLiteral("Doctor")));
        EXPECT_EQ(tile->y(), 14 * 32);
        EXPECT_EQ(tile->StatusColor, clBlue);
    }

    form->grab().save(testsupport::renderDir() + QStringLiteral("/main-window-vdir.png"));

    // The next start shows the same people again.
    AppRegistry->SetLoadLastCalendars(true);
    form.reset();
    MakeForm();
    form->DTPicker->setDate(Day);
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
    form->DTPicker->setDate(Day);
    EXPECT_TRUE(form->StatusPanel->toolTip().isEmpty());
    ASSERT_TRUE(form->LoadCalendars({QStringLiteral("Anna Berg"), QStringLiteral("Ben Cole"), QStringLiteral("Dirk Eck")}));
    EXPECT_EQ(form->StatusPanel->toolTip(), QStringLiteral("Items that could not be read at the last load: 4"));
    const QStringList ben = TileTexts(form->CalendarPanel()->Calendar(1));
    ASSERT_EQ(ben.size(), 2) << ben.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(ben[1].endsWith(QStringLiteral("\r\nReview\r\nRoom 4"))) << ben[1].toStdString();

    ASSERT_TRUE(form->LoadCalendars({QStringLiteral("Cleo Dahl")}));
    EXPECT_EQ(form->StatusPanel->toolTip(), QStringLiteral("Items that could not be read at the last load: 0"));
    ASSERT_TRUE(form->LoadCalendars({QStringLiteral("Anna Berg")}));
    UseLanguageFile("[Deutsch]\nSkippedItems=Beim letzten Laden nicht lesbare Eintr\xc3\xa4ge: %1\n", QStringLiteral("Deutsch"));
    form->ApplyLanguage();
    EXPECT_EQ(form->StatusPanel->toolTip(), QStringLiteral("Beim letzten Laden nicht lesbare Einträge: 1"));
}

// The same team as logins on a Radicale, each principal named by its person, behind a caldav profile:
// the address book holds the server's principals, and the columns come from the synced cache.
class EndToEndCalDavTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        ASSERT_TRUE(cache.isValid());
        const std::vector<testsupport::DavUser> users{{QStringLiteral("anna"), QStringLiteral("anna-pw")},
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
    std::unique_ptr<testsupport::RadicaleServer> server;
};

TEST_F(EndToEndCalDavTest, PersonsChosenInTheAddressBookBecomeColumnsFromTheServer)
{
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(form->StatusPanel->text(), QStringLiteral("User: Anna Berg"));
    form->DTPicker->setDate(Day);
    form->show();

    WhenAddressBookOpens([](QDialog* dialog) {
        Pick(dialog, QStringLiteral("Ben Cole"));
        Pick(dialog, QStringLiteral("Cleo Dahl"));
        Pick(dialog, QStringLiteral("Anna Berg"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    form->actSelectCalendars->trigger();
    const QStringList people = {QStringLiteral("Ben Cole"), QStringLiteral("Cleo Dahl"), QStringLiteral("Anna Berg")};
    EXPECT_EQ(ColumnsOnScreen(), people);
    TCalendarPanel* panel = form->CalendarPanel();
    ASSERT_EQ(panel->CalendarCount(), 3);
    auto column = [&](const QString& name) -> TCalendarObject* {
        for (int i = 0; i < panel->CalendarCount(); ++i)
            if (panel->Calendar(i)->Name() == name)
                return panel->Calendar(i);
        return nullptr;
    };
    const QStringList ben = TileTexts(column(QStringLiteral("Ben Cole")));
    ASSERT_EQ(ben.size(), 2) << ben.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(ben[1].endsWith(QStringLiteral("\r\nReview\r\nRoom 4"))) << ben[1].toStdString();
    EXPECT_EQ(column(QStringLiteral("Ben Cole"))->Appointments()[1]->y(), 9 * 32);
    EXPECT_EQ(column(QStringLiteral("Cleo Dahl"))->FAllDayCount, 1);
    const QStringList anna = TileTexts(column(QStringLiteral("Anna Berg")));
    ASSERT_EQ(anna.size(), 2);
    EXPECT_TRUE(anna[1].endsWith(QStringLiteral("\r\nStand-up")));
    form->grab().save(testsupport::renderDir() + QStringLiteral("/main-window-caldav.png"));

    // The server gone, the next start shows the same days from the cache.
    server->stop();
    AppRegistry->SetLoadLastCalendars(true);
    form.reset();
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    form->DTPicker->setDate(Day);
    form->FormPaint();
    EXPECT_EQ(ColumnsOnScreen(), people);
    for (int i = 0; i < form->CalendarPanel()->CalendarCount(); ++i)
        EXPECT_EQ(TileTexts(form->CalendarPanel()->Calendar(i)).size(), 2) << form->CalendarPanel()->Calendar(i)->Name().toStdString();
}

} // namespace
