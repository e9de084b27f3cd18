#pragma once
// The CalDAV/CardDAV conversation with one account's server: discovery of the user's principal and home
// sets, the calendars and address books under a home, the server's principals, change tracking (sync
// token, else entity tags), fetching changed items, and free/busy as the server can answer it. Every
// call blocks on the transport (so never on the user-interface thread) and throws DavError.
#include "calendar/dav/davtransport.h"
#include "calendar/dav/davxml.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace calendar::dav {

struct DavPrivileges {
    bool known = false; // the server reported current-user-privilege-set
    bool read = false;
    bool readFreeBusy = false;
    bool write = false;
};

struct DavCollection {
    QUrl url;
    QString displayName;
    bool calendar = false;
    bool addressBook = false;
    QStringList components; // VEVENT, VTODO, ...; empty when the server does not say
    QString ctag;
    QString syncToken;
    DavPrivileges privileges;
    // Whose calendar it is: the sharer where the server marks a shared calendar (ownCloud's or SabreDAV's
    // owner-principal, CalendarServer's invite organizer), else DAV:owner; empty when the server says
    // nothing. A principal URL, or a mailto: address where that is all the server names.
    QUrl owner;
    // A sharee's instance of someone else's calendar (shared into the viewer's home and accepted).
    bool sharedIn = false;
};

struct DavPrincipal {
    QUrl url;
    QString displayName;
    QStringList calendarUserAddresses; // mailto: first, as the server lists them
    QList<QUrl> calendarHomes;
    QList<QUrl> addressbookHomes;
    QUrl scheduleInbox;
    QUrl scheduleOutbox;
    QUrl scheduleDefaultCalendar;
    QList<QUrl> principalCollections;
    // The principals that made this one their read or write proxy (CalendarServer's delegation).
    QList<QUrl> proxyFor;
};

struct DavDiscovery {
    QUrl calDavContext;  // where current-user-principal was found
    QUrl cardDavContext;
    DavPrincipal principal;
};

struct DavPrincipalListing {
    bool bySearch = false; // principal-property-search answered, else the collection was listed
    std::vector<DavPrincipal> principals;
};

struct DavItemVersion {
    QUrl url;
    QString etag;
    qint64 size = -1; // DAV:getcontentlength; -1 where the server does not say
};

struct DavSyncResult {
    QString syncToken;
    std::vector<DavItemVersion> changed;
    std::vector<QUrl> removed;
    bool truncated = false; // more changes wait: ask again with the new token
};

struct DavItem {
    QUrl url;
    QString etag;
    QByteArray data;
    int status = 200; // a member the server could not give has its status here and no data
};

class DavClient {
public:
    explicit DavClient(DavTransport& transport);

    // "host", "host:port" or any URL. Without a scheme https is meant, except on this machine's
    // loopback, where local servers speak http.
    static QUrl serviceUrl(const QString& address);

    DavDiscovery discover(const QString& address);
    DavPrincipal principal(const QUrl& url);
    // The calendars and address books under a home (Depth 1).
    std::vector<DavCollection> collections(const QUrl& home);
    // One collection by its URL (Depth 0; a redirect on the same origin is followed, and the URL given is
    // where the server answered); nothing when it is neither calendar nor address book.
    std::optional<DavCollection> collection(const QUrl& url);
    DavPrincipalListing principals(const DavPrincipal& me);

    // Throws DavError SyncTokenInvalid when the server no longer knows the token.
    DavSyncResult syncCollection(const QUrl& collection, const QString& syncToken);
    std::vector<DavItemVersion> listItems(const QUrl& collection);
    // `maxResponseBytes` bounds each answer (0: the transport's bound); a larger one fails as Parse.
    std::vector<DavItem> multiget(const QUrl& collection, bool addressBook, const QList<QUrl>& items,
                                  qint64 maxResponseBytes = 0);
    // One item by GET, for when a multiget answer cannot be read.
    DavItem fetch(const QUrl& item, qint64 maxResponseBytes = 0);

    // The VFREEBUSY the server computes for one calendar (the free-busy-query REPORT).
    QByteArray freeBusyQuery(const QUrl& calendar, const QDateTime& start, const QDateTime& end);
    // A VFREEBUSY request through the scheduling outbox: one reply per attendee.
    std::vector<ScheduleReply> outboxFreeBusy(const QUrl& outbox, const QString& organizer,
                                              const QStringList& attendees, const QDateTime& start,
                                              const QDateTime& end);

private:
    std::vector<DavCollection> collectionsAt(const QUrl& url, const QByteArray& depth);
    Multistatus propfind(const QUrl& url, const QByteArray& depth, const QByteArray& body, QUrl* answeredAt = nullptr);
    Multistatus report(const QUrl& url, const QByteArray& depth, const QByteArray& body, qint64 maxResponseBytes = 0);
    QUrl currentUserPrincipal(const QUrl& service, const QString& wellKnown, QUrl* context);

    DavTransport& m_transport;
};

} // namespace calendar::dav
