// The client against a real Radicale holding a small team: one server for the whole suite.
#include "calendar/dav/davclient.h"

#include "davservers.h"
#include "httpresponder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace calendar::dav;
using davtest::offUi;
using testsupport::DavTeam;
using testsupport::DavUser;
using testsupport::RadicaleServer;

namespace {

// Drives DavClient against a live Radicale that suite setup starts and fills with a team, and
// checks discovery, listing, sync, multiget and the kinds of error. A test builds a DavTransport
// from the settings as() makes, puts a DavClient on it and runs the client calls through offUi,
// which passes on the result or the DavError. The suite's tests share one server, so those that
// write use collections of their own, /bob/sync/ and /carol/etags/, and leave the team's calendars
// as the others expect them. The last test stops its server and therefore starts a private one.
DavSettings as(const DavUser& user)
{
    DavSettings s;
    s.user = user.name;
    s.password = user.password;
    s.transferTimeout = std::chrono::milliseconds(5000);
    s.requestDeadline = std::chrono::milliseconds(20000);
    return s;
}

// Matches the last path segment between two slashes, so "calendar" fits /alice/calendar/ but not
// /alice/mycalendar/, nor a URL without the closing slash. The first match wins; nullptr means
// there is none, and callers assert on that before they use it. The result points into `all`, so
// the vector must outlive it.
const DavCollection* named(const std::vector<DavCollection>& all, const QString& lastSegment)
{
    for (const DavCollection& c : all)
        if (c.url.path().endsWith(QLatin1Char('/') + lastSegment + QLatin1Char('/')))
            return &c;
    return nullptr;
}

// Sorted, so that a comparison with a fixed list does not depend on the order in which the server
// reports the items. Duplicates stay in: an item reported twice makes the comparison fail.
QStringList fileNames(const std::vector<DavItemVersion>& items)
{
    QStringList names;
    for (const DavItemVersion& i : items)
        names << i.url.fileName();
    names.sort();
    return names;
}

// The same for bare URLs, as in the removed list of a sync result.
QStringList fileNames(const std::vector<QUrl>& urls)
{
    QStringList names;
    for (const QUrl& u : urls)
        names << u.fileName();
    names.sort();
    return names;
}

} // namespace

// googletest makes a new fixture object for each test, so server and team are static: kept in
// ordinary members, they would be set up anew every time. The price is that what one test writes
// to the server is there for the tests after it.
class DavRadicale : public ::testing::Test {
protected:
    // release() moves ownership from the returned smart pointer to s_server, so TearDownTestSuite
    // has to delete it. The tests take their logins from the same s_team that is passed in here.
    static void SetUpTestSuite() { s_server = testsupport::startRadicaleWithTeam(s_team).release(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        // Cleared so that the pointer does not dangle once the server is gone, for instance
        // between rounds of --gtest_repeat.
        s_server = nullptr;
    }

    static inline DavTeam s_team;
    static inline RadicaleServer* s_server = nullptr;
};

// Host and port alone, the base URL and the URL of a calendar deep inside must all lead to the
// same principal. The port is checked too, to show that the client stayed on this server and did
// not wander to a default port.
TEST_F(DavRadicale, DiscoversTheUserFromABareHostAndFromAnyUrl)
{
    DavTransport transport(as(s_team.alice));
    DavClient client(transport);
    const QStringList addresses{s_server->address(), s_server->baseUrl().toString(),
                                s_server->baseUrl().resolved(QUrl(QStringLiteral("/alice/calendar/"))).toString()};
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        const DavDiscovery d = offUi([&] { return client.discover(address); });
        EXPECT_EQ(d.principal.url.path(), QStringLiteral("/alice/"));
        EXPECT_EQ(d.principal.url.port(), s_server->port());
        // ASSERT rather than EXPECT, because the next line reads element 0, which an empty list
        // does not have. The same goes for the address books below.
        ASSERT_EQ(d.principal.calendarHomes.size(), 1);
        EXPECT_EQ(d.principal.calendarHomes[0].path(), QStringLiteral("/alice/"));
        ASSERT_EQ(d.principal.addressbookHomes.size(), 1);
        EXPECT_EQ(d.principal.addressbookHomes[0].path(), QStringLiteral("/alice/"));
        EXPECT_FALSE(d.principal.calendarUserAddresses.isEmpty());
        // Radicale has no scheduling: nothing is invented.
        EXPECT_TRUE(d.principal.scheduleOutbox.isEmpty());
        EXPECT_TRUE(d.principal.scheduleDefaultCalendar.isEmpty());
    }
}

// Looks at three homes with one login, alice's: her own with full details, bob's shared calendar,
// which she can read but not write, and carol's, which must be refused.
TEST_F(DavRadicale, ListsCalendarsAndAddressBooksWithTheRightsTheUserHas)
{
    DavTransport transport(as(s_team.alice));
    DavClient client(transport);
    const QUrl home = s_server->baseUrl().resolved(QUrl(QStringLiteral("/alice/")));
    const auto own = offUi([&] { return client.collections(home); });
    const DavCollection* calendar = named(own, QStringLiteral("calendar"));
    const DavCollection* contacts = named(own, QStringLiteral("contacts"));
    // named() gives nullptr for a collection that is not in the listing, so both pointers are
    // checked before the lines below follow them.
    ASSERT_NE(calendar, nullptr);
    ASSERT_NE(contacts, nullptr);
    EXPECT_TRUE(calendar->calendar);
    EXPECT_FALSE(calendar->addressBook);
    EXPECT_EQ(calendar->components, QStringList{QStringLiteral("VEVENT")});
    EXPECT_EQ(calendar->displayName, QStringLiteral("alice's calendar"));
    EXPECT_FALSE(calendar->ctag.isEmpty());
    EXPECT_FALSE(calendar->syncToken.isEmpty());
    EXPECT_TRUE(contacts->addressBook);
    EXPECT_EQ(contacts->displayName, QStringLiteral("Kontakte"));

    // bob shares his calendar; carol does not.
    const auto bobs = offUi([&] { return client.collections(s_server->baseUrl().resolved(QUrl(QStringLiteral("/bob/")))); });
    const DavCollection* bobCalendar = named(bobs, QStringLiteral("calendar"));
    ASSERT_NE(bobCalendar, nullptr);
    // The flags mean something only when the client knows the privileges. When it does not,
    // listing bob's items below still proves that alice can read them.
    if (bobCalendar->privileges.known) {
        EXPECT_TRUE(bobCalendar->privileges.read);
        EXPECT_FALSE(bobCalendar->privileges.write);
    }
    const auto bobItems = offUi([&] { return client.listItems(bobCalendar->url); });
    EXPECT_EQ(fileNames(bobItems), (QStringList{QStringLiteral("offsite.ics"), QStringLiteral("weekly.ics")}));

    const QUrl carolCalendar = s_server->baseUrl().resolved(QUrl(QStringLiteral("/carol/calendar/")));
    // The call has to throw. Without the ADD_FAILURE after it, a call that returned normally would
    // skip the catch block and the test would pass.
    try {
        offUi([&] { return client.listItems(carolCalendar); });
        ADD_FAILURE() << "carol's private calendar was readable";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::Forbidden);
    }
}

TEST_F(DavRadicale, ListsThePrincipalsOfTheTeam)
{
    DavTransport transport(as(s_team.alice));
    DavClient client(transport);
    const DavDiscovery d = offUi([&] { return client.discover(s_server->address()); });
    // Needs the principal found by discovery. With bySearch false the list was obtained without a
    // property search, and it must still name all three users, each with one calendar home.
    const DavPrincipalListing listing = offUi([&] { return client.principals(d.principal); });
    EXPECT_FALSE(listing.bySearch) << "Radicale 3.1.8 has no principal-property-search";
    QStringList paths;
    for (const DavPrincipal& p : listing.principals) {
        paths << p.url.path();
        EXPECT_EQ(p.calendarHomes.size(), 1) << p.url.toString().toStdString();
    }
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/alice/"), QStringLiteral("/bob/"), QStringLiteral("/carol/")}));
}

// Takes one collection through four syncs, each given the token of the one before: everything, one
// change, one removal, nothing. The order of the steps matters, since each expects just what
// happened since the previous token. A fifth call then uses a made-up token.
TEST_F(DavRadicale, SyncCollectionReportsChangesAndRemovals)
{
    const DavUser& bob = s_team.bob;
    // A separate calendar, because the removal below would break the listing test, which expects
    // exactly offsite.ics and weekly.ics in /bob/calendar/.
    s_server->makeCalendar(QStringLiteral("/bob/sync/"), QStringLiteral("sync"), &bob);
    s_server->put(QStringLiteral("/bob/sync/weekly.ics"), testsupport::davTeamFile(QStringLiteral("bob-weekly.ics")), &bob);
    s_server->put(QStringLiteral("/bob/sync/offsite.ics"), testsupport::davTeamFile(QStringLiteral("bob-offsite.ics")), &bob);
    DavTransport transport(as(bob));
    DavClient client(transport);
    const QUrl url = s_server->baseUrl().resolved(QUrl(QStringLiteral("/bob/sync/")));

    // An empty token means that nothing is known yet, so both items come back as changed and none
    // as removed.
    const DavSyncResult first = offUi([&] { return client.syncCollection(url, QString()); });
    EXPECT_EQ(fileNames(first.changed), (QStringList{QStringLiteral("offsite.ics"), QStringLiteral("weekly.ics")}));
    EXPECT_TRUE(first.removed.empty());
    ASSERT_FALSE(first.syncToken.isEmpty());

    QByteArray changed = testsupport::davTeamFile(QStringLiteral("bob-offsite.ics"));
    // The stored text must really differ. If the file did not hold "Offsite Lyon", replace() would
    // do nothing and the next sync would have no change to report.
    changed.replace("Offsite Lyon", "Offsite Lille");
    s_server->put(QStringLiteral("/bob/sync/offsite.ics"), changed, &bob);
    const DavSyncResult second = offUi([&] { return client.syncCollection(url, first.syncToken); });
    EXPECT_EQ(fileNames(second.changed), QStringList{QStringLiteral("offsite.ics")});
    EXPECT_TRUE(second.removed.empty());
    EXPECT_NE(second.syncToken, first.syncToken);

    s_server->remove(QStringLiteral("/bob/sync/weekly.ics"), &bob);
    const DavSyncResult third = offUi([&] { return client.syncCollection(url, second.syncToken); });
    EXPECT_TRUE(third.changed.empty());
    EXPECT_EQ(fileNames(third.removed), QStringList{QStringLiteral("weekly.ics")});

    // The third token already covers the removal, so weekly.ics must not be reported a second
    // time.
    const DavSyncResult idle = offUi([&] { return client.syncCollection(url, third.syncToken); });
    EXPECT_TRUE(idle.changed.empty());
    EXPECT_TRUE(idle.removed.empty());

    try {
        // A token this server did not give out. It gets an error kind of its own, so that a caller
        // can tell it from other failures and start over with an empty token.
        offUi([&] { return client.syncCollection(url, QStringLiteral("http://radicale.org/ns/sync/0000")); });
        ADD_FAILURE() << "an unknown token was accepted";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::SyncTokenInvalid);
    }
}

TEST_F(DavRadicale, EntityTagsShowWhichItemChanged)
{
    const DavUser& carol = s_team.carol;
    s_server->makeCalendar(QStringLiteral("/carol/etags/"), QStringLiteral("etags"), &carol);
    s_server->put(QStringLiteral("/carol/etags/a.ics"), testsupport::davTeamFile(QStringLiteral("alice-review.ics")), &carol);
    s_server->put(QStringLiteral("/carol/etags/b.ics"), testsupport::davTeamFile(QStringLiteral("carol-private.ics")), &carol);
    DavTransport transport(as(carol));
    DavClient client(transport);
    const QUrl url = s_server->baseUrl().resolved(QUrl(QStringLiteral("/carol/etags/")));
    const auto before = offUi([&] { return client.listItems(url); });
    ASSERT_EQ(fileNames(before), (QStringList{QStringLiteral("a.ics"), QStringLiteral("b.ics")}));

    QByteArray changed = testsupport::davTeamFile(QStringLiteral("carol-private.ics"));
    changed.replace("Arzttermin", "Zahnarzt");
    s_server->put(QStringLiteral("/carol/etags/b.ics"), changed, &carol);
    const auto after = offUi([&] { return client.listItems(url); });
    ASSERT_EQ(after.size(), 2u);
    for (const DavItemVersion& now : after) {
        // Paired by URL and not by position, as the second listing may come in another order.
        const auto was = std::find_if(before.begin(), before.end(), [&](const DavItemVersion& v) { return v.url == now.url; });
        ASSERT_NE(was, before.end());
        EXPECT_FALSE(now.etag.isEmpty());
        // One comparison checks both directions: for b.ics both sides must be true, a new tag, and
        // for a.ics both must be false, the tag unchanged.
        EXPECT_EQ(now.etag != was->etag, now.url.fileName() == QStringLiteral("b.ics")) << now.url.toString().toStdString();
    }
}

// A missing item does not make the whole call throw: three URLs give three entries, and the absent
// one carries status 404 and empty data.
TEST_F(DavRadicale, MultigetFetchesItemsAndNamesTheMissingOnes)
{
    DavTransport transport(as(s_team.alice));
    DavClient client(transport);
    const QUrl calendar = s_server->baseUrl().resolved(QUrl(QStringLiteral("/alice/calendar/")));
    const QList<QUrl> wanted{calendar.resolved(QUrl(QStringLiteral("standup.ics"))), calendar.resolved(QUrl(QStringLiteral("review.ics"))),
                             calendar.resolved(QUrl(QStringLiteral("never-there.ics")))};
    const auto items = offUi([&] { return client.multiget(calendar, false, wanted); });
    ASSERT_EQ(items.size(), 3u);
    for (const DavItem& item : items) {
        SCOPED_TRACE(item.url.toString().toStdString());
        if (item.url.fileName() == QStringLiteral("never-there.ics")) {
            EXPECT_EQ(item.status, 404);
            EXPECT_TRUE(item.data.isEmpty());
        } else {
            EXPECT_EQ(item.status, 200);
            EXPECT_FALSE(item.etag.isEmpty());
            // The UID ties the data to the file it was asked for, so two bodies attached to the
            // wrong URLs would fail here.
            EXPECT_TRUE(item.data.contains(item.url.fileName() == QStringLiteral("review.ics")
                                               ? QByteArray("UID:0D3E6B21-58C2-4F7E-A3D0-7E5C0B9F2C44")
                                               : QByteArray("UID:7C1B7F42-9A4E-4E0B-8C4B-2F1A9D3E5A11")));
        }
    }
    // The en dash takes three bytes in UTF-8 and the ü two, so a wrong decoding on the way would
    // change this text.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const DavItem& i) { return i.data.contains("Design review – Raum Süd"); }))
        << "UTF-8 text came back damaged";

    const QUrl contacts = s_server->baseUrl().resolved(QUrl(QStringLiteral("/alice/contacts/")));
    const auto cards = offUi([&] {
        // The flag is true for address book data and false, as above, for calendar data.
        return client.multiget(contacts, true, {contacts.resolved(QUrl(QStringLiteral("team-group.vcf"))),
                                                contacts.resolved(QUrl(QStringLiteral("apple-group.vcf")))});
    });
    ASSERT_EQ(cards.size(), 2u);
    for (const DavItem& card : cards) {
        EXPECT_TRUE(card.data.contains("KIND:group") || card.data.contains("X-ADDRESSBOOKSERVER-KIND:group"));
        // contains() looks for a substring, so this also fits a card that writes the property as
        // X-ADDRESSBOOKSERVER-MEMBER.
        EXPECT_TRUE(card.data.contains("MEMBER:urn:uuid:a11ce000-0000-4000-8000-000000000001"));
    }
}

TEST_F(DavRadicale, WrongPasswordIsUnauthorized)
{
    DavUser wrong = s_team.alice;
    wrong.password = QStringLiteral("not-it");
    DavTransport transport(as(wrong));
    DavClient client(transport);
    try {
        offUi([&] { return client.discover(s_server->address()); });
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::Unauthorized);
        EXPECT_EQ(e.httpStatus(), 401);
        // An error text may be shown or logged, so the password must not be part of it.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("not-it")));
    }
}

TEST_F(DavRadicale, FreeBusyQueryIsNotAnsweredSoTheCallerComputesIt)
{
    DavTransport transport(as(s_team.alice));
    DavClient client(transport);
    const QUrl calendar = s_server->baseUrl().resolved(QUrl(QStringLiteral("/bob/calendar/")));
    const QDateTime day(QDate(2027, 3, 2), QTime(0, 0), Qt::UTC);
    try {
        offUi([&] { return client.freeBusyQuery(calendar, day, day.addDays(1)); });
        ADD_FAILURE() << "Radicale answered free-busy-query";
    } catch (const DavError& e) {
        // Timeout or Network would mean that no answer came. Any other kind shows that the server
        // refused the report, which is the caller's cue to work out the times itself.
        EXPECT_NE(e.kind(), DavError::Kind::Timeout);
        EXPECT_NE(e.kind(), DavError::Kind::Network);
    }
}

TEST(DavRadicaleStopped, AServerThatIsGoneGivesANetworkErrorPromptly)
{
    auto server = testsupport::startRadicaleWithTeam();
    DavTeam team;
    DavTransport transport(as(team.alice));
    DavClient client(transport);
    // Runs while the server is still up, to obtain a real home URL. It stands outside the try
    // block, so a failure here is not mistaken for the expected one.
    const DavDiscovery d = offUi([&] { return client.discover(server->address()); });
    server->stop();
    try {
        offUi([&] { return client.collections(d.principal.calendarHomes.value(0)); });
        ADD_FAILURE() << "an answer from a stopped server";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::Network);
    }
}
