// The demo tool, run as a user runs it: the store it writes is read back through the real vdir store,
// and the first-start setup is checked in a private registry hive.
#include "calendar/dav/caldavstore.h"
#include "calendar/store/calendarstore.h"
#include "messaging/profiles.h"
#include "messaging/storekinds.h"
#include "platform/core/datetime.h"
#include "platform/registry/registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <map>

using namespace messaging;

namespace {

const QString kUser = "helena.vogt@nordwind.example";

struct DemoRun {
    // Stays -1 after a timeout or a crash, so it can't be mistaken for the tool's own codes 0, 1
    // and 2.
    int code = -1;
    QString out;
    QString err;
};

// Blocks until the tool has ended. Without `env` the child inherits this process's environment, so
// a call that sets up profiles needs the private one from FirstStartTest.
DemoRun RunDemo(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(testsupport::binDir() + "/rostiva-demo", args);
    DemoRun r;
    // The second wait lets the killed process end before QProcess is destroyed. ADD_FAILURE stands
    // in for ASSERT, which can't be used in a function that returns a value.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "rostiva-demo did not finish";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every file below `dir` (dot files too) by relative path.
std::map<QString, QByteArray> Snapshot(const QString& dir)
{
    // Sorted by path relative to `dir`, so two folders compare equal with == whatever their
    // location or the order in which the iterator walks them.
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        files[QDir(dir).relativeFilePath(path)] = f.readAll();
    }
    return files;
}

TDateTime At(const QDate& d, int h, int m = 0) { return DateFromQDate(d) + (h * 60 + m) / 1440.0; }

// One second is 1/86400 of a day. Fractions such as 555/1440 have no exact binary form, and a time
// computed another way may differ in its last bits.
bool Near(TDateTime a, TDateTime b) { return std::abs(a - b) < 1.0 / 86400; }

// A test calls openFor() first; until then `store` is null, and id() and day() go straight through
// it.
class DemoStoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::unique_ptr<CalendarStore> store;

    // Writes the store for `day` and opens it as the demo user does.
    void openFor(const QDate& day)
    {
        // One folder per date, so a test may call this several times while the store of an earlier
        // date is still open.
        const QString dir = tmp.path() + "/store-" + day.toString(Qt::ISODate);
        const DemoRun r = RunDemo({"--date", day.toString(Qt::ISODate), dir});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        store = OpenCalendarStore("vdir", dir, kUser);
        ASSERT_TRUE(store);
    }
    QString id(const QString& name) { return store->resolve(name).id; }
    // Covers midnight of `d` up to the next midnight, 1 being a whole day in TDateTime. An item
    // that merely reaches into the window counts as well; the past-midnight check on Lukas depends
    // on it.
    std::vector<Appointment> day(const QString& name, const QDate& d)
    {
        return store->appointments(id(name), DateFromQDate(d), DateFromQDate(d) + 1);
    }
    // Matches the whole subject, so "Daily stand-up" doesn't find "Daily stand-up (moved to
    // 10:30)". The pointer leads into `items`: keep the vector in a variable if the result is used
    // in later statements.
    const Appointment* find(const std::vector<Appointment>& items, const QString& subject)
    {
        for (const Appointment& a : items)
            if (a.subject == subject)
                return &a;
        return nullptr;
    }
};

TEST(DemoTool, SameDayGivesTheSameBytesAndOnlyADemoStoreIsReplaced)
{
    QTemporaryDir tmp;
    const DemoRun first = RunDemo({tmp.path() + "/a"});
    const DemoRun second = RunDemo({tmp.path() + "/b"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    const auto a = Snapshot(tmp.path() + "/a");
    // Two empty folders would also compare equal, so the count first proves that something was
    // written.
    EXPECT_GT(a.size(), 50u);
    EXPECT_EQ(a, Snapshot(tmp.path() + "/b"));

    // Writing another day over an earlier demo replaces it whole: no item of the old day is left over.
    ASSERT_EQ(RunDemo({"--date", "2031-07-02", tmp.path() + "/a"}).code, 0);
    ASSERT_EQ(RunDemo({"--date", "2031-07-02", tmp.path() + "/c"}).code, 0);
    EXPECT_EQ(Snapshot(tmp.path() + "/a"), Snapshot(tmp.path() + "/c"));

    // A folder of someone else's files is refused and left as it was.
    QDir().mkpath(tmp.path() + "/mine");
    QFile own(tmp.path() + "/mine/notes.txt");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("keep me");
    own.close();
    const DemoRun refused = RunDemo({tmp.path() + "/mine"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("not empty")) << refused.err.toStdString();
    EXPECT_EQ(Snapshot(tmp.path() + "/mine").size(), 1u);
}

TEST(DemoTool, UsageAndBadArguments)
{
    struct Case { QStringList args; int code; QString part; };
    // RunDemo gets no private environment here, so a row must not be a --first-start call that
    // passes the argument check: it would set up the configuration of whoever runs the tests.
    const std::vector<Case> cases{
        {{"--help"}, 0, "--first-start"},
        {{}, 2, "Usage"},
        {{"--date", "12.03.2025", "x"}, 2, "not a date"},
        {{"--first-start", "somewhere"}, 2, "Usage"},
        {{"--frobnicate"}, 2, "unexpected argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const DemoRun r = RunDemo(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE((r.out + r.err).contains(c.part)) << (r.out + r.err).toStdString();
    }
}

TEST_F(DemoStoreTest, TeamAddressBookAndWhoSharesWhat)
{
    openFor(QDate(2025, 3, 12));
    int persons = 0;
    QStringList groups;
    // Both arms of the conditional must give a value of one type, hence the comma and the 0 after
    // the append.
    for (const AddressEntry& e : store->addressBook())
        e.kind == EntryKind::Person ? ++persons : (groups << e.displayName, 0);
    EXPECT_EQ(persons, 12);
    EXPECT_EQ(groups, QStringList({"Customer Team", "Platform Team"}));
    EXPECT_EQ(store->currentUser().displayName, "Helena Vogt");

    QStringList platform;
    for (const AddressEntry& m : store->members(id("Platform Team")))
        platform << m.displayName;
    EXPECT_EQ(platform, QStringList({"Helena Vogt", "Jonas Berger", "Amara Okafor", "Lukas Novak", "Sofia Marín",
                                     "Tobias Lindgren", "Priya Raman"}));
    EXPECT_EQ(store->members(id("Customer Team")).size(), 5u);

    // One colleague shows free/busy time only, one has no calendar at all.
    EXPECT_FALSE(store->detailsShared(id("Daniel Kowalski")));
    EXPECT_TRUE(store->hasCalendar(id("Daniel Kowalski")));
    EXPECT_EQ(store->freeBusy(id("Daniel Kowalski"), At(QDate(2025, 3, 12), 9), 30, 2), "22");
    EXPECT_FALSE(store->hasCalendar(id("Noah Jansen")));
    try {
        store->appointments(id("Noah Jansen"), At(QDate(2025, 3, 12), 0), At(QDate(2025, 3, 13), 0));
        ADD_FAILURE() << "a person without a calendar has no appointments to read";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::NoCalendar);
    }
    int shared = 0;
    // The person test comes first, so hasCalendar() isn't asked about groups. Of 12 persons Noah
    // drops out without a calendar and Daniel without shared details, which leaves 10.
    for (const AddressEntry& e : store->addressBook())
        if (e.kind == EntryKind::Person && store->hasCalendar(e.id) && store->detailsShared(e.id))
            ++shared;
    EXPECT_EQ(shared, 10);
}

TEST_F(DemoStoreTest, RecurrencesExceptionsAndTheDayAround)
{
    const QDate wed(2025, 3, 12), thu(2025, 3, 13), fri(2025, 3, 14), tue(2025, 3, 11);
    openFor(wed);

    // The stand-up: every weekday, not on the next workday, later on the one after.
    for (const QDate& d : {tue, wed}) {
        const auto items = day("Jonas Berger", d);
        const Appointment* s = find(items, "Daily stand-up");
        ASSERT_NE(s, nullptr) << d.toString(Qt::ISODate).toStdString();
        EXPECT_TRUE(Near(s->start, At(d, 9, 15)));
        EXPECT_TRUE(Near(s->end, At(d, 9, 30)));
    }
    EXPECT_EQ(find(day("Jonas Berger", thu), "Daily stand-up"), nullptr);
    EXPECT_NE(find(day("Jonas Berger", thu), "Release 4.2 retrospective"), nullptr);
    const auto friday = day("Jonas Berger", fri);
    // Together with the next check this shows that the 10:30 occurrence takes the place of the
    // usual one: had it been added beside it, the plain subject would still be found.
    EXPECT_EQ(find(friday, "Daily stand-up"), nullptr);
    const Appointment* moved = find(friday, "Daily stand-up (moved to 10:30)");
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(Near(moved->start, At(fri, 10, 30)));
    EXPECT_EQ(find(day("Jonas Berger", QDate(2025, 3, 15)), "Daily stand-up"), nullptr) << "Saturday";

    // Weekly on the demo day's weekday, monthly on its day of the month.
    EXPECT_NE(find(day("Helena Vogt", wed.addDays(-7)), "1:1 Helena / Jonas"), nullptr);
    EXPECT_NE(find(day("Helena Vogt", wed.addMonths(-1)), "Company all-hands"), nullptr);
    // 12 February is also a Wednesday, exactly 28 days before 12 March, so the check above would
    // pass for a weekly series too. 5 March tells them apart: the weekly 1:1 is there, the monthly
    // meeting isn't.
    EXPECT_EQ(find(day("Helena Vogt", wed.addDays(-7)), "Company all-hands"), nullptr);

    const auto helena = day("Helena Vogt", wed);
    const Appointment* release = find(helena, "Release 4.2 goes live");
    ASSERT_NE(release, nullptr);
    EXPECT_TRUE(release->allDay);
    EXPECT_EQ(release->busyStatus, BusyFree);
    ASSERT_NE(find(helena, "Lunch with Mateo"), nullptr);
    EXPECT_EQ(find(helena, "Lunch with Mateo")->busyStatus, BusyTentative);
    EXPECT_EQ(find(day("Amara Okafor", wed), "Doctor's appointment")->busyStatus, BusyOutOfOffice);

    // A trip over several days across today.
    for (const QDate& d : {tue, wed, thu, fri}) {
        const auto claire = day("Claire Dubois", d);
        const Appointment* trip = find(claire, "Trade fair LogiMAT");
        ASSERT_NE(trip, nullptr) << d.toString(Qt::ISODate).toStdString();
        EXPECT_TRUE(trip->allDay);
        EXPECT_EQ(trip->busyStatus, BusyOutOfOffice);
    }
    EXPECT_EQ(find(day("Claire Dubois", fri.addDays(1)), "Trade fair LogiMAT"), nullptr);

    // Past midnight: the same item ends on the next day and shows there too.
    const auto lukas = day("Lukas Novak", wed);
    const Appointment* night = find(lukas, "Database migration (maintenance window)");
    ASSERT_NE(night, nullptr);
    EXPECT_TRUE(Near(night->start, At(wed, 22, 30)));
    EXPECT_TRUE(Near(night->end, At(thu, 1, 30)));
    EXPECT_NE(find(day("Lukas Novak", thu), "Database migration (maintenance window)"), nullptr);

    // The cancelled demo is in Tobias's folder but never shown.
    EXPECT_EQ(find(day("Tobias Lindgren", wed), "Vendor demo: TestGrid"), nullptr);

    // 9:00 in Boston, in this machine's local time: in mid-March the US is on summer time, Europe not yet.
    const auto sofia = day("Sofia Marín", wed);
    const Appointment* boston = find(sofia, "Sync with the Boston design studio");
    ASSERT_NE(boston, nullptr);
    // 9:00 in New York on this date is 13:00 UTC, or 14:00 in Central Europe instead of the usual
    // 15:00. Qt works out the expected time in the zone of the machine, so the test isn't tied to
    // one zone.
    const QDateTime local = QDateTime(wed, QTime(9, 0), QTimeZone("America/New_York")).toLocalTime();
    EXPECT_TRUE(Near(boston->start, DateTimeFromQDateTime(local)))
        << FormatDateTime("yyyy-mm-dd hh:nn", boston->start).toStdString() << " vs "
        << local.toString(Qt::ISODate).toStdString();
}

TEST_F(DemoStoreTest, EveryDemoDayIsFullInWorkingHours)
{
    // A weekday, a Saturday, and the 31st (a day many months lack).
    for (const QDate& d : {QDate(2025, 3, 12), QDate(2025, 3, 15), QDate(2025, 1, 31)}) {
        SCOPED_TRACE(d.toString(Qt::ISODate).toStdString());
        openFor(d);
        int busyDays = 0, withCalendar = 0;
        for (const AddressEntry& e : store->addressBook()) {
            if (e.kind != EntryKind::Person || !store->hasCalendar(e.id))
                continue;
            ++withCalendar;
            int working = 0;
            // Asks from 8:00 to 17:00 and counts timed items alone; all-day entries such as a trip
            // would make an empty day look full. Three make a busy day.
            for (const Appointment& a : store->appointments(e.id, At(d, 8), At(d, 17)))
                working += a.allDay ? 0 : 1;
            busyDays += working >= 3 ? 1 : 0;
        }
        // All 12 persons but Noah have a calendar, Daniel with his free/busy-only one included. At
        // most one of these 11 may have fewer than three items.
        EXPECT_EQ(withCalendar, 11);
        EXPECT_GE(busyDays, 10);
        const auto helena = day("Helena Vogt", d);
        EXPECT_NE(find(helena, "Release 4.2 goes live"), nullptr);
        EXPECT_NE(find(helena, "Company all-hands"), nullptr);
        // Qt counts Monday as 1, so the stand-up is expected on Wednesday 12 March (3) and Friday
        // 31 January (5), and must be missing on Saturday 15 March (6).
        EXPECT_EQ(find(helena, "Daily stand-up") != nullptr, d.dayOfWeek() <= 5);
    }
}

// First start, in a private configuration and data home.
class FirstStartTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    registry::HiveLocations saved;

    void SetUp() override
    {
        env.insert("XDG_CONFIG_HOME", tmp.path() + "/config");
        env.insert("XDG_DATA_HOME", tmp.path() + "/data");
        saved = registry::CurrentHiveLocations();
    }
    // Hive locations belong to the whole process; left as they were set, later tests would look
    // for a hive in a deleted folder.
    void TearDown() override { registry::SetHiveLocations(saved); }
    QString hivePath() const { return tmp.path() + "/config/rostiva/user.reg"; }
    QString storePath() const { return tmp.path() + "/data/rostiva/demo"; }
    // Reads and writes go to the tool's hive until TearDown.
    void useToolHive()
    {
        registry::HiveLocations h = saved;
        h.userHive = hivePath().toStdString();
        registry::SetHiveLocations(h);
    }
    // Asks twice: first without a buffer for type and size, then for the data. A missing key or
    // value gives an empty array, and for a missing key `type` keeps what the caller had in it.
    QByteArray rawValue(const char* key, const char* name, DWORD& type)
    {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return {};
        DWORD size = 0;
        QByteArray data;
        if (RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            data.resize(size);
            RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        }
        RegCloseKey(k);
        return data;
    }
};

TEST_F(FirstStartTest, SetsUpTheDemoOnceAndThenLeavesEverythingAlone)
{
    const DemoRun first = RunDemo({"--first-start", "--date", "2025-03-12"}, env);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(storePath())) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("\"Demo\"")) << first.out.toStdString();

    useToolHive();
    EXPECT_EQ(ProfileNames(), QStringList{"Demo"});
    EXPECT_EQ(DefaultProfileName(), "Demo");
    const Profile demo = ReadProfile("Demo");
    EXPECT_EQ(demo.storeKind, "vdir");
    EXPECT_EQ(demo.storePath, storePath());
    EXPECT_EQ(demo.user, kUser);

    DWORD type = 0;
    const QByteArray list = rawValue("Software\\Olvander\\Rostiva", "RecipientList", type);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // A REG_MULTI_SZ ends each string with a NUL and the list with one more. Taking off these two
    // bytes leaves NULs only between names: A\0B\0\0 becomes A\0B and splits into 2 entries.
    ASSERT_TRUE(list.endsWith(QByteArray(2, '\0')));
    const QList<QByteArray> names = list.chopped(2).split('\0');
    ASSERT_EQ(names.size(), 12);
    EXPECT_EQ(names.front(), "Helena Vogt");
    EXPECT_TRUE(names.contains("Sofia Mar\xC3\xADn"));
    EXPECT_TRUE(names.contains("Noah Jansen"));
    const QByteArray reload = rawValue("Software\\Olvander\\Rostiva", "LoadLastCalendars", type);
    EXPECT_EQ(type, REG_DWORD);
    ASSERT_EQ(reload.size(), 4);
    // A DWORD of 1 in little-endian order. The length 4 is passed because the literal holds NULs,
    // at which a plain conversion would stop.
    EXPECT_EQ(reload, QByteArray("\x01\0\0\0", 4));

    // Every stored name is a person the profile's store knows.
    auto store = OpenProfileStore(demo);
    for (const QByteArray& n : names)
        EXPECT_EQ(store->resolve(QString::fromUtf8(n)).kind, EntryKind::Person) << n.toStdString();
    store.reset();

    // A second start, on another day: nothing changes, neither the hive nor the store.
    QFile hive(hivePath());
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    const QByteArray hiveBefore = hive.readAll();
    hive.close();
    const auto storeBefore = Snapshot(storePath());
    // The other date makes a rewrite visible: written again for the same day, the store would have
    // the same bytes and the comparison would prove nothing.
    const DemoRun second = RunDemo({"--first-start", "--date", "2025-04-01"}, env);
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(second.out.contains("nothing was changed")) << second.out.toStdString();
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_EQ(hive.readAll(), hiveBefore);
    EXPECT_EQ(Snapshot(storePath()), storeBefore);
}

TEST_F(FirstStartTest, AnyExistingProfileMeansNothingIsWritten)
{
    useToolHive();
    HKEY k = nullptr;
    const std::string work = std::string(kProfilesKey) + "\\Work";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, work.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The tool is a separate process: it sees the Work profile only if the key has reached the
    // hive file by the time it starts.
    RegCloseKey(k);

    const DemoRun r = RunDemo({"--first-start"}, env);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("Work")) << r.out.toStdString();

    useToolHive(); // read what the tool left on disk
    EXPECT_EQ(ProfileNames(), QStringList{"Work"});
    EXPECT_TRUE(DefaultProfileName().isEmpty());
    DWORD type = 0;
    EXPECT_TRUE(rawValue("Software\\Olvander\\Rostiva", "RecipientList", type).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

} // namespace

TEST_F(FirstStartTest, TheDemoServerServesTheTeamThroughACalDavProfile)
{
    // Port 0 lets the system pick a free port. The probe only learns its number and is closed
    // before the server has to bind it.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    server.setProcessEnvironment(env);
    server.start(testsupport::binDir() + "/rostiva-demo", {"--server", "--port", QString::number(port), "--date", "2027-03-02"});
    QString out;
    // Waits at most 600 times 100 ms, about a minute, and stops early if the server exits. Output
    // may arrive in pieces, so it is gathered before the search; the Ctrl+C text serves as the
    // sign that the server is ready.
    for (int i = 0; i < 600 && !out.contains("Ctrl+C") && server.state() != QProcess::NotRunning; ++i) {
        server.waitForReadyRead(100);
        out += QString::fromUtf8(server.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains("Ctrl+C")) << out.toStdString() << server.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << out.toStdString();

    useToolHive();
    EXPECT_EQ(DefaultProfileName(), "Demo Server");
    const Profile profile = ReadProfile("Demo Server");
    EXPECT_EQ(profile.storeKind, "caldav");
    EXPECT_EQ(profile.storePath, QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(profile.user, "helena.vogt");

    // The CalDAV store runs inside the test process, which `env` doesn't touch, so cache folder
    // and password are set in its own environment.
    qputenv("XDG_CACHE_HOME", (tmp.path() + "/cache").toUtf8());
    qputenv("ROSTIVA_CALDAV_PASSWORD", "demo");
    RegisterCalDavStoreKind(calendar::dav::EnvironmentPasswordProvider());
    {
        // The inner scope closes the store before its kind is withdrawn and the server is stopped.
        auto store = OpenProfileStore(profile);
        EXPECT_EQ(store->currentUser().displayName, "Helena Vogt");
        const AddressEntry jonas = store->resolve("Jonas Berger");
        EXPECT_TRUE(store->hasCalendar(jonas.id));
        EXPECT_TRUE(store->detailsShared(jonas.id));
        EXPECT_FALSE(store->appointments(jonas.id, At(QDate(2027, 3, 2), 0), At(QDate(2027, 3, 3), 0)).empty());
        // Shared as free/busy only in the demo, which Radicale can only make private.
        EXPECT_FALSE(store->hasCalendar(store->resolve("Daniel Kowalski").id));
    }
    // Registration and environment variables outlive the fixture, so they are taken back by hand
    // for the tests that follow.
    RegisterStoreKind("caldav", {});
    qunsetenv("ROSTIVA_CALDAV_PASSWORD");
    qunsetenv("XDG_CACHE_HOME");
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(10000));
}
