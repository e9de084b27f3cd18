/*
 * Copies one server account's address books, people and calendars into a folder of vCard and
 * iCalendar files, fetching what changed since the last run. CalDavMirror::sync hands over to a
 * Run, whose steps share one State: discovery, address books, cards for people the books do not
 * cover, then one calendar per person. The State is loaded after discovery and saved between
 * steps, so an interrupted run keeps its progress. Past discovery, server errors of the kinds in
 * isFatal end the run, while others cost one collection, person or item. Names are hashes of URLs,
 * so a resource lands in the same place next time.
 */
#include "messaging/caldav/caldavmirror.h"

#include "messaging/store/vcard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

// The threshold is warnings: the info lines below, such as the counts after a sync, appear once
// the category is switched on in the logging rules.
Q_LOGGING_CATEGORY(lcCalDavMirror, "rostiva.store.caldav", QtWarningMsg)

namespace messaging::caldav {

namespace {

// Fixed names cannot clash with mirrored items, which nameFor calls by 24 hex digits and a suffix.
const QString kStateFile = QStringLiteral(".state.json");
const QString kContacts = QStringLiteral("contacts");
const QString kFreeBusyFile = QStringLiteral("freebusy.ics");
const QString kFreeBusyAlsoFile = QStringLiteral("freebusy-also.ics");
// Raising this makes loadState discard state files written before, at the price of one full fetch.
constexpr int kStateVersion = 1;
// The namespace of the UIDs given to principals' cards: the same principal always gets the same UID.
const QUuid kPrincipalNamespace(QStringLiteral("{3f0b8a52-7c1e-4d6a-9b2f-5e4c1a7d9e03}"));

// The etag belongs to the bytes on disk: fetchInto stores it after the file is written, so an
// equal etag from the server means the item can be left alone. An empty etag proves nothing, and
// such an item is fetched again whenever it is reported.
struct ItemState {
    QString href;
    QString etag;
};

// What is remembered of one calendar or address book. Clearing syncToken, ctag and items makes the
// next syncItems read the collection in full. sharing is "freebusy" or empty; freeBusySource is
// "outbox", "free-busy-query" or "events", and empty until syncFreeBusy has set it.
struct CollectionState {
    QString url;
    QString syncToken;
    QString ctag;
    QString owner;
    QString sharing;
    QString freeBusySource;
    std::map<QString, ItemState> items; // file name -> where it came from
};

// Calendars have a folder each, named by their key. Address books share contacts/, so their item
// lists are what tells whose file is whose, and principalCards does the same for the cards made
// here.
struct State {
    QString userOwner;
    std::map<QString, CollectionState> calendars;    // folder name
    std::map<QString, CollectionState> addressBooks; // key made from the collection URL
    QStringList principalCards;                      // file names in contacts/
};

// Tells errors that would hit the next request as well, such as a lost network or a refused login,
// from those that concern one resource. Every catch of a DavError below asks this first and
// rethrows; swallowing one of these would make an unreachable server look like an empty one.
bool isFatal(DavError::Kind kind)
{
    using K = DavError::Kind;
    return kind == K::Network || kind == K::Timeout || kind == K::Cancelled || kind == K::Tls || kind == K::Unauthorized
        || kind == K::Insecure || kind == K::WrongThread || kind == K::Redirect;
}

// Called between requests, so a cancel takes effect at the next step. The kind is one isFatal
// knows, which carries it through the catch blocks that skip a single collection.
void throwIfCancelled(const std::atomic<bool>& cancelled)
{
    if (cancelled.load())
        throw DavError(DavError::Kind::Cancelled, QStringLiteral("The sync was cancelled."));
}

// For log lines: a user name or password inside the URL is left out.
QString shown(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo); }

// Brings spellings of one path together: "/cal/a%20b/" and "/cal/a b" both give "/cal/a b", and
// the root gives an empty string. File names, principal UIDs and samePath rest on this, so a
// change here renames everything in the mirror.
QString pathKey(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Compares paths alone; scheme, host and port play no part, so both URLs must come from the same
// server.
bool samePath(const QUrl& a, const QUrl& b) { return pathKey(a) == pathKey(b); }

QJsonObject toJson(const CollectionState& c)
{
    QJsonObject items;
    for (const auto& [name, item] : c.items)
        items.insert(name, QJsonObject{{QStringLiteral("href"), item.href}, {QStringLiteral("etag"), item.etag}});
    return QJsonObject{{QStringLiteral("url"), c.url},
                       {QStringLiteral("syncToken"), c.syncToken},
                       {QStringLiteral("ctag"), c.ctag},
                       {QStringLiteral("owner"), c.owner},
                       {QStringLiteral("sharing"), c.sharing},
                       {QStringLiteral("freeBusySource"), c.freeBusySource},
                       {QStringLiteral("items"), items}};
}

// Absent keys read as empty strings or an empty item list, which at worst means fetching more than
// needed.
CollectionState collectionFromJson(const QJsonObject& o)
{
    CollectionState c;
    c.url = o.value(QStringLiteral("url")).toString();
    c.syncToken = o.value(QStringLiteral("syncToken")).toString();
    c.ctag = o.value(QStringLiteral("ctag")).toString();
    c.owner = o.value(QStringLiteral("owner")).toString();
    c.sharing = o.value(QStringLiteral("sharing")).toString();
    c.freeBusySource = o.value(QStringLiteral("freeBusySource")).toString();
    const QJsonObject items = o.value(QStringLiteral("items")).toObject();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QJsonObject item = it.value().toObject();
        c.items[it.key()] = {item.value(QStringLiteral("href")).toString(), item.value(QStringLiteral("etag")).toString()};
    }
    return c;
}

// Returns an empty State for a missing file, and also for damaged JSON: that parses to an empty
// object, whose version reads as 0 and fails the check. Callers need no error path.
State loadState(const QString& folder)
{
    State state;
    QFile f(folder + QLatin1Char('/') + kStateFile);
    if (!f.open(QIODevice::ReadOnly))
        return state;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    if (root.value(QStringLiteral("version")).toInt() != kStateVersion) {
        // A state we cannot read only costs a full fetch.
        qCInfo(lcCalDavMirror) << "mirror state unreadable, fetching everything again:" << folder;
        return state;
    }
    state.userOwner = root.value(QStringLiteral("userOwner")).toString();
    const QJsonObject calendars = root.value(QStringLiteral("calendars")).toObject();
    for (auto it = calendars.begin(); it != calendars.end(); ++it)
        state.calendars[it.key()] = collectionFromJson(it.value().toObject());
    const QJsonObject books = root.value(QStringLiteral("addressBooks")).toObject();
    for (auto it = books.begin(); it != books.end(); ++it)
        state.addressBooks[it.key()] = collectionFromJson(it.value().toObject());
    for (const QJsonValue& v : root.value(QStringLiteral("principalCards")).toArray())
        state.principalCards << v.toString();
    return state;
}

// Written beside its final place under a dot name (which no reader looks at), then renamed over it.
void writeAtomically(const QString& dir, const QString& name, const QByteArray& data)
{
    const QString temporary = dir + QStringLiteral("/.") + name + QStringLiteral(".part");
    QFile f(temporary);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() || !f.flush()) {
        // Taken before close(), which resets the error string.
        const QString why = f.errorString();
        f.close();
        QFile::remove(temporary);
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(temporary, why).toStdString());
    }
    f.close();
    // std::rename replaces an existing target on POSIX systems, where QFile::rename would refuse.
    // The failures here are runtime_error and not DavError, so the per-collection catch blocks let
    // them through and a full disk ends the run.
    const QByteArray target = QFile::encodeName(dir + QLatin1Char('/') + name);
    if (std::rename(QFile::encodeName(temporary).constData(), target.constData()) != 0) {
        QFile::remove(temporary);
        throw std::runtime_error(QStringLiteral("cannot rename %1 into place").arg(temporary).toStdString());
    }
}

void saveState(const QString& folder, const State& state)
{
    QJsonObject calendars;
    for (const auto& [name, c] : state.calendars)
        calendars.insert(name, toJson(c));
    QJsonObject books;
    for (const auto& [key, c] : state.addressBooks)
        books.insert(key, toJson(c));
    const QJsonObject root{{QStringLiteral("version"), kStateVersion},
                           {QStringLiteral("userOwner"), state.userOwner},
                           {QStringLiteral("calendars"), calendars},
                           {QStringLiteral("addressBooks"), books},
                           {QStringLiteral("principalCards"), QJsonArray::fromStringList(state.principalCards)}};
    writeAtomically(folder, kStateFile, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// Keeps the server's order, because ownerKey and principalName take the first one. The prefix is 7
// characters long: "MAILTO:anna" gives "anna", and a bare "mailto:" is passed over.
QStringList mailAddresses(const DavPrincipal& p)
{
    QStringList mails;
    for (const QString& a : p.calendarUserAddresses)
        if (a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) && a.size() > 7)
            mails << a.mid(7).trimmed();
    return mails;
}

// A version 5 UUID is a hash of the namespace and the path, so it needs no storing. It also serves
// as the owner key of a person without an e-mail address, which ties that person's card to the
// calendar folder.
QString principalUid(const DavPrincipal& p)
{
    return QUuid::createUuidV5(kPrincipalNamespace, pathKey(p.url)).toString(QUuid::WithoutBraces);
}

// The key by which a calendar folder names its person: an e-mail address where the server gives one,
// else the principal's own card.
QString ownerKey(const DavPrincipal& p)
{
    const QStringList mails = mailAddresses(p);
    return mails.isEmpty() ? QStringLiteral("urn:uuid:") + principalUid(p) : QStringLiteral("mailto:") + mails.first();
}

// A value inside a vCard line: its special characters escaped, no line break or control left.
QString vcardText(const QString& text)
{
    // "Meier; Anna" becomes "Meier\; Anna". Carriage returns and line feeds are below 0x20 and
    // dropped, so a display name from the server cannot start a vCard line of its own.
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out += QLatin1Char('\\');
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            out += c;
    }
    return out;
}

// Falls back from the display name to the first e-mail address and then to the last path segment:
// "/principals/anna/" gives "anna". FN is mandatory in a vCard, hence the chain.
QString principalName(const DavPrincipal& p)
{
    if (!p.displayName.trimmed().isEmpty())
        return p.displayName.trimmed();
    const QStringList mails = mailAddresses(p);
    if (!mails.isEmpty())
        return mails.first();
    const QString path = pathKey(p.url);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Holds no time stamp, on purpose: writePrincipalCards compares these bytes with the file, and a
// varying line would report a change on every sync.
QByteArray principalCard(const DavPrincipal& p)
{
    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:4.0"),
                      QStringLiteral("PRODID:-//Olvander//Rostiva//EN"),
                      QStringLiteral("UID:urn:uuid:") + principalUid(p),
                      QStringLiteral("FN:") + vcardText(principalName(p))};
    for (const QString& mail : mailAddresses(p))
        lines << QStringLiteral("EMAIL:") + vcardText(mail);
    lines << QStringLiteral("END:VCARD");
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// The server's VFREEBUSY as events, one per busy period, so the store reads it like any calendar. The
// same answer gives the same bytes, so an unchanged answer leaves the file alone; `uidPrefix` keeps the
// periods of two spans apart where they overlap.
QByteArray eventsFromFreeBusy(const QByteArray& calendar, const QString& uidPrefix, int* periods)
{
    *periods = 0;
    // The smart pointer owns the whole parsed tree. The entries of blocks point into it and must
    // not be freed or outlive it.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(calendar.constData()),
                                                                   icalcomponent_free);
    if (!root)
        return {};
    std::vector<icalcomponent*> blocks;
    // The answer may be a bare VFREEBUSY or one or more of them inside a VCALENDAR; both shapes
    // end up in blocks.
    if (icalcomponent_isa(root.get()) == ICAL_VFREEBUSY_COMPONENT)
        blocks.push_back(root.get());
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VFREEBUSY_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VFREEBUSY_COMPONENT))
        blocks.push_back(c);
    if (blocks.empty())
        return {};
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Olvander//Rostiva//EN")};
    for (icalcomponent* block : blocks) {
        for (icalproperty* p = icalcomponent_get_first_property(block, ICAL_FREEBUSY_PROPERTY); p;
             p = icalcomponent_get_next_property(block, ICAL_FREEBUSY_PROPERTY)) {
            const icalperiodtype period = icalproperty_get_freebusy(p);
            if (icaltime_is_null_time(period.start))
                continue;
            icaltimetype start = icaltime_convert_to_zone(period.start, icaltimezone_get_utc_timezone());
            // A period is given either by its end or by its length: a start of 09:00 with PT1H30M
            // has a null end and gets 10:30. Both ends are then in UTC, which keeps the text
            // written below independent of the server's zone.
            icaltimetype end = icaltime_is_null_time(period.end) ? icaltime_add(period.start, period.duration) : period.end;
            end = icaltime_convert_to_zone(end, icaltimezone_get_utc_timezone());
            // Empty and backwards periods are dropped, as an event must end after it starts.
            if (icaltime_compare(end, start) <= 0)
                continue;
            QString busy = QStringLiteral("BUSY");
            // A period without FBTYPE counts as plain busy, which is the iCalendar default.
            // Explicitly free periods produce no event.
            if (icalparameter* type = icalproperty_get_first_parameter(p, ICAL_FBTYPE_PARAMETER)) {
                const icalparameter_fbtype fb = icalparameter_get_fbtype(type);
                if (fb == ICAL_FBTYPE_FREE)
                    continue;
                if (fb == ICAL_FBTYPE_BUSYTENTATIVE)
                    busy = QStringLiteral("TENTATIVE");
                else if (fb == ICAL_FBTYPE_BUSYUNAVAILABLE)
                    busy = QStringLiteral("OOF");
            }
            // Copied at once, since libical hands out these strings from a buffer it reuses. The
            // start also stands in for DTSTAMP: the current time would change the bytes with every
            // sync.
            const QString from = QString::fromLatin1(icaltime_as_ical_string(start));
            const QString to = QString::fromLatin1(icaltime_as_ical_string(end));
            lines << QStringLiteral("BEGIN:VEVENT")
                  << QStringLiteral("UID:%1-%2-%3").arg(uidPrefix, from, to)
                  << QStringLiteral("DTSTAMP:") + from
                  << QStringLiteral("DTSTART:") + from
                  << QStringLiteral("DTEND:") + to
                  << QStringLiteral("TRANSP:OPAQUE")
                  << QStringLiteral("X-MICROSOFT-CDO-BUSYSTATUS:") + busy
                  << QStringLiteral("END:VEVENT");
            ++*periods;
        }
    }
    // A VFREEBUSY without busy periods still yields this empty calendar and not an empty array.
    // syncFreeBusy depends on the difference: the first means the person is free, the second that
    // the server gave no usable answer.
    lines << QStringLiteral("END:VCALENDAR");
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// One sync run over the account; holds what the steps share.
class Run {
public:
    // Keeps references to the client, options, cancel flag and changed flag, so all must outlive
    // the Run. The changed flag is set to true by the steps and is not reset here; the caller
    // gives it its starting value.
    Run(DavClient& client, QString folder, const MirrorOptions& options, const std::atomic<bool>& cancelled,
        bool& changed)
        : m_client(client), m_folder(std::move(folder)), m_options(options), m_cancelled(cancelled), m_changed(changed)
    {
    }

    void execute(const QString& address);

private:
    void syncAddressBooks(const DavDiscovery& d);
    void writePrincipalCards(const std::vector<DavPrincipal>& people);
    void syncCalendars(const DavPrincipal& me, const std::vector<DavPrincipal>& people);
    std::optional<DavCollection> defaultCalendar(const DavPrincipal& p, bool* listed);
    // Both return whether anything in the folder changed.
    bool syncItems(const DavCollection& c, bool addressBook, const QString& dir, const QString& suffix,
                   CollectionState& state);
    void fetchInto(const DavCollection& c, bool addressBook, const QString& dir, const QString& suffix,
                   const std::vector<QUrl>& wanted, CollectionState& state);
    bool syncFreeBusy(const DavPrincipal& me, const DavPrincipal& person, const DavCollection& c, const QString& dir,
                      CollectionState& state);
    // The server's free/busy answer for [start, end), empty when it gives none; `source` says whence.
    QByteArray askFreeBusy(const DavPrincipal& me, const DavPrincipal& person, const DavCollection& c,
                           const QDateTime& start, const QDateTime& end, QString* source);
    // Writes a file that readers see, unless it holds these bytes already.
    void put(const QString& dir, const QString& name, const QByteArray& data);
    void removeFile(const QString& dir, const QString& name);
    void removeFolder(const QString& dir);

    DavClient& m_client;
    QString m_folder;
    const MirrorOptions& m_options;
    const std::atomic<bool>& m_cancelled;
    bool& m_changed;
    State m_state;
};

// The order matters: principal cards need the address books on disk to see who is already covered,
// and the state is saved before the calendars so that an interruption there does not cost the
// contacts.
void Run::execute(const QString& address)
{
    const DavDiscovery d = m_client.discover(address);
    throwIfCancelled(m_cancelled);
    // Only now, with the server reached and the password taken, does anything go to disk.
    if (!QDir().mkpath(m_folder + QLatin1Char('/') + kContacts))
        throw std::runtime_error(QStringLiteral("cannot create %1").arg(m_folder).toStdString());
    m_state = loadState(m_folder);

    std::vector<DavPrincipal> people;
    try {
        // On a non-fatal error people stays empty and the run goes on with the user alone.
        people = m_client.principals(d.principal).principals;
    } catch (const DavError& e) {
        if (isFatal(e.kind()))
            throw;
        qCInfo(lcCalDavMirror) << "the server lists no principals:" << e.what();
    }
    // The user from discovery first: it carries the default calendar found on the inbox.
    std::erase_if(people, [&](const DavPrincipal& p) { return samePath(p.url, d.principal.url); });
    // Each principal asked on its own: a listing of many may get the home sets wrong (Radicale 3.1
    // names the server's root as everybody's calendar home there).
    for (DavPrincipal& p : people) {
        throwIfCancelled(m_cancelled);
        try {
            // If this throws, the assignment does not happen and the entry from the listing stays
            // in use.
            p = m_client.principal(p.url);
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            qCInfo(lcCalDavMirror) << "principal" << shown(p.url) << "not read on its own:" << e.what();
        }
    }
    people.insert(people.begin(), d.principal);

    syncAddressBooks(d);
    throwIfCancelled(m_cancelled);
    writePrincipalCards(people);
    m_state.userOwner = ownerKey(d.principal);
    saveState(m_folder, m_state);
    syncCalendars(d.principal, people);
    saveState(m_folder, m_state);
}

// Syncs the books of each home into contacts/, then drops books the server no longer lists. The
// state is saved after each book, so an interruption later does not undo it.
void Run::syncAddressBooks(const DavDiscovery& d)
{
    const QString dir = m_folder + QLatin1Char('/') + kContacts;
    std::set<QString> seen;
    // Turns false as soon as one home fails to answer. Books missing from seen may then simply
    // belong to that home, so nothing is removed in this run.
    bool complete = true;
    for (const QUrl& home : d.principal.addressbookHomes) {
        std::vector<DavCollection> found;
        try {
            found = m_client.collections(home);
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            complete = false;
            qCWarning(lcCalDavMirror) << "address books at" << shown(home) << "not listed:" << e.what();
            continue;
        }
        for (const DavCollection& c : found) {
            if (!c.addressBook)
                continue;
            const QString key = CalDavMirror::nameFor(QStringLiteral("a-"), c.url);
            // Noted before the sync is tried: a book that is listed but cannot be read now keeps
            // its files.
            seen.insert(key);
            // A book met for the first time gets an empty record here, whose empty tokens lead to
            // a full fetch.
            CollectionState& state = m_state.addressBooks[key];
            try {
                syncItems(c, true, dir, QStringLiteral(".vcf"), state);
            } catch (const DavError& e) {
                if (isFatal(e.kind()))
                    throw;
                qCWarning(lcCalDavMirror) << "address book" << shown(c.url) << "not synced:" << e.what();
            }
            saveState(m_folder, m_state);
        }
    }
    if (!complete)
        return; // a home that did not answer keeps its books
    for (auto it = m_state.addressBooks.begin(); it != m_state.addressBooks.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        for (const auto& [name, item] : it->second.items)
            removeFile(dir, name);
        it = m_state.addressBooks.erase(it);
    }
}

// Gives a card to each person whose e-mail addresses appear in none of the mirrored address books,
// so nobody is listed twice. Must run after syncAddressBooks, whose files it reads.
void Run::writePrincipalCards(const std::vector<DavPrincipal>& people)
{
    const QString dir = m_folder + QLatin1Char('/') + kContacts;
    QSet<QString> known;
    for (const auto& [key, book] : m_state.addressBooks)
        for (const auto& [name, item] : book.items) {
            QFile f(dir + QLatin1Char('/') + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Reads at most 4 MiB of a file, which bounds the memory one oversized card can take.
            for (const store::VCard& card : store::ParseVCards(f.read(4 * 1024 * 1024)))
                for (const QString& mail : card.emails)
                    known.insert(mail.toLower());
        }
    QStringList written;
    for (const DavPrincipal& p : people) {
        const QStringList mails = mailAddresses(p);
        // A person without any e-mail address matches nothing here and therefore gets a card.
        if (std::any_of(mails.begin(), mails.end(), [&](const QString& m) { return known.contains(m.toLower()); }))
            continue;
        const QString name = CalDavMirror::nameFor(QStringLiteral("p-"), p.url, QStringLiteral(".vcf"));
        const QByteArray card = principalCard(p);
        QFile existing(dir + QLatin1Char('/') + name);
        if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != card) {
            writeAtomically(dir, name, card);
            m_changed = true;
        }
        written << name;
    }
    // Covers people who left the server as well as those who have since turned up in an address
    // book; neither is in written.
    for (const QString& old : m_state.principalCards)
        if (!written.contains(old))
            removeFile(dir, old);
    m_state.principalCards = written;
}

// Picks the one calendar that stands for a person. An empty result has two meanings, told apart by
// listed: true means the server answered and there is no usable calendar, false means that a home
// could not be asked and the old copy should stay.
std::optional<DavCollection> Run::defaultCalendar(const DavPrincipal& p, bool* listed)
{
    *listed = true;
    std::vector<DavCollection> candidates;
    for (const QUrl& home : p.calendarHomes) {
        std::vector<DavCollection> found;
        try {
            found = m_client.collections(home);
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            // Forbidden and NotFound are real answers, so listed stays true and syncCalendars
            // removes the old folder. Something like a server error says nothing about the
            // calendar and sets it to false.
            if (e.kind() != DavError::Kind::Forbidden && e.kind() != DavError::Kind::NotFound)
                *listed = false;
            qCInfo(lcCalDavMirror) << "calendars at" << shown(home) << "not listed:" << e.what();
            continue;
        }
        for (DavCollection& c : found) {
            // An empty component list means the server did not say, and the calendar is accepted.
            // One that lists VTODO alone is passed over.
            if (!c.calendar || (!c.components.isEmpty() && !c.components.contains(QLatin1String("VEVENT"))))
                continue;
            // Unknown privileges get the benefit of the doubt; known ones must allow reading the
            // events or at least the free/busy times.
            if (c.privileges.known && !c.privileges.read && !c.privileges.readFreeBusy)
                continue;
            candidates.push_back(std::move(c));
        }
    }
    if (candidates.empty())
        return std::nullopt;
    if (!p.scheduleDefaultCalendar.isEmpty())
        for (const DavCollection& c : candidates)
            if (samePath(c.url, p.scheduleDefaultCalendar))
                return c;
    // Without a named default, the first by path: the choice stays the same from one sync to the next.
    return *std::min_element(candidates.begin(), candidates.end(),
                             [](const DavCollection& a, const DavCollection& b) { return pathKey(a.url) < pathKey(b.url); });
}

// Brings one folder per person up to date and then removes the calendar folders not in keep. A
// calendar must therefore enter keep on every path that means to preserve it.
void Run::syncCalendars(const DavPrincipal& me, const std::vector<DavPrincipal>& people)
{
    std::set<QString> keep;
    for (const DavPrincipal& p : people) {
        throwIfCancelled(m_cancelled);
        const QString owner = ownerKey(p);
        bool listed = true;
        std::optional<DavCollection> calendar;
        try {
            calendar = defaultCalendar(p, &listed);
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            listed = false;
        }
        if (!calendar) {
            // Without an answer there is no URL to compute the folder name from, so the person's
            // folders are found by the owner recorded in the state.
            if (!listed) // keep what we had until the server answers again
                for (const auto& [name, c] : m_state.calendars)
                    if (c.owner == owner)
                        keep.insert(name);
            continue;
        }
        const QString name = CalDavMirror::nameFor(QStringLiteral("c-"), calendar->url);
        const QString dir = m_folder + QLatin1Char('/') + name;
        const bool freeBusyOnly = calendar->privileges.known && !calendar->privileges.read;
        // The owner file is written last, so its absence marks a new folder or one whose first
        // sync was cut short.
        const bool fresh = !QFileInfo::exists(dir + QStringLiteral("/owner"));
        bool changed = fresh;
        if (!QDir().mkpath(dir))
            throw std::runtime_error(QStringLiteral("cannot create %1").arg(dir).toStdString());
        CollectionState& state = m_state.calendars[name];
        if (fresh) // whatever the state says, the files are not there: fetch everything
            state = CollectionState{};
        state.owner = owner;
        state.sharing = freeBusyOnly ? QStringLiteral("freebusy") : QString();
        try {
            // The sync call stands left of the ||, because with changed first a fresh folder would
            // short-circuit and its calendar would not be fetched.
            changed = (freeBusyOnly ? syncFreeBusy(me, p, *calendar, dir, state)
                                    : syncItems(*calendar, false, dir, QStringLiteral(".ics"), state))
                || changed;
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            qCWarning(lcCalDavMirror) << "calendar" << shown(calendar->url) << "not synced:" << e.what();
            // Refused or gone: what the user may no longer read leaves the cache too.
            if (e.kind() == DavError::Kind::Forbidden || e.kind() == DavError::Kind::NotFound) {
                // Erasing destroys the record that state refers to, so the loop has to move on
                // without touching it. Other non-fatal errors fall through, and the folder is kept
                // with what it holds.
                m_state.calendars.erase(name);
                removeFolder(dir);
                continue;
            }
        }
        // Readers learn from this file that the folder carries busy times and not full events; it
        // goes when the rights grow to full reading.
        if (freeBusyOnly)
            put(dir, QStringLiteral("sharing"), "freebusy\n");
        else
            removeFile(dir, QStringLiteral("sharing"));
        // Last, so that a reader sees the folder only once it holds the calendar.
        put(dir, QStringLiteral("owner"), owner.toUtf8() + '\n');
        keep.insert(name);
        if (changed) // so that an interrupted sync need not fetch this calendar again
            saveState(m_folder, m_state);
    }
    // Must match what nameFor makes with the prefix "c-": 24 lower-case hex digits. Anything else
    // in the folder, contacts/ included, is left alone.
    static const QRegularExpression ours(QStringLiteral("^c-[0-9a-f]{24}$"));
    for (const QString& entry : QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!ours.match(entry).hasMatch() || keep.count(entry))
            continue;
        qCInfo(lcCalDavMirror) << "calendar folder no longer wanted:" << entry;
        m_state.calendars.erase(entry);
        removeFolder(m_folder + QLatin1Char('/') + entry);
    }
}

// Brings one collection's files in line with the server. It first compares tokens, then asks for
// the changes since the stored token, and falls back to comparing the full listing by etag.
// Whichever way is taken fills wanted and gone, which are worked off at the end.
bool Run::syncItems(const DavCollection& c, bool addressBook, const QString& dir, const QString& suffix,
                    CollectionState& state)
{
    const QString url = c.url.toString();
    // True for a new record, and also when the URL changed in a way nameFor ignores, such as the
    // scheme or a trailing slash. Tokens and etags are dropped then; the owner and sharing fields,
    // already set by the caller, are carried over.
    if (state.url != url) {
        state = CollectionState{url, {}, {}, state.owner, state.sharing, state.freeBusySource, {}};
    }
    // The ctag decides only where the server offers no sync token. Files are not looked at on this
    // path, which is why syncCalendars clears the record of a folder that lacks its owner file.
    if ((!c.syncToken.isEmpty() && c.syncToken == state.syncToken)
        || (!c.ctag.isEmpty() && c.ctag == state.ctag && c.syncToken.isEmpty())) {
        return false; // nothing changed since the last sync
    }
    std::vector<QUrl> wanted;
    std::set<QString> gone;
    QString token;
    bool tracked = false;
    if (m_options.useSyncCollection && !c.syncToken.isEmpty()) {
        try {
            // An empty token asks for the whole collection, so the first sync needs no path of its
            // own.
            token = state.syncToken;
            // A truncated answer brings a token from which the next round continues. The limit
            // stops a server that would report truncation forever.
            for (int round = 0; round < 1000; ++round) {
                throwIfCancelled(m_cancelled);
                const DavSyncResult r = m_client.syncCollection(c.url, token);
                for (const DavItemVersion& v : r.changed) {
                    const QString name = CalDavMirror::nameFor(QString(), v.url, suffix);
                    const auto held = state.items.find(name);
                    if (held == state.items.end() || v.etag.isEmpty() || held->second.etag != v.etag)
                        wanted.push_back(v.url);
                    // An item removed in one round and back in a later one must survive. In the
                    // opposite order it stays in wanted as well, but removals run after the fetch
                    // and win.
                    gone.erase(name);
                }
                for (const QUrl& removed : r.removed)
                    gone.insert(CalDavMirror::nameFor(QString(), removed, suffix));
                token = r.syncToken;
                if (!r.truncated)
                    break;
            }
            tracked = true;
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            qCInfo(lcCalDavMirror) << "sync-collection of" << shown(c.url) << "not usable, comparing entity tags:" << e.what();
            // The rounds so far may cover only part of the changes, so their results are thrown
            // away before the full listing is compared.
            wanted.clear();
            gone.clear();
        }
    }
    if (!tracked) {
        const std::vector<DavItemVersion> listed = m_client.listItems(c.url);
        std::set<QString> present;
        for (const DavItemVersion& v : listed) {
            const QString name = CalDavMirror::nameFor(QString(), v.url, suffix);
            present.insert(name);
            const auto held = state.items.find(name);
            // The listing also repairs the mirror: an item whose file has vanished is fetched
            // although its etag still matches.
            if (held == state.items.end() || v.etag.isEmpty() || held->second.etag != v.etag
                || !QFileInfo::exists(dir + QLatin1Char('/') + name))
                wanted.push_back(v.url);
        }
        for (const auto& [name, item] : state.items)
            if (!present.count(name))
                gone.insert(name);
        // The token from before the listing: a change made meanwhile is reported again, never lost.
        token = c.syncToken;
    }
    fetchInto(c, addressBook, dir, suffix, wanted, state);
    for (const QString& name : gone) {
        removeFile(dir, name);
        state.items.erase(name);
    }
    // Reached only when neither the fetch nor the removals threw. After an exception the old token
    // stays, and the next sync asks for the same changes again.
    state.syncToken = token;
    state.ctag = c.ctag;
    qCInfo(lcCalDavMirror) << "synced" << shown(c.url) << (tracked ? "by sync-collection:" : "by entity tags:")
                           << wanted.size() << "fetched," << gone.size() << "removed";
    return true;
}

// Fetches in batches of 200, so 450 wanted items take requests of 200, 200 and 50, with a chance
// to cancel before each. Files already written stay recorded if a later batch fails.
void Run::fetchInto(const DavCollection& c, bool addressBook, const QString& dir, const QString& suffix,
                    const std::vector<QUrl>& wanted, CollectionState& state)
{
    constexpr std::size_t kBatch = 200;
    for (std::size_t from = 0; from < wanted.size(); from += kBatch) {
        throwIfCancelled(m_cancelled);
        const QList<QUrl> batch(wanted.begin() + from, wanted.begin() + std::min(wanted.size(), from + kBatch));
        std::vector<DavItem> items;
        try {
            items = m_client.multiget(c.url, addressBook, batch);
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            // One unreadable answer should cost only the items that are unreadable: ask one by one.
            qCWarning(lcCalDavMirror) << "multiget of" << shown(c.url) << "failed, fetching items singly:" << e.what();
            for (const QUrl& url : batch) {
                throwIfCancelled(m_cancelled);
                try {
                    items.push_back(m_client.fetch(url));
                } catch (const DavError& single) {
                    if (isFatal(single.kind()))
                        throw;
                    qCWarning(lcCalDavMirror) << "item" << shown(url) << "skipped:" << single.what();
                }
            }
        }
        for (const DavItem& item : items) {
            // A multiget reports a status per item, so one that was deleted in the meantime shows
            // up here without spoiling its batch.
            if (item.status != 200 || item.data.isEmpty()) {
                qCWarning(lcCalDavMirror) << "item" << shown(item.url) << "skipped: the server gave status" << item.status;
                continue;
            }
            const QString name = CalDavMirror::nameFor(QString(), item.url, suffix);
            // The file comes before its record: if writing throws, no etag claims that the new
            // version is on disk.
            put(dir, name, item.data);
            state.items[name] = {item.url.toString(), item.etag};
        }
    }
}

// Tries the scheduling outbox first, which answers for the person by e-mail address, then a
// free-busy-query, which covers the one calendar c. An empty result means that neither gave an
// answer.
QByteArray Run::askFreeBusy(const DavPrincipal& me, const DavPrincipal& person, const DavCollection& c,
                            const QDateTime& start, const QDateTime& end, QString* source)
{
    const QStringList myMail = mailAddresses(me);
    const QStringList theirMail = mailAddresses(person);
    if (!me.scheduleOutbox.isEmpty() && !myMail.isEmpty() && !theirMail.isEmpty()) {
        try {
            QByteArray answer;
            const QString recipient = QStringLiteral("mailto:") + theirMail.first();
            // A reply counts if it names the person asked about, has a request status of the
            // success class, such as "2.0;Success", and really carries a VFREEBUSY. A refusal such
            // as "3.7" is ignored and leads on to the query.
            for (const ScheduleReply& r : m_client.outboxFreeBusy(me.scheduleOutbox, QStringLiteral("mailto:") + myMail.first(),
                                                                  {recipient}, start, end))
                if (r.recipient.compare(recipient, Qt::CaseInsensitive) == 0 && r.requestStatus.startsWith(QLatin1String("2."))
                    && r.calendarData.contains("VFREEBUSY"))
                    answer = r.calendarData;
            if (!answer.isEmpty()) {
                *source = QStringLiteral("outbox");
                return answer;
            }
        } catch (const DavError& e) {
            // A redirect is fatal elsewhere, but here it concerns the outbox alone and the query
            // below can still answer.
            if (isFatal(e.kind()) && e.kind() != DavError::Kind::Redirect)
                throw;
            qCInfo(lcCalDavMirror) << "scheduling outbox gave no free/busy for" << shown(c.url) << ":" << e.what();
        }
    }
    try {
        QByteArray answer = m_client.freeBusyQuery(c.url, start, end);
        *source = QStringLiteral("free-busy-query");
        return answer;
    } catch (const DavError& e) {
        if (isFatal(e.kind()))
            throw;
        qCInfo(lcCalDavMirror) << "free-busy-query not answered for" << shown(c.url) << ":" << e.what();
    }
    return {};
}

// Fills a folder for a calendar whose events the user may not read, from the server's busy times
// if it gives them, else from whatever events it does hand out.
bool Run::syncFreeBusy(const DavPrincipal& me, const DavPrincipal& person, const DavCollection& c, const QString& dir,
                       CollectionState& state)
{
    // Both ends fall on local midnight and the end is exclusive: around the 10th, with 5 days
    // before and 10 after, the span runs from the 5th to the 20th at 00:00, so the 19th is the
    // last day covered.
    const auto span = [this](const QDate& around) {
        return std::pair{QDateTime(around.addDays(-m_options.freeBusyDaysBefore), QTime(0, 0), QTimeZone::systemTimeZone()),
                         QDateTime(around.addDays(m_options.freeBusyDaysAfter), QTime(0, 0), QTimeZone::systemTimeZone())};
    };
    const auto [start, end] = span(m_options.freeBusyAround.isValid() ? m_options.freeBusyAround : QDate::currentDate());
    QString source;
    const QByteArray answer = askFreeBusy(me, person, c, start, end, &source);
    int periods = 0;
    const QByteArray events = answer.isEmpty() ? QByteArray() : eventsFromFreeBusy(answer, QStringLiteral("freebusy"), &periods);
    if (!events.isEmpty()) {
        // Event files from an earlier sync that used the "events" way would count the same busy
        // times twice. They are removed before the record that lists them is cleared.
        for (const auto& [name, item] : state.items)
            removeFile(dir, name);
        state = CollectionState{c.url.toString(), {}, {}, state.owner, state.sharing, source, {}};
        put(dir, kFreeBusyFile, events);
        qCInfo(lcCalDavMirror) << "free/busy of" << shown(c.url) << "from the" << source << ":" << periods << "busy periods";
        // A day the user showed beyond those days: its span beside them, in a file of its own.
        QByteArray also;
        if (m_options.freeBusyAlsoAround.isValid()) {
            const auto [alsoStart, alsoEnd] = span(m_options.freeBusyAlsoAround);
            // Both spans are equally long, so the second request is skipped just when the two days
            // are the same. For neighbouring days the spans overlap almost entirely, and the
            // distinct UID prefix keeps their events apart.
            if (alsoStart < start || alsoEnd > end) {
                throwIfCancelled(m_cancelled);
                QString alsoSource;
                const QByteArray alsoAnswer = askFreeBusy(me, person, c, alsoStart, alsoEnd, &alsoSource);
                int alsoPeriods = 0;
                if (!alsoAnswer.isEmpty())
                    also = eventsFromFreeBusy(alsoAnswer, QStringLiteral("freebusy-also"), &alsoPeriods);
                qCInfo(lcCalDavMirror) << "free/busy of" << shown(c.url) << "around" << m_options.freeBusyAlsoAround
                                       << "from the" << alsoSource << ":" << alsoPeriods << "busy periods";
            }
        }
        if (also.isEmpty())
            removeFile(dir, kFreeBusyAlsoFile);
        else
            put(dir, kFreeBusyAlsoFile, also);
        return true;
    }
    // Nothing from the server: compute it from whatever events the user may read there.
    removeFile(dir, kFreeBusyFile);
    removeFile(dir, kFreeBusyAlsoFile);
    // Coming from another source, the record starts empty and everything is fetched. On later
    // syncs the source is already "events", so the tokens survive and syncItems can work
    // incrementally.
    if (state.freeBusySource != QLatin1String("events"))
        state = CollectionState{c.url.toString(), {}, {}, state.owner, state.sharing, {}, {}};
    state.freeBusySource = QStringLiteral("events");
    qCInfo(lcCalDavMirror) << "free/busy of" << shown(c.url) << "computed from its events";
    return syncItems(c, false, dir, QStringLiteral(".ics"), state);
}

// Readers are told of a change only when bytes differ, so a sync that fetches identical data
// leaves both the file and m_changed alone.
void Run::put(const QString& dir, const QString& name, const QByteArray& data)
{
    QFile existing(dir + QLatin1Char('/') + name);
    // Comparing sizes first spares reading most files that differ. A missing file has size 0 but
    // fails to open, so even empty data gets its file written.
    if (existing.size() == data.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == data)
        return;
    existing.close();
    writeAtomically(dir, name, data);
    m_changed = true;
}

// Removing a file that is not there returns false and reports no change, which lets callers ask
// for it without checking first.
void Run::removeFile(const QString& dir, const QString& name)
{
    if (QFile::remove(dir + QLatin1Char('/') + name))
        m_changed = true;
}

void Run::removeFolder(const QString& dir)
{
    if (QDir(dir).exists()) {
        QDir(dir).removeRecursively();
        m_changed = true;
    }
}

} // namespace

CalDavMirror::CalDavMirror(QString folder) : m_folder(std::move(folder)) {}

// Errors pass through to the caller. As changed is a reference, it can already be true when this
// throws, and readers should then still be told.
void CalDavMirror::sync(DavClient& client, const QString& address, const MirrorOptions& options,
                        const std::atomic<bool>& cancelled, bool& changed)
{
    Run(client, m_folder, options, cancelled, changed).execute(address);
}

// True from the first saved state on. That can be before the calendars are done, so it promises a
// usable mirror, not a complete one.
bool CalDavMirror::hasData() const { return QFileInfo::exists(m_folder + QLatin1Char('/') + kStateFile); }

// Reads the state file anew on each call; empty until a sync has saved the user's key.
QString CalDavMirror::userOwner() const { return loadState(m_folder).userOwner; }

QString CalDavMirror::freeBusySource(const QUrl& calendar) const
{
    const State state = loadState(m_folder);
    const auto it = state.calendars.find(nameFor(QStringLiteral("c-"), calendar));
    return it == state.calendars.end() ? QString() : it->second.freeBusySource;
}

// Owners whose busy times came from the server and so cover just the requested days; those
// computed from events are not limited that way. The keys are in lower case, and a caller has to
// compare with lower case too.
QSet<QString> CalDavMirror::spanOwners() const
{
    QSet<QString> owners;
    for (const auto& [name, c] : loadState(m_folder).calendars)
        if (c.freeBusySource == QLatin1String("outbox") || c.freeBusySource == QLatin1String("free-busy-query"))
            owners.insert(c.owner.toLower());
    return owners;
}

// The one source of file, folder and state keys. Changing the key or the length of 24 digits
// orphans existing mirrors and has to go together with the folder pattern in syncCalendars.
QString CalDavMirror::nameFor(const QString& prefix, const QUrl& url, const QString& suffix)
{
    // A URL without a port gives -1: host "Cal" with path "/anna/" makes the key "cal:-1/anna".
    // The same address with its default port written out therefore gets a different name, while
    // the scheme makes no difference.
    const QByteArray key = (url.host().toLower() + QLatin1Char(':') + QString::number(url.port()) + pathKey(url)).toUtf8();
    return prefix + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)) + suffix;
}

} // namespace messaging::caldav
