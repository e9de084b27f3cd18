// What Cyrus IMAP 3.6 answers to the requests the CalDAV/CardDAV client builds on, asked in raw HTTP so
// that a change of the server (or of its team fixture) shows here before it shows in the client. Each
// table is the server's documentation: the paths, and what comes back for them. One server per suite.
#include "davservers.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QUrl>
#include <QXmlStreamReader>

#include <libical/ical.h>

#include <map>
#include <memory>
#include <vector>

using testsupport::CyrusServer;
using testsupport::DavAnswer;
using testsupport::DavTeam;
using testsupport::DavUser;

namespace {

// The prefixes are the ones prefixed() gives back, so a test can look up a property under the very
// name it asked for. Names put into a request must use one of these four.
const QByteArray kNamespaces = " xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\""
                               " xmlns:A=\"urn:ietf:params:xml:ns:carddav\" xmlns:CS=\"http://calendarserver.org/ns/\"";

// Gives a name a fixed prefix by its namespace URI, whatever prefix the server chose in its XML. A
// namespace that is not in the table keeps its full URI in front, so it cannot be mistaken for a
// known one.
QString prefixed(QStringView namespaceUri, QStringView name)
{
    static const std::map<QString, QString> prefixes = {
        {QStringLiteral("DAV:"), QStringLiteral("D")},
        {QStringLiteral("urn:ietf:params:xml:ns:caldav"), QStringLiteral("C")},
        {QStringLiteral("urn:ietf:params:xml:ns:carddav"), QStringLiteral("A")},
        {QStringLiteral("http://calendarserver.org/ns/"), QStringLiteral("CS")},
        {QStringLiteral("http://cyrusimap.org/ns/"), QStringLiteral("CY")},
    };
    const auto it = prefixes.find(namespaceUri.toString());
    return (it == prefixes.end() ? namespaceUri.toString() : it->second) + QLatin1Char(':') + name.toString();
}

// One D:response of a multistatus: a property's value is its hrefs, else the names of its innermost
// elements (a resource type, privileges), else its text; all space-separated.
struct DavResponse {
    QString href;
    QString status; // of the response itself (a removed member in a sync report)
    // Filled from the propstat blocks with status 200. A property that is present but empty has an
    // empty string here.
    std::map<QString, QString> props; // found, by prefixed name ("D:owner")
    // Any propstat status other than 200 puts its properties here, so a forbidden property counts
    // as missing too.
    QStringList missing;              // asked for and not found
};

struct Multistatus {
    std::vector<DavResponse> responses;
    QString syncToken;
    // The href must match exactly, trailing slash included. The pointer leads into `responses`, so
    // it is valid only as long as this object lives and the vector is unchanged; an unknown href
    // gives nullptr.
    const DavResponse* at(const QString& href) const
    {
        for (const DavResponse& r : responses)
            if (r.href == href)
                return &r;
        return nullptr;
    }
    // Sorted, so that tests can compare whole listings without depending on the server's order.
    QStringList hrefs() const
    {
        QStringList all;
        for (const DavResponse& r : responses)
            all << r.href;
        all.sort();
        return all;
    }
};

// Expects the reader on the property's start element and leaves it on the matching end element,
// which the loop in multistatus() relies on to reach the next property. A resourcetype holding
// D:collection and C:calendar gives "collection calendar"; a privilege element wrapping D:read
// gives just "read".
QString propertyValue(QXmlStreamReader& xml)
{
    QStringList hrefs, leaves;
    QString text;
    struct Open { QString name; bool parent = false; QString text; };
    // A stack of the elements now open. The first entry is the property itself, so the stack runs
    // empty exactly at the property's end.
    std::vector<Open> open{{QString(), false, QString()}};
    while (!open.empty() && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // An element with a child is no leaf, so wrappers such as D:privilege do not show up
            // in the value.
            open.back().parent = true;
            open.push_back({prefixed(xml.namespaceUri(), xml.name()), false, QString()});
            break;
        case QXmlStreamReader::Characters:
            open.back().text += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            // Copied, because pop_back() destroys the entry. An href is tested for before a leaf,
            // since it has no children either and would otherwise add its name instead of its
            // text.
            const Open done = open.back();
            open.pop_back();
            if (open.empty())
                text = done.text.trimmed();
            else if (done.name == QLatin1String("D:href"))
                hrefs << done.text.trimmed();
            else if (!done.parent)
                leaves << done.name.section(QLatin1Char(':'), 1);
            break;
        }
        default:
            break;
        }
    }
    // Hrefs hide leaves, and leaves hide text. For a property that mixes them, such as CS:invite,
    // the value therefore shows the addresses but not the status elements next to them.
    return !hrefs.isEmpty() ? hrefs.join(QLatin1Char(' ')) : !leaves.isEmpty() ? leaves.join(QLatin1Char(' ')) : text;
}

// Reads the body as a stream, one response at a time. The reader also reports its end on an XML
// error, so a broken or non-XML body yields whatever was read up to there, possibly no response at
// all; callers check the HTTP status or the number of responses.
Multistatus multistatus(const QByteArray& body)
{
    Multistatus result;
    QXmlStreamReader xml(body);
    // The response being filled, or nullptr between responses. Growing the vector may move its
    // elements, but the pointer is set again right after each emplace_back.
    DavResponse* current = nullptr;
    // A propstat names its properties before their status, so they wait here until the status
    // tells where they belong.
    std::map<QString, QString> propstat;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // Leaving the response matters for the sync token, which is a sibling of the responses and
        // is accepted only while none is open.
        if (token == QXmlStreamReader::EndElement && prefixed(xml.namespaceUri(), xml.name()) == QLatin1String("D:response"))
            current = nullptr;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = prefixed(xml.namespaceUri(), xml.name());
        if (name == QLatin1String("D:response")) {
            result.responses.emplace_back();
            current = &result.responses.back();
        } else if (name == QLatin1String("D:sync-token") && !current) {
            result.syncToken = xml.readElementText();
        } else if (!current) {
            // Skips the D:multistatus root and anything else outside a response.
            continue;
        } else if (name == QLatin1String("D:href") && current->href.isEmpty()) {
            // Only the first href names the response. Those inside properties never get here,
            // since propertyValue() consumes them.
            current->href = xml.readElementText();
        } else if (name == QLatin1String("D:prop")) {
            propstat.clear();
            while (xml.readNextStartElement()) {
                const QString property = prefixed(xml.namespaceUri(), xml.name());
                // Because propertyValue() stops at the property's end, readNextStartElement()
                // moves on to the next sibling and returns false at the end of D:prop.
                propstat[property] = propertyValue(xml);
            }
        } else if (name == QLatin1String("D:status")) {
            const QString status = xml.readElementText();
            // A status with no properties waiting belongs to the response as a whole: a member
            // removed since a sync token carries a 404 and no propstat.
            if (propstat.empty())
                current->status = status;
            for (const auto& [property, value] : propstat) {
                // The spaces keep the match to the code itself in a line like "HTTP/1.1 200 OK".
                if (status.contains(QLatin1String(" 200 ")))
                    current->props[property] = value;
                else
                    current->missing << property;
            }
            // Emptied so that the next status does not file these properties a second time.
            propstat.clear();
        }
    }
    return result;
}

// Names go in as they are, for instance "D:owner" as an empty D:owner element, so each needs a
// prefix declared in kNamespaces.
QByteArray propfindBody(const QStringList& properties)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind" + kNamespaces + "><D:prop>";
    for (const QString& p : properties)
        body += '<' + p.toUtf8() + "/>";
    return body + "</D:prop></D:propfind>";
}

// A free/busy answer as "start/end TYPE" per period, in the order the server gave them.
QStringList busyPeriods(const QString& calendarData)
{
    QStringList periods;
    // The parser hands over ownership of the tree, which icalcomponent_free releases on every
    // return; the properties and parameters used below belong to that tree.
    std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)> root(
        icalparser_parse_string(calendarData.toUtf8().constData()), icalcomponent_free);
    // A marker instead of an empty list, since an empty list is a valid answer: no busy time.
    if (!root)
        return {QStringLiteral("unreadable")};
    // The VFREEBUSY is looked for directly under the root. Without one the loop does not run and
    // the list stays empty.
    icalcomponent* fb = icalcomponent_get_first_component(root.get(), ICAL_VFREEBUSY_COMPONENT);
    for (icalproperty* p = fb ? icalcomponent_get_first_property(fb, ICAL_FREEBUSY_PROPERTY) : nullptr; p;
         p = icalcomponent_get_next_property(fb, ICAL_FREEBUSY_PROPERTY)) {
        // FBTYPE is optional and iCalendar defines BUSY as its default. When present it reads like
        // "FBTYPE=BUSY-TENTATIVE", of which the part after the equals sign is kept.
        icalparameter* type = icalproperty_get_first_parameter(p, ICAL_FBTYPE_PARAMETER);
        const QString kind = type ? QString::fromLatin1(icalparameter_as_ical_string(type)).section(QLatin1Char('='), 1)
                                  : QStringLiteral("BUSY");
        // A line may carry several periods.
        for (const QString& period : QString::fromLatin1(icalproperty_get_value_as_string(p)).split(QLatin1Char(',')))
            periods << period + QLatin1Char(' ') + kind;
    }
    return periods;
}

// What the server said for one recipient. A recipient it could not answer for has a status and no
// periods.
struct ScheduleAnswer {
    QString status;
    QStringList periods;
};

// The C:schedule-response of an outbox POST, by recipient.
std::map<QString, ScheduleAnswer> scheduleResponse(const QByteArray& body)
{
    std::map<QString, ScheduleAnswer> answers;
    QXmlStreamReader xml(body);
    // Kept from the recipient element until the next one, because the status and calendar data
    // that follow do not repeat whom they are for.
    QString recipient;
    // An href counts as the recipient's address only inside C:recipient; one elsewhere in the
    // response must not replace it.
    bool inRecipient = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("recipient"))
            inRecipient = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("recipient"))
            inRecipient = true;
        else if (xml.name() == QLatin1String("href") && inRecipient)
            recipient = xml.readElementText();
        else if (xml.name() == QLatin1String("request-status"))
            answers[recipient].status = xml.readElementText();
        else if (xml.name() == QLatin1String("calendar-data"))
            answers[recipient].periods = busyPeriods(xml.readElementText());
    }
    return answers;
}

// Live processes whose command line names `text`: the master and every service name their
// configuration file, which lies in the server's folder.
int processesNaming(const QString& text)
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // Folders of /proc that are no process have no such file, and a process may end between
        // the listing and this line; both fail to open and are not counted. The arguments are
        // separated by zero bytes, which a byte search passes over.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
            ++count;
    }
    return count;
}

} // namespace

// One server and one team of accounts serve all tests of the suite, since they are static. A test
// therefore has to leave the accounts as it found them: several tests compare complete listings,
// and an item left behind would break them.
class DavCyrusServer : public ::testing::Test {
protected:
    // release() turns the owning pointer into a plain one, so TearDownTestSuite() has to delete
    // it.
    static void SetUpTestSuite() { s_server = testsupport::startCyrusWithTeam(s_team).release(); }
    static void TearDownTestSuite()
    {
        // Deleting the server also ends its processes, which the last test of this file checks.
        delete s_server;
        s_server = nullptr;
    }

    // The answer comes back as the server gave it, so a redirect is visible as a 301 with its
    // location, unlike with request(), which follows it.
    static DavAnswer send(const QByteArray& method, const QString& path, const DavUser& as, const QByteArray& body = {},
                          std::vector<std::pair<QByteArray, QByteArray>> headers = {})
    {
        return s_server->exchange(method, path, body, headers, &as);
    }
    static DavAnswer propfind(const QString& path, const DavUser& as, const QByteArray& depth, const QStringList& properties)
    {
        return send("PROPFIND", path, as, propfindBody(properties),
                    {{"Content-Type", "application/xml; charset=utf-8"}, {"Depth", depth}});
    }
    static DavAnswer report(const QString& path, const DavUser& as, const QByteArray& depth, const QByteArray& body)
    {
        std::vector<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/xml; charset=utf-8"}};
        // An empty depth sends no Depth header at all, which is how the sync report below is made.
        if (!depth.isEmpty())
            headers.emplace_back("Depth", depth);
        return send("REPORT", path, as, body, headers);
    }
    static const DavUser& user(const char* name)
    {
        const QString n = QLatin1String(name);
        // Any name other than alice's and bob's gives carol, so a misspelt name in a table would
        // silently test as her.
        return n == s_team.alice.name ? s_team.alice : n == s_team.bob.name ? s_team.bob : s_team.carol;
    }

    static inline DavTeam s_team;
    static inline CyrusServer* s_server = nullptr;
};

TEST_F(DavCyrusServer, DiscoveryLeadsFromTheWellKnownUrlToTheHomesAndTheScheduleMailboxes)
{
    const DavUser& alice = s_team.alice;
    // The well-known URLs redirect to the namespace roots, which name the current user's principal.
    const std::pair<const char*, const char*> wellKnown[] = {
        {"/.well-known/caldav", "/dav/calendars"},
        {"/.well-known/carddav", "/dav/addressbooks"},
    };
    for (const auto& [path, target] : wellKnown) {
        const DavAnswer redirect = send("GET", QLatin1String(path), alice);
        EXPECT_EQ(redirect.status, 301) << path;
        // Only the path is compared, so the test does not depend on whether the location is
        // absolute or on the server's port.
        EXPECT_EQ(QUrl(QString::fromUtf8(redirect.location)).path(), QLatin1String(target)) << path;
        const DavAnswer root = propfind(QLatin1String(target), alice, "0", {QStringLiteral("D:current-user-principal")});
        ASSERT_EQ(root.status, 207) << target;
        // Exactly one response is expected at depth 0, and the index in the next check needs it to
        // exist.
        ASSERT_EQ(multistatus(root.body).responses.size(), 1u) << target;
        EXPECT_EQ(multistatus(root.body).responses[0].props["D:current-user-principal"], QStringLiteral("/dav/principals/user/alice/"));
    }

    // The request is built from this table and the answer is checked against it, so a row added
    // here is both asked for and compared.
    const std::pair<const char*, const char*> principal[] = {
        {"D:principal-URL", "/dav/principals/user/alice/"},
        {"D:displayname", "alice"},
        {"C:calendar-home-set", "/dav/calendars/user/alice/"},
        {"A:addressbook-home-set", "/dav/addressbooks/user/alice/"},
        {"C:calendar-user-address-set", "mailto:alice@example.org"},
        {"C:schedule-inbox-URL", "/dav/calendars/user/alice/Inbox/"},
        {"C:schedule-outbox-URL", "/dav/calendars/user/alice/Outbox/"},
    };
    QStringList asked;
    for (const auto& [property, value] : principal)
        asked << QLatin1String(property);
    const DavAnswer answer = propfind(QStringLiteral("/dav/principals/user/alice/"), alice, "0", asked);
    ASSERT_EQ(answer.status, 207);
    const Multistatus found = multistatus(answer.body);
    ASSERT_EQ(found.responses.size(), 1u);
    // A copy that is not const, because operator[] needs one. A property the server did not return
    // then reads as an empty string and fails the comparison with its name shown.
    std::map<QString, QString> props = found.responses[0].props;
    for (const auto& [property, value] : principal)
        EXPECT_EQ(props[QLatin1String(property)], QLatin1String(value)) << property;

    // The default calendar is a property of the inbox, not of the home.
    const DavAnswer inbox = propfind(QStringLiteral("/dav/calendars/user/alice/Inbox/"), alice, "0",
                                     {QStringLiteral("C:schedule-default-calendar-URL")});
    ASSERT_EQ(inbox.status, 207);
    EXPECT_EQ(multistatus(inbox.body).responses.at(0).props["C:schedule-default-calendar-URL"],
              QStringLiteral("/dav/calendars/user/alice/Default/"));
}

TEST_F(DavCyrusServer, AnotherUsersPrincipalNamesTheViewersHomeAndMailboxes)
{
    // Who asks decides the home and the schedule mailboxes; the address and the address book home are
    // the principal's own. A principal is readable with "lr" on its owner's calendar home, which the
    // free/busy right alone does not give.
    struct Row {
        const char* viewer;
        const char* principal;
        int status;
        const char* home;
        const char* outbox;
        const char* address;
        const char* addressBooks;
    };
    // In the first row alice reads bob: the calendar home and outbox are hers, the address and the
    // address books are his. A client that took the home from another user's principal would end
    // up in the viewer's own calendars.
    const Row rows[] = {
        {"alice", "bob", 207, "/dav/calendars/user/alice/", "/dav/calendars/user/alice/Outbox/", "mailto:bob@example.org",
         "/dav/addressbooks/user/bob/"},
        {"bob", "bob", 207, "/dav/calendars/user/bob/", "/dav/calendars/user/bob/Outbox/", "mailto:bob@example.org",
         "/dav/addressbooks/user/bob/"},
        {"alice", "carol", 403, "", "", "", ""},
        {"bob", "alice", 403, "", "", "", ""},
    };
    for (const Row& row : rows) {
        const QString path = QStringLiteral("/dav/principals/user/%1/").arg(QLatin1String(row.principal));
        const DavAnswer answer = propfind(path, user(row.viewer), "0",
                                          {QStringLiteral("C:calendar-home-set"), QStringLiteral("C:schedule-outbox-URL"),
                                           QStringLiteral("C:calendar-user-address-set"), QStringLiteral("A:addressbook-home-set")});
        EXPECT_EQ(answer.status, row.status) << row.viewer << " reading " << row.principal;
        // A refusal has no properties to read, so the empty strings in the 403 rows are never
        // compared.
        if (answer.status != 207)
            continue;
        std::map<QString, QString> props = multistatus(answer.body).responses.at(0).props;
        EXPECT_EQ(props["C:calendar-home-set"], QLatin1String(row.home)) << row.viewer << " reading " << row.principal;
        EXPECT_EQ(props["C:schedule-outbox-URL"], QLatin1String(row.outbox)) << row.viewer << " reading " << row.principal;
        EXPECT_EQ(props["C:calendar-user-address-set"], QLatin1String(row.address)) << row.viewer << " reading " << row.principal;
        EXPECT_EQ(props["A:addressbook-home-set"], QLatin1String(row.addressBooks)) << row.viewer << " reading " << row.principal;
    }
}

TEST_F(DavCyrusServer, AnAclOpensBobsCalendarAtAPathInTheReadersHome)
{
    const DavUser& alice = s_team.alice;
    // The owner's URL redirects to the reader's view of the calendar, which carries the owner.
    const DavAnswer redirect = propfind(QStringLiteral("/dav/calendars/user/bob/Default/"), alice, "0", {QStringLiteral("D:owner")});
    EXPECT_EQ(redirect.status, 301);
    // The reader's name for the calendar is built from the owner and the calendar: bob's Default
    // becomes "bob.Default" in alice's home.
    EXPECT_EQ(QUrl(QString::fromUtf8(redirect.location)).path(), QStringLiteral("/dav/calendars/user/alice/bob.Default/"));
    // Followed the way Qt follows a 301 by default, the PROPFIND turns into a GET, and a GET of a
    // calendar collection answers the whole calendar as one iCalendar object.
    QByteArray followed;
    // The 200 is the sign that the method changed on the way, since a PROPFIND that succeeds
    // answers 207.
    EXPECT_EQ(s_server->request("PROPFIND", QStringLiteral("/dav/calendars/user/bob/Default/"), propfindBody({QStringLiteral("D:owner")}),
                                "application/xml; charset=utf-8", &alice, "0", &followed),
              200);
    EXPECT_TRUE(followed.startsWith("BEGIN:VCALENDAR")) << followed.constData();

    const QString view = QStringLiteral("/dav/calendars/user/alice/bob.Default/");
    const DavAnswer answer = propfind(view, alice, "1",
                                      {QStringLiteral("D:owner"), QStringLiteral("D:resourcetype"), QStringLiteral("CS:shared-url"),
                                       QStringLiteral("D:current-user-privilege-set"), QStringLiteral("D:displayname")});
    ASSERT_EQ(answer.status, 207);
    const Multistatus found = multistatus(answer.body);
    // Depth 1 lists the calendar itself along with its items, so a client has to tell the
    // collection apart by its href or type.
    EXPECT_EQ(found.hrefs(), (QStringList{view, view + QStringLiteral("offsite.ics"), view + QStringLiteral("weekly.ics")}));
    const DavResponse* calendar = found.at(view);
    ASSERT_NE(calendar, nullptr);
    std::map<QString, QString> props = calendar->props;
    EXPECT_EQ(props["D:owner"], QStringLiteral("/dav/principals/user/bob/"));
    // The extra "shared" and the CS:shared-url mark the calendar as somebody else's; the URL leads
    // back to the owner's path, the one that redirected above.
    EXPECT_EQ(props["D:resourcetype"], QStringLiteral("collection calendar shared"));
    EXPECT_EQ(props["CS:shared-url"], QStringLiteral("/dav/calendars/user/bob/Default/"));
    // No write privilege is listed, and the PUT at the end of this test is refused accordingly.
    EXPECT_EQ(props["D:current-user-privilege-set"], QStringLiteral("read read-free-busy"));
    EXPECT_EQ(props["D:displayname"], QStringLiteral("personal"));
    for (const char* item : {"offsite.ics", "weekly.ics"})
        EXPECT_EQ(found.at(view + QLatin1String(item))->props.at(QStringLiteral("D:owner")), QStringLiteral("/dav/principals/user/bob/"));

    const DavAnswer item = send("GET", view + QStringLiteral("weekly.ics"), alice);
    EXPECT_EQ(item.status, 200);
    // The summary shows that read access gives the item's details, not merely its busy time.
    EXPECT_TRUE(item.body.contains("SUMMARY:1:1 with Dana")) << item.body.constData();
    // The item itself is acceptable: the sync test stores the same file under another UID in
    // alice's own calendar. The 403 is thus about the right to write here.
    const DavAnswer write = send("PUT", view + QStringLiteral("extra.ics"), alice, testsupport::davTeamFile(QStringLiteral("alice-review.ics")),
                                 {{"Content-Type", "text/calendar; charset=utf-8"}});
    EXPECT_EQ(write.status, 403);
}

TEST_F(DavCyrusServer, FreeBusyOnlyRefusesTheItemsWhileTheOutboxAnswersForThem)
{
    const DavUser& alice = s_team.alice;
    const std::pair<const char*, int> refused[] = {
        {"/dav/calendars/user/alice/carol.Default/private.ics", 403},
        {"/dav/calendars/user/alice/carol.Default/", 403},
    };
    for (const auto& [path, status] : refused) {
        // An item is fetched, while the collection is listed, because those are the ways a client
        // would try to get at the contents.
        const DavAnswer get = QByteArray(path).endsWith(".ics")
            ? send("GET", QLatin1String(path), alice)
            : propfind(QLatin1String(path), alice, "1", {QStringLiteral("D:getetag")});
        EXPECT_EQ(get.status, status) << path;
    }

    // RFC 6638 free/busy: ORGANIZER must be the user posting (403 C:valid-organizer otherwise); no
    // Originator or Recipient header is needed; an unknown address answers 5.1 for itself. Who asks
    // matters: the calendar bob shared with alice is transparent in her view, and so its busy time is
    // missing from bob's free/busy as alice gets it, not as carol does.
    struct Row {
        const char* viewer;
        const char* recipient;
        QStringList periods;
    };
    // Each list is in ascending order, because the answer is sorted before it is compared;
    // timestamps of this form sort by time as plain text. The first row is used once more for the
    // REPORT at the end of the test.
    const Row rows[] = {
        // the call, the private appointment, the tentative workshop
        {"alice", "carol",
         {QStringLiteral("20270302T080000Z/20270302T083000Z BUSY"), QStringLiteral("20270302T100000Z/20270302T110000Z BUSY"),
          QStringLiteral("20270302T130000Z/20270302T150000Z BUSY-TENTATIVE")}},
        // the weekly; the transparent all-day offsite is free
        {"alice", "bob", {QStringLiteral("20270302T140000Z/20270302T150000Z BUSY")}},
        // and the project kickoff in the shared calendar
        {"carol", "bob",
         {QStringLiteral("20270302T090000Z/20270302T103000Z BUSY"), QStringLiteral("20270302T140000Z/20270302T150000Z BUSY")}},
    };
    // One request per viewer covers all of that viewer's recipients: alice asks for nobody, carol
    // and bob, carol for nobody and bob. The unknown address goes along in both, to show that it
    // does not spoil the answer for the others.
    for (const char* viewer : {"alice", "carol"}) {
        QByteArray attendees = "ATTENDEE:mailto:nobody@example.org\r\n";
        for (const Row& row : rows)
            if (QByteArray(row.viewer) == viewer)
                attendees += "ATTENDEE:mailto:" + QByteArray(row.recipient) + "@example.org\r\n";
        // The window is the whole of 2 March 2027 in UTC. Each request must name its own poster as
        // ORGANIZER, hence the viewer's name in it and in the UID.
        const QByteArray request =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva//Tests//EN\r\nMETHOD:REQUEST\r\n"
            "BEGIN:VFREEBUSY\r\nUID:cyrus-freebusy-" + QByteArray(viewer) + "\r\nDTSTAMP:20270301T120000Z\r\n"
            "DTSTART:20270302T000000Z\r\nDTEND:20270303T000000Z\r\nORGANIZER:mailto:" + QByteArray(viewer) + "@example.org\r\n"
            + attendees + "END:VFREEBUSY\r\nEND:VCALENDAR\r\n";
        const DavAnswer answer = send("POST", QStringLiteral("/dav/calendars/user/%1/Outbox/").arg(QLatin1String(viewer)), user(viewer),
                                      request, {{"Content-Type", "text/calendar; charset=utf-8"}});
        ASSERT_EQ(answer.status, 200) << viewer << answer.body.constData();
        EXPECT_TRUE(answer.contentType.startsWith("application/xml")) << answer.contentType.constData();
        std::map<QString, ScheduleAnswer> byRecipient = scheduleResponse(answer.body);
        for (const Row& row : rows) {
            // Rows of the other viewer were not part of this request and have no answer in it.
            if (QByteArray(row.viewer) != viewer)
                continue;
            // A recipient missing from the answer gets an empty entry here, which fails the status
            // check instead of ending the test.
            const ScheduleAnswer& got = byRecipient[QStringLiteral("mailto:%1@example.org").arg(QLatin1String(row.recipient))];
            EXPECT_EQ(got.status, QStringLiteral("2.0;Success")) << viewer << " asking for " << row.recipient;
            QStringList sorted = got.periods;
            sorted.sort();
            EXPECT_EQ(sorted, row.periods) << viewer << " asking for " << row.recipient;
        }
        // The POST as a whole is still a 200, so a client has to look at the status of every
        // recipient.
        EXPECT_EQ(byRecipient[QStringLiteral("mailto:nobody@example.org")].status, QStringLiteral("5.1;Service unavailable")) << viewer;
    }

    // The free-busy-query REPORT on the reader's view of the calendar gives the same, as iCalendar.
    const DavAnswer query = report(QStringLiteral("/dav/calendars/user/alice/carol.Default/"), alice, "1",
                                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><C:free-busy-query xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                                   "<C:time-range start=\"20270302T000000Z\" end=\"20270303T000000Z\"/></C:free-busy-query>");
    ASSERT_EQ(query.status, 200);
    EXPECT_TRUE(query.contentType.startsWith("text/calendar")) << query.contentType.constData();
    // This body is a bare iCalendar object with no XML around it, so it goes straight to
    // busyPeriods().
    QStringList periods = busyPeriods(QString::fromUtf8(query.body));
    periods.sort();
    // rows[0] is alice asking for carol, the same pair as in this query, so that row has to stay
    // first in the table.
    EXPECT_EQ(periods, rows[0].periods);
}

TEST_F(DavCyrusServer, AnAcceptedInviteListsBobsCalendarInAlicesHome)
{
    const DavUser& alice = s_team.alice;
    // Depth 1 on the home is how a client would find its calendars; the owner and the shared URL
    // tell its own from the shared ones.
    const DavAnswer answer = propfind(QStringLiteral("/dav/calendars/user/alice/"), alice, "1",
                                      {QStringLiteral("D:owner"), QStringLiteral("D:resourcetype"), QStringLiteral("CS:shared-url"),
                                       QStringLiteral("D:displayname")});
    ASSERT_EQ(answer.status, 207);
    const Multistatus found = multistatus(answer.body);
    // Only the invite subscribes: bob's Default, readable by ACL, and carol's are not listed.
    struct Row {
        const char* href;
        const char* owner;
        const char* type;
        const char* sharedUrl;
        const char* name;
    };
    // An empty string stands for a property that is empty or was not returned, as the lookup does
    // not tell them apart. The notification collection is listed although its path is not under
    // the home, so a client cannot assume a common prefix.
    const Row rows[] = {
        {"/dav/calendars/user/alice/", "alice", "collection", "", "#calendars"},
        {"/dav/calendars/user/alice/Default/", "alice", "collection calendar", "", "personal"},
        {"/dav/calendars/user/alice/Inbox/", "alice", "collection schedule-inbox", "", "Inbox"},
        {"/dav/calendars/user/alice/Outbox/", "alice", "collection schedule-outbox", "", "Outbox"},
        {"/dav/notifications/user/alice/", "alice", "collection notifications notification", "", ""},
        {"/dav/calendars/user/alice/bob.projects/", "bob", "collection calendar shared", "/dav/calendars/user/bob/projects/", "Projects"},
    };
    QStringList hrefs;
    for (const Row& row : rows) {
        hrefs << QLatin1String(row.href);
        const DavResponse* r = found.at(QLatin1String(row.href));
        // Stops here if the row is not listed, because the pointer is used in the next line.
        ASSERT_NE(r, nullptr) << row.href;
        std::map<QString, QString> props = r->props;
        EXPECT_EQ(props["D:owner"], QStringLiteral("/dav/principals/user/%1/").arg(QLatin1String(row.owner))) << row.href;
        EXPECT_EQ(props["D:resourcetype"], QLatin1String(row.type)) << row.href;
        EXPECT_EQ(props["CS:shared-url"], QLatin1String(row.sharedUrl)) << row.href;
        EXPECT_EQ(props["D:displayname"], QLatin1String(row.name)) << row.href;
    }
    hrefs.sort();
    // The lists must be equal, so a collection the table does not name fails the test just as a
    // missing one does.
    EXPECT_EQ(found.hrefs(), hrefs);

    // The owner sees the sharee and her answer.
    const DavAnswer invite = propfind(QStringLiteral("/dav/calendars/user/bob/projects/"), s_team.bob, "0", {QStringLiteral("CS:invite")});
    ASSERT_EQ(invite.status, 207);
    EXPECT_EQ(multistatus(invite.body).responses.at(0).props["CS:invite"], QStringLiteral("mailto:alice@example.org"));
    // Looked for in the raw body, because propertyValue() returns only the address once a property
    // contains an href.
    EXPECT_TRUE(invite.body.contains("invite-accepted")) << invite.body.constData();
}

TEST_F(DavCyrusServer, PrincipalPropertySearchMatchesUserIdsTheViewerMayRead)
{
    const DavUser& alice = s_team.alice;
    const DavAnswer set = report(QStringLiteral("/dav/principals/"), alice, "0",
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:principal-search-property-set xmlns:D=\"DAV:\"/>");
    ASSERT_EQ(set.status, 200);
    // A plain text search in the answer: it shows that the names occur, whatever XML surrounds
    // them.
    for (const char* searchable : {"displayname", "calendar-user-address-set", "calendar-user-type"})
        EXPECT_TRUE(set.body.contains(searchable)) << searchable;

    // A case-insensitive substring of the user id, for the address too; carol, whose principal alice
    // may not read, is never found.
    struct Row {
        const char* property;
        const char* match;
        int status;
        QStringList found;
    };
    // "A" finds alice alone: bob's id has no such letter, and carol's has one but is hidden from
    // her. "alice" as an address matches while the full mailto address does not, because the text
    // is compared with the user id and not with the address.
    const Row rows[] = {
        {"D:displayname", "bo", 207, {QStringLiteral("/dav/principals/user/bob/")}},
        {"D:displayname", "A", 207, {QStringLiteral("/dav/principals/user/alice/")}},
        {"D:displayname", "carol", 207, {}},
        {"C:calendar-user-address-set", "alice", 207, {QStringLiteral("/dav/principals/user/alice/")}},
        {"C:calendar-user-address-set", "mailto:alice@example.org", 207, {}},
        {"C:calendar-user-type", "INDIVIDUAL", 207, {QStringLiteral("/dav/principals/user/alice/"), QStringLiteral("/dav/principals/user/bob/")}},
        {"CS:email-address-set", "alice", 400, {}},
    };
    for (const Row& row : rows) {
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:principal-property-search" + kNamespaces
            + "><D:property-search><D:prop><" + row.property + "/></D:prop><D:match>" + row.match
            + "</D:match></D:property-search><D:prop><D:displayname/></D:prop></D:principal-property-search>";
        const DavAnswer answer = report(QStringLiteral("/dav/principals/"), alice, "0", body);
        EXPECT_EQ(answer.status, row.status) << row.property << " " << row.match;
        // The 400 for the unsupported property carries no list of principals to compare.
        if (answer.status == 207) {
            // hrefs() is sorted, so the expected lists have to be in alphabetical order, as alice
            // before bob is.
            EXPECT_EQ(multistatus(answer.body).hrefs(), row.found) << row.property << " " << row.match;
        }
    }
}

TEST_F(DavCyrusServer, SyncCollectionReportsWhatChangedSinceAToken)
{
    const DavUser& alice = s_team.alice;
    const QString calendar = QStringLiteral("/dav/calendars/user/alice/Default/");
    // Sends the token and returns the changes with the next token. An empty token asks for the
    // initial report, which names all members.
    const auto sync = [&](const QString& token) {
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>"
            + token.toUtf8() + "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop></D:sync-collection>";
        // The level of the report is given by the sync-level in the body; the empty depth leaves
        // the header out.
        const DavAnswer answer = report(calendar, alice, {}, body);
        EXPECT_EQ(answer.status, 207) << answer.body.constData();
        return multistatus(answer.body);
    };
    const Multistatus first = sync(QString());
    // The calendar itself is not among the members. The two items are all that alice's calendar
    // holds, so this fails if another test leaves something in it.
    EXPECT_EQ(first.hrefs(), (QStringList{calendar + QStringLiteral("review.ics"), calendar + QStringLiteral("standup.ics")}));
    EXPECT_TRUE(first.syncToken.startsWith(QLatin1String("data:,"))) << first.syncToken.toStdString();
    for (const DavResponse& r : first.responses)
        EXPECT_EQ(r.props.count(QStringLiteral("D:getetag")), 1u) << r.href.toStdString();

    QByteArray added = testsupport::davTeamFile(QStringLiteral("alice-review.ics"));
    // CalDAV wants a UID to be unique within a calendar, and review.ics already has the original
    // one, so the copy needs its own.
    added.replace("0D3E6B21-58C2-4F7E-A3D0-7E5C0B9F2C44", "cyrus-sync-added");
    s_server->put(calendar + QStringLiteral("added.ics"), added, &alice);
    const Multistatus second = sync(first.syncToken);
    // Only the new item appears; the two unchanged ones are not repeated.
    EXPECT_EQ(second.hrefs(), QStringList{calendar + QStringLiteral("added.ics")});
    EXPECT_NE(second.syncToken, first.syncToken);

    s_server->remove(calendar + QStringLiteral("added.ics"), &alice);
    const Multistatus third = sync(second.syncToken);
    // Asked with the token from after the addition, so the removal is the one change. The removed
    // item is still named by its href, and its 404 sits on the response itself, where
    // multistatus() puts it into `status`. Removing it also leaves the calendar as the other tests
    // expect it.
    ASSERT_EQ(third.hrefs(), QStringList{calendar + QStringLiteral("added.ics")});
    EXPECT_TRUE(third.responses[0].status.contains(QLatin1String(" 404 "))) << third.responses[0].status.toStdString();
}

TEST_F(DavCyrusServer, AddressBookServesVCard3UnlessVersion4IsAsked)
{
    const DavUser& alice = s_team.alice;
    const DavAnswer listing = propfind(QStringLiteral("/dav/addressbooks/user/alice/"), alice, "1",
                                       {QStringLiteral("D:resourcetype"), QStringLiteral("D:displayname")});
    ASSERT_EQ(listing.status, 207);
    const Multistatus found = multistatus(listing.body);
    // Needed before the next check, which uses the pointer.
    ASSERT_NE(found.at(QStringLiteral("/dav/addressbooks/user/alice/Default/")), nullptr) << listing.body.constData();
    EXPECT_EQ(found.at(QStringLiteral("/dav/addressbooks/user/alice/Default/"))->props.at(QStringLiteral("D:resourcetype")),
              QStringLiteral("collection addressbook"));

    // The vCard 4 group as Nextcloud wrote it comes back as vCard 3 with Apple's group properties,
    // their names in lower case; asked for 4.0, as it was stored.
    const QString group = QStringLiteral("/dav/addressbooks/user/alice/Default/team-group.vcf");
    // No Accept header is sent, so this shows the server's default.
    const DavAnswer v3 = send("GET", group, alice);
    ASSERT_EQ(v3.status, 200);
    EXPECT_TRUE(v3.body.contains("VERSION:3.0\r\n")) << v3.body.constData();
    // The lower case is part of the finding: byte searches respect case, and a client that
    // compares property names exactly would miss the group.
    EXPECT_TRUE(v3.body.contains("x-addressbookserver-kind:group\r\n")) << v3.body.constData();
    EXPECT_EQ(v3.body.count("x-addressbookserver-member:urn:uuid:"), 3) << v3.body.constData();
    // The version has to be asked for in the Accept header; the URL and the stored card are the
    // same as before.
    const DavAnswer v4 = send("GET", group, alice, {}, {{"Accept", "text/vcard; version=4.0"}});
    ASSERT_EQ(v4.status, 200);
    EXPECT_TRUE(v4.body.contains("VERSION:4.0\r\n")) << v4.body.constData();
    EXPECT_TRUE(v4.body.contains("KIND:group\r\n")) << v4.body.constData();
    // The three members survive in both forms. Only the property that carries them differs.
    EXPECT_EQ(v4.body.count("MEMBER:urn:uuid:"), 3) << v4.body.constData();
}

// Runs on servers of its own, because stopping the shared one would take it away from the other
// tests.
TEST(DavCyrusServerStopped, StopAndTheDestructorLeaveNoServiceBehind)
{
    // The master forks a worker per service; killing the master alone would leave them accepting.
    const DavTeam team;
    const QByteArray body = propfindBody({QStringLiteral("D:displayname")});
    const QString home = QStringLiteral("/dav/calendars/user/alice/");
    // Declared outside the blocks, since the folder is what identifies the processes after the
    // server object is gone.
    QString folder;
    {
        CyrusServer server({team.alice});
        folder = server.folder();
        // A real answer first: it proves that the service is up, so the count that follows is
        // taken while there is something to find.
        ASSERT_EQ(server.request("PROPFIND", home, body, "application/xml", &team.alice, "0"), 207);
        EXPECT_GE(processesNaming(folder), 3) << "the master, imapd and httpd";
        server.stop();
        EXPECT_FALSE(server.running());
        EXPECT_EQ(processesNaming(folder), 0);
        // A status of 0 means that no HTTP answer came at all.
        EXPECT_EQ(server.request("PROPFIND", home, body, "application/xml", &team.alice, "0"), 0);
        QTcpSocket imap;
        // The mail port is tried as well, since a left-over imapd would still accept here even
        // with the web service gone. A refusal and a timeout after one second both count as
        // closed.
        imap.connectToHost(QHostAddress::LocalHost, server.imapPort());
        EXPECT_FALSE(imap.waitForConnected(1000));
    }
    {
        // This time stop() is not called, so the end of the block leaves the work to the
        // destructor.
        CyrusServer server({team.alice});
        folder = server.folder();
        ASSERT_EQ(server.request("PROPFIND", home, body, "application/xml", &team.alice, "0"), 207);
        EXPECT_GE(processesNaming(folder), 3);
    }
    EXPECT_EQ(processesNaming(folder), 0);
}
