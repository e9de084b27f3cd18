// The client against a real Xandikos: the server here that answers free-busy-query; one per suite.
#include "calendar/dav/davclient.h"

#include "davservers.h"
#include "httpresponder.h"

#include <gtest/gtest.h>

using namespace calendar::dav;
using davtest::offUi;
using testsupport::XandikosServer;

namespace {

DavSettings anonymous()
{
    // Xandikos has no logins; with no user the client sends no credentials.
    DavSettings s;
    // Wide bounds for a real server process; no test in this file is about running into them.
    s.transferTimeout = std::chrono::milliseconds(5000);
    s.requestDeadline = std::chrono::milliseconds(20000);
    return s;
}

// Reduces a listing to sorted file names, so that tests can compare it with a fixed list without
// relying on the order in which the server names its items.
QStringList fileNames(const std::vector<DavItemVersion>& items)
{
    QStringList names;
    for (const DavItemVersion& i : items)
        names << i.url.fileName();
    names.sort();
    return names;
}

} // namespace

// All tests share one server process, and what one test writes stays for those after it. The
// listing test, which expects exactly two calendars, comes before the sync test, which adds a
// third.
class DavXandikos : public ::testing::Test {
protected:
    // release() hands ownership from the smart pointer to the static raw pointer;
    // TearDownTestSuite is what deletes the server.
    static void SetUpTestSuite() { s_server = testsupport::startXandikosWithTeam().release(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    // A path that starts with a slash replaces the base URL's whole path and keeps its scheme,
    // host and port. The results can therefore be compared directly with URLs the client returns.
    QUrl at(const char* path) const { return s_server->baseUrl().resolved(QUrl(QString::fromLatin1(path))); }

    static inline XandikosServer* s_server = nullptr;
};

TEST_F(DavXandikos, DiscoversThePrincipalFromABareHost)
{
    DavTransport transport(anonymous());
    DavClient client(transport);
    // Only the server's address is given, so the client has to find the principal at /user/ by
    // itself.
    const DavDiscovery d = offUi([&] { return client.discover(s_server->address()); });
    EXPECT_EQ(d.principal.url.path(), QStringLiteral("/user/"));
    EXPECT_EQ(d.principal.displayName, QStringLiteral("user"));
    // Asserted and not just expected, because the next line indexes the list.
    ASSERT_EQ(d.principal.calendarHomes.size(), 1);
    EXPECT_EQ(d.principal.calendarHomes[0], at("/user/calendars/"));
    ASSERT_EQ(d.principal.addressbookHomes.size(), 1);
    EXPECT_EQ(d.principal.addressbookHomes[0], at("/user/contacts/"));
    // The inbox path has no trailing slash, unlike the two homes; it is compared as the server
    // reports it.
    EXPECT_EQ(d.principal.scheduleInbox.path(), QStringLiteral("/user/inbox"));
}

TEST_F(DavXandikos, ListsCalendarsAndAddressBooks)
{
    DavTransport transport(anonymous());
    DavClient client(transport);
    const auto calendars = offUi([&] { return client.collections(at("/user/calendars/")); });
    QStringList names;
    // With an empty listing this loop would check nothing and pass; the comparison of names after
    // it rules that out.
    for (const DavCollection& c : calendars) {
        names << c.displayName;
        EXPECT_TRUE(c.calendar);
        EXPECT_TRUE(c.components.contains(QStringLiteral("VEVENT")));
        EXPECT_TRUE(c.privileges.known);
        EXPECT_TRUE(c.privileges.read);
        EXPECT_TRUE(c.privileges.readFreeBusy);
        EXPECT_FALSE(c.syncToken.isEmpty());
        EXPECT_FALSE(c.ctag.isEmpty());
    }
    // The sort is case-sensitive and puts capitals first, which is why Team precedes calendar in
    // the expected list.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Team"), QStringLiteral("calendar")}));

    const auto books = offUi([&] { return client.collections(at("/user/contacts/")); });
    ASSERT_EQ(books.size(), 1u);
    EXPECT_TRUE(books[0].addressBook);
    // The collection's URL is passed on just as the listing returned it, so it must be complete
    // enough to use for the next request.
    const auto cards = offUi([&] { return client.listItems(books[0].url); });
    EXPECT_EQ(cards.size(), 6u);
}

TEST_F(DavXandikos, ListsItsOnePrincipal)
{
    // Xandikos has neither principal-property-search nor a listable principal collection; the user's
    // own principal is what there is.
    DavTransport transport(anonymous());
    DavClient client(transport);
    const DavDiscovery d = offUi([&] { return client.discover(s_server->address()); });
    const DavPrincipalListing listing = offUi([&] { return client.principals(d.principal); });
    // With no search available, the client falls back to the principal it was given and says so
    // through this flag.
    EXPECT_FALSE(listing.bySearch);
    ASSERT_EQ(listing.principals.size(), 1u);
    EXPECT_EQ(listing.principals[0].url.path(), QStringLiteral("/user/"));
    EXPECT_EQ(listing.principals[0].calendarHomes, d.principal.calendarHomes);
}

TEST_F(DavXandikos, SyncCollectionInitialAfterAChangeAndAfterADelete)
{
    // A calendar of its own lets the test change and delete items without touching the review and
    // standup events that later tests count on.
    s_server->makeCalendar(QStringLiteral("/user/calendars/sync/"), QStringLiteral("sync"));
    s_server->put(QStringLiteral("/user/calendars/sync/a.ics"), testsupport::davTeamFile(QStringLiteral("alice-review.ics")));
    s_server->put(QStringLiteral("/user/calendars/sync/b.ics"), testsupport::davTeamFile(QStringLiteral("bob-offsite.ics")));
    DavTransport transport(anonymous());
    DavClient client(transport);
    const QUrl url = at("/user/calendars/sync/");

    // An empty token asks for the initial state: both items are listed as changed and none as
    // removed.
    const DavSyncResult first = offUi([&] { return client.syncCollection(url, QString()); });
    EXPECT_EQ(fileNames(first.changed), (QStringList{QStringLiteral("a.ics"), QStringLiteral("b.ics")}));
    for (const DavItemVersion& v : first.changed)
        EXPECT_FALSE(v.etag.isEmpty());
    EXPECT_TRUE(first.removed.empty());

    QByteArray changed = testsupport::davTeamFile(QStringLiteral("bob-offsite.ics"));
    // The new text makes the stored item differ from the first version, and it is also what the
    // multiget at the end looks for.
    changed.replace("Offsite Lyon", "Offsite Gent");
    s_server->put(QStringLiteral("/user/calendars/sync/b.ics"), changed);
    const DavSyncResult second = offUi([&] { return client.syncCollection(url, first.syncToken); });
    // a.ics is untouched since the first token and must not be listed again; a result with both
    // files would mean that the token was ignored.
    EXPECT_EQ(fileNames(second.changed), QStringList{QStringLiteral("b.ics")});
    EXPECT_TRUE(second.removed.empty());

    s_server->remove(QStringLiteral("/user/calendars/sync/a.ics"));
    // Uses the token of the second answer. With the first one, the earlier change to b.ics would
    // be reported again and the changed list would not be empty.
    const DavSyncResult third = offUi([&] { return client.syncCollection(url, second.syncToken); });
    EXPECT_TRUE(third.changed.empty());
    ASSERT_EQ(third.removed.size(), 1u);
    EXPECT_EQ(third.removed[0].fileName(), QStringLiteral("a.ics"));

    // What changed is then fetched in one request.
    const auto items = offUi([&] { return client.multiget(url, false, {second.changed[0].url}); });
    ASSERT_EQ(items.size(), 1u);
    // This text exists only in the second version of b.ics, so the fetch returned the current data
    // and not the file as first stored.
    EXPECT_TRUE(items[0].data.contains("Offsite Gent"));
}

TEST_F(DavXandikos, AddressbookMultigetBringsTheGroups)
{
    DavTransport transport(anonymous());
    DavClient client(transport);
    const QUrl book = at("/user/contacts/addressbook/");
    const auto cards = offUi([&] {
        // true asks for address book data, where the sync test passes false for calendar data.
        // Both cards are requested in one call.
        return client.multiget(book, true, {book.resolved(QUrl(QStringLiteral("team-group.vcf"))), book.resolved(QUrl(QStringLiteral("zoe.vcf")))});
    });
    ASSERT_EQ(cards.size(), 2u);
    // The cards are recognised by file name, because the order of the answer need not follow the
    // order of the request.
    for (const DavItem& card : cards) {
        // The group must keep all three of its member lines. The other card has letters outside
        // ASCII in its name, which shows that UTF-8 arrives unharmed.
        if (card.url.fileName() == QStringLiteral("team-group.vcf"))
            EXPECT_EQ(card.data.count("MEMBER:urn:uuid:"), 3);
        else
            EXPECT_TRUE(card.data.contains("FN:Zoë Ødegård"));
    }
}

TEST_F(DavXandikos, FreeBusyQueryGivesTheBusyTimesOfTheDay)
{
    DavTransport transport(anonymous());
    DavClient client(transport);
    const QDateTime day(QDate(2027, 3, 2), QTime(0, 0), Qt::UTC);
    const QByteArray answer = offUi([&] { return client.freeBusyQuery(at("/user/calendars/calendar/"), day, day.addDays(1)); });
    // iCalendar folds long lines by inserting a line break and a space. Removing those first lets
    // a period be found even when a fold runs through it.
    const QString text = QString::fromUtf8(answer).replace(QStringLiteral("\r\n "), QString());
    EXPECT_TRUE(text.contains(QStringLiteral("BEGIN:VFREEBUSY")));
    // The review (13:00-14:30 UTC) and that day's standup (09:15 Berlin = 08:15 UTC).
    EXPECT_TRUE(text.contains(QStringLiteral("20270302T130000Z/20270302T143000Z"))
                || text.contains(QStringLiteral("20270302T130000Z/PT1H30M"))) << text.toStdString();
    // A period may be given by its end or by its length, and the server is free to choose: 08:15
    // plus PT15M is 08:30, the same quarter of an hour.
    EXPECT_TRUE(text.contains(QStringLiteral("20270302T081500Z/20270302T083000Z"))
                || text.contains(QStringLiteral("20270302T081500Z/PT15M"))) << text.toStdString();
    // Nothing from another day.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QStringLiteral("FREEBUSY"))) {
            EXPECT_EQ(line.count(QStringLiteral("20270302T")), 2) << line.toStdString();
        }
    }
}

TEST_F(DavXandikos, UnknownSyncTokenIsAServerErrorAndAFreshSyncStillWorks)
{
    // Xandikos 0.2.8 answers a token it does not know with 500 rather than the valid-sync-token
    // precondition; the caller lists everything again either way.
    DavTransport transport(anonymous());
    DavClient client(transport);
    const QUrl calendar = at("/user/calendars/calendar/");
    try {
        offUi([&] { return client.syncCollection(calendar, QStringLiteral("0123456789abcdef0123456789abcdef01234567")); });
        ADD_FAILURE() << "an unknown token was accepted";
    } catch (const DavError& e) {
        EXPECT_TRUE(e.kind() == DavError::Kind::SyncTokenInvalid || (e.kind() == DavError::Kind::Http && e.httpStatus() == 500))
            << e.what();
    }
    // The same client continues after the error, and an empty token lists the full calendar. This
    // is the way back for a caller whose token was refused.
    const DavSyncResult fresh = offUi([&] { return client.syncCollection(calendar, QString()); });
    EXPECT_EQ(fileNames(fresh.changed), (QStringList{QStringLiteral("review.ics"), QStringLiteral("standup.ics")}));
}
