#pragma once
// A local copy of one CalDAV/CardDAV account in vdir layout, so that a VdirStore answers every query
// from it without the network:
//
//   <mirror>/contacts/<hash>.vcf   the cards of every address book of the account, plus one card for
//                                  each principal that no card names by e-mail (its display name and
//                                  calendar-user address), so a colleague without a card can be chosen
//   <mirror>/c-<hash>/<hash>.ics   one folder per person's default calendar, one file per item
//   <mirror>/c-<hash>/owner        the person's e-mail address, or urn:uuid of the principal's card
//   <mirror>/c-<hash>/sharing      "freebusy" when the user may read only free/busy time there
//   <mirror>/.state.json           sync tokens, collection tags and entity tags of what is held
//
// Folder and file names are hashes of URLs; nothing the server writes (hrefs, names, UIDs) becomes a
// path. Every file is written to a dot-named temporary file first and renamed into place, so a reader
// sees the old or the new item, never half of one; a new calendar folder gets its `owner` file last.
#include "calendar/dav/davclient.h"

#include <QDate>
#include <QSet>
#include <QString>

#include <atomic>
#include <map>

namespace calendar::dav {

struct MirrorOptions {
    // Follow changes with sync-collection where the server offers it, else compare entity tags.
    bool useSyncCollection = true;
    // The days around `freeBusyAround` (invalid: today) for which free/busy-only calendars are asked
    // from the server.
    QDate freeBusyAround;
    int freeBusyDaysBefore = 7;
    int freeBusyDaysAfter = 56;
    // A further day, shown by the user outside those days: the same span around it is asked too
    // (invalid: none).
    QDate freeBusyAlsoAround;
};

class CalDavMirror {
public:
    // `folder` is created at the first sync that reaches the server's data, never before.
    explicit CalDavMirror(QString folder);

    // Brings the mirror up to the server's state. Failures of one collection are logged and leave its
    // last copy in place; failures that stop the whole account (network, time, password, TLS, a
    // redirect elsewhere, cancellation) are thrown as DavError. `cancelled` is checked between requests.
    // `changed` is set as soon as a file that readers see was written, changed or removed, also by a run
    // that fails later.
    void sync(DavClient& client, const QString& address, const MirrorOptions& options,
              const std::atomic<bool>& cancelled, bool& changed);

    QString folder() const { return m_folder; }
    // Whether an earlier sync left data to show.
    bool hasData() const;
    // The owner key of the logged-on user's calendar: "mailto:..." or "urn:uuid:..."; empty before the
    // first sync.
    QString userOwner() const;
    // How free/busy time of a free/busy-only calendar was last obtained: "outbox", "free-busy-query",
    // "events", or empty when the calendar is not free/busy only or unknown.
    QString freeBusySource(const QUrl& calendar) const;
    // The owner keys (lower case) of the calendars whose free/busy time the server gave for a span of
    // days only, rather than the events themselves.
    QSet<QString> spanOwners() const;

    // Folder and file names made from URLs.
    static QString nameFor(const QString& prefix, const QUrl& url, const QString& suffix = {});

private:
    QString m_folder;
};

} // namespace calendar::dav
