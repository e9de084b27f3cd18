// The multistatus reader against the shapes real servers write, and against hostile documents.
#include "calendar/dav/davxml.h"
#include "calendar/dav/freebusyevents.h"

#include <gtest/gtest.h>

using namespace calendar::dav;

namespace {

// Radicale: default namespace, propstats with 404s for what it lacks.
const QByteArray kRadicale = R"(<?xml version='1.0' encoding='utf-8'?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav" xmlns:CR="urn:ietf:params:xml:ns:carddav"><response><href>/alice/</href><propstat><prop><displayname /><C:schedule-outbox-URL /></prop><status>HTTP/1.1 404 Not Found</status></propstat><propstat><prop><C:calendar-home-set><href>/alice/</href></C:calendar-home-set><CR:addressbook-home-set><href>/alice/</href></CR:addressbook-home-set><C:calendar-user-address-set><href>/alice/</href></C:calendar-user-address-set></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)";

// Xandikos: generated prefixes, status before prop.
const QByteArray kXandikos = R"(<ns0:multistatus xmlns:ns0="DAV:" xmlns:ns1="urn:ietf:params:xml:ns:caldav" xmlns:ns2="urn:ietf:params:xml:ns:carddav"><ns0:response><ns0:href>/user/</ns0:href><ns0:propstat><ns0:status>HTTP/1.1 200 OK</ns0:status><ns0:prop><ns0:displayname>user</ns0:displayname><ns1:calendar-home-set><ns0:href>/user/calendars/</ns0:href></ns1:calendar-home-set><ns2:addressbook-home-set><ns0:href>/user/contacts/</ns0:href></ns2:addressbook-home-set><ns1:calendar-user-address-set /></ns0:prop></ns0:propstat><ns0:propstat><ns0:status>HTTP/1.1 404 Not Found</ns0:status><ns0:prop><ns1:schedule-outbox-URL /></ns0:prop></ns0:propstat></ns0:response></ns0:multistatus>)";

// Nextcloud (sabre/dav): d:/cal: prefixes, absolute hrefs with escapes, CDATA calendar data.
const QByteArray kNextcloud = R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/">
 <d:response>
  <d:href>/remote.php/dav/calendars/anna/personal/Caf%C3%A9%20break.ics</d:href>
  <d:propstat>
   <d:prop>
    <d:getetag>&quot;2b7b5e1c&quot;</d:getetag>
    <cal:calendar-data><![CDATA[BEGIN:VCALENDAR
VERSION:2.0
END:VCALENDAR]]></cal:calendar-data>
   </d:prop>
   <d:status>HTTP/1.1 200 OK</d:status>
  </d:propstat>
 </d:response>
 <d:response>
  <d:href>/remote.php/dav/calendars/anna/personal/gone.ics</d:href>
  <d:status>HTTP/1.1 404 Not Found</d:status>
 </d:response>
 <d:sync-token>http://sabre.io/ns/sync/42</d:sync-token>
</d:multistatus>)";

} // namespace

TEST(DavXml, ReadsTheShapesRealServersWrite)
{
    struct Case {
        const char* server;
        QByteArray body;
        QString href;
        QString calendarHome;
        QString displayName;
    };
    // Radicale's display name is expected to be empty because its displayname element sits in the
    // 404 propstat. That refused propstat comes before the granted one there and after it in the
    // Xandikos body, so both orders are covered.
    const Case cases[] = {
        {"radicale", kRadicale, QStringLiteral("/alice/"), QStringLiteral("/alice/"), QString()},
        {"xandikos", kXandikos, QStringLiteral("/user/"), QStringLiteral("/user/calendars/"), QStringLiteral("user")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        const Multistatus ms = parseMultistatus(c.body);
        // Asserted, because front() on an empty list is undefined.
        ASSERT_EQ(ms.entries.size(), 1u);
        const DavEntry& e = ms.entries.front();
        EXPECT_EQ(e.href, c.href);
        // Hrefs nested in a property are read as a list, since a property such as this may name
        // several places.
        EXPECT_EQ(e.propHrefs(kCalDavNs, QLatin1String("calendar-home-set")), QStringList{c.calendarHome});
        EXPECT_EQ(e.propText(kDavNs, QLatin1String("displayname")), c.displayName);
        // A property the server refused (404 propstat) is not there, whatever the order of propstats.
        EXPECT_EQ(e.prop(kCalDavNs, QLatin1String("schedule-outbox-URL")), nullptr);
        // Namespaces count, not prefixes: the same local name in another namespace is another property.
        EXPECT_EQ(e.prop(kCardDavNs, QLatin1String("calendar-home-set")), nullptr);
    }
}

TEST(DavXml, ReadsSyncAnswersWithRemovedMembersAndCalendarData)
{
    const Multistatus ms = parseMultistatus(kNextcloud);
    ASSERT_EQ(ms.entries.size(), 2u);
    // The token stands beside the response elements, directly under the root, and so belongs to
    // the whole answer and not to one entry.
    EXPECT_EQ(ms.syncToken, QStringLiteral("http://sabre.io/ns/sync/42"));
    // The href keeps its percent escapes as the server wrote them. Decoding %20 or %C3%A9 at this
    // stage would make it differ from the address the server uses.
    EXPECT_EQ(ms.entries[0].href, QStringLiteral("/remote.php/dav/calendars/anna/personal/Caf%C3%A9%20break.ics"));
    // The &quot; entities are decoded, and the quotes stay because they are part of an etag's
    // value.
    EXPECT_EQ(ms.entries[0].propText(kDavNs, QLatin1String("getetag")), QStringLiteral("\"2b7b5e1c\""));
    // The CDATA wrapper disappears and the line breaks inside it are kept.
    EXPECT_EQ(ms.entries[0].propText(kCalDavNs, QLatin1String("calendar-data")), QStringLiteral("BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR"));
    // The status belongs to the response itself and no propstat follows. This is how a sync answer
    // marks a removed member.
    EXPECT_EQ(ms.entries[1].status, 404);
    EXPECT_TRUE(ms.entries[1].propstats.empty());
}

TEST(DavXml, OneStatusForSeveralHrefsGivesOneEntryEach)
{
    const Multistatus ms = parseMultistatus(R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a.ics</D:href><D:href>/b.ics</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response><D:response><D:status>HTTP/1.1 200 OK</D:status></D:response></D:multistatus>)");
    // The first response names two hrefs and the second has a status but no href. Two plus none
    // makes 2: without an address there is nothing to make an entry of.
    ASSERT_EQ(ms.entries.size(), 2u);
    EXPECT_EQ(ms.entries[0].href, QStringLiteral("/a.ics"));
    EXPECT_EQ(ms.entries[1].href, QStringLiteral("/b.ics"));
    // The single status is applied to both hrefs, so the last one must not be left without it.
    EXPECT_EQ(ms.entries[1].status, 404);
}

TEST(DavXml, StatusLines)
{
    EXPECT_EQ(parseStatusLine(QStringLiteral("HTTP/1.1 200 OK")), 200);
    // Leading, trailing and repeated spaces are tolerated.
    EXPECT_EQ(parseStatusLine(QStringLiteral("  HTTP/1.0   507 Insufficient Storage ")), 507);
    // Without the protocol version it is not a status line, even though it begins with a usable
    // number. The result 0 stands for no valid status.
    EXPECT_EQ(parseStatusLine(QStringLiteral("200 OK")), 0);
    // A number of four digits is rejected as a whole instead of being cut to 999.
    EXPECT_EQ(parseStatusLine(QStringLiteral("HTTP/1.1 9999 Odd")), 0);
    EXPECT_EQ(parseStatusLine(QString()), 0);
}

TEST(DavXml, HostileDocumentsGiveAParseErrorNotACrash)
{
    QByteArray deep;
    // 100000 nested elements that are never closed. A reader that recursed once per level without
    // a limit could exhaust the stack before it noticed the missing end tags.
    for (int i = 0; i < 100000; ++i)
        deep += "<D:prop>";
    deep = "<D:multistatus xmlns:D=\"DAV:\">" + deep;
    // This document is well formed and shallow, with 2000 empty responses, so it can fail only
    // through the element limit of 1000 set below.
    QByteArray wide = "<D:multistatus xmlns:D=\"DAV:\">";
    for (int i = 0; i < 2000; ++i)
        wide += "<D:response/>";
    wide += "</D:multistatus>";
    // Fully expanded, the href would be just 10 × 10 × 3 = 300 characters. The refusal must
    // therefore come from the entities themselves and not wait until the text has grown large.
    const QByteArray laughs = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;"><!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]><D:multistatus xmlns:D="DAV:"><D:response><D:href>&lol3;</D:href></D:response></D:multistatus>)";
    // The entity points to a local file. The document must be rejected, so that no file content
    // ends up in an href.
    const QByteArray external = R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY x SYSTEM "file:///etc/passwd">]><D:multistatus xmlns:D="DAV:"><D:response><D:href>&x;</D:href></D:response></D:multistatus>)";

    struct Case {
        const char* what;
        QByteArray body;
        XmlLimits limits;
    };
    XmlLimits few;
    few.maxElements = 1000;
    XmlLimits small;
    // kRadicale is read without trouble under the default limits in an earlier test, so here only
    // the 100 byte limit can be the reason for the error.
    small.maxBytes = 100;
    // Some of these are well-formed XML and are still refused: the root must be multistatus in the
    // DAV: namespace, so an error document or a root without a namespace does not count. The
    // binary case passes its length of 5 explicitly, because its first byte is zero and would
    // otherwise end the string at once.
    const Case cases[] = {
        {"empty", QByteArray(), {}},
        {"not xml", QByteArrayLiteral("<html><body>502 Bad Gateway"), {}},
        {"html error page", QByteArrayLiteral("<!DOCTYPE html><html><body>Oops</body></html>"), {}},
        {"truncated", kRadicale.left(kRadicale.size() / 2), {}},
        {"mismatched tags", QByteArrayLiteral("<D:multistatus xmlns:D=\"DAV:\"><D:response></D:multistatus>"), {}},
        {"undeclared prefix", QByteArrayLiteral("<x:multistatus><x:response/></x:multistatus>"), {}},
        {"wrong root", QByteArrayLiteral("<D:error xmlns:D=\"DAV:\"><D:valid-sync-token/></D:error>"), {}},
        {"multistatus without namespace", QByteArrayLiteral("<multistatus><response><href>/a</href></response></multistatus>"), {}},
        {"too deep", deep, {}},
        {"too many elements", wide, few},
        {"too large", kRadicale, small},
        {"entity expansion", laughs, {}},
        {"external entity", external, {}},
        {"binary", QByteArray("\x00\xff\xfe<\x01", 5), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parseMultistatus(c.body, c.limits);
            ADD_FAILURE() << "accepted";
        } catch (const DavError& e) {
            // All of these cases must give the same kind, so a caller needs one branch for any
            // unreadable answer.
            EXPECT_EQ(e.kind(), DavError::Kind::Parse);
        }
    }
}

TEST(DavXml, MissingPiecesAreLeftOutNotGuessed)
{
    // A response without href, a propstat without status, a prop without value.
    const Multistatus ms = parseMultistatus(R"(<D:multistatus xmlns:D="DAV:"><D:response><D:propstat><D:prop><D:getetag>"1"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response><D:response><D:href>/b.ics</D:href><D:propstat><D:prop><D:getetag>"2"</D:getetag></D:prop></D:propstat></D:response><D:response><D:href>/c.ics</D:href><D:propstat><D:prop><D:getetag/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>)");
    // Three responses go in and two come out. The first has a granted etag but no href, so it is
    // dropped and the entry for /b.ics moves to index 0.
    ASSERT_EQ(ms.entries.size(), 2u);
    EXPECT_EQ(ms.entries[0].href, QStringLiteral("/b.ics"));
    EXPECT_EQ(ms.entries[0].prop(kDavNs, QLatin1String("getetag")), nullptr) << "no status: not known to be granted";
    // A property that is granted but empty differs from one that is absent: the pointer is set and
    // its text is empty, where the entry above gives a null pointer.
    ASSERT_NE(ms.entries[1].prop(kDavNs, QLatin1String("getetag")), nullptr);
    EXPECT_TRUE(ms.entries[1].propText(kDavNs, QLatin1String("getetag")).isEmpty());
}

TEST(DavXml, ScheduleResponses)
{
    // The shape Apple Calendar Server and sabre/dav return for a free/busy request.
    const QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<C:schedule-response xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <C:response><C:recipient><D:href>mailto:bob@example.org</D:href></C:recipient><C:request-status>2.0;Success</C:request-status>
    <C:calendar-data>BEGIN:VCALENDAR&#13;
METHOD:REPLY&#13;
BEGIN:VFREEBUSY&#13;
FREEBUSY:20270302T140000Z/20270302T150000Z&#13;
END:VFREEBUSY&#13;
END:VCALENDAR&#13;
</C:calendar-data></C:response>
  <C:response><C:recipient>mailto:nobody@example.org</C:recipient><C:request-status>3.7;Invalid calendar user</C:request-status></C:response>
</C:schedule-response>)";
    const std::vector<ScheduleReply> replies = parseScheduleResponse(body);
    ASSERT_EQ(replies.size(), 2u);
    // The first recipient is wrapped in an href element and the second is bare text; both forms
    // must give the plain address.
    EXPECT_EQ(replies[0].recipient, QStringLiteral("mailto:bob@example.org"));
    EXPECT_EQ(replies[0].requestStatus, QStringLiteral("2.0;Success"));
    EXPECT_TRUE(replies[0].calendarData.contains("FREEBUSY:20270302T140000Z/20270302T150000Z"));
    EXPECT_EQ(replies[1].recipient, QStringLiteral("mailto:nobody@example.org"));
    // A refused recipient still gets its own reply with the request status and no calendar data.
    // The caller can then tell who failed and why, instead of finding an address missing.
    EXPECT_TRUE(replies[1].calendarData.isEmpty());
    // This is a valid multistatus, but not a schedule-response. The root is checked, so the wrong
    // document gives an error and not an empty list.
    EXPECT_THROW(parseScheduleResponse(kRadicale), DavError);
}

// A server's free/busy answer as events: one per busy period with its busy type, free time left out,
// a period named twice written once with the busier type, a period given by its length like one given
// by its end, and nothing a reader could not read back.
TEST(FreeBusyEvents, OnePlainEventPerBusyPeriod)
{
    // Wraps the given lines in a complete free/busy answer, converts it, and flattens the
    // resulting events to a list of strings, so that one comparison covers count, times and busy
    // status.
    const auto events = [](const QByteArray& freeBusyLines) {
        const QByteArray answer = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REPLY\r\nBEGIN:VFREEBUSY\r\n"
                                  "DTSTART:20270302T000000Z\r\nDTEND:20270303T000000Z\r\n"
            + freeBusyLines + "END:VFREEBUSY\r\nEND:VCALENDAR\r\n";
        // Starts at -1, a count no conversion should give, so a count that is never written shows
        // up in the comparison.
        int periods = -1;
        const QByteArray bytes = calendar::dav::EventsFromFreeBusy(answer, QStringLiteral("fb"), &periods);
        QStringList out;
        // Splitting at LF leaves a CR on lines that end in CR LF; trimming the line removes it
        // before the value after the colon is taken.
        for (const QByteArray& line : bytes.split('\n'))
            if (line.startsWith("DTSTART:") || line.startsWith("DTEND:") || line.startsWith("X-MICROSOFT-CDO-BUSYSTATUS:"))
                out << QString::fromLatin1(line.trimmed().mid(line.indexOf(':') + 1));
        // Added last but placed first. An answer without busy periods thus gives just the one
        // string 0, which also proves that no event lines were written.
        out.prepend(QString::number(periods));
        return out;
    };
    struct Case {
        const char* what;
        QByteArray lines;
        QStringList expected; // the count, then start, end and busy status of each event
    };
    // Lengths are turned into ends: 13:00 plus PT2H gives 15:00. For the period named three times
    // the busiest type, BUSY-UNAVAILABLE, stands in the middle and comes out as OOF, so neither
    // the first nor the last line simply wins. The final case would end on 2 January of the year
    // 10000, which the four-digit year of the format cannot hold, so the period is left out.
    const Case cases[] = {
        {"busy and tentative", "FREEBUSY:20270302T080000Z/20270302T083000Z\r\nFREEBUSY;FBTYPE=BUSY-TENTATIVE:20270302T130000Z/PT2H\r\n",
         {"2", "20270302T080000Z", "20270302T083000Z", "BUSY", "20270302T130000Z", "20270302T150000Z", "TENTATIVE"}},
        {"free time is no event", "FREEBUSY;FBTYPE=FREE:20270302T080000Z/20270302T090000Z\r\n", {"0"}},
        {"the busier type of a period named twice",
         "FREEBUSY;FBTYPE=BUSY-TENTATIVE:20270302T100000Z/20270302T110000Z\r\n"
         "FREEBUSY;FBTYPE=BUSY-UNAVAILABLE:20270302T100000Z/20270302T110000Z\r\n"
         "FREEBUSY:20270302T100000Z/20270302T110000Z\r\n",
         {"1", "20270302T100000Z", "20270302T110000Z", "OOF"}},
        {"several periods on one line", "FREEBUSY:20270302T080000Z/PT30M,20270302T090000Z/PT30M\r\n",
         {"2", "20270302T080000Z", "20270302T083000Z", "BUSY", "20270302T090000Z", "20270302T093000Z", "BUSY"}},
        {"a period past the year 9999", "FREEBUSY:99991231T230000Z/P2D\r\n", {"0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(events(c.lines), c.expected);
    }
}
