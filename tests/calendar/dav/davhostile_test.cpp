// The server account against servers that work against it: one that names hrefs on another origin,
// one that trickles, one with a hundred thousand items, one with an item of a quarter gigabyte. Each is
// a small scripted server of the test's own on loopback, since no real server does these on demand.
#include "calendar/dav/caldavmirror.h"
#include "calendar/dav/caldavstore.h"
#include "calendar/dav/davclient.h"
#include "calendar/dav/davtransport.h"
#include "calendar/store/vdirstore.h"
#include "messaging/profiles.h"
#include "platform/automation/automation.h"

#include "httpresponder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

using namespace messaging;
using namespace calendar::dav;
using davtest::CannedAnswer;
using davtest::HttpResponder;
using davtest::RecordedRequest;
using davtest::httpAnswer;
using namespace std::chrono_literals;

namespace {

QByteArray multistatus(const QByteArray& responses)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\" "
           "xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
        + responses + "</D:multistatus>";
}

QByteArray response(const QByteArray& href, const QByteArray& props)
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props
        + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

QByteArray event(const QByteArray& uid, int day)
{
    const QByteArray date = QByteArray::number(20270300 + day);
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
        + "\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:" + date + "T090000Z\r\nDTEND:" + date
        + "T100000Z\r\nSUMMARY:" + uid + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// One user (alice) with one calendar (/cal/alice/work/), whose items the test scripts: their hrefs,
// what the listing announces of their size, and what each answers. Everything it is asked is recorded.
class ScriptedDav {
public:
    struct Item {
        QByteArray href;
        qint64 announced = -1;         // getcontentlength in the sync answer; -1: not said
        std::function<CannedAnswer()> get; // the item alone; null: a small event
        qint64 streamed = 0;           // >0: in a multiget, calendar-data of this many bytes, streamed
    };

    ScriptedDav() : m_server([this](const RecordedRequest& r) { return serve(r); }) {}

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.port()); }
    QUrl url(const QString& path) const { return m_server.url(path); }
    std::vector<RecordedRequest> requests() const { return m_server.requests(); }

    // The calendar home the principal names: a path here, or a URL anywhere.
    QByteArray homeHref = "/cal/alice/";
    std::vector<Item> items;
    std::function<std::optional<CannedAnswer>(const RecordedRequest&)> before;
    bool multigetFails = false;

    int multigets() const
    {
        std::lock_guard lock(m_mutex);
        return m_multigets;
    }
    // The hrefs all multigets asked for, in order.
    std::vector<QByteArray> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    CannedAnswer serve(const RecordedRequest& r)
    {
        if (before)
            if (std::optional<CannedAnswer> canned = before(r))
                return *canned;
        const QByteArray path = r.path;
        if (r.method == "PROPFIND" && (path == "/" || path.startsWith("/.well-known/caldav")))
            return reply(response(path, "<D:current-user-principal><D:href>/p/alice/</D:href></D:current-user-principal>"));
        if (r.method == "PROPFIND" && path.startsWith("/.well-known/carddav"))
            return CannedAnswer{httpAnswer(404)};
        if (r.method == "PROPFIND" && path == "/p/alice/")
            return reply(response(path, "<D:resourcetype><D:principal/></D:resourcetype><D:displayname>Alice</D:displayname>"
                                        "<C:calendar-home-set><D:href>" + homeHref + "</D:href></C:calendar-home-set>"
                                        "<C:calendar-user-address-set><D:href>mailto:alice@example.org</D:href>"
                                        "</C:calendar-user-address-set>"));
        if (r.method == "PROPFIND" && path == "/p/")
            return reply(response("/p/alice/", "<D:resourcetype><D:principal/></D:resourcetype>"));
        if (r.method == "PROPFIND" && path == "/cal/alice/")
            return reply(response(path, "<D:resourcetype><D:collection/></D:resourcetype>")
                         + response("/cal/alice/work/", "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
                                                        "<D:displayname>Work</D:displayname><D:sync-token>t1</D:sync-token>"
                                                        "<D:owner><D:href>/p/alice/</D:href></D:owner>"));
        if (r.method == "REPORT" && path == "/cal/alice/work/" && r.body.contains("sync-collection")) {
            QByteArray body;
            for (const Item& item : items)
                body += response(item.href, "<D:getetag>\"1\"</D:getetag>"
                                                + (item.announced >= 0 ? "<D:getcontentlength>" + QByteArray::number(item.announced)
                                                                             + "</D:getcontentlength>"
                                                                       : QByteArray()));
            return reply(body + "<D:sync-token>t1</D:sync-token>");
        }
        if (r.method == "REPORT" && path == "/cal/alice/work/" && r.body.contains("calendar-multiget"))
            return multiget(r);
        if (r.method == "GET")
            if (const Item* item = find(path))
                return item->get ? item->get() : CannedAnswer{httpAnswer(200, event(path, 2), "text/calendar", {{"ETag", "\"1\""}})};
        return CannedAnswer{httpAnswer(404)};
    }

    CannedAnswer multiget(const RecordedRequest& r)
    {
        static const QRegularExpression hrefs(QStringLiteral("<D:href>([^<]*)</D:href>"));
        std::vector<QByteArray> wanted;
        for (auto m = hrefs.globalMatch(QString::fromUtf8(r.body)); m.hasNext();)
            wanted.push_back(m.next().captured(1).toUtf8());
        {
            std::lock_guard lock(m_mutex);
            ++m_multigets;
            m_asked.insert(m_asked.end(), wanted.begin(), wanted.end());
        }
        if (multigetFails)
            return CannedAnswer{httpAnswer(500)};
        QByteArray head;
        qint64 streamed = 0;
        for (const QByteArray& href : wanted) {
            const Item* item = find(href);
            if (!item)
                continue;
            if (item->streamed > 0)
                streamed = item->streamed;
            else
                head += response(href, "<D:getetag>\"1\"</D:getetag><C:calendar-data>" + event(href, 2) + "</C:calendar-data>");
        }
        if (streamed == 0)
            return reply(head);
        // The large item last, its calendar data made as it goes out, never held whole.
        const QByteArray open = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\" "
                                "xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
            + head + "<D:response><D:href>/cal/alice/work/huge.ics</D:href><D:propstat><D:prop><D:getetag>\"1\"</D:getetag>"
                     "<C:calendar-data>BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDESCRIPTION:";
        const QByteArray close = "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n</C:calendar-data></D:prop><D:status>HTTP/1.1 200 OK"
                                 "</D:status></D:propstat></D:response></D:multistatus>";
        auto left = std::make_shared<qint64>(streamed);
        auto closed = std::make_shared<bool>(false);
        CannedAnswer answer;
        answer.mode = CannedAnswer::Stream;
        answer.raw = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: "
            + QByteArray::number(open.size() + streamed + close.size()) + "\r\n\r\n" + open;
        answer.more = [left, closed, close]() -> QByteArray {
            if (*left > 0) {
                const qint64 n = std::min<qint64>(*left, 256 * 1024);
                *left -= n;
                return QByteArray(n, 'x');
            }
            if (!*closed) {
                *closed = true;
                return close;
            }
            return {};
        };
        return answer;
    }

    const Item* find(const QByteArray& href)
    {
        std::lock_guard lock(m_mutex);
        if (m_byHref.size() != items.size()) {
            m_byHref.clear();
            for (const Item& item : items)
                m_byHref.emplace(item.href, &item);
        }
        const auto it = m_byHref.find(href);
        return it == m_byHref.end() ? nullptr : it->second;
    }

    static CannedAnswer reply(const QByteArray& responses) { return CannedAnswer{httpAnswer(207, multistatus(responses))}; }

    mutable std::mutex m_mutex;
    std::map<QByteArray, const Item*> m_byHref;
    int m_multigets = 0;
    std::vector<QByteArray> m_asked;
    HttpResponder m_server; // last: it serves until it is gone
};

CalDavStore::Options quickOptions(const QString& cacheRoot)
{
    CalDavStore::Options o;
    o.cacheRoot = cacheRoot;
    o.password = [](const QString&, const QString&, bool refused) -> std::optional<QString> {
        if (refused)
            return std::nullopt;
        return QStringLiteral("s3cret");
    };
    o.firstSyncBudget = 20s;
    o.syncInterval = 0ms;
    o.transferTimeout = 5000ms;
    o.requestDeadline = 20000ms;
    return o;
}

QStringList subjects(CalendarStore& store, const QString& person)
{
    QStringList found;
    for (const Appointment& a : store.appointments(person, EncodeDate(2027, 3, 1), EncodeDate(2027, 3, 4)))
        found << a.subject;
    found.sort();
    return found;
}

// Runs one sync of the mirror off the calling thread, as the store does; true when it went through.
bool syncMirror(CalDavMirror& mirror, const ScriptedDav& server, const std::atomic<bool>& cancelled,
                DavError::Kind* failure = nullptr)
{
    return davtest::offUi([&] {
        DavSettings settings;
        settings.user = QStringLiteral("alice");
        settings.password = QStringLiteral("s3cret");
        settings.transferTimeout = 5000ms;
        settings.requestDeadline = 60000ms;
        DavTransport transport(settings);
        DavClient client(transport);
        bool changed = false;
        try {
            mirror.sync(client, server.address(), MirrorOptions{}, cancelled, changed);
            return true;
        } catch (const DavError& e) {
            if (failure)
                *failure = e.kind();
            return false;
        }
    });
}

QStringList itemFiles(const QString& mirror)
{
    QStringList files;
    for (const QString& dir : QDir(mirror).entryList({QStringLiteral("c-*")}, QDir::Dirs))
        for (const QString& f : QDir(mirror + QLatin1Char('/') + dir).entryList({QStringLiteral("*.ics")}, QDir::Files))
            files << dir + QLatin1Char('/') + f;
    return files;
}

} // namespace

// A server that names a home and an item on another origin (another port of this machine, which could
// be anyone's) gets no request there, with or without the password; what lies there is not shown.
TEST(CalDavHostile, NothingGoesToAnotherOriginAServerNames)
{
    HttpResponder elsewhere([](const RecordedRequest& r) {
        return CannedAnswer{httpAnswer(207, multistatus(response(r.path, "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>")))};
    });
    ScriptedDav server;
    server.homeHref = elsewhere.url(QStringLiteral("/cal/alice/")).toEncoded();
    QTemporaryDir cache;
    {
        // The home elsewhere: no calendar of the user's is found, and nothing is asked there.
        CalDavStore store(server.address(), QStringLiteral("alice"), quickOptions(cache.path()));
        EXPECT_TRUE(elsewhere.requests().empty());
    }
    // The home here, with one item here and one named on the other origin; the multiget fails, so the
    // items are asked one by one, where the one elsewhere would be fetched with the password.
    server.homeHref = "/cal/alice/";
    server.items = {{"/cal/alice/work/here.ics", -1, nullptr, 0},
                    {elsewhere.url(QStringLiteral("/cal/alice/work/there.ics")).toEncoded(), -1, nullptr, 0}};
    server.multigetFails = true;
    CalDavStore store(server.address(), QStringLiteral("alice"), quickOptions(cache.path()));
    EXPECT_EQ(subjects(store, store.currentUser().id), QStringList{QStringLiteral("/cal/alice/work/here.ics")});
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().path.constData();
    // Everything here went with the password.
    for (const RecordedRequest& r : server.requests())
        EXPECT_TRUE(r.headers.contains("authorization")) << r.method.constData() << ' ' << r.path.constData();
}

// A server that sends a byte now and then never lets a request time out; the start still ends within
// its bound, says why, and a second opening of the same account in the same process does not wait again.
TEST(CalDavHostile, ATricklingServerCostsTheStartItsBoundOnce)
{
    HttpResponder trickle([](const RecordedRequest&) {
        CannedAnswer a{"HTTP/1.1 207 Multi-Status\r\nContent-Length: 100000\r\n\r\n<D:multistatus xmlns:D=\"DAV:\">",
                       CannedAnswer::Trickle};
        a.interval = 200ms;
        return a;
    });
    QTemporaryDir cache;
    RegisterStoreKind(QStringLiteral("caldav"), [&](const QString& location, const QString& user) {
        CalDavStore::Options o = quickOptions(cache.path());
        o.firstSyncBudget = 1500ms; // the program's is 30 s
        return std::make_unique<CalDavStore>(location, user, std::move(o));
    });
    const Profile profile{QStringLiteral("Team"), QStringLiteral("caldav"), QStringLiteral("127.0.0.1:%1").arg(trickle.port()),
                          QStringLiteral("alice")};
    const auto openFails = [&]() -> QString {
        try {
            OpenProfileStore(profile);
        } catch (const EOleException& e) {
            return e.Message();
        }
        return {};
    };
    const QString first = openFails();
    EXPECT_TRUE(first.contains(QStringLiteral("did not answer within 1.5 seconds"))) << first.toStdString();
    const std::size_t asked = trickle.requests().size();
    EXPECT_EQ(asked, 1u);
    // Every person the window reads opens the store again: each gets the answer at once.
    EXPECT_EQ(openFails(), first);
    EXPECT_EQ(openFails(), first);
    EXPECT_EQ(trickle.requests().size(), asked);
    // A changed account is tried again.
    ForgetFailedStoreOpens();
    EXPECT_EQ(openFails(), first);
    EXPECT_EQ(trickle.requests().size(), asked + 1);
    RegisterStoreKind(QStringLiteral("caldav"), {});
}

// A collection of 100,000 items arrives over successive syncs, each going on from what the one before
// fetched, however it ended: cancelled (the program closing), or cut off (the server gone). Nothing is
// fetched twice, and the calendar shows only once it is whole.
TEST(CalDavHostile, AHundredThousandItemsArriveOverSyncsThatEachGoOn)
{
    constexpr int kItems = 100'000;
    ScriptedDav server;
    server.items.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        server.items.push_back({"/cal/alice/work/" + QByteArray::number(i) + ".ics", 400, nullptr, 0});
    QTemporaryDir cache;
    CalDavMirror mirror(cache.path() + QStringLiteral("/mirror"));

    std::atomic<bool> cancelled{false};
    server.before = [&](const RecordedRequest& r) -> std::optional<CannedAnswer> {
        if (r.body.contains("calendar-multiget") && server.multigets() == 100)
            cancelled = true; // the program closes while the hundredth batch comes in
        return std::nullopt;
    };
    DavError::Kind failure{};
    EXPECT_FALSE(syncMirror(mirror, server, cancelled, &failure));
    EXPECT_EQ(failure, DavError::Kind::Cancelled);
    const int afterFirst = server.multigets();
    EXPECT_GE(itemFiles(mirror.folder()).size(), 99 * 200);
    EXPECT_TRUE(QDir(mirror.folder()).entryList({QStringLiteral("c-*")}, QDir::Dirs).size() == 1);
    EXPECT_TRUE(QDir(mirror.folder()).entryList({QStringLiteral("c-*/owner")}, QDir::Files).isEmpty());

    // Then the server goes away two hundred batches on.
    server.before = [&](const RecordedRequest& r) -> std::optional<CannedAnswer> {
        if (r.body.contains("calendar-multiget") && server.multigets() >= afterFirst + 200)
            return CannedAnswer{QByteArray(), CannedAnswer::CutOff};
        return std::nullopt;
    };
    cancelled = false;
    EXPECT_FALSE(syncMirror(mirror, server, cancelled, &failure));
    EXPECT_EQ(failure, DavError::Kind::Network);

    server.before = nullptr;
    ASSERT_TRUE(syncMirror(mirror, server, cancelled));
    EXPECT_EQ(itemFiles(mirror.folder()).size(), kItems);
    // Each item asked for once, but those of the batch the server cut off.
    const std::vector<QByteArray> asked = server.asked();
    const std::set<QByteArray> distinct(asked.begin(), asked.end());
    EXPECT_EQ(distinct.size(), std::size_t(kItems));
    EXPECT_LE(asked.size(), std::size_t(kItems + 200 + 200));
    const QStringList calendars = QDir(mirror.folder()).entryList({QStringLiteral("c-*")}, QDir::Dirs);
    ASSERT_EQ(calendars.size(), 1);
    EXPECT_TRUE(QFile::exists(mirror.folder() + QLatin1Char('/') + calendars.front() + QStringLiteral("/owner")));
}

// An item larger than the store reads (a quarter gigabyte, its size not announced) is skipped with the
// rest of its batch kept; the program never holds more than a batch's bound of it. Announced, it is not
// even asked for.
namespace {

// The process's high-water mark of resident memory.
long long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

// A quarter gigabyte, made as it goes out.
CannedAnswer hugeItem()
{
    constexpr qint64 size = 262144000;
    CannedAnswer a;
    a.mode = CannedAnswer::Stream;
    a.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
    auto left = std::make_shared<qint64>(size);
    a.more = [left]() -> QByteArray {
        const qint64 n = std::min<qint64>(*left, 256 * 1024);
        *left -= n;
        return QByteArray(n, 'x');
    };
    return a;
}

#ifndef __has_feature
#define __has_feature(x) 0
#endif
// A sanitizer's allocator keeps freed memory in quarantine and adds its shadow: a looser bound there,
// still far below what holding the item would take.
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr long long kPeakGrowthKiB = 1024 * 1024;
#else
constexpr long long kPeakGrowthKiB = 200 * 1024;
#endif

// One sync of a calendar with a small item and a huge one whose size nobody announced; exit code 0 when
// only the small one arrived and the peak memory grew by less than the bound.
int syncHugeItemAlone()
{
    ScriptedDav server;
    server.items = {{"/cal/alice/work/small.ics", -1, nullptr, 0}, {"/cal/alice/work/huge.ics", -1, hugeItem, 262144000}};
    QTemporaryDir cache;
    CalDavMirror mirror(cache.path() + QStringLiteral("/mirror"));
    const long long before = peakKiB();
    std::atomic<bool> cancelled{false};
    const bool synced = syncMirror(mirror, server, cancelled);
    const long long grew = peakKiB() - before;
    const qsizetype files = itemFiles(mirror.folder()).size();
    std::fprintf(stderr, "synced %d, files %lld, peak grew by %lld KiB\n", int(synced), static_cast<long long>(files), grew);
    return synced && files == 1 && grew < kPeakGrowthKiB ? 0 : 1;
}

} // namespace

// An item larger than the store reads (a quarter gigabyte, its size not announced) is skipped with the
// rest of its batch kept; the program never holds more than a batch's bound of it. Announced, it is not
// even asked for.
TEST(CalDavHostile, AnItemTooLargeToReadIsSkippedWithoutHoldingIt)
{
    // A process of its own, so that its high-water mark of memory is this sync's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(syncHugeItemAlone()), ::testing::ExitedWithCode(0), "synced 1, files 1");

    ScriptedDav announced;
    announced.items = {{"/cal/alice/work/small.ics", 300, nullptr, 0}, {"/cal/alice/work/huge.ics", 262144000, nullptr, 0}};
    QTemporaryDir cache;
    CalDavMirror mirror(cache.path() + QStringLiteral("/mirror"));
    std::atomic<bool> cancelled{false};
    ASSERT_TRUE(syncMirror(mirror, announced, cancelled));
    EXPECT_EQ(itemFiles(mirror.folder()).size(), 1);
    EXPECT_EQ(announced.asked(), std::vector<QByteArray>{"/cal/alice/work/small.ics"});
}
