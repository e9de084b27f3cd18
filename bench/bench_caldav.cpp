// A team on a CalDAV server: the first sync of 30 people with 2,000 items each from a Radicale on
// loopback into an empty cache, and then a day switch (the appointments of one new day for all 30) from
// the synced cache, beside the same day switch from a vdir store over the same files for comparison.
// Radicale's storage is written straight to disk before it starts (uploading 60,000 items one PUT at a
// time would measure Radicale's writes, not our sync); Radicale parses each item once at the first
// sync, which is part of what a first sync costs.
//
// ROSTIVA_BENCH_PEOPLE and ROSTIVA_BENCH_ITEMS make the team smaller for a quick run.
#include "calendar/dav/caldavstore.h"
#include "calendar/store/vdirstore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

#include <sys/prctl.h>

using namespace std::chrono_literals;

namespace {

const QDate kFirstDay(2027, 3, 1);
const QString kPassword = QStringLiteral("bench");

int envInt(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

int people() { return envInt("ROSTIVA_BENCH_PEOPLE", 30); }
int itemsPerPerson() { return envInt("ROSTIVA_BENCH_ITEMS", 2000); }

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString login(int person) { return QStringLiteral("p%1").arg(person, 2, 10, QLatin1Char('0')); }

// Two years of a working life: meetings in UTC (Radicale resolves a TZID without VTIMEZONE slowly, item
// by item), a tenth of them weekly series.
QByteArray item(int person, int index, std::mt19937& random)
{
    const QDate day = kFirstDay.addDays(int(random() % 730) - 365);
    const int start = 8 * 60 + int(random() % 20) * 30;
    const int length = 30 * (1 + int(random() % 4));
    const auto stamp = [&](int minutes) {
        return day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("T%1%200").arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                                              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    };
    QString event = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva bench//EN\r\nBEGIN:VEVENT\r\n"
                                   "UID:bench-%1-%2\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:%3Z\r\n"
                                   "DTEND:%4Z\r\nSUMMARY:Meeting %2 of %5\r\n")
                        .arg(person).arg(index).arg(stamp(start), stamp(start + length), login(person));
    if (index % 10 == 0)
        event += QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=20\r\n");
    event += QStringLiteral("END:VEVENT\r\nEND:VCALENDAR\r\n");
    return event.toUtf8();
}

class BenchServer {
public:
    BenchServer()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder");
        const QString root = m_dir.filePath(QStringLiteral("collections/collection-root"));
        QByteArray users;
        std::mt19937 random(20270301);
        for (int p = 0; p < people(); ++p) {
            users += login(p).toUtf8() + ':' + kPassword.toUtf8() + '\n';
            const QString calendar = root + QLatin1Char('/') + login(p) + QStringLiteral("/calendar");
            QDir().mkpath(calendar);
            writeFile(calendar + QStringLiteral("/.Radicale.props"),
                      "{\"C:supported-calendar-component-set\": \"VEVENT\", \"D:displayname\": \"" + login(p).toUtf8()
                          + "\", \"tag\": \"VCALENDAR\"}");
            for (int i = 0; i < itemsPerPerson(); ++i)
                writeFile(calendar + QStringLiteral("/item-%1.ics").arg(i), item(p, i, random));
        }
        writeFile(m_dir.filePath(QStringLiteral("users")), users);
        writeFile(m_dir.filePath(QStringLiteral("rights")),
                  "[root]\nuser: .+\ncollection:\npermissions: R\n"
                  "[own-principal]\nuser: .+\ncollection: {user}\npermissions: RW\n"
                  "[other-principals]\nuser: .+\ncollection: [^/]+\npermissions: R\n"
                  "[own-collections]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n"
                  "[shared]\nuser: .+\ncollection: [^/]+/calendar\npermissions: r\n");
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        writeFile(m_dir.filePath(QStringLiteral("config")),
                  QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                 "[auth]\ntype = htpasswd\nhtpasswd_filename = %2/users\nhtpasswd_encryption = plain\ndelay = 0\n"
                                 "[rights]\ntype = from_file\nfile = %2/rights\n"
                                 "[storage]\nfilesystem_folder = %2/collections\n[web]\ntype = none\n[logging]\nlevel = warning\n")
                      .arg(m_port)
                      .arg(m_dir.path())
                      .toUtf8());
        // The server ends with the benchmark, however it ends.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral("/usr/bin/radicale"), {QStringLiteral("--config"), m_dir.filePath(QStringLiteral("config"))});
        if (!m_process.waitForStarted(5000))
            throw std::runtime_error("cannot start radicale");
        for (int i = 0; i < 200; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return;
            QThread::msleep(50);
        }
        throw std::runtime_error("radicale did not come up");
    }
    ~BenchServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

std::unique_ptr<BenchServer> g_server;
std::unique_ptr<calendar::dav::CalDavStore> g_store;

calendar::dav::CalDavStore::Options benchOptions(const QString& cacheRoot)
{
    calendar::dav::CalDavStore::Options o;
    o.cacheRoot = cacheRoot;
    o.password = [](const QString&, const QString&, bool refused) -> std::optional<QString> {
        return refused ? std::nullopt : std::optional<QString>(kPassword);
    };
    o.firstSyncBudget = 120min;
    o.syncInterval = 0ms;
    o.requestDeadline = 30min;
    o.transferTimeout = 5min;
    return o;
}

TDateTime dayStart(const QDate& day) { return TDateTime(QDate(1899, 12, 30).daysTo(day)); }

void BM_FirstSync(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir cache;
        calendar::dav::CalDavStore store(g_server->address(), login(0), benchOptions(cache.path()));
        benchmark::DoNotOptimize(store.addressBook().size());
    }
    state.counters["people"] = people();
    state.counters["items"] = double(people()) * itemsPerPerson();
}

std::vector<QString> teamIds(calendar::CalendarStore& store)
{
    std::vector<QString> ids;
    for (int p = 0; p < people(); ++p)
        ids.push_back(store.resolve(login(p)).id);
    return ids;
}

// A new day for the whole team at every iteration, as the day view asks: free/busy, then appointments.
void daySwitch(benchmark::State& state, calendar::CalendarStore& store)
{
    const std::vector<QString> ids = teamIds(store);
    const auto switchTo = [&](int offset) {
        const TDateTime from = dayStart(kFirstDay.addDays(offset % 300));
        std::size_t count = 0;
        for (const QString& id : ids) {
            benchmark::DoNotOptimize(store.freeBusy(id, from, 30, 48));
            count += store.appointments(id, from, from + 1).size();
        }
        benchmark::DoNotOptimize(count);
    };
    // Both stores parse their files once, at the first day shown after logon; that is not a day switch.
    switchTo(0);
    int offset = 1;
    for (auto _ : state)
        switchTo(offset++);
}

void BM_DaySwitchFromTheSyncedCache(benchmark::State& state) { daySwitch(state, *g_store); }

void BM_DaySwitchFromAVdirStoreOverTheSameFiles(benchmark::State& state)
{
    static calendar::VdirStore vdir(g_store->mirrorFolder(), login(0));
    daySwitch(state, vdir);
}

} // namespace

BENCHMARK(BM_FirstSync)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DaySwitchFromTheSyncedCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DaySwitchFromAVdirStoreOverTheSameFiles)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    setenv("TZ", "Europe/Berlin", 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        std::fprintf(stderr, "Writing %d calendars of %d items for Radicale...\n", people(), itemsPerPerson());
        g_server = std::make_unique<BenchServer>();
        QTemporaryDir cache;
        QElapsedTimer clock;
        clock.start();
        g_store = std::make_unique<calendar::dav::CalDavStore>(g_server->address(), login(0), benchOptions(cache.path()));
        std::fprintf(stderr, "First sync against a cold server (Radicale parses every item once): %lld ms\n",
                     static_cast<long long>(clock.elapsed()));
        benchmark::RunSpecifiedBenchmarks();
        g_store.reset();
        g_server.reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_caldav: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
