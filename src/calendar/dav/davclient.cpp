/*
 * Speaks WebDAV, CalDAV and CardDAV for one account, building XML or iCalendar bodies as text,
 * sending them through the borrowed transport and turning the multistatus answers into plain
 * structs. Discovery comes first: an address leads to a principal, the principal to its home URLs,
 * the homes to collections, and a collection to its items by sync, listing or multiget. Hrefs in
 * answers pass through one helper that resolves them and drops those off the account's origin, so
 * an empty URL means skip. Failures travel as DavError, whose kind decides whether a step tries
 * its next option or gives up.
 */
#include "calendar/dav/davclient.h"

#include "calendar/dav/caldavlog.h"

#include <QHostAddress>
#include <QUuid>

#include <algorithm>

namespace calendar::dav {

namespace {

const QByteArray kXml = QByteArrayLiteral("application/xml; charset=utf-8");
// Upper bound on the hrefs put in one multiget body, which keeps single requests and answers
// bounded; 450 items go out as 200, 200 and 50.
constexpr int kMultigetBatch = 200;

// Makes text fit for XML element content by replacing the markup characters, so a sync token such
// as a&b arrives as a&amp;b instead of breaking the body.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

// Paths compared with and without their trailing slash, as servers write collections both ways.
QString comparablePath(const QUrl& url)
{
    // Decoding first makes %40 and @ compare equal, since servers differ in what they encode.
    QString path = url.path(QUrl::FullyDecoded);
    // A loop, so that doubled slashes go too: /cal/work// and /cal/work both give /cal/work, and
    // the root path gives an empty string.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Host, port and query are not compared, so the result means something only for URLs of one
// origin, as those that come out of resolved() are.
bool samePath(const QUrl& a, const QUrl& b) { return comparablePath(a) == comparablePath(b); }

// An href the server wrote, resolved against where it was answered. Only the account's origin is ever
// asked for anything: an href elsewhere (a hostile or misconfigured server naming another host) gives an
// empty URL, which callers skip, and a log line.
QUrl resolved(const QUrl& origin, const QUrl& base, const QString& href)
{
    // Tolerant parsing accepts hrefs with characters the server should have encoded, such as
    // spaces. A relative href takes its missing parts from the base.
    const QUrl url = base.resolved(QUrl(href, QUrl::TolerantMode));
    // An empty origin switches this check off, and the href is then returned as it resolved.
    if (!origin.isEmpty() && !DavTransport::sameOrigin(url, origin)) {
        qCInfo(lcCalDav) << "skipped" << url.toDisplayString(QUrl::RemoveUserInfo) << "named by"
                         << base.toDisplayString(QUrl::RemoveUserInfo) << ": not on the account's origin";
        return {};
    }
    return url;
}

// Keeps the server's order and leaves out the skipped hrefs, so the result may be shorter than the
// input and holds no empty URLs.
QList<QUrl> resolvedAll(const QUrl& origin, const QUrl& base, const QStringList& hrefs)
{
    QList<QUrl> urls;
    for (const QString& h : hrefs)
        if (const QUrl url = resolved(origin, base, h); !url.isEmpty())
            urls << url;
    return urls;
}

bool hasResourceType(const DavEntry& e, QLatin1String ns, QLatin1String name)
{
    // A missing resourcetype property counts as not having the type, so an entry the server says
    // nothing about is passed over by callers that look for one.
    const XmlElement* type = e.prop(kDavNs, QLatin1String("resourcetype"));
    return type && type->child(ns, name);
}

// Walks a privilege tree (current-user-privilege-set, possibly aggregated) for the rights we use.
void collectPrivileges(const XmlElement& element, DavPrivileges& p)
{
    // Flags are only ever switched on, so the order of privileges does not matter and the caller
    // must pass in a struct that starts with them off.
    for (const XmlElement& c : element.children) {
        if (c.is(kDavNs, QLatin1String("all"))) {
            p.read = p.readFreeBusy = p.write = true;
        } else if (c.is(kDavNs, QLatin1String("read"))) {
            // DAV:read includes read-free-busy (RFC 4791 §6.1.1).
            p.read = p.readFreeBusy = true;
        } else if (c.is(kCalDavNs, QLatin1String("read-free-busy"))) {
            // This right alone does not imply read: such a user may learn when someone is busy but
            // not open the events.
            p.readFreeBusy = true;
        } else if (c.is(kDavNs, QLatin1String("write")) || c.is(kDavNs, QLatin1String("write-content"))
                   || c.is(kDavNs, QLatin1String("bind"))) {
            // Either replacing content or adding members is enough to count as write, as some
            // servers report the parts and not the aggregate.
            p.write = true;
        }
        // Descends into every child, known or not, because the rights sit inside wrapper elements
        // and may be nested in aggregates.
        collectPrivileges(c, p);
    }
}

// Shared by the PROPFIND and the principal search, so both fill the same fields of
// principalFrom(). The prefixes are bound only by kNamespaces, which has to stand on the enclosing
// root element.
QByteArray principalProps()
{
    return QByteArrayLiteral(
        "<D:prop><D:resourcetype/><D:displayname/><D:principal-URL/><D:principal-collection-set/>"
        "<C:calendar-home-set/><C:calendar-user-address-set/><C:schedule-inbox-URL/><C:schedule-outbox-URL/>"
        "<C:schedule-default-calendar-URL/><A:addressbook-home-set/>"
        "<CS:calendar-proxy-read-for/><CS:calendar-proxy-write-for/></D:prop>");
}

// Starts with a space because it is appended straight after a root element's name. The prefixes D,
// C, A, CS, O and S used in the bodies below rely on it.
const QByteArray kNamespaces = QByteArrayLiteral(
    " xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" xmlns:A=\"urn:ietf:params:xml:ns:carddav\""
    " xmlns:CS=\"http://calendarserver.org/ns/\" xmlns:O=\"http://owncloud.org/ns\" xmlns:S=\"http://sabredav.org/ns\"");

const QLatin1String kOwnCloudNs("http://owncloud.org/ns");
const QLatin1String kSabreNs("http://sabredav.org/ns");

// Properties the server leaves out give empty fields, not errors. The URLs, including that of the
// principal itself, may also be empty because their href was off the origin, so callers that need
// the URL test it.
DavPrincipal principalFrom(const QUrl& origin, const QUrl& base, const DavEntry& e)
{
    DavPrincipal p;
    p.url = resolved(origin, base, e.href);
    p.displayName = e.propText(kDavNs, QLatin1String("displayname"));
    p.calendarHomes = resolvedAll(origin, base, e.propHrefs(kCalDavNs, QLatin1String("calendar-home-set")));
    p.addressbookHomes = resolvedAll(origin, base, e.propHrefs(kCardDavNs, QLatin1String("addressbook-home-set")));
    p.principalCollections = resolvedAll(origin, base, e.propHrefs(kDavNs, QLatin1String("principal-collection-set")));
    // mailto: addresses first: they are what free/busy requests and attendees are keyed by.
    QStringList addresses = e.propHrefs(kCalDavNs, QLatin1String("calendar-user-address-set"));
    // The partition is stable, so the server's order survives within both groups:
    // /principals/anna/, mailto:anna, urn:uuid:1 becomes mailto:anna, /principals/anna/,
    // urn:uuid:1.
    std::stable_partition(addresses.begin(), addresses.end(),
                          [](const QString& a) { return a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive); });
    p.calendarUserAddresses = addresses;
    const QStringList inbox = e.propHrefs(kCalDavNs, QLatin1String("schedule-inbox-URL"));
    const QStringList outbox = e.propHrefs(kCalDavNs, QLatin1String("schedule-outbox-URL"));
    const QStringList defaultCalendar = e.propHrefs(kCalDavNs, QLatin1String("schedule-default-calendar-URL"));
    if (!inbox.isEmpty())
        p.scheduleInbox = resolved(origin, base, inbox.first());
    if (!outbox.isEmpty())
        p.scheduleOutbox = resolved(origin, base, outbox.first());
    if (!defaultCalendar.isEmpty())
        p.scheduleDefaultCalendar = resolved(origin, base, defaultCalendar.first());
    // Read and write proxies are merged into one list without removing duplicates; a principal
    // named in both properties appears twice.
    p.proxyFor = resolvedAll(origin, base, e.propHrefs(kCalendarServerNs, QLatin1String("calendar-proxy-read-for")))
        + resolvedAll(origin, base, e.propHrefs(kCalendarServerNs, QLatin1String("calendar-proxy-write-for")));
    return p;
}

QString utcStamp(const QDateTime& t)
{
    // Converting to UTC before formatting is what makes the literal Z true: 14:30 at UTC+2 is
    // written as T123000Z.
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// A value that goes into an iCalendar line: no line breaks or other controls can sneak in a property.
QString icalValue(const QString& value)
{
    // Characters are dropped, not replaced: a value of A, CR, LF, B:1 becomes AB:1 and stays on
    // its own line. Tabs go as well, being below 0x20.
    QString clean;
    for (QChar c : value)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    return clean;
}

// Whose a collection is and whether it is a sharee's instance, from whichever properties the server
// writes: the sharing extensions name the sharer even where DAV:owner names the sharee.
void sharing(const QUrl& origin, const QUrl& base, const DavEntry& e, DavCollection& c)
{
    // The property may hold its principal either as plain text or inside an href element, so the
    // text is tried first and the href second. An empty URL means neither gave a usable principal.
    const auto principalText = [&](QLatin1String ns) -> QUrl {
        QString text = e.propText(ns, QLatin1String("owner-principal"));
        if (text.isEmpty())
            if (const QStringList hrefs = e.propHrefs(ns, QLatin1String("owner-principal")); !hrefs.isEmpty())
                text = hrefs.first();
        return text.isEmpty() ? QUrl() : resolved(origin, base, text);
    };
    // Sources are tried from the most to the least specific about the sharer, and a later one is
    // read only while the owner is still empty; DAV:owner comes last because it may name the
    // sharee.
    QUrl owner = principalText(kOwnCloudNs);
    if (owner.isEmpty())
        owner = principalText(kSabreNs);
    if (owner.isEmpty())
        if (const XmlElement* invite = e.prop(kCalendarServerNs, QLatin1String("invite")))
            if (const XmlElement* organizer = invite->child(kCalendarServerNs, QLatin1String("organizer")))
                if (const XmlElement* href = organizer->child(kDavNs, QLatin1String("href")); href && !href->text.isEmpty()) {
                    const QString text = href->text.trimmed();
                    // A mailto: organizer is an address and not a place on the server; resolving
                    // it would fail the origin check and lose it, so it is kept as it stands.
                    owner = text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) ? QUrl(text)
                                                                                            : resolved(origin, base, text);
                }
    const QStringList davOwner = e.propHrefs(kDavNs, QLatin1String("owner"));
    const QUrl davOwnerUrl = davOwner.isEmpty() ? QUrl() : resolved(origin, base, davOwner.first());
    if (owner.isEmpty())
        owner = davOwnerUrl;
    c.owner = owner;
    // A shared-url or a read or read-write share-access is taken as a direct statement that this
    // is a sharee's instance, whoever the owners are.
    bool sharee = !e.propHrefs(kCalendarServerNs, QLatin1String("shared-url")).isEmpty();
    if (const XmlElement* access = e.prop(kDavNs, QLatin1String("share-access")))
        sharee = sharee || access->child(kDavNs, QLatin1String("read")) || access->child(kDavNs, QLatin1String("read-write"));
    // Without such a statement, two differing owners give it away: a sharer /principals/anna/
    // beside a DAV:owner /principals/ben/ means shared in. Where the owner fell back to DAV:owner
    // the two are equal and this part is false.
    c.sharedIn = sharee || (!davOwnerUrl.isEmpty() && !owner.isEmpty() && !samePath(owner, davOwnerUrl));
}

qint64 contentLength(const DavEntry& e)
{
    bool ok = false;
    const qint64 length = e.propText(kDavNs, QLatin1String("getcontentlength")).toLongLong(&ok);
    // Returns -1 for a length that is missing, not a number or negative, so that an unknown size
    // stays distinct from a real size of 0.
    return ok && length >= 0 ? length : -1;
}

// Picks the failures that trying another URL would not cure, such as a refused login or a dead
// network. Callers rethrow these and treat the other kinds as a reason to go on to the next
// candidate.
bool isFatalForDiscovery(DavError::Kind kind)
{
    using K = DavError::Kind;
    return kind == K::Unauthorized || kind == K::Timeout || kind == K::Network || kind == K::Tls
        || kind == K::Insecure || kind == K::Cancelled || kind == K::WrongThread;
}

} // namespace

// Holds the transport by reference without owning it, so the transport has to outlive the client.
DavClient::DavClient(DavTransport& transport) : m_transport(transport) {}

QUrl DavClient::serviceUrl(const QString& address)
{
    const QString text = address.trimmed();
    // An address with a scheme is taken as typed, including plain http; only bare addresses get a
    // scheme chosen for them.
    if (text.contains(QLatin1String("://")))
        return QUrl(text, QUrl::TolerantMode);
    // The scheme is put in front before parsing, since localhost:5232 on its own would be read as
    // a scheme named localhost.
    QUrl url(QStringLiteral("https://") + text, QUrl::TolerantMode);
    const QHostAddress host(url.host());
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || (!host.isNull() && host.isLoopback()))
        url.setScheme(QStringLiteral("http"));
    return url;
}

Multistatus DavClient::propfind(const QUrl& url, const QByteArray& depth, const QByteArray& body, QUrl* answeredAt)
{
    DavRequest r;
    r.method = "PROPFIND";
    r.url = url;
    r.depth = depth;
    r.contentType = kXml;
    r.body = body;
    const DavReply reply = m_transport.send(r);
    // The URL that answered can differ from the one asked after a redirect, and relative hrefs in
    // the body belong to it. It is set before the status check, so it is filled even when the call
    // then throws.
    if (answeredAt)
        *answeredAt = reply.url;
    // Only 207 carries a multistatus; any other status, even a 200 with a web page, is refused
    // before the body reaches the parser.
    if (reply.status != 207)
        throw DavError(DavError::Kind::Parse, QStringLiteral("The server answered %1 where WebDAV properties were expected (%2)")
                       .arg(reply.status).arg(url.toDisplayString()), reply.status, url);
    return parseMultistatus(reply.body);
}

// Unlike propfind(), this does not hand back the URL that answered, so its callers resolve hrefs
// against the URL they asked.
Multistatus DavClient::report(const QUrl& url, const QByteArray& depth, const QByteArray& body, qint64 maxResponseBytes)
{
    DavRequest r;
    r.method = "REPORT";
    r.url = url;
    r.depth = depth;
    r.contentType = kXml;
    r.body = body;
    r.maxResponseBytes = maxResponseBytes;
    const DavReply reply = m_transport.send(r);
    if (reply.status != 207)
        throw DavError(DavError::Kind::Parse, QStringLiteral("The server answered %1 where a report was expected (%2)")
                       .arg(reply.status).arg(url.toDisplayString()), reply.status, url);
    return parseMultistatus(reply.body);
}

QUrl DavClient::currentUserPrincipal(const QUrl& service, const QString& wellKnown, QUrl* context)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind" + kNamespaces
        + "><D:prop><D:current-user-principal/><D:resourcetype/></D:prop></D:propfind>";
    // Candidates run from the most specific to the least: a service path of /dav gives /dav, then
    // the well-known path, then the root. With no path, or just a slash, the first is left out.
    QList<QUrl> candidates;
    if (!service.path().isEmpty() && service.path() != QLatin1String("/"))
        candidates << service;
    QUrl root = service;
    // Query and fragment belong to the address the user typed and would make no sense on the
    // well-known path or the root.
    root.setQuery(QString());
    root.setFragment(QString());
    root.setPath(wellKnown);
    candidates << root;
    root.setPath(QStringLiteral("/"));
    candidates << root;

    std::optional<DavError> firstError;
    for (const QUrl& candidate : candidates) {
        try {
            QUrl answeredAt;
            const Multistatus ms = propfind(candidate, "0", body, &answeredAt);
            for (const DavEntry& e : ms.entries) {
                const QStringList hrefs = e.propHrefs(kDavNs, QLatin1String("current-user-principal"));
                // A server may answer without naming a principal; the remaining entries, and then
                // the remaining candidates, still get their turn.
                if (hrefs.isEmpty())
                    continue;
                const QUrl principal = resolved(m_transport.origin(), answeredAt, hrefs.first());
                if (!principal.isEmpty()) {
                    *context = answeredAt;
                    // The first usable principal ends the search. The context is written only on
                    // this way out, and the pointer must not be null.
                    return principal;
                }
            }
            qCInfo(lcCalDav) << "no current-user-principal at" << candidate.toDisplayString(QUrl::RemoveUserInfo);
        } catch (const DavError& e) {
            if (isFatalForDiscovery(e.kind()))
                throw;
            qCInfo(lcCalDav) << "discovery at" << candidate.toDisplayString(QUrl::RemoveUserInfo) << "failed:" << e.what();
            // A plain not-found is the least telling error and gives way to a later one, while any
            // other kind is kept: NotFound, Redirect, Parse leaves Redirect.
            if (!firstError || firstError->kind() == DavError::Kind::NotFound)
                firstError = e;
        }
    }
    // A redirect problem is reported as it is, since it tells the user more than the general
    // message. The other remaining kinds end as NotFound, carrying only the HTTP status of the
    // kept error.
    if (firstError && firstError->kind() == DavError::Kind::Redirect)
        throw *firstError;
    throw DavError(DavError::Kind::NotFound,
                   QStringLiteral("No calendar or address book service found at %1").arg(service.toDisplayString(QUrl::RemoveUserInfo)),
                   firstError ? firstError->httpStatus() : 0, service);
}

DavPrincipal DavClient::principal(const QUrl& url)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind" + kNamespaces + ">" + principalProps() + "</D:propfind>";
    QUrl answeredAt;
    const Multistatus ms = propfind(url, "0", body, &answeredAt);
    if (ms.entries.empty())
        throw DavError(DavError::Kind::Parse, QStringLiteral("The server said nothing about %1").arg(url.toDisplayString()), 0, url);
    // Depth 0 asks about a single resource, so the first entry is taken as the principal.
    DavPrincipal p = principalFrom(m_transport.origin(), answeredAt, ms.entries.front());
    // The address that answered replaces the href from the body, so the URL stays usable even when
    // that href was skipped as off the origin.
    p.url = answeredAt;
    // RFC 6638 keeps the default calendar on the inbox; some servers put it on the principal too.
    if (p.scheduleDefaultCalendar.isEmpty() && !p.scheduleInbox.isEmpty()) {
        try {
            const Multistatus inbox = propfind(p.scheduleInbox, "0",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind" + kNamespaces
                + "><D:prop><C:schedule-default-calendar-URL/></D:prop></D:propfind>");
            for (const DavEntry& e : inbox.entries) {
                const QStringList hrefs = e.propHrefs(kCalDavNs, QLatin1String("schedule-default-calendar-URL"));
                if (!hrefs.isEmpty())
                    p.scheduleDefaultCalendar = resolved(m_transport.origin(), p.scheduleInbox, hrefs.first());
            }
        } catch (const DavError& e) {
            // The default calendar is optional: unless the failure is a fatal one, the principal
            // is returned without it.
            if (isFatalForDiscovery(e.kind()))
                throw;
            qCInfo(lcCalDav) << "no default calendar from the inbox:" << e.what();
        }
    }
    return p;
}

DavDiscovery DavClient::discover(const QString& address)
{
    // A host is required as well as a valid URL, because an empty or mistyped address can still
    // parse.
    const QUrl service = serviceUrl(address);
    if (!service.isValid() || service.host().isEmpty())
        throw DavError(DavError::Kind::NotFound, QStringLiteral("Not a server address: %1").arg(address));
    DavDiscovery d;
    // The calendar side is mandatory and its errors leave this method; the address book side below
    // may be absent.
    const QUrl calPrincipal = currentUserPrincipal(service, QStringLiteral("/.well-known/caldav"), &d.calDavContext);
    d.principal = principal(calPrincipal);
    try {
        const QUrl cardPrincipal = currentUserPrincipal(service, QStringLiteral("/.well-known/carddav"), &d.cardDavContext);
        // The second principal is fetched only if the first named no address book homes and the
        // two differ; asking the same principal again would bring the same answer. Only the homes
        // are taken over, the rest stays that of the calendar principal.
        if (d.principal.addressbookHomes.isEmpty() && !samePath(cardPrincipal, d.principal.url))
            d.principal.addressbookHomes = principal(cardPrincipal).addressbookHomes;
    } catch (const DavError& e) {
        // NotFound means the server has no address books, which is a normal account. Other errors
        // are passed on, so that a passing failure is not mistaken for a server without contacts.
        if (e.kind() != DavError::Kind::NotFound)
            throw;
        qCInfo(lcCalDav) << "no address book service:" << e.what();
    }
    qCInfo(lcCalDav) << "discovered principal" << d.principal.url.toDisplayString(QUrl::RemoveUserInfo)
                        << "calendar homes" << d.principal.calendarHomes.size()
                        << "address book homes" << d.principal.addressbookHomes.size();
    return d;
}

// Depth 1 covers the home and its direct children; collections nested deeper are not found.
std::vector<DavCollection> DavClient::collections(const QUrl& home) { return collectionsAt(home, "1"); }

// Gives nothing when the resource answers but is neither a calendar nor an address book; a
// resource that cannot be read still throws.
std::optional<DavCollection> DavClient::collection(const QUrl& url)
{
    std::vector<DavCollection> found = collectionsAt(url, "0");
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::vector<DavCollection> DavClient::collectionsAt(const QUrl& home, const QByteArray& depth)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind" + kNamespaces
        + "><D:prop><D:resourcetype/><D:displayname/><C:supported-calendar-component-set/><CS:getctag/>"
          "<D:sync-token/><D:current-user-privilege-set/><D:owner/><D:share-access/><CS:invite/><CS:shared-url/>"
          "<O:owner-principal/><S:owner-principal/></D:prop></D:propfind>";
    QUrl answeredAt;
    const Multistatus ms = propfind(home, depth, body, &answeredAt);
    std::vector<DavCollection> found;
    for (const DavEntry& e : ms.entries) {
        DavCollection c;
        c.url = resolved(m_transport.origin(), answeredAt, e.href);
        if (c.url.isEmpty())
            continue;
        c.calendar = hasResourceType(e, kCalDavNs, QLatin1String("calendar"));
        c.addressBook = hasResourceType(e, kCardDavNs, QLatin1String("addressbook"));
        // Also drops the home itself, which a depth 1 answer includes, along with plain folders
        // and scheduling boxes.
        if (!c.calendar && !c.addressBook)
            continue;
        c.displayName = e.propText(kDavNs, QLatin1String("displayname"));
        c.ctag = e.propText(kCalendarServerNs, QLatin1String("getctag"));
        c.syncToken = e.propText(kDavNs, QLatin1String("sync-token"));
        // An empty component list means the server did not say which kinds it takes. Names are put
        // in upper case so that later comparisons can be exact.
        if (const XmlElement* set = e.prop(kCalDavNs, QLatin1String("supported-calendar-component-set")))
            for (const XmlElement* comp : set->childrenNamed(kCalDavNs, QLatin1String("comp")))
                c.components << comp->attribute(QLatin1String("name")).toUpper();
        if (const XmlElement* privileges = e.prop(kDavNs, QLatin1String("current-user-privilege-set"))) {
            // Tells a server that reported no privileges at all from one that reported a set
            // without the rights looked for; both leave the flags off.
            c.privileges.known = true;
            collectPrivileges(*privileges, c.privileges);
        }
        sharing(m_transport.origin(), answeredAt, e, c);
        found.push_back(std::move(c));
    }
    return found;
}

DavPrincipalListing DavClient::principals(const DavPrincipal& me)
{
    QList<QUrl> places = me.principalCollections;
    if (places.isEmpty()) {
        // No collection named: the principal's parent is where servers keep their principals.
        QUrl parent = me.url;
        // The trailing slash has to go before the last segment is cut: /principals/users/anna/
        // gives /principals/users/, whereas cutting it directly would give the principal back.
        QString path = comparablePath(me.url);
        parent.setPath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1));
        places << parent;
    }
    DavPrincipalListing listing;
    const auto isMe = [&](const DavPrincipal& p) { return samePath(p.url, me.url); };
    // The principal collection listed first: every server that lets the user see colleagues answers it,
    // and some refuse a search that matches everyone (Cyrus answers an empty match with 400).
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind" + kNamespaces + ">" + principalProps() + "</D:propfind>";
    std::optional<DavError> listingError;
    for (const QUrl& place : places) {
        try {
            QUrl answeredAt;
            const Multistatus ms = propfind(place, "1", body, &answeredAt);
            // Groups or folders without the principal type are left out, as are principals whose
            // URL was skipped.
            for (const DavEntry& e : ms.entries)
                if (hasResourceType(e, kDavNs, QLatin1String("principal")))
                    if (DavPrincipal p = principalFrom(m_transport.origin(), answeredAt, e); !p.url.isEmpty())
                        listing.principals.push_back(std::move(p));
        } catch (const DavError& e) {
            if (isFatalForDiscovery(e.kind()))
                throw;
            qCInfo(lcCalDav) << "principal collection" << place.toDisplayString(QUrl::RemoveUserInfo) << "not listed:" << e.what();
            // Holds the latest failure only; one collection that cannot be listed does not stop
            // the others.
            listingError = e;
        }
    }
    qCInfo(lcCalDav) << "principals by listing the principal collection:" << listing.principals.size();
    // True for an empty list too, so the search runs both when nothing was listed and when only
    // the user was.
    if (std::all_of(listing.principals.begin(), listing.principals.end(), isMe)) {
        // Nobody else listed: a server may still find its principals by a search (RFC 3744).
        const QByteArray search = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:principal-property-search" + kNamespaces
            + "><D:property-search><D:prop><D:displayname/></D:prop><D:match></D:match></D:property-search>"
            + principalProps() + "</D:principal-property-search>";
        try {
            // Servers that lack the report answer it variously: an error, an empty multistatus, or a
            // multistatus whose one response says 403 supported-report.
            const Multistatus ms = report(places.first(), "0", search);
            std::vector<DavPrincipal> found;
            // An entry with status 0 has no status of its own and counts as answered; an entry
            // with, say, 403 is an error and not a principal.
            for (const DavEntry& e : ms.entries)
                if (e.status == 0 || (e.status >= 200 && e.status < 300))
                    if (DavPrincipal p = principalFrom(m_transport.origin(), places.first(), e); !p.url.isEmpty())
                        found.push_back(std::move(p));
            // The search result replaces the listing only if it found somebody else. Otherwise the
            // listing and its error stay as they were, since the search added nothing.
            if (!std::all_of(found.begin(), found.end(), isMe)) {
                listing.principals = std::move(found);
                listing.bySearch = true;
                listingError.reset();
                qCInfo(lcCalDav) << "principals by principal-property-search:" << listing.principals.size();
            }
        } catch (const DavError& e) {
            if (isFatalForDiscovery(e.kind()))
                throw;
            qCInfo(lcCalDav) << "principal-property-search not answered:" << e.what();
        }
    }
    // The error surfaces only when no principal was obtained by either way; a partial listing is
    // preferred to a failure.
    if (listing.principals.empty() && listingError)
        throw *listingError;
    // A server that lists no one (Xandikos serves a single user) still has the user.
    if (std::none_of(listing.principals.begin(), listing.principals.end(), isMe))
        listing.principals.push_back(me);
    return listing;
}

// An empty token asks for the initial state, with all members reported as changed; a token from an
// earlier result asks for the differences since then.
DavSyncResult DavClient::syncCollection(const QUrl& collection, const QString& syncToken)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:sync-collection" + kNamespaces
        + "><D:sync-token>" + escaped(syncToken).toUtf8() + "</D:sync-token><D:sync-level>1</D:sync-level>"
          "<D:prop><D:getetag/><D:getcontentlength/></D:prop></D:sync-collection>";
    DavRequest r;
    r.method = "REPORT";
    r.url = collection;
    // The report itself is sent with depth 0; how deep it looks is set by the sync-level in the
    // body, here the direct members.
    r.depth = "0";
    r.contentType = kXml;
    r.body = body;
    DavReply reply;
    try {
        reply = m_transport.send(r);
    } catch (const DavError& e) {
        // RFC 6578 §3.2: an unknown token is a 403 or 409 with the valid-sync-token precondition.
        if (!syncToken.isEmpty() && (e.httpStatus() == 403 || e.httpStatus() == 409 || e.httpStatus() == 400))
            throw DavError(DavError::Kind::SyncTokenInvalid,
                           QStringLiteral("The server no longer knows the sync state of %1").arg(collection.toDisplayString()),
                           e.httpStatus(), collection);
        throw;
    }
    if (reply.status != 207)
        throw DavError(DavError::Kind::Parse, QStringLiteral("The server answered %1 to a sync request (%2)")
                       .arg(reply.status).arg(collection.toDisplayString()), reply.status, collection);
    const Multistatus ms = parseMultistatus(reply.body);
    DavSyncResult result;
    // The caller has to store this token together with the changes: using it without applying them
    // would lose those changes for good.
    result.syncToken = ms.syncToken;
    for (const DavEntry& e : ms.entries) {
        const QUrl url = resolved(m_transport.origin(), reply.url, e.href);
        if (url.isEmpty())
            continue;
        // The entry for the collection itself is no item. With status 507 it says the server cut
        // the answer short, and the rest comes by asking again with the new token.
        if (samePath(url, reply.url)) {
            if (e.status == 507)
                result.truncated = true;
            continue;
        }
        if (e.status == 404) {
            result.removed.push_back(url);
        } else if (const XmlElement* etag = e.prop(kDavNs, QLatin1String("getetag"))) {
            // The etag is taken as written, without trimming or unquoting, so it can be compared
            // with one seen before only if that was kept the same way.
            result.changed.push_back({url, etag->text, contentLength(e)});
        } else if (e.status >= 200 && e.status < 300) {
            // A member reported as fine but without an etag still counts as changed, with an empty
            // etag. Entries with other statuses are left out of both lists.
            result.changed.push_back({url, QString(), contentLength(e)});
        }
    }
    // Without a new token the next call would silently start over from the initial state, so the
    // answer is refused as a whole.
    if (result.syncToken.isEmpty())
        throw DavError(DavError::Kind::Parse, QStringLiteral("A sync answer without a new sync token (%1)").arg(collection.toDisplayString()), 0, collection);
    return result;
}

std::vector<DavItemVersion> DavClient::listItems(const QUrl& collection)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind" + kNamespaces
        + "><D:prop><D:resourcetype/><D:getetag/><D:getcontenttype/><D:getcontentlength/></D:prop></D:propfind>";
    QUrl answeredAt;
    const Multistatus ms = propfind(collection, "1", body, &answeredAt);
    std::vector<DavItemVersion> items;
    for (const DavEntry& e : ms.entries) {
        const QUrl url = resolved(m_transport.origin(), answeredAt, e.href);
        // Drops the collection's own entry, which depth 1 includes, and any subcollections,
        // leaving what can be fetched as items.
        if (url.isEmpty() || samePath(url, answeredAt) || hasResourceType(e, kDavNs, QLatin1String("collection")))
            continue;
        items.push_back({url, e.propText(kDavNs, QLatin1String("getetag")), contentLength(e)});
    }
    return items;
}

// Results come in the order of the server's answers and may be fewer than the items asked for, so
// callers match them by URL and not by position. An empty item list sends no request.
std::vector<DavItem> DavClient::multiget(const QUrl& collection, bool addressBook, const QList<QUrl>& items,
                                         qint64 maxResponseBytes)
{
    const QByteArray root = addressBook ? "A:addressbook-multiget" : "C:calendar-multiget";
    const QByteArray data = addressBook ? "<A:address-data/>" : "<C:calendar-data/>";
    const QLatin1String dataNs = addressBook ? kCardDavNs : kCalDavNs;
    const QLatin1String dataName = addressBook ? QLatin1String("address-data") : QLatin1String("calendar-data");
    std::vector<DavItem> fetched;
    for (qsizetype from = 0; from < items.size(); from += kMultigetBatch) {
        QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + root + kNamespaces + "><D:prop><D:getetag/>" + data + "</D:prop>";
        // Only the encoded path is sent, without host or query. The min keeps the last batch
        // inside the list: with 450 items the third one runs from 400 to 449.
        for (qsizetype i = from; i < std::min<qsizetype>(items.size(), from + kMultigetBatch); ++i)
            body += "<D:href>" + escaped(items[i].path(QUrl::FullyEncoded)).toUtf8() + "</D:href>";
        body += "</" + root + ">";
        // The size limit applies to each batch's answer and not to the whole fetch; an error in
        // one batch discards the earlier ones, as the exception leaves the method.
        const Multistatus ms = report(collection, "1", body, maxResponseBytes);
        for (const DavEntry& e : ms.entries) {
            DavItem item;
            item.url = resolved(m_transport.origin(), collection, e.href);
            if (item.url.isEmpty())
                continue;
            item.etag = e.propText(kDavNs, QLatin1String("getetag"));
            const XmlElement* content = e.prop(dataNs, dataName);
            if (content) {
                item.data = content->text.toUtf8();
            } else {
                // No data means the item failed, so it gets a status to tell why: its own, else
                // 404. A failing propstat is more precise and overrides it, so an etag with 200
                // beside data with 403 gives 403.
                item.status = e.status ? e.status : 404;
                for (const DavPropStat& ps : e.propstats)
                    if (ps.status >= 300)
                        item.status = ps.status;
            }
            fetched.push_back(std::move(item));
        }
    }
    return fetched;
}

DavItem DavClient::fetch(const QUrl& item, qint64 maxResponseBytes)
{
    DavRequest r;
    r.url = item;
    r.maxResponseBytes = maxResponseBytes;
    const DavReply reply = m_transport.send(r);
    DavItem fetched;
    fetched.url = item;
    // Statuses other than 200 that the transport lets through are reported to the caller here
    // instead of thrown, with the data left empty.
    fetched.status = reply.status;
    fetched.etag = QString::fromUtf8(reply.header("ETag"));
    if (reply.status == 200)
        fetched.data = reply.body;
    return fetched;
}

// Does not go through report(), because this answer is a bare iCalendar object with status 200 and
// not a 207 multistatus.
QByteArray DavClient::freeBusyQuery(const QUrl& calendar, const QDateTime& start, const QDateTime& end)
{
    DavRequest r;
    r.method = "REPORT";
    r.url = calendar;
    r.depth = "1";
    r.contentType = kXml;
    r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><C:free-busy-query" + kNamespaces + "><C:time-range start=\""
        + utcStamp(start).toUtf8() + "\" end=\"" + utcStamp(end).toUtf8() + "\"/></C:free-busy-query>";
    const DavReply reply = m_transport.send(r);
    // The body is checked as well as the status, since a server may answer 200 with something that
    // is not a calendar.
    if (reply.status != 200 || !reply.body.contains("BEGIN:VCALENDAR"))
        throw DavError(DavError::Kind::Parse, QStringLiteral("The server gave no free/busy data for %1").arg(calendar.toDisplayString()),
                       reply.status, calendar);
    return reply.body;
}

std::vector<ScheduleReply> DavClient::outboxFreeBusy(const QUrl& outbox, const QString& organizer, const QStringList& attendees,
                                                     const QDateTime& start, const QDateTime& end)
{
    // The method line here and the method parameter of the content type below have to agree. Each
    // call gets a fresh UID, so separate requests are not taken for updates of one another.
    QStringList lines{
        QStringLiteral("BEGIN:VCALENDAR"),
        QStringLiteral("VERSION:2.0"),
        QStringLiteral("PRODID:-//Olvander//Rostiva//EN"),
        QStringLiteral("METHOD:REQUEST"),
        QStringLiteral("BEGIN:VFREEBUSY"),
        QStringLiteral("UID:") + QUuid::createUuid().toString(QUuid::WithoutBraces),
        QStringLiteral("DTSTAMP:") + utcStamp(QDateTime::currentDateTimeUtc()),
        QStringLiteral("DTSTART:") + utcStamp(start),
        QStringLiteral("DTEND:") + utcStamp(end),
        QStringLiteral("ORGANIZER:") + icalValue(organizer),
    };
    for (const QString& a : attendees)
        lines << QStringLiteral("ATTENDEE:") + icalValue(a);
    lines << QStringLiteral("END:VFREEBUSY") << QStringLiteral("END:VCALENDAR");

    DavRequest r;
    r.method = "POST";
    r.url = outbox;
    r.contentType = "text/calendar; charset=utf-8; method=REQUEST";
    // iCalendar lines end in CRLF, the last one included, which the join alone would leave off.
    r.body = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    // Older servers route by these headers rather than by the body (the CalDAV scheduling drafts).
    r.headers.append({"Originator", icalValue(organizer).toUtf8()});
    // The same cleaning serves the header, where a line break inside an address would start a new
    // header. The recipients match the ATTENDEE lines one for one.
    QStringList recipients;
    for (const QString& a : attendees)
        recipients << icalValue(a);
    r.headers.append({"Recipient", recipients.join(QStringLiteral(", ")).toUtf8()});
    const DavReply reply = m_transport.send(r);
    // The answer holds results per recipient, so one attendee without data need not spoil those of
    // the others.
    return parseScheduleResponse(reply.body);
}

} // namespace calendar::dav
