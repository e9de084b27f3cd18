/*
 * Reads the bytes of a server's answer into a tree of elements, then picks the wanted parts of
 * that tree into result structs. parseXml does the reading for both document parsers, which check
 * the root element first and then look up children by namespace and local name, so the prefixes a
 * server chose do not matter. What they return is copied out of the tree, which is gone when they
 * return. A wrong root throws, whereas a missing optional element leaves its field at the default.
 * The DavEntry lookups work on those copies.
 */
#include "calendar/dav/davxml.h"

#include <QXmlStreamReader>

namespace calendar::dav {

namespace {

DavError parseError(const QString& what)
{
    return DavError(DavError::Kind::Parse, QStringLiteral("Unreadable server answer: %1").arg(what));
}

} // namespace

// Searches direct children, not deeper levels, and takes the first match in document order. The
// pointer leads into this element's own children, so it holds until the element goes away or its
// children change.
const XmlElement* XmlElement::child(QLatin1String n, QLatin1String local) const
{
    for (const XmlElement& c : children)
        if (c.is(n, local))
            return &c;
    return nullptr;
}

// The pointers follow the same lifetime rule as those of child(). No match gives an empty vector,
// so callers loop without a check.
std::vector<const XmlElement*> XmlElement::childrenNamed(QLatin1String n, QLatin1String local) const
{
    std::vector<const XmlElement*> found;
    for (const XmlElement& c : children)
        if (c.is(n, local))
            found.push_back(&c);
    return found;
}

// An absent attribute and one with an empty value both read as an empty string.
QString XmlElement::attribute(QLatin1String local) const
{
    for (const auto& [key, value] : attributes)
        if (key == local)
            return value;
    return {};
}

XmlElement parseXml(const QByteArray& document, const XmlLimits& limits)
{
    if (document.size() > limits.maxBytes)
        throw parseError(QStringLiteral("document of %1 bytes is too large").arg(document.size()));

    QXmlStreamReader reader(document);
    // With this on, name() is the part after the prefix and namespaceUri() the URI behind it:
    // d:href with d bound to DAV: and a plain href under a default DAV: namespace both arrive as
    // "href" in "DAV:".
    reader.setNamespaceProcessing(true);
    XmlElement root;
    bool haveRoot = false;
    // Ancestors of the element being read; each lives in its parent's children, and only the newest
    // child of the deepest one is ever appended, so these pointers stay valid.
    std::vector<XmlElement*> open;
    qsizetype elements = 0;

    // atEnd() is also true after a parse error, so malformed input leaves the loop here and is
    // reported below it.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // No server needs a DTD here, and entity declarations are how documents explode.
            throw parseError(QStringLiteral("document type declarations are not accepted"));
        case QXmlStreamReader::StartElement: {
            // Counted before the element is stored, so the tree stops growing at the limit;
            // exactly maxElements still pass.
            if (++elements > limits.maxElements)
                throw parseError(QStringLiteral("more than %1 elements").arg(limits.maxElements));
            // open holds the ancestors, so its size is the depth above the new element. With
            // maxDepth 64 the root sees 0, the 64th level sees 63 and passes, and the 65th sees 64
            // and is refused.
            if (qsizetype(open.size()) >= limits.maxDepth)
                throw parseError(QStringLiteral("elements nested deeper than %1").arg(limits.maxDepth));
            XmlElement* element = nullptr;
            if (open.empty()) {
                if (haveRoot)
                    throw parseError(QStringLiteral("more than one root element"));
                haveRoot = true;
                element = &root;
            } else {
                open.back()->children.emplace_back();
                element = &open.back()->children.back();
            }
            element->ns = reader.namespaceUri().toString();
            element->name = reader.name().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                element->attributes.emplace_back(a.name().toString(), a.value().toString());
            open.push_back(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty()) {
                // Text can arrive in several pieces, for instance around a child element, so it is
                // trimmed once at the end; trimming the pieces would lose the blanks between them.
                open.back()->text = open.back()->text.trimmed();
                open.pop_back();
            }
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty())
                open.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    // A truncated document has already filled part of the tree. Returning that would make a
    // cut-off list look like a complete one.
    if (reader.hasError())
        throw parseError(QStringLiteral("%1 (line %2)").arg(reader.errorString()).arg(reader.lineNumber()));
    if (!haveRoot)
        throw parseError(QStringLiteral("empty document"));
    return root;
}

int parseStatusLine(const QString& line)
{
    // Runs of blanks collapse first, so extra spaces before the code do not shift it out of
    // parts[1]. The reason phrase may be absent.
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    if (parts.size() < 2 || !parts[0].startsWith(QLatin1String("HTTP/")))
        return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    // The range check turns away numbers such as 99 or 1000, which leaves 0 free to mean that no
    // status was read.
    return ok && code >= 100 && code <= 599 ? code : 0;
}

// A propstat with a missing or unreadable status holds 0 and is passed over just like a 404. If a
// 404 propstat and a 200 one both name the property, the answer comes from the 200 one. The
// pointer leads into this entry's propstats.
const XmlElement* DavEntry::prop(QLatin1String ns, QLatin1String name) const
{
    for (const DavPropStat& ps : propstats) {
        if (ps.status < 200 || ps.status > 299)
            continue;
        for (const XmlElement& p : ps.props)
            if (p.is(ns, name))
                return &p;
    }
    return nullptr;
}

// A missing property and an empty one look the same here; prop() tells them apart.
QString DavEntry::propText(QLatin1String ns, QLatin1String name) const
{
    const XmlElement* p = prop(ns, name);
    return p ? p->text : QString();
}

QStringList DavEntry::propHrefs(QLatin1String ns, QLatin1String name) const
{
    QStringList hrefs;
    if (const XmlElement* p = prop(ns, name))
        for (const XmlElement* h : p->childrenNamed(kDavNs, QLatin1String("href")))
            if (!h->text.isEmpty())
                hrefs << h->text;
    return hrefs;
}

Multistatus parseMultistatus(const QByteArray& body, const XmlLimits& limits)
{
    const XmlElement root = parseXml(body, limits);
    if (!root.is(kDavNs, QLatin1String("multistatus")))
        throw parseError(QStringLiteral("expected a multistatus, got <%1>").arg(root.name));

    Multistatus result;
    if (const XmlElement* token = root.child(kDavNs, QLatin1String("sync-token")))
        result.syncToken = token->text;
    for (const XmlElement* response : root.childrenNamed(kDavNs, QLatin1String("response"))) {
        const std::vector<const XmlElement*> hrefs = response->childrenNamed(kDavNs, QLatin1String("href"));
        if (hrefs.empty())
            continue; // an answer about nothing
        DavEntry entry;
        // child() stays at the top level of the response, so a status inside a propstat is not
        // mistaken for the response's own.
        if (const XmlElement* status = response->child(kDavNs, QLatin1String("status")))
            entry.status = parseStatusLine(status->text);
        for (const XmlElement* propstat : response->childrenNamed(kDavNs, QLatin1String("propstat"))) {
            DavPropStat ps;
            if (const XmlElement* status = propstat->child(kDavNs, QLatin1String("status")))
                ps.status = parseStatusLine(status->text);
            if (const XmlElement* prop = propstat->child(kDavNs, QLatin1String("prop")))
                ps.props = prop->children;
            entry.propstats.push_back(std::move(ps));
        }
        // One status may stand for several hrefs (RFC 4918 §14.24).
        for (const XmlElement* href : hrefs) {
            if (href->text.isEmpty())
                continue;
            // The entry is copied, not moved, because the next href needs it too: hrefs /a and /b
            // under one 404 become two entries that both hold 404.
            DavEntry copy = entry;
            copy.href = href->text;
            result.entries.push_back(std::move(copy));
        }
    }
    return result;
}

std::vector<ScheduleReply> parseScheduleResponse(const QByteArray& body, const XmlLimits& limits)
{
    const XmlElement root = parseXml(body, limits);
    if (!root.is(kCalDavNs, QLatin1String("schedule-response")))
        throw parseError(QStringLiteral("expected a schedule-response, got <%1>").arg(root.name));
    std::vector<ScheduleReply> replies;
    for (const XmlElement* response : root.childrenNamed(kCalDavNs, QLatin1String("response"))) {
        ScheduleReply reply;
        if (const XmlElement* recipient = response->child(kCalDavNs, QLatin1String("recipient"))) {
            const XmlElement* href = recipient->child(kDavNs, QLatin1String("href"));
            // The address is looked for in a DAV: href first, with the recipient's bare text as
            // fallback. An href that is present but empty does not fall back, and the reply is
            // dropped below.
            reply.recipient = href ? href->text : recipient->text;
        }
        if (const XmlElement* status = response->child(kCalDavNs, QLatin1String("request-status")))
            reply.requestStatus = status->text;
        // The reader has already decoded the text, so these bytes are UTF-8 whatever encoding the
        // document used.
        if (const XmlElement* data = response->child(kCalDavNs, QLatin1String("calendar-data")))
            reply.calendarData = data->text.toUtf8();
        if (reply.recipient.isEmpty())
            continue;
        replies.push_back(std::move(reply));
    }
    return replies;
}

} // namespace calendar::dav
