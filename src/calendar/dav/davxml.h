#pragma once
// The XML that WebDAV, CalDAV and CardDAV servers answer with, read into plain structs. These are pure
// functions of the bytes (no network, no state), so hostile or broken server output can be fed to them
// directly; anything malformed, too large or too deep ends in a DavError of kind Parse.
#include "calendar/dav/daverror.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace calendar::dav {

inline constexpr QLatin1String kDavNs("DAV:");
inline constexpr QLatin1String kCalDavNs("urn:ietf:params:xml:ns:caldav");
inline constexpr QLatin1String kCardDavNs("urn:ietf:params:xml:ns:carddav");
inline constexpr QLatin1String kCalendarServerNs("http://calendarserver.org/ns/");

struct XmlLimits {
    qsizetype maxBytes = qsizetype(256) * 1024 * 1024;
    int maxDepth = 64;
    qsizetype maxElements = 4'000'000;
};

struct XmlElement {
    QString ns;
    QString name;
    QString text; // character data directly inside, trimmed
    std::vector<std::pair<QString, QString>> attributes; // local name, value
    std::vector<XmlElement> children;

    bool is(QLatin1String n, QLatin1String local) const { return name == local && ns == n; }
    const XmlElement* child(QLatin1String n, QLatin1String local) const;
    std::vector<const XmlElement*> childrenNamed(QLatin1String n, QLatin1String local) const;
    QString attribute(QLatin1String local) const;
};

// The whole document as a tree; throws DavError Parse.
XmlElement parseXml(const QByteArray& document, const XmlLimits& limits = {});

// "HTTP/1.1 404 Not Found" -> 404; 0 when the line is not a status line.
int parseStatusLine(const QString& line);

struct DavPropStat {
    int status = 0;
    std::vector<XmlElement> props;
};

struct DavEntry {
    QString href;   // as the server wrote it: a path or an absolute URL, percent-encoded
    int status = 0; // the response's own status (sync-collection: 404 for a removed member), else 0
    std::vector<DavPropStat> propstats;

    // The property as a successful propstat reports it; nullptr when missing or refused.
    const XmlElement* prop(QLatin1String ns, QLatin1String name) const;
    QString propText(QLatin1String ns, QLatin1String name) const;
    // The DAV:href values inside a property (home sets, principal URLs, address sets).
    QStringList propHrefs(QLatin1String ns, QLatin1String name) const;
};

struct Multistatus {
    std::vector<DavEntry> entries;
    QString syncToken; // sync-collection only
};

// A DAV:multistatus document (PROPFIND, REPORT answers).
Multistatus parseMultistatus(const QByteArray& body, const XmlLimits& limits = {});

struct ScheduleReply {
    QString recipient;
    QString requestStatus; // "2.0;Success"
    QByteArray calendarData;
};

// A CALDAV:schedule-response document (the answer to a POST to the scheduling outbox).
std::vector<ScheduleReply> parseScheduleResponse(const QByteArray& body, const XmlLimits& limits = {});

} // namespace calendar::dav
