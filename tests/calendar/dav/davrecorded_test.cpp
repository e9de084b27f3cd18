// Client paths that the two test servers do not show, against answers in the shape other servers give.
#include "calendar/dav/davclient.h"

#include "httpresponder.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace calendar::dav;
using davtest::CannedAnswer;
using davtest::HttpResponder;
using davtest::RecordedRequest;
using davtest::httpAnswer;
using davtest::offUi;

namespace {

// Feeds DavClient canned answers from a local HttpResponder to reach truncated syncs, refused
// tokens, batching, redirected discovery and the reading of typed addresses. A test gives the
// responder a lambda that turns a request into an answer, then sets up transport and client and
// runs the call through offUi. The responder also records what it received, so some tests check
// the request as well as the parsed result. It is declared before the transport and the client and
// therefore outlives them.
DavSettings quick()
{
    DavSettings s;
    s.user = QStringLiteral("anna");
    s.password = QStringLiteral("pw");
    s.transferTimeout = std::chrono::milliseconds(2000);
    s.requestDeadline = std::chrono::milliseconds(5000);
    return s;
}

} // namespace

// A 507 for the collection's own href, inside a 207 answer, marks a partial result and not an
// error. The item a.ics counts as changed, the collection itself does not, and the new token is
// where the next sync goes on.
TEST(DavRecorded, TruncatedSyncSaysMoreChangesWait)
{
    // sabre/dav (Nextcloud) with a limit: some changes, then 507 on the collection itself.
    const QByteArray answer = R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/dav/calendars/anna/personal/a.ics</d:href><d:propstat><d:prop><d:getetag>"e1"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response><d:response><d:href>/remote.php/dav/calendars/anna/personal/</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response><d:sync-token>http://sabre.io/ns/sync/7</d:sync-token></d:multistatus>)";
    // Holds `answer` by reference, so `answer` has to be declared before the server and outlive
    // it.
    HttpResponder server([&](const RecordedRequest&) { return CannedAnswer{httpAnswer(207, answer)}; });
    DavTransport transport(quick());
    DavClient client(transport);
    const DavSyncResult r = offUi([&] {
        return client.syncCollection(server.url(QStringLiteral("/remote.php/dav/calendars/anna/personal/")), QStringLiteral("http://sabre.io/ns/sync/3"));
    });
    EXPECT_TRUE(r.truncated);
    ASSERT_EQ(r.changed.size(), 1u);
    // The quotes belong to an HTTP entity tag and are kept, so the tag can be compared or sent
    // back as it came.
    EXPECT_EQ(r.changed[0].etag, QStringLiteral("\"e1\""));
    EXPECT_EQ(r.syncToken, QStringLiteral("http://sabre.io/ns/sync/7"));
    const auto seen = server.requests();
    // One request only: the client hands back the partial result and leaves it to the caller to
    // ask for the rest.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "REPORT");
    // RFC 6578 wants Depth: 0 for this report; how deep the sync goes is stated in its body.
    EXPECT_EQ(seen[0].headers.value("depth"), "0");
    EXPECT_TRUE(seen[0].body.contains("<D:sync-token>http://sabre.io/ns/sync/3</D:sync-token>"));
}

// The valid-sync-token element in the body decides, not the status. A 403 without it can mean a
// plain refusal, as with a private calendar, and listing again would not help there.
TEST(DavRecorded, UnknownSyncTokenPreconditionMeansListAgain)
{
    for (int status : {403, 409}) {
        SCOPED_TRACE(status);
        HttpResponder server([status](const RecordedRequest&) {
            return CannedAnswer{httpAnswer(status, R"(<d:error xmlns:d="DAV:"><d:valid-sync-token/></d:error>)")};
        });
        DavTransport transport(quick());
        DavClient client(transport);
        try {
            offUi([&] { return client.syncCollection(server.url(QStringLiteral("/cal/")), QStringLiteral("old")); });
            ADD_FAILURE() << "accepted";
        } catch (const DavError& e) {
            EXPECT_EQ(e.kind(), DavError::Kind::SyncTokenInvalid);
        }
    }
}

// With at most 200 hrefs in a request, 450 items need three requests, for example 200, 200 and 50.
// The answers must come back joined and in the order asked.
TEST(DavRecorded, MultigetGoesInBatchesAndEscapesHrefs)
{
    HttpResponder server([](const RecordedRequest& r) {
        // Answer every href asked for, as a server would.
        QByteArray body = "<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">";
        // Captures the href as it was sent, still XML-escaped. It goes into the answer unchanged,
        // which keeps that well-formed even though the names hold & and < characters.
        const QRegularExpression href(QStringLiteral("<D:href>([^<]*)</D:href>"));
        // The loop header has no step of its own: m.next() in the body moves on to the next match.
        for (auto m = href.globalMatch(QString::fromUtf8(r.body)); m.hasNext();)
            body += "<D:response><D:href>" + m.next().captured(1).toUtf8()
                + "</D:href><D:propstat><D:prop><D:getetag>\"1\"</D:getetag><C:calendar-data>BEGIN:VCALENDAR</C:calendar-data></D:prop>"
                  "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
        return CannedAnswer{httpAnswer(207, body + "</D:multistatus>")};
    });
    DavTransport transport(quick());
    DavClient client(transport);
    const QUrl calendar = server.url(QStringLiteral("/cal/"));
    QList<QUrl> wanted;
    for (int i = 0; i < 450; ++i)
        wanted << calendar.resolved(QUrl(QStringLiteral("item %1 & <more>.ics").arg(i)));
    const auto items = offUi([&] { return client.multiget(calendar, false, wanted); });
    ASSERT_EQ(items.size(), 450u);
    // The last item comes from the last batch, so this checks the order across batches. It also
    // shows that the name survived escaping on the way out and decoding on the way back.
    EXPECT_EQ(items[449].url, wanted[449]);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const RecordedRequest& r : seen) {
        EXPECT_LE(r.body.count("<D:href>"), 200);
        EXPECT_EQ(r.headers.value("depth"), "1");
    }
    // Two escapings, one after the other. The URL turns spaces into %20 and the angle brackets
    // into %3C and %3E but leaves &, which a path may hold; XML then turns that & into &amp;. So
    // "item 0 & <more>.ics" becomes item%200%20&amp;%20%3Cmore%3E.ics.
    EXPECT_TRUE(seen[0].body.contains("<D:href>/cal/item%200%20&amp;%20%3Cmore%3E.ics</D:href>")) << seen[0].body.left(400).constData();
}

// The lambda plays a chain in which each answer names the next address: well-known path, /dav/,
// principal, inbox. The default calendar is found only by a client that follows it to the end.
TEST(DavRecorded, DiscoveryFindsTheDefaultCalendarOnTheInboxAndTheOutbox)
{
    // The shape Apple Calendar Server and sabre/dav give: the outbox on the principal, the default
    // calendar on the inbox.
    HttpResponder server([](const RecordedRequest& r) {
        const QByteArray ms = "<d:multistatus xmlns:d=\"DAV:\" xmlns:cal=\"urn:ietf:params:xml:ns:caldav\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">";
        // The Location is relative, so the client has to resolve it against the address it asked
        // and repeat the request at /dav/. That path is then expected as calDavContext.
        if (r.path == "/.well-known/caldav" || r.path == "/.well-known/carddav")
            return CannedAnswer{httpAnswer(301, {}, {}, {{"Location", "/dav/"}})};
        if (r.path == "/dav/")
            return CannedAnswer{httpAnswer(207, ms + "<d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:current-user-principal><d:href>/dav/principals/anna/</d:href></d:current-user-principal></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>")};
        if (r.path == "/dav/principals/anna/")
            return CannedAnswer{httpAnswer(207, ms + "<d:response><d:href>/dav/principals/anna/</d:href><d:propstat><d:prop>"
                "<d:displayname>Anna Berger</d:displayname>"
                "<cal:calendar-home-set><d:href>/dav/calendars/anna/</d:href></cal:calendar-home-set>"
                "<card:addressbook-home-set><d:href>/dav/addressbooks/anna/</d:href></card:addressbook-home-set>"
                "<cal:calendar-user-address-set><d:href>/dav/principals/anna/</d:href><d:href>mailto:anna@example.org</d:href></cal:calendar-user-address-set>"
                "<cal:schedule-outbox-URL><d:href>/dav/calendars/anna/outbox/</d:href></cal:schedule-outbox-URL>"
                "<cal:schedule-inbox-URL><d:href>/dav/calendars/anna/inbox/</d:href></cal:schedule-inbox-URL>"
                "<d:principal-collection-set><d:href>/dav/principals/</d:href></d:principal-collection-set>"
                "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>")};
        if (r.path == "/dav/calendars/anna/inbox/")
            return CannedAnswer{httpAnswer(207, ms + "<d:response><d:href>/dav/calendars/anna/inbox/</d:href><d:propstat><d:prop>"
                "<cal:schedule-default-calendar-URL><d:href>/dav/calendars/anna/personal/</d:href></cal:schedule-default-calendar-URL>"
                "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>")};
        // Any path outside the chain gets a 404, so a wrongly built address cannot pass for a step
        // of discovery.
        return CannedAnswer{httpAnswer(404)};
    });
    DavTransport transport(quick());
    DavClient client(transport);
    const DavDiscovery d = offUi([&] { return client.discover(server.url().toString()); });
    EXPECT_EQ(d.calDavContext.path(), QStringLiteral("/dav/"));
    EXPECT_EQ(d.principal.displayName, QStringLiteral("Anna Berger"));
    // The principal answer lists its own path first and mailto: second, so the client must have
    // changed the order.
    EXPECT_EQ(d.principal.calendarUserAddresses.value(0), QStringLiteral("mailto:anna@example.org")) << "mailto: comes first";
    EXPECT_EQ(d.principal.scheduleOutbox.path(), QStringLiteral("/dav/calendars/anna/outbox/"));
    // Only the inbox answer holds this address, which proves that the client went on to ask the
    // inbox.
    EXPECT_EQ(d.principal.scheduleDefaultCalendar.path(), QStringLiteral("/dav/calendars/anna/personal/"));
    EXPECT_EQ(d.principal.principalCollections.value(0).path(), QStringLiteral("/dav/principals/"));
    EXPECT_EQ(d.principal.addressbookHomes.value(0).path(), QStringLiteral("/dav/addressbooks/anna/"));
}

TEST(DavRecorded, WhatAUserTypesBecomesAServiceAddress)
{
    const struct {
        const char* typed;
        const char* url;
    } cases[] = {
        {"cal.example.org", "https://cal.example.org"},
        {"  cal.example.org:8443 ", "https://cal.example.org:8443"},
        {"127.0.0.1:5232", "http://127.0.0.1:5232"},
        {"localhost:5232", "http://localhost:5232"},
        {"[::1]:5232", "http://[::1]:5232"},
        {"https://cloud.example.org/remote.php/dav/", "https://cloud.example.org/remote.php/dav/"},
        {"http://intranet.example.org", "http://intranet.example.org"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DavClient::serviceUrl(QString::fromUtf8(c.typed)).toString(), QString::fromUtf8(c.url)) << c.typed;

    DavTransport transport(quick());
    DavClient client(transport);
    try {
        // Blanks alone leave no address to ask. That has to surface as a DavError of kind
        // NotFound, and no server is running here to produce it.
        offUi([&] { return client.discover(QStringLiteral("   ")); });
        ADD_FAILURE() << "an empty address was taken";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::NotFound);
    }
}
