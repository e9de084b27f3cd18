// The caldav store against real servers (Radicale, Xandikos) on loopback, some behind a meddling proxy
// that makes a real server fail the way servers fail: dead, silent, broken XML, a cut-off item, a
// redirect elsewhere, a calendar shared as free/busy only.
#include "calendar/dav/caldavmirror.h"
#include "calendar/dav/caldavstore.h"
#include "calendar/dav/mirrorstate.h"
#include "calendar/store/wallclock.h"
#include "messaging/profiles.h"
#include "messaging/storekinds.h"
#include "platform/automation/automation.h"

#include "davproxy.h"
#include "davservers.h"
#include "hive_fixture.h"
#include "httpresponder.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>

using calendar::AddressEntry;
using calendar::Appointment;
using calendar::StoreError;
using calendar::dav::CalDavMirror;
using calendar::dav::CalDavStore;
using namespace std::chrono_literals;
using testsupport::DavTeam;
using testsupport::DavUser;

namespace {

void useBerlinTime()
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

TDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return calendar::store::DateTimeFromWall(QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toSecsSinceEpoch());
}

QString show(TDateTime t)
{
    return QDateTime::fromSecsSinceEpoch(calendar::store::WallFromDateTime(t), Qt::UTC).toString(QStringLiteral("hh:mm"));
}

// "15:00-16:00 1:1 with Dana"
QStringList day(CalDavStore& store, const QString& personId, int y = 2027, int m = 3, int d = 2)
{
    QStringList out;
    for (const Appointment& a : store.appointments(personId, at(y, m, d), at(y, m, d + 1)))
        out << show(a.start) + QLatin1Char('-') + show(a.end) + QLatin1Char(' ') + a.subject;
    return out;
}

struct PasswordCall {
    QString url;
    QString user;
    bool previousRefused = false;
};

CalDavStore::Options options(const QString& cacheRoot, const std::optional<QString>& password)
{
    CalDavStore::Options o;
    o.cacheRoot = cacheRoot;
    o.password = [password](const QString&, const QString&, bool) { return password; };
    o.transferTimeout = 5s;
    o.requestDeadline = 20s;
    o.firstSyncBudget = 40s;
    o.syncInterval = 0ms; // syncs only when a test asks
    return o;
}

QString idOf(CalDavStore& store, const QString& name) { return store.resolve(name).id; }

QStringList names(const std::vector<AddressEntry>& entries)
{
    QStringList out;
    for (const AddressEntry& e : entries)
        out << e.displayName;
    return out;
}

QStringList mirrorPaths(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(folder).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

// A multistatus that lists one calendar under `home` which the user may read only as free/busy.
QByteArray freeBusyOnlyListing(const QString& home, const QString& calendar)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
               "<D:response><D:href>%1</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
               "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
               "<D:response><D:href>%2</D:href><D:propstat><D:prop>"
               "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype><D:displayname>Kalender</D:displayname>"
               "<C:supported-calendar-component-set><C:comp name=\"VEVENT\"/></C:supported-calendar-component-set>"
               "<D:current-user-privilege-set><D:privilege><C:read-free-busy/></D:privilege></D:current-user-privilege-set>"
               "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>")
        .arg(home, calendar)
        .toUtf8();
}

bool isCollectionListing(const davtest::RecordedRequest& r, const QByteArray& path)
{
    return r.method == "PROPFIND" && r.path == path && r.headers.value("depth") == "1";
}

// Xandikos knows no read-free-busy right: its user's calendar is listed as a free/busy-only one.
std::optional<davtest::CannedAnswer> listUserCalendarAsFreeBusyOnly(const davtest::RecordedRequest& r)
{
    if (!isCollectionListing(r, "/user/calendars/"))
        return std::nullopt;
    return davtest::CannedAnswer{davtest::httpAnswer(
        207, freeBusyOnlyListing(QStringLiteral("/user/calendars/"), QStringLiteral("/user/calendars/calendar/")))};
}

bool isMultiget(const davtest::RecordedRequest& r, const QByteArray& path)
{
    return r.method == "REPORT" && r.path == path && r.body.contains("calendar-multiget");
}

} // namespace

// One Radicale with the team for the suite; tests that change the server's data start their own.
class CalDavStoreRadicale : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        useBerlinTime();
        s_server = testsupport::startRadicaleWithTeam(s_team).release();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(m_cache.isValid()); }

    std::unique_ptr<CalDavStore> open(const QString& address, const DavUser& as, CalDavStore::Options o = {})
    {
        if (o.cacheRoot.isEmpty())
            o = options(m_cache.path(), as.password);
        return std::make_unique<CalDavStore>(address, as.name, std::move(o));
    }

    static inline DavTeam s_team;
    static inline testsupport::RadicaleServer* s_server = nullptr;
    QTemporaryDir m_cache;
};

TEST_F(CalDavStoreRadicale, OpensFromABareHostWithTheAddressBookPrincipalsAndSharedCalendars)
{
    auto store = open(s_server->address(), s_team.alice);
    EXPECT_FALSE(store->offlineSince());

    // The account's cards and its groups. Radicale gives its principals no e-mail address: each is the
    // card whose address has the principal's name as its local part, one entry and not two.
    const QStringList book = names(store->addressBook());
    EXPECT_EQ(book, (QStringList{QStringLiteral("Alice Ahlberg"), QStringLiteral("Bob Brennan"), QString::fromUtf8("Carol Çelik"),
                                 QStringLiteral("Kaffeerunde"), QStringLiteral("Team Nord"), QString::fromUtf8("Zoë Ødegård")}));
    EXPECT_EQ(names(store->members(idOf(*store, QStringLiteral("Team Nord")))),
              (QStringList{QStringLiteral("Alice Ahlberg"), QStringLiteral("Bob Brennan"), QString::fromUtf8("Carol Çelik")}));

    // The user: the principal logged on, by their card, with their own calendar.
    const AddressEntry me = store->currentUser();
    EXPECT_EQ(me.displayName, QStringLiteral("Alice Ahlberg"));
    EXPECT_EQ(day(*store, me.id), (QStringList{QStringLiteral("09:15-09:30 Standup"),
                                               QString::fromUtf8("14:00-15:30 Design review – Raum Süd")}));

    // bob shares his calendar with everyone; carol shares nothing, so she has none here. Each is picked
    // by their card, as a user picks them.
    const QString bob = idOf(*store, QStringLiteral("Bob Brennan"));
    EXPECT_TRUE(store->hasCalendar(bob));
    EXPECT_TRUE(store->detailsShared(bob));
    EXPECT_EQ(day(*store, bob), (QStringList{QStringLiteral("00:00-00:00 Offsite Lyon"), QStringLiteral("15:00-16:00 1:1 with Dana")}));
    EXPECT_EQ(store->freeBusy(bob, at(2027, 3, 2, 14), 60, 3), QStringLiteral("020"));
    EXPECT_FALSE(store->hasCalendar(idOf(*store, QString::fromUtf8("Carol Çelik"))));
    // A card without a principal behind it has no calendar: nothing is tied by a display name.
    EXPECT_FALSE(store->hasCalendar(idOf(*store, QString::fromUtf8("Zoë Ødegård"))));

    // Every path in the mirror is made by the store; none comes from the server's names.
    static const QRegularExpression ours(QStringLiteral(
        R"(^(\.state\.json|contacts(/(p-)?[0-9a-f]{24}\.vcf)?|c-[0-9a-f]{24}(/([0-9a-f]{24}\.ics|owner|sharing|freebusy\.ics))?)$)"));
    const QStringList paths = mirrorPaths(store->mirrorFolder());
    EXPECT_GE(paths.size(), 10);
    for (const QString& path : paths)
        EXPECT_TRUE(ours.match(path).hasMatch()) << path.toStdString();
    // Other people's appointments: the user's alone.
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    for (const QString& path : paths + QStringList{QStringLiteral(".")}) {
        const QFileInfo info(store->mirrorFolder() + QLatin1Char('/') + path);
        const QFileDevice::Permissions wanted = info.isDir() ? owner | QFileDevice::ExeOwner | QFileDevice::ExeUser : owner;
        EXPECT_EQ(info.permissions(), wanted) << path.toStdString();
    }
}

TEST_F(CalDavStoreRadicale, AWrongPasswordIsAskedForAgainAndNothingIsStored)
{
    struct Case {
        const char* what;
        QStringList answers; // what the provider gives, call by call; past the end: nothing
        bool opens;
    };
    const Case cases[] = {
        {"refused, then none given", {QStringLiteral("not-her-password")}, false},
        {"refused every time", {QStringLiteral("wrong-1"), QStringLiteral("wrong-2"), QStringLiteral("wrong-3"), QStringLiteral("wrong-4")}, false},
        {"refused, then the right one", {QStringLiteral("not-her-password"), s_team.alice.password}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir cache;
        std::vector<PasswordCall> calls;
        CalDavStore::Options o = options(cache.path(), std::nullopt);
        o.password = [&](const QString& url, const QString& user, bool refused) -> std::optional<QString> {
            calls.push_back({url, user, refused});
            return calls.size() <= std::size_t(c.answers.size()) ? std::optional<QString>(c.answers[int(calls.size()) - 1]) : std::nullopt;
        };
        std::unique_ptr<CalDavStore> store;
        try {
            store = open(s_server->address(), s_team.alice, o);
            EXPECT_TRUE(c.opens) << "opened with a refused password";
        } catch (const StoreError& e) {
            EXPECT_FALSE(c.opens) << e.what();
            EXPECT_EQ(e.kind(), StoreError::Kind::Unavailable);
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QStringLiteral("refused"))) << e.what();
            EXPECT_TRUE(message.contains(QStringLiteral("alice"))) << e.what();
            for (const QString& given : c.answers)
                EXPECT_FALSE(message.contains(given)) << "the message shows a password";
            EXPECT_TRUE(QDir(cache.path()).isEmpty()) << "something was stored for a refused login";
        }
        ASSERT_GE(calls.size(), 2u);
        EXPECT_FALSE(calls[0].previousRefused);
        for (std::size_t i = 1; i < calls.size(); ++i)
            EXPECT_TRUE(calls[i].previousRefused);
        EXPECT_LE(calls.size(), 3u) << "asked without end";
        EXPECT_EQ(calls[0].user, QStringLiteral("alice"));
        EXPECT_EQ(QUrl(calls[0].url).port(), s_server->port());
        if (store) {
            EXPECT_FALSE(day(*store, store->currentUser().id).isEmpty());
        }
    }
}

TEST_F(CalDavStoreRadicale, BrokenXmlCostsNothingAndABrokenItemOnlyItself)
{
    // A multiget answer cut in half: the items are fetched one by one instead.
    {
        davtest::DavProxy proxy(s_server->baseUrl());
        proxy.setAfter([](const davtest::RecordedRequest& r, int&, QByteArray& body) {
            if (isMultiget(r, "/bob/calendar/"))
                body.truncate(body.size() / 2);
        });
        auto store = open(proxy.address(), s_team.alice);
        const QString bob = idOf(*store, QStringLiteral("bob"));
        EXPECT_EQ(day(*store, bob), (QStringList{QStringLiteral("00:00-00:00 Offsite Lyon"), QStringLiteral("15:00-16:00 1:1 with Dana")}));
        EXPECT_EQ(store->skippedItems(bob), 0);
        const auto requests = proxy.requests();
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const davtest::RecordedRequest& r) {
            return r.method == "GET" && r.path.startsWith("/bob/calendar/");
        })) << "no single fetch after the broken multiget";
    }
    // One item's iCalendar cut off inside a well-formed answer: that item is skipped, the rest shown.
    {
        davtest::DavProxy proxy(s_server->baseUrl());
        proxy.setAfter([](const davtest::RecordedRequest& r, int&, QByteArray& body) {
            if (!isMultiget(r, "/bob/calendar/"))
                return;
            const qsizetype offsite = body.indexOf("Offsite Lyon");
            const qsizetype end = body.indexOf("END:VEVENT", offsite);
            const qsizetype close = body.indexOf("END:VCALENDAR", end);
            if (offsite > 0 && end > 0 && close > 0)
                body.remove(end, close + 13 - end);
        });
        auto store = open(proxy.address(), s_team.alice);
        const QString bob = idOf(*store, QStringLiteral("bob"));
        EXPECT_EQ(day(*store, bob), QStringList{QStringLiteral("15:00-16:00 1:1 with Dana")});
        EXPECT_EQ(store->skippedItems(bob), 1);
    }
}

TEST_F(CalDavStoreRadicale, AListingThatCannotBeReadKeepsWhatWasSyncedBefore)
{
    davtest::DavProxy proxy(s_server->baseUrl());
    auto store = open(proxy.address(), s_team.alice);
    const QString bob = idOf(*store, QStringLiteral("Bob Brennan"));
    ASSERT_EQ(day(*store, bob).size(), 2);

    // bob's calendars now come back as junk, and then as a server error: neither is "no calendar".
    for (const int status : {207, 500}) {
        SCOPED_TRACE(status);
        proxy.setAfter([status](const davtest::RecordedRequest& r, int& answered, QByteArray& body) {
            if (isCollectionListing(r, "/bob/")) {
                answered = status;
                body = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/bob/calendar/</D:href>";
            }
        });
        ASSERT_TRUE(store->syncNow(30s));
        EXPECT_FALSE(store->offlineSince());
        EXPECT_TRUE(store->hasCalendar(bob));
        EXPECT_EQ(day(*store, bob).size(), 2);
    }
}

// Delegation as CalendarServer writes it: a principal that made the user its read proxy is a person to
// show even where the server lists no principals, and their calendar is found in their home.
TEST_F(CalDavStoreRadicale, ADelegatorIsFoundThroughTheUsersProxyRights)
{
    davtest::DavProxy proxy(s_server->baseUrl());
    // Nobody listed but the user, no search; the user's principal names bob as a delegator.
    proxy.setBefore([](const davtest::RecordedRequest& r) -> std::optional<davtest::CannedAnswer> {
        if (isCollectionListing(r, "/"))
            return davtest::CannedAnswer{davtest::httpAnswer(
                207, "<multistatus xmlns=\"DAV:\"><response><href>/alice/</href><propstat><prop><resourcetype><principal/>"
                     "</resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>")};
        if (r.method == "REPORT" && r.body.contains("principal-property-search"))
            return davtest::CannedAnswer{davtest::httpAnswer(501)};
        return std::nullopt;
    });
    proxy.setAfter([](const davtest::RecordedRequest& r, int&, QByteArray& body) {
        if (r.method == "PROPFIND" && r.path == "/alice/" && r.headers.value("depth") == "0")
            body.replace("</prop><status>HTTP/1.1 200 OK</status>",
                         "<CS:calendar-proxy-read-for xmlns:CS=\"http://calendarserver.org/ns/\"><href>/bob/</href>"
                         "</CS:calendar-proxy-read-for></prop><status>HTTP/1.1 200 OK</status>");
    });
    auto store = open(proxy.address(), s_team.alice);
    const QString bob = idOf(*store, QStringLiteral("Bob Brennan"));
    EXPECT_TRUE(store->detailsShared(bob));
    EXPECT_EQ(day(*store, bob), (QStringList{QStringLiteral("00:00-00:00 Offsite Lyon"), QStringLiteral("15:00-16:00 1:1 with Dana")}));
    // carol is neither listed nor a delegator.
    EXPECT_FALSE(store->hasCalendar(idOf(*store, QString::fromUtf8("Carol Çelik"))));
}

// A home may hold calendars that are not its owner's: one shared into it by someone else (owner named
// by DAV:owner or the sharing properties) is that someone's, never the home's owner's; and a home the
// server names for a colleague but which holds only the user's calendars gives the colleague nothing.
TEST_F(CalDavStoreRadicale, ACalendarIsAPersonsOnlyByItsOwner)
{
    davtest::DavProxy proxy(s_server->baseUrl());
    // bob's principal names alice's home as his own, as Cyrus does, and his own home may not be listed;
    // alice's home lists bob's calendar beside her own, as a sharee's home does after an accepted share,
    // its owner given the way Nextcloud gives it.
    proxy.setBefore([](const davtest::RecordedRequest& r) -> std::optional<davtest::CannedAnswer> {
        if (isCollectionListing(r, "/bob/"))
            return davtest::CannedAnswer{davtest::httpAnswer(403)};
        return std::nullopt;
    });
    proxy.setAfter([](const davtest::RecordedRequest& r, int&, QByteArray& body) {
        if (r.method == "PROPFIND" && r.path == "/bob/" && r.headers.value("depth") == "0")
            body.replace("<C:calendar-home-set><href>/bob/</href>", "<C:calendar-home-set><href>/alice/</href>");
        if (isCollectionListing(r, "/alice/"))
            body.replace("</multistatus>",
                         "<response><href>/bob/calendar/</href><propstat><prop><resourcetype><collection/>"
                         "<C:calendar xmlns:C=\"urn:ietf:params:xml:ns:caldav\"/></resourcetype>"
                         "<owner><href>/alice/</href></owner>"
                         "<O:owner-principal xmlns:O=\"http://owncloud.org/ns\">/bob/</O:owner-principal>"
                         "</prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>");
    });
    auto store = open(proxy.address(), s_team.alice);
    const AddressEntry me = store->currentUser();
    EXPECT_EQ(day(*store, me.id), (QStringList{QStringLiteral("09:15-09:30 Standup"),
                                               QString::fromUtf8("14:00-15:30 Design review – Raum Süd")}));
    const QString bob = idOf(*store, QStringLiteral("Bob Brennan"));
    EXPECT_EQ(day(*store, bob), (QStringList{QStringLiteral("00:00-00:00 Offsite Lyon"), QStringLiteral("15:00-16:00 1:1 with Dana")}));
}

TEST_F(CalDavStoreRadicale, ARedirectToAnotherHostIsNotFollowedWithTheCredentials)
{
    davtest::HttpResponder elsewhere([](const davtest::RecordedRequest&) {
        return davtest::CannedAnswer{davtest::httpAnswer(207, "<D:multistatus xmlns:D=\"DAV:\"/>")};
    });
    davtest::DavProxy proxy(s_server->baseUrl());
    // "localhost" is another origin than "127.0.0.1", though the same machine.
    const QByteArray target = QStringLiteral("http://localhost:%1/").arg(elsewhere.port()).toUtf8();
    proxy.setBefore([&](const davtest::RecordedRequest&) -> std::optional<davtest::CannedAnswer> {
        return davtest::CannedAnswer{davtest::httpAnswer(301, {}, {}, {{"Location", target}})};
    });
    try {
        open(proxy.address(), s_team.alice);
        ADD_FAILURE() << "opened through a redirect to another host";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Unavailable);
    }
    for (const davtest::RecordedRequest& r : elsewhere.requests())
        EXPECT_FALSE(r.headers.contains("authorization")) << "credentials went to " << target.constData();
    EXPECT_TRUE(QDir(m_cache.path()).isEmpty());
}

TEST_F(CalDavStoreRadicale, ACalendarSharedAsFreeBusyOnlyShowsBusyTimeWithoutDetails)
{
    // Radicale has no free/busy-only right and answers no free-busy-query: the proxy lists bob's calendar
    // as free/busy only, and the store computes the busy time from the events.
    davtest::DavProxy proxy(s_server->baseUrl());
    proxy.setBefore([](const davtest::RecordedRequest& r) -> std::optional<davtest::CannedAnswer> {
        if (isCollectionListing(r, "/bob/"))
            return davtest::CannedAnswer{davtest::httpAnswer(207, freeBusyOnlyListing(QStringLiteral("/bob/"), QStringLiteral("/bob/calendar/")))};
        return std::nullopt;
    });
    CalDavStore::Options o = options(m_cache.path(), s_team.alice.password);
    o.freeBusyAround = QDate(2027, 3, 2);
    auto store = open(proxy.address(), s_team.alice, o);
    const QString bob = idOf(*store, QStringLiteral("bob"));
    EXPECT_TRUE(store->hasCalendar(bob));
    EXPECT_FALSE(store->detailsShared(bob));
    EXPECT_EQ(store->freeBusy(bob, at(2027, 3, 2, 14), 60, 3), QStringLiteral("020"));
    EXPECT_EQ(store->freeBusySource(proxy.url(QStringLiteral("/bob/calendar/"))), QStringLiteral("events"));
    // The logged-on user's own calendar is no free/busy-only one.
    EXPECT_TRUE(store->detailsShared(store->currentUser().id));
    EXPECT_TRUE(store->freeBusySource(proxy.url(QStringLiteral("/alice/calendar/"))).isEmpty());
}

// Listeners hear when the server goes and when it comes back, so that a window can say so; a sync that
// still finds it gone is no news.
TEST_F(CalDavStoreRadicale, ListenersHearWhenTheServerGoesAndComesBack)
{
    davtest::DavProxy proxy(s_server->baseUrl());
    auto store = open(proxy.address(), s_team.alice);
    std::atomic<int> told{0};
    store->addChangeListener([&] { ++told; });
    proxy.cutAfter(0);
    ASSERT_TRUE(store->syncNow(30s));
    ASSERT_TRUE(store->offlineSince());
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(store->syncNow(30s));
    EXPECT_EQ(told, 1);
    proxy.cutAfter(-1);
    ASSERT_TRUE(store->syncNow(30s));
    EXPECT_FALSE(store->offlineSince());
    EXPECT_EQ(told, 2);
}

TEST_F(CalDavStoreRadicale, AServerThatNeverAnswersCostsABoundedWait)
{
    davtest::HttpResponder silent([](const davtest::RecordedRequest&) { return davtest::CannedAnswer{{}, davtest::CannedAnswer::Silent}; });
    CalDavStore::Options o = options(m_cache.path(), s_team.alice.password);
    o.transferTimeout = 300ms;
    o.requestDeadline = 1s;
    o.firstSyncBudget = 3s;
    QElapsedTimer clock;
    clock.start();
    try {
        open(QStringLiteral("127.0.0.1:%1").arg(silent.port()), s_team.alice, o);
        ADD_FAILURE() << "opened a silent server with nothing synced";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Unavailable);
    }
    EXPECT_LT(clock.elapsed(), 15000) << "the wait was not bounded";
    EXPECT_TRUE(QDir(m_cache.path()).isEmpty());

    // With a mirror from before, a silent server opens offline from it, within the same bound.
    davtest::DavProxy proxy(s_server->baseUrl());
    {
        auto first = open(proxy.address(), s_team.alice, o);
        ASSERT_FALSE(first->offlineSince());
    }
    proxy.setBefore([](const davtest::RecordedRequest&) { return std::optional<davtest::CannedAnswer>({{}, davtest::CannedAnswer::Silent}); });
    clock.restart();
    auto store = open(proxy.address(), s_team.alice, o);
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(store->offlineSince());
    EXPECT_EQ(day(*store, idOf(*store, QStringLiteral("bob"))).size(), 2);
}

// Tests that change the server's data: a server each.
class CalDavStoreChanges : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        useBerlinTime();
        ASSERT_TRUE(m_cache.isValid());
        m_server = testsupport::startRadicaleWithTeam(m_team);
    }

    DavTeam m_team;
    std::unique_ptr<testsupport::RadicaleServer> m_server;
    QTemporaryDir m_cache;
};

TEST_P(CalDavStoreChanges, ChangedAddedAndDeletedItemsShowAfterTheNextSync)
{
    CalDavStore::Options o = options(m_cache.path(), m_team.alice.password);
    o.useSyncCollection = GetParam();
    CalDavStore store(m_server->address(), m_team.alice.name, o);
    const QString bob = idOf(store, QStringLiteral("bob"));
    ASSERT_EQ(day(store, bob), (QStringList{QStringLiteral("00:00-00:00 Offsite Lyon"), QStringLiteral("15:00-16:00 1:1 with Dana")}));

    QByteArray moved = testsupport::davTeamFile(QStringLiteral("bob-offsite.ics"));
    moved.replace("Offsite Lyon", "Offsite Lille");
    m_server->put(QStringLiteral("/bob/calendar/offsite.ics"), moved, &m_team.bob);
    m_server->remove(QStringLiteral("/bob/calendar/weekly.ics"), &m_team.bob);
    m_server->put(QStringLiteral("/bob/calendar/review.ics"), testsupport::davTeamFile(QStringLiteral("alice-review.ics")), &m_team.bob);
    // Nothing changes before the sync: queries never go to the server.
    EXPECT_EQ(day(store, bob).size(), 2);

    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_TRUE(store.lastSyncError().isEmpty()) << store.lastSyncError().toStdString();
    EXPECT_EQ(day(store, bob), (QStringList{QStringLiteral("00:00-00:00 Offsite Lille"),
                                            QString::fromUtf8("14:00-15:30 Design review – Raum Süd")}));

    // A card removed from the address book goes too.
    m_server->remove(QStringLiteral("/alice/contacts/zoe.vcf"), &m_team.alice);
    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_FALSE(names(store.addressBook()).contains(QString::fromUtf8("Zoë Ødegård")));
}

TEST_P(CalDavStoreChanges, AServerThatStopsMidSyncLeavesTheLastDataAndSaysSinceWhen)
{
    davtest::DavProxy proxy(m_server->baseUrl());
    CalDavStore::Options o = options(m_cache.path(), m_team.alice.password);
    o.useSyncCollection = GetParam();
    o.transferTimeout = 2s;
    CalDavStore store(proxy.address(), m_team.alice.name, o);
    const QString bob = idOf(store, QStringLiteral("bob"));
    const QStringList before = day(store, bob);
    ASSERT_EQ(before.size(), 2);

    QByteArray moved = testsupport::davTeamFile(QStringLiteral("bob-offsite.ics"));
    moved.replace("Offsite Lyon", "Offsite Lille");
    m_server->put(QStringLiteral("/bob/calendar/offsite.ics"), moved, &m_team.bob);
    m_server->remove(QStringLiteral("/bob/calendar/weekly.ics"), &m_team.bob);
    // The connection dies after discovery, while the collections are read.
    proxy.cutAfter(6);
    const QDateTime cut = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(store.syncNow(30s));
    ASSERT_TRUE(store.offlineSince());
    EXPECT_GE(*store.offlineSince(), cut);
    EXPECT_FALSE(store.lastSyncError().isEmpty());
    EXPECT_EQ(day(store, bob), before);

    // A second failure keeps the first time; success clears it and brings the changes.
    const QDateTime since = *store.offlineSince();
    proxy.cutAfter(0);
    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_EQ(store.offlineSince(), since);
    proxy.cutAfter(-1);
    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_FALSE(store.offlineSince());
    EXPECT_EQ(day(store, bob), QStringList{QStringLiteral("00:00-00:00 Offsite Lille")});

    // The server gone for good: the mirror still answers, now and after opening again.
    m_server->stop();
    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_TRUE(store.offlineSince());
    CalDavStore again(proxy.address(), m_team.alice.name, o);
    EXPECT_TRUE(again.offlineSince());
    EXPECT_EQ(day(again, idOf(again, QStringLiteral("bob"))), QStringList{QStringLiteral("00:00-00:00 Offsite Lille")});
}

TEST_P(CalDavStoreChanges, BackgroundSyncsBringChangesWithoutBeingAsked)
{
    CalDavStore::Options o = options(m_cache.path(), m_team.alice.password);
    o.useSyncCollection = GetParam();
    o.syncInterval = 300ms;
    CalDavStore store(m_server->address(), m_team.alice.name, o);
    const QString bob = idOf(store, QStringLiteral("bob"));
    ASSERT_EQ(day(store, bob).size(), 2);
    m_server->put(QStringLiteral("/bob/calendar/review.ics"), testsupport::davTeamFile(QStringLiteral("alice-review.ics")), &m_team.bob);
    QStringList seen;
    for (int i = 0; i < 300 && seen.size() < 3; ++i) {
        QThread::msleep(100);
        seen = day(store, bob);
    }
    EXPECT_EQ(seen.size(), 3) << seen.join(QStringLiteral(" | ")).toStdString();
}

// Listeners hear of a sync that changed the cache, once it is there to be read, and of no other.
TEST_P(CalDavStoreChanges, ARequestedSyncTellsTheListenersWhenItBroughtChanges)
{
    CalDavStore::Options o = options(m_cache.path(), m_team.alice.password);
    o.useSyncCollection = GetParam();
    CalDavStore store(m_server->address(), m_team.alice.name, o);
    const QString bob = idOf(store, QStringLiteral("bob"));
    ASSERT_EQ(day(store, bob).size(), 2);
    std::atomic<int> told{0};
    std::atomic<int> seenThen{0};
    const int handle = store.addChangeListener([&] {
        seenThen = int(day(store, bob).size());
        ++told;
    });
    ASSERT_NE(handle, 0);

    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_EQ(told, 0) << "a sync that found nothing new told of a change";

    m_server->put(QStringLiteral("/bob/calendar/review.ics"), testsupport::davTeamFile(QStringLiteral("alice-review.ics")), &m_team.bob);
    store.requestSync();
    for (int i = 0; i < 600 && told == 0; ++i)
        QThread::msleep(50);
    ASSERT_EQ(told, 1);
    EXPECT_EQ(seenThen, 3);

    store.removeChangeListener(handle);
    m_server->remove(QStringLiteral("/bob/calendar/review.ics"), &m_team.bob);
    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_EQ(day(store, bob).size(), 2);
    EXPECT_EQ(told, 1) << "a removed listener was told";
}

TEST_P(CalDavStoreChanges, ACalendarNoLongerSharedLeavesTheCache)
{
    CalDavStore::Options o = options(m_cache.path(), m_team.alice.password);
    o.useSyncCollection = GetParam();
    CalDavStore store(m_server->address(), m_team.alice.name, o);
    const QString bob = idOf(store, QStringLiteral("bob"));
    ASSERT_EQ(day(store, bob).size(), 2);

    // bob stops sharing: the rule that let everyone read his calendar goes.
    QFile rights(m_server->folder() + QStringLiteral("/rights"));
    ASSERT_TRUE(rights.open(QIODevice::ReadOnly));
    QByteArray text = rights.readAll();
    rights.close();
    ASSERT_TRUE(text.contains("[bob-shared]"));
    text.truncate(text.indexOf("[bob-shared]"));
    ASSERT_TRUE(rights.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rights.write(text);
    rights.close();

    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_FALSE(store.hasCalendar(bob));
    QDirIterator it(store.mirrorFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("1:1 with Dana")) << "bob's appointment stayed in " << f.fileName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Tracking, CalDavStoreChanges, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "BySyncCollection" : "ByEntityTags");
                         });

class CalDavStoreXandikos : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        useBerlinTime();
        s_server = testsupport::startXandikosWithTeam().release();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(m_cache.isValid()); }

    static inline testsupport::XandikosServer* s_server = nullptr;
    QTemporaryDir m_cache;
};

TEST_F(CalDavStoreXandikos, OpensFromABareHostAndFollowsChanges)
{
    // Xandikos has no logins: no user, no password asked.
    CalDavStore::Options o = options(m_cache.path(), std::nullopt);
    bool asked = false;
    o.password = [&](const QString&, const QString&, bool) -> std::optional<QString> {
        asked = true;
        return std::nullopt;
    };
    CalDavStore store(s_server->address(), QString(), o);
    EXPECT_FALSE(asked);
    const AddressEntry me = store.currentUser();
    EXPECT_TRUE(store.detailsShared(me.id));
    EXPECT_EQ(day(store, me.id), (QStringList{QStringLiteral("09:15-09:30 Standup"),
                                              QString::fromUtf8("14:00-15:30 Design review – Raum Süd")}));
    EXPECT_TRUE(names(store.addressBook()).contains(QStringLiteral("Team Nord")));

    s_server->remove(QStringLiteral("/user/calendars/calendar/review.ics"));
    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_TRUE(store.lastSyncError().isEmpty()) << store.lastSyncError().toStdString();
    EXPECT_EQ(day(store, me.id), QStringList{QStringLiteral("09:15-09:30 Standup")});
    s_server->put(QStringLiteral("/user/calendars/calendar/review.ics"), testsupport::davTeamFile(QStringLiteral("alice-review.ics")));
    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_EQ(day(store, me.id).size(), 2);
}

TEST_F(CalDavStoreXandikos, AFreeBusyOnlyCalendarIsAskedWithFreeBusyQuery)
{
    davtest::DavProxy proxy(s_server->baseUrl());
    proxy.setBefore(listUserCalendarAsFreeBusyOnly);
    CalDavStore::Options o = options(m_cache.path(), std::nullopt);
    o.freeBusyAround = QDate(2027, 3, 2);
    CalDavStore store(proxy.address(), QString(), o);
    EXPECT_EQ(store.freeBusySource(proxy.url(QStringLiteral("/user/calendars/calendar/"))), QStringLiteral("free-busy-query"));
    const auto requests = proxy.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const davtest::RecordedRequest& r) {
        return r.method == "REPORT" && r.body.contains("free-busy-query");
    }));
    EXPECT_FALSE(std::any_of(requests.begin(), requests.end(), [](const davtest::RecordedRequest& r) {
        return r.body.contains("calendar-multiget") && r.path.startsWith("/user/calendars/");
    })) << "the events of a free/busy-only calendar were fetched";
    const AddressEntry me = store.currentUser();
    // Standup 09:15-09:30 and review 14:00-15:30, as the server computed them; no subjects.
    EXPECT_EQ(store.freeBusy(me.id, at(2027, 3, 2, 9), 15, 4), QStringLiteral("0200"));
    EXPECT_EQ(store.freeBusy(me.id, at(2027, 3, 2, 13), 60, 3), QStringLiteral("022"));
    for (const Appointment& a : store.appointments(me.id, at(2027, 3, 2), at(2027, 3, 3)))
        EXPECT_TRUE(a.subject.isEmpty()) << a.subject.toStdString();
}

TEST_F(CalDavStoreXandikos, AFreeBusyOnlyCalendarIsAskedThroughTheSchedulingOutboxFirst)
{
    // Xandikos has no outbox: the proxy gives the principal an e-mail address and an outbox, and answers
    // the outbox as a scheduling server does.
    davtest::DavProxy proxy(s_server->baseUrl());
    proxy.setBefore([](const davtest::RecordedRequest& r) -> std::optional<davtest::CannedAnswer> {
        if (auto listing = listUserCalendarAsFreeBusyOnly(r))
            return listing;
        if (r.method == "POST" && r.path == "/user/outbox/")
            return davtest::CannedAnswer{davtest::httpAnswer(200,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><C:schedule-response xmlns:D=\"DAV:\" "
                "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><C:response><C:recipient><D:href>mailto:alice@example.org"
                "</D:href></C:recipient><C:request-status>2.0;Success</C:request-status><C:calendar-data>"
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Scheduling//EN\r\nMETHOD:REPLY\r\nBEGIN:VFREEBUSY\r\n"
                "UID:fb-1\r\nDTSTAMP:20270301T000000Z\r\nDTSTART:20270223T000000Z\r\nDTEND:20270427T000000Z\r\n"
                "ORGANIZER:mailto:alice@example.org\r\nATTENDEE:mailto:alice@example.org\r\n"
                "FREEBUSY;FBTYPE=BUSY-UNAVAILABLE:20270302T100000Z/PT1H\r\n"
                "FREEBUSY;FBTYPE=BUSY-TENTATIVE:20270302T150000Z/20270302T160000Z,20270302T160000Z/PT30M\r\n"
                "FREEBUSY;FBTYPE=FREE:20270302T170000Z/PT1H\r\n"
                "END:VFREEBUSY\r\nEND:VCALENDAR\r\n</C:calendar-data></C:response></C:schedule-response>")};
        return std::nullopt;
    });
    proxy.setAfter([](const davtest::RecordedRequest& r, int&, QByteArray& body) {
        if (r.method == "PROPFIND" && r.path == "/user/" && r.headers.value("depth") == "0")
            body.replace("<ns1:calendar-user-address-set />",
                         "<ns1:calendar-user-address-set><ns0:href>mailto:alice@example.org</ns0:href>"
                         "</ns1:calendar-user-address-set><ns1:schedule-outbox-URL><ns0:href>/user/outbox/</ns0:href>"
                         "</ns1:schedule-outbox-URL>");
    });
    CalDavStore::Options o = options(m_cache.path(), std::nullopt);
    o.freeBusyAround = QDate(2027, 3, 2);
    CalDavStore store(proxy.address(), QString(), o);
    EXPECT_EQ(store.freeBusySource(proxy.url(QStringLiteral("/user/calendars/calendar/"))), QStringLiteral("outbox"));
    const auto requests = proxy.requests();
    const auto post = std::find_if(requests.begin(), requests.end(), [](const davtest::RecordedRequest& r) { return r.method == "POST"; });
    ASSERT_NE(post, requests.end());
    EXPECT_TRUE(post->body.contains("ATTENDEE:mailto:alice@example.org"));
    EXPECT_FALSE(std::any_of(requests.begin(), requests.end(), [](const davtest::RecordedRequest& r) {
        return r.body.contains("free-busy-query");
    })) << "asked the calendar although the outbox answered";

    // The principal's e-mail address ties it to the address book's card: no card is made up for it.
    const AddressEntry me = store.currentUser();
    EXPECT_EQ(me.displayName, QStringLiteral("Alice Ahlberg"));
    EXPECT_FALSE(names(store.addressBook()).contains(QStringLiteral("user")));
    // 11:00 out of office, 16:00-17:30 tentative (Berlin), the free period stays free.
    EXPECT_EQ(store.freeBusy(me.id, at(2027, 3, 2, 10), 60, 3), QStringLiteral("030"));
    EXPECT_EQ(store.freeBusy(me.id, at(2027, 3, 2, 16), 30, 5), QStringLiteral("11100"));
}

// A day far beyond the synced days of a free/busy-only calendar: the first look answers from the cache
// at once and asks the server in the background; the listeners hear when the busy time is there.
TEST_F(CalDavStoreXandikos, AFreeBusyOnlyDayBeyondTheSyncedDaysIsAskedInTheBackground)
{
    davtest::DavProxy proxy(s_server->baseUrl());
    proxy.setBefore(listUserCalendarAsFreeBusyOnly);
    // 100 days after the day the store syncs around: 10:00-11:00 in Berlin.
    const QString far = QStringLiteral("/user/calendars/calendar/far-ahead.ics");
    s_server->put(far, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:far-ahead\r\n"
                       "DTSTAMP:20270101T000000Z\r\nDTSTART:20270610T080000Z\r\nDTEND:20270610T090000Z\r\n"
                       "SUMMARY:Far ahead\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto cleanUp = qScopeGuard([&] { s_server->remove(far); });
    CalDavStore::Options o = options(m_cache.path(), std::nullopt);
    o.freeBusyAround = QDate(2027, 3, 2);
    CalDavStore store(proxy.address(), QString(), o);
    std::atomic<int> told{0};
    store.addChangeListener([&] { ++told; });
    const AddressEntry me = store.currentUser();
    ASSERT_EQ(store.freeBusySource(proxy.url(QStringLiteral("/user/calendars/calendar/"))), QStringLiteral("free-busy-query"));
    const auto freeBusyQueries = [&] {
        const auto requests = proxy.requests();
        return std::count_if(requests.begin(), requests.end(), [](const davtest::RecordedRequest& r) {
            return r.method == "REPORT" && r.body.contains("free-busy-query");
        });
    };
    const auto asked = freeBusyQueries();

    EXPECT_EQ(store.freeBusy(me.id, at(2027, 6, 10, 9), 60, 3), QStringLiteral("000"));
    for (int i = 0; i < 600 && told == 0; ++i)
        QThread::msleep(50);
    ASSERT_GT(told, 0) << "no background fetch brought the far day";
    EXPECT_EQ(freeBusyQueries(), asked + 2) << "the synced days and the far ones, each asked once";
    EXPECT_EQ(store.freeBusy(me.id, at(2027, 6, 10, 9), 60, 3), QStringLiteral("020"));
    // The days synced first answer as before, and no subject comes with the far block.
    EXPECT_EQ(store.freeBusy(me.id, at(2027, 3, 2, 13), 60, 3), QStringLiteral("022"));
    for (const Appointment& a : store.appointments(me.id, at(2027, 6, 10), at(2027, 6, 11)))
        EXPECT_TRUE(a.subject.isEmpty()) << a.subject.toStdString();

    // Both spans stay in the following syncs.
    ASSERT_TRUE(store.syncNow(30s));
    EXPECT_EQ(store.freeBusy(me.id, at(2027, 6, 10, 9), 60, 3), QStringLiteral("020"));
    EXPECT_EQ(store.freeBusy(me.id, at(2027, 3, 2, 13), 60, 3), QStringLiteral("022"));
}

// Cyrus IMAP as a team runs it: people are principals with addresses, every user's own home is named
// for every colleague (the user's), bob's calendar is readable by an ACL, his "projects" shared the
// CalendarServer way, carol's free/busy only. One server for the suite; a test that changes the
// server's rights or stops it starts its own.
class CalDavStoreCyrus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        useBerlinTime();
        s_server = testsupport::startCyrusWithTeam(s_team).release();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(m_cache.isValid()); }

    std::unique_ptr<CalDavStore> open(testsupport::CyrusServer& server)
    {
        CalDavStore::Options o = options(m_cache.path(), s_team.alice.password);
        o.freeBusyAround = QDate(2027, 3, 2); // the team's days
        return std::make_unique<CalDavStore>(server.address(), s_team.alice.name, std::move(o));
    }

    // Where the mirror's state says a person's free/busy came from: "outbox", "free-busy-query",
    // "events"; empty when their events are read.
    static QString freeBusySourceOf(const CalDavStore& store, const QString& address)
    {
        for (const auto& [folder, c] : calendar::dav::LoadMirrorState(store.mirrorFolder()).calendars)
            if (c.owner.compare(QStringLiteral("mailto:") + address, Qt::CaseInsensitive) == 0)
                return c.freeBusySource;
        return QStringLiteral("(none)");
    }

    static inline DavTeam s_team;
    static inline testsupport::CyrusServer* s_server = nullptr;
    QTemporaryDir m_cache;
};

TEST_F(CalDavStoreCyrus, EachColumnShowsItsOwnPersonsDay)
{
    auto store = open(*s_server);
    EXPECT_FALSE(store->offlineSince());
    // One entry per person: the cards, which the principals' addresses name.
    EXPECT_EQ(names(store->addressBook()),
              (QStringList{QStringLiteral("Alice Ahlberg"), QStringLiteral("Bob Brennan"), QString::fromUtf8("Carol Çelik"),
                           QStringLiteral("Kaffeerunde"), QStringLiteral("Team Nord"), QString::fromUtf8("Zoë Ødegård")}));

    // The user's own meetings, with subjects.
    const AddressEntry me = store->currentUser();
    EXPECT_EQ(me.displayName, QStringLiteral("Alice Ahlberg"));
    EXPECT_EQ(day(*store, me.id), (QStringList{QStringLiteral("09:15-09:30 Standup"),
                                               QString::fromUtf8("14:00-15:30 Design review – Raum Süd")}));

    // bob's default calendar, read through the ACL he gave: his own meetings, not the user's, and not the
    // calendar he shared besides.
    const QString bob = idOf(*store, QStringLiteral("Bob Brennan"));
    EXPECT_TRUE(store->detailsShared(bob));
    EXPECT_EQ(day(*store, bob), (QStringList{QStringLiteral("00:00-00:00 Offsite Lyon"), QStringLiteral("15:00-16:00 1:1 with Dana")}));

    // carol shares only her free/busy: busy and tentative time from the scheduling outbox, no subjects.
    const QString carol = idOf(*store, QString::fromUtf8("Carol Çelik"));
    EXPECT_FALSE(store->detailsShared(carol));
    EXPECT_EQ(store->freeBusy(carol, at(2027, 3, 2, 8), 30, 18), QStringLiteral("002000220000111100"));
    EXPECT_EQ(freeBusySourceOf(*store, QStringLiteral("carol@example.org")), QStringLiteral("outbox"));
    for (const Appointment& a : store->appointments(carol, at(2027, 3, 2), at(2027, 3, 3)))
        EXPECT_TRUE(a.subject.isEmpty() || !a.subject.contains(QStringLiteral("Arzttermin"))) << a.subject.toStdString();
    QDirIterator it(store->mirrorFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("Arzttermin")) << "carol's private appointment in " << f.fileName().toStdString();
    }
    // A card whose address the server does not know has no day.
    EXPECT_FALSE(store->hasCalendar(idOf(*store, QString::fromUtf8("Zoë Ødegård"))));
}

// bob moves one meeting and deletes another: the next sync shows both changes, and nothing else moves.
TEST_F(CalDavStoreCyrus, AMovedAndADeletedItemShowAfterTheNextSync)
{
    auto store = open(*s_server);
    const QString bob = idOf(*store, QStringLiteral("Bob Brennan"));
    ASSERT_EQ(day(*store, bob).size(), 2);
    const QString weekly = QStringLiteral("/dav/calendars/user/bob/Default/weekly.ics");
    const QString offsite = QStringLiteral("/dav/calendars/user/bob/Default/offsite.ics");
    const QByteArray original = testsupport::davTeamFile(QStringLiteral("bob-weekly.ics"));
    QByteArray moved = original;
    moved.replace("T150000", "T170000").replace("T160000", "T180000");
    ASSERT_NE(moved, original);
    const auto restore = qScopeGuard([&] {
        s_server->put(weekly, original, &s_team.bob);
        s_server->put(offsite, testsupport::davTeamFile(QStringLiteral("bob-offsite.ics")), &s_team.bob);
    });
    s_server->put(weekly, moved, &s_team.bob);
    s_server->remove(offsite, &s_team.bob);
    ASSERT_TRUE(store->syncNow(30s));
    EXPECT_EQ(day(*store, bob), QStringList{QStringLiteral("17:00-18:00 1:1 with Dana")});
    EXPECT_EQ(day(*store, store->currentUser().id).size(), 2);
}

// Without the ACL, bob's calendar shared the server's way (an invite alice accepted, the calendar in her
// own home with bob as its owner) is his column. Then the server stops: the last synced day stays, and
// the store says since when.
TEST_F(CalDavStoreCyrus, ASharedCalendarIsItsOwnersAndStaysWhenTheServerStops)
{
    std::unique_ptr<testsupport::CyrusServer> server = testsupport::startCyrusWithTeam(s_team);
    server->cyradm({QStringLiteral("dam user/bob/#calendars/Default ") + s_team.alice.name});
    auto store = open(*server);
    const QString bob = idOf(*store, QStringLiteral("Bob Brennan"));
    EXPECT_TRUE(store->detailsShared(bob));
    EXPECT_EQ(day(*store, bob), QStringList{QStringLiteral("10:00-11:30 Projekt Kickoff")});
    // The calendar lies in alice's home, but it is not hers.
    EXPECT_EQ(day(*store, store->currentUser().id).size(), 2);

    server->stop();
    EXPECT_TRUE(store->syncNow(30s));
    EXPECT_TRUE(store->offlineSince());
    EXPECT_EQ(day(*store, bob), QStringList{QStringLiteral("10:00-11:30 Projekt Kickoff")});
    EXPECT_EQ(store->freeBusy(idOf(*store, QString::fromUtf8("Carol Çelik")), at(2027, 3, 2, 8), 30, 18),
              QStringLiteral("002000220000111100"));
}

// A messaging profile of kind "caldav": "Store Path" holds the server's address, "User" the login name,
// the password comes from the environment for now, and the mirror goes under $XDG_CACHE_HOME.
class CalDavProfile : public hivetest::HiveTest {
protected:
    void SetUp() override
    {
        hivetest::HiveTest::SetUp();
        useBerlinTime();
        m_server = testsupport::startRadicaleWithTeam(m_team);
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(path("cache")));
        messaging::RegisterCalDavStoreKind(calendar::dav::EnvironmentPasswordProvider());
        const std::string key = std::string(messaging::kProfilesKey) + "\\Team";
        ASSERT_TRUE(hivetest::Put(HKEY_CURRENT_USER, key, messaging::kStoreKindValue, REG_SZ, hivetest::Sz("caldav")));
        ASSERT_TRUE(hivetest::Put(HKEY_CURRENT_USER, key, messaging::kStorePathValue, REG_SZ,
                                  hivetest::Sz(m_server->address().toStdString())));
        ASSERT_TRUE(hivetest::Put(HKEY_CURRENT_USER, key, messaging::kUserValue, REG_SZ, hivetest::Sz("alice")));
    }
    void TearDown() override
    {
        messaging::RegisterStoreKind(QStringLiteral("caldav"), {});
        qunsetenv("ROSTIVA_CALDAV_PASSWORD");
        qunsetenv("XDG_CACHE_HOME");
        hivetest::HiveTest::TearDown();
    }

    DavTeam m_team;
    std::unique_ptr<testsupport::RadicaleServer> m_server;
};

TEST_F(CalDavProfile, OpensTheServerItNamesWithThePasswordFromTheEnvironment)
{
    const messaging::Profile profile = messaging::ReadProfile(QStringLiteral("team"));
    EXPECT_EQ(profile.storeKind, QStringLiteral("caldav"));
    EXPECT_EQ(profile.storePath, m_server->address()); // an address, not made into a folder

    qputenv("ROSTIVA_CALDAV_PASSWORD", m_team.alice.password.toUtf8());
    const std::shared_ptr<calendar::CalendarStore> store = messaging::OpenProfileStore(profile);
    EXPECT_EQ(store->currentUser().displayName, QStringLiteral("Alice Ahlberg"));
    const QStringList mirrors = QDir(QString::fromStdString(path("cache/rostiva/caldav"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(mirrors.size(), 1);
    // The password is nowhere in the cache.
    QDirIterator it(QString::fromStdString(path("cache")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(m_team.alice.password.toUtf8())) << f.fileName().toStdString();
    }
}

TEST_F(CalDavProfile, AWrongPasswordInTheEnvironmentFailsTheLogonAndStoresNothing)
{
    qputenv("ROSTIVA_CALDAV_PASSWORD", "not-hers");
    const messaging::Profile profile = messaging::ReadProfile(QStringLiteral("Team"));
    try {
        messaging::OpenProfileStore(profile);
        ADD_FAILURE() << "logged on with a wrong password";
    } catch (const EOleException& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("refused"))) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("cache/rostiva"))));
}
