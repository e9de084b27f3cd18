#include "calendar/dav/caldavmirror.h"

#include "calendar/dav/caldavlog.h"
#include "calendar/dav/freebusyevents.h"
#include "calendar/dav/mirrorstate.h"

#include "calendar/store/vcard.h"
#include "calendar/store/vdirstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <tuple>
#include <stdexcept>

namespace calendar::dav {

namespace {

const QString kContacts = QStringLiteral("contacts");
const QString kFreeBusyFile = QStringLiteral("freebusy.ics");
const QString kFreeBusyAlsoFile = QStringLiteral("freebusy-also.ics");
// The namespace of the UIDs given to principals' cards: the same principal always gets the same UID.
const QUuid kPrincipalNamespace(QStringLiteral("{3f0b8a52-7c1e-4d6a-9b2f-5e4c1a7d9e03}"));

bool isFatal(DavError::Kind kind)
{
    using K = DavError::Kind;
    return kind == K::Network || kind == K::Timeout || kind == K::Cancelled || kind == K::Tls || kind == K::Unauthorized
        || kind == K::Insecure || kind == K::WrongThread || kind == K::Redirect;
}

void throwIfCancelled(const std::atomic<bool>& cancelled)
{
    if (cancelled.load())
        throw DavError(DavError::Kind::Cancelled, QStringLiteral("The sync was cancelled."));
}

QString shown(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo); }

QString pathKey(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool samePath(const QUrl& a, const QUrl& b) { return pathKey(a) == pathKey(b); }

// Written beside its final place under a dot name (which no reader looks at), then renamed over it. Not
// QSaveFile, which waits for the disk at every commit: a first sync writes tens of thousands of items
// into a cache. A crash of the program loses nothing the kernel was handed; a machine that loses power
// may lose items, which removing the cache (one full sync) mends.
void writeAtomically(const QString& dir, const QString& name, const QByteArray& data)
{
    const QString temporary = dir + QStringLiteral("/.") + name + QStringLiteral(".part");
    QFile f(temporary);
    // The user's alone: the mirror holds other people's appointments.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || f.write(data) != data.size() || !f.flush()) {
        const QString why = f.errorString();
        f.close();
        QFile::remove(temporary);
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(temporary, why).toStdString());
    }
    f.close();
    const QByteArray target = QFile::encodeName(dir + QLatin1Char('/') + name);
    if (std::rename(QFile::encodeName(temporary).constData(), target.constData()) != 0) {
        QFile::remove(temporary);
        throw std::runtime_error(QStringLiteral("cannot rename %1 into place").arg(temporary).toStdString());
    }
}

// A folder of the mirror, the user's alone like everything in it.
void makeFolder(const QString& dir)
{
    if (!QDir().mkpath(dir))
        throw std::runtime_error(QStringLiteral("cannot create %1").arg(dir).toStdString());
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList mailAddresses(const DavPrincipal& p)
{
    QStringList mails;
    for (const QString& a : p.calendarUserAddresses)
        if (a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) && a.size() > 7)
            mails << a.mid(7).trimmed();
    return mails;
}

QString principalUid(const DavPrincipal& p)
{
    return QUuid::createUuidV5(kPrincipalNamespace, pathKey(p.url)).toString(QUuid::WithoutBraces);
}

// A value inside a vCard line: its special characters escaped, no line break or control left.
QString vcardText(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out += QLatin1Char('\\');
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            out += c;
    }
    return out;
}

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

// Items the store would refuse to read are not fetched either: a server cannot make us hold more.
constexpr qint64 kMaxItemBytes = VdirStore::MaxItemBytes;
// What one multiget may bring: items by count, and by the bytes the listing announced for them.
constexpr std::size_t kFetchBatch = 200;
constexpr qint64 kFetchBatchBytes = 2 * kMaxItemBytes;
// What the markup around one item may add to an answer.
constexpr qint64 kItemOverheadBytes = 64 * 1024;
// How often a long fetch writes down what it has, so that an interrupted sync goes on from there.
constexpr std::chrono::seconds kProgressSaveInterval{2};

// A person as the mirror keeps them: a principal (the user's colleagues on the server), or only an
// address that a card of the address book names.
struct Person {
    DavPrincipal principal; // url empty for a card's address alone
    QString address;        // "mailto:..." as the server and the cards say it; empty when neither does
    QString owner;          // what the person's calendar folder names: the address, else the principal's card
};

// Where a person's free/busy time is to come from, once the calendars are known.
struct FreeBusyWant {
    const Person* person;
    std::optional<DavCollection> calendar; // free/busy-only or none visible
    QString folder;                        // c-<hash> under the mirror
};

// A calendar that may be a person's, and whether it was found in (or beside) their own home rather than
// shared into the user's.
struct Candidate {
    DavCollection calendar;
    bool theirHome = true;
};

QString lastSegment(const QUrl& url)
{
    const QString path = pathKey(url);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool readableDetails(const DavCollection& c) { return !c.privileges.known || c.privileges.read; }

bool holdsEvents(const DavCollection& c)
{
    return c.calendar && (c.components.isEmpty() || c.components.contains(QLatin1String("VEVENT")));
}

// One sync run over the account; holds what the steps share.
class Run {
public:
    Run(DavClient& client, QString folder, const MirrorOptions& options, const std::atomic<bool>& cancelled,
        bool& changed)
        : m_client(client), m_folder(std::move(folder)), m_options(options), m_cancelled(cancelled), m_changed(changed)
    {
    }

    void execute(const QString& address);

private:
    std::vector<DavPrincipal> listPeople(const DavPrincipal& me);
    void syncAddressBooks(const DavDiscovery& d);
    // The e-mail addresses of the address book's cards, lower case, as the cards write them.
    QSet<QString> cardAddresses() const;
    std::vector<Person> identify(const std::vector<DavPrincipal>& principals, const QSet<QString>& cardMails) const;
    void writePrincipalCards(const std::vector<Person>& people, const QSet<QString>& cardMails);
    void syncCalendars(const Person& me, const std::vector<Person>& people, const QSet<QString>& cardMails);
    // The calendars under these homes; false when a home did not answer (as opposed to refusing).
    bool listHomes(const QList<QUrl>& homes, std::vector<DavCollection>& into);
    // The calendars that belong to `person`, by their owner: in the person's homes, or shared into the
    // user's. `listed` is false when a home did not answer.
    std::vector<Candidate> calendarsOf(const Person& person, const Person& me, const std::vector<DavCollection>& mine,
                                       bool* listed);
    std::optional<DavCollection> choose(const Person& person, const std::vector<Candidate>& candidates) const;
    void syncFreeBusy(const Person& me, const std::vector<FreeBusyWant>& wants, std::set<QString>& keep);
    // The scheduling outbox's answers for these addresses (lower case) over [start, end), one request for all
    // where the server takes that, else one per address.
    std::map<QString, QByteArray> askOutbox(const Person& me, const QStringList& addresses, const QDateTime& start,
                                            const QDateTime& end);
    // Returns whether anything in the folder changed.
    bool syncItems(const DavCollection& c, bool addressBook, const QString& dir, const QString& suffix,
                   MirrorCollectionState& state);
    void fetchInto(const DavCollection& c, bool addressBook, const QString& dir, const QString& suffix,
                   const std::vector<DavItemVersion>& wanted, MirrorCollectionState& state);
    void keepItem(const QString& dir, const QString& suffix, const DavItem& item, MirrorCollectionState& state);
    // Writes the state when the last write is a while ago, so a long fetch keeps its progress.
    void saveProgress();
    // Writes a file that readers see, unless it holds these bytes already.
    void put(const QString& dir, const QString& name, const QByteArray& data);
    void removeFile(const QString& dir, const QString& name);
    void removeFolder(const QString& dir);

    DavClient& m_client;
    QString m_folder;
    const MirrorOptions& m_options;
    const std::atomic<bool>& m_cancelled;
    bool& m_changed;
    MirrorState m_state;
    std::chrono::steady_clock::time_point m_lastSave = std::chrono::steady_clock::now();
};

void Run::execute(const QString& address)
{
    const DavDiscovery d = m_client.discover(address);
    throwIfCancelled(m_cancelled);
    // Only now, with the server reached and the password taken, does anything go to disk.
    makeFolder(m_folder);
    makeFolder(m_folder + QLatin1Char('/') + kContacts);
    m_state = LoadMirrorState(m_folder);
    try {
        const std::vector<DavPrincipal> principals = listPeople(d.principal);
        syncAddressBooks(d);
        throwIfCancelled(m_cancelled);
        const QSet<QString> cardMails = cardAddresses();
        const std::vector<Person> people = identify(principals, cardMails);
        writePrincipalCards(people, cardMails);
        m_state.userOwner = people.front().owner;
        SaveMirrorState(m_folder, m_state);
        syncCalendars(people.front(), people, cardMails);
    } catch (...) {
        // What was fetched before the failure stays fetched: the next sync goes on from there.
        try {
            SaveMirrorState(m_folder, m_state);
        } catch (const std::exception& e) {
            qCWarning(lcCalDav) << "the mirror's state could not be kept:" << e.what();
        }
        throw;
    }
    SaveMirrorState(m_folder, m_state);
}

std::vector<DavPrincipal> Run::listPeople(const DavPrincipal& me)
{
    std::vector<DavPrincipal> people;
    try {
        people = m_client.principals(me).principals;
    } catch (const DavError& e) {
        if (isFatal(e.kind()))
            throw;
        qCInfo(lcCalDav) << "the server lists no principals:" << e.what();
    }
    // Those who made the user their proxy are people to show even where the server lists nobody.
    for (const QUrl& delegator : me.proxyFor)
        if (std::none_of(people.begin(), people.end(), [&](const DavPrincipal& p) { return samePath(p.url, delegator); }))
            people.push_back(DavPrincipal{delegator, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    // The user from discovery first: it carries the default calendar found on the inbox.
    std::erase_if(people, [&](const DavPrincipal& p) { return samePath(p.url, me.url); });
    // Each principal asked on its own: a listing of many may get the home sets wrong (Radicale 3.1
    // names the server's root as everybody's calendar home there).
    for (DavPrincipal& p : people) {
        throwIfCancelled(m_cancelled);
        try {
            p = m_client.principal(p.url);
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            qCInfo(lcCalDav) << "principal" << shown(p.url) << "not read on its own:" << e.what();
        }
    }
    people.insert(people.begin(), me);
    return people;
}

void Run::syncAddressBooks(const DavDiscovery& d)
{
    const QString dir = m_folder + QLatin1Char('/') + kContacts;
    std::set<QString> seen;
    bool complete = true;
    for (const QUrl& home : d.principal.addressbookHomes) {
        std::vector<DavCollection> found;
        try {
            found = m_client.collections(home);
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            complete = false;
            qCWarning(lcCalDav) << "address books at" << shown(home) << "not listed:" << e.what();
            continue;
        }
        for (const DavCollection& c : found) {
            if (!c.addressBook)
                continue;
            const QString key = CalDavMirror::nameFor(QStringLiteral("a-"), c.url);
            seen.insert(key);
            MirrorCollectionState& state = m_state.addressBooks[key];
            try {
                syncItems(c, true, dir, QStringLiteral(".vcf"), state);
            } catch (const DavError& e) {
                if (isFatal(e.kind()))
                    throw;
                qCWarning(lcCalDav) << "address book" << shown(c.url) << "not synced:" << e.what();
            }
            SaveMirrorState(m_folder, m_state);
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

QSet<QString> Run::cardAddresses() const
{
    const QString dir = m_folder + QLatin1Char('/') + kContacts;
    QSet<QString> mails;
    for (const auto& [key, book] : m_state.addressBooks)
        for (const auto& [name, item] : book.items) {
            QFile f(dir + QLatin1Char('/') + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const store::VCard& card : store::ParseVCards(f.read(4 * 1024 * 1024)))
                for (const QString& mail : card.emails)
                    if (!mail.trimmed().isEmpty())
                        mails.insert(mail.trimmed().toLower());
        }
    return mails;
}

std::vector<Person> Run::identify(const std::vector<DavPrincipal>& principals, const QSet<QString>& cardMails) const
{
    std::vector<Person> people;
    for (const DavPrincipal& p : principals) {
        Person person{p, {}, {}};
        const QStringList mails = mailAddresses(p);
        if (!mails.isEmpty()) {
            person.address = QStringLiteral("mailto:") + mails.first();
        } else {
            // A server that gives principals no address (Radicale): the principal is the person of the one
            // card whose address has the principal's name as its local part (alice and
            // alice@example.org). Where no card or several match, the principal stays a card of its own.
            const QString name = lastSegment(p.url).toLower();
            QStringList matches;
            for (const QString& mail : cardMails)
                if (!name.isEmpty() && mail.section(QLatin1Char('@'), 0, 0) == name)
                    matches << mail;
            if (matches.size() == 1) {
                person.address = QStringLiteral("mailto:") + matches.first();
                person.principal.calendarUserAddresses.prepend(person.address);
                qCInfo(lcCalDav) << "principal" << shown(p.url) << "is the card of" << matches.first();
            } else if (matches.size() > 1) {
                qCInfo(lcCalDav) << "principal" << shown(p.url) << "matches several cards; it keeps a card of its own";
            }
        }
        person.owner = person.address.isEmpty() ? QStringLiteral("urn:uuid:") + principalUid(p) : person.address;
        people.push_back(std::move(person));
    }
    return people;
}

void Run::writePrincipalCards(const std::vector<Person>& people, const QSet<QString>& cardMails)
{
    const QString dir = m_folder + QLatin1Char('/') + kContacts;
    QStringList written;
    for (const Person& person : people) {
        const QStringList mails = mailAddresses(person.principal);
        if (std::any_of(mails.begin(), mails.end(), [&](const QString& m) { return cardMails.contains(m.toLower()); }))
            continue;
        const QString name = CalDavMirror::nameFor(QStringLiteral("p-"), person.principal.url, QStringLiteral(".vcf"));
        put(dir, name, principalCard(person.principal));
        written << name;
    }
    for (const QString& old : m_state.principalCards)
        if (!written.contains(old))
            removeFile(dir, old);
    m_state.principalCards = written;
}

bool Run::listHomes(const QList<QUrl>& homes, std::vector<DavCollection>& into)
{
    bool listed = true;
    for (const QUrl& home : homes) {
        try {
            for (DavCollection& c : m_client.collections(home))
                if (holdsEvents(c))
                    into.push_back(std::move(c));
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            if (e.kind() != DavError::Kind::Forbidden && e.kind() != DavError::Kind::NotFound)
                listed = false;
            qCInfo(lcCalDav) << "calendars at" << shown(home) << "not listed:" << e.what();
        }
    }
    return listed;
}

std::vector<Candidate> Run::calendarsOf(const Person& person, const Person& me, const std::vector<DavCollection>& mine,
                                        bool* listed)
{
    const DavPrincipal& p = person.principal;
    const bool isMe = samePath(p.url, me.principal.url);
    // A collection's owner, where the server names one, must be the person: by principal URL, or by
    // address where only an address is named.
    const auto ownedBy = [&](const DavCollection& c) {
        if (c.owner.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
            return !person.address.isEmpty() && c.owner.toString().compare(person.address, Qt::CaseInsensitive) == 0;
        return samePath(c.owner, p.url);
    };
    std::vector<Candidate> candidates;
    const auto take = [&](const DavCollection& c, bool theirHome) {
        if (c.privileges.known && !c.privileges.read && !c.privileges.readFreeBusy)
            return;
        if (std::none_of(candidates.begin(), candidates.end(), [&](const Candidate& k) { return samePath(k.calendar.url, c.url); }))
            candidates.push_back({c, theirHome});
    };
    *listed = true;
    if (isMe) {
        for (const DavCollection& c : mine)
            if (!c.sharedIn && (c.owner.isEmpty() || ownedBy(c)))
                take(c, true);
        return candidates;
    }
    // The person's own homes, as their principal names them. A server may name the user's own home for
    // everyone (Cyrus does): such a home is not the person's. The person's home, and their default
    // calendar, are then looked for beside the user's, where servers that keep one home per user name
    // them alike; only calendars whose owner the server says is the person are taken from there.
    QList<QUrl> homes;
    for (const QUrl& home : p.calendarHomes)
        if (std::none_of(me.principal.calendarHomes.begin(), me.principal.calendarHomes.end(),
                         [&](const QUrl& h) { return samePath(h, home); }))
            homes << home;
    const bool guessed = homes.isEmpty() && !p.calendarHomes.isEmpty();
    std::optional<QUrl> guessedDefault;
    if (guessed) {
        const QString myName = lastSegment(me.principal.url);
        const QString theirName = lastSegment(p.url);
        for (const QUrl& home : me.principal.calendarHomes) {
            if (myName.isEmpty() || theirName.isEmpty() || lastSegment(home) != myName)
                continue;
            QUrl beside = home;
            QString path = pathKey(home);
            path.chop(myName.size());
            beside.setPath(path + theirName + QLatin1Char('/'));
            homes << beside;
            // The user's default calendar by its place in the user's home: the person's at that place.
            const QString myDefault = pathKey(me.principal.scheduleDefaultCalendar);
            if (!guessedDefault && myDefault.startsWith(pathKey(home) + QLatin1Char('/'))) {
                QUrl theirDefault = beside;
                theirDefault.setPath(pathKey(beside) + myDefault.mid(pathKey(home).size()) + QLatin1Char('/'));
                guessedDefault = theirDefault;
            }
        }
        qCInfo(lcCalDav) << "the server names the user's home for" << shown(p.url) << "; looking beside it:" << homes;
    }
    std::vector<DavCollection> theirs;
    *listed = listHomes(homes, theirs);
    if (guessedDefault) {
        try {
            if (std::optional<DavCollection> c = m_client.collection(*guessedDefault); c && holdsEvents(*c))
                theirs.push_back(std::move(*c));
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            qCInfo(lcCalDav) << "no calendar at" << shown(*guessedDefault) << ":" << e.what();
        }
    }
    for (const DavCollection& c : theirs)
        if (c.owner.isEmpty() ? !guessed : ownedBy(c))
            take(c, true);
        else
            qCInfo(lcCalDav) << "calendar" << shown(c.url) << "in the home of" << shown(p.url) << "belongs to"
                             << (c.owner.isEmpty() ? QStringLiteral("someone unnamed") : shown(c.owner)) << ": not theirs";
    // Calendars of theirs that were shared into the user's home and accepted there.
    for (const DavCollection& c : mine)
        if (!c.owner.isEmpty() && ownedBy(c))
            take(c, false);
    return candidates;
}

std::optional<DavCollection> Run::choose(const Person& person, const std::vector<Candidate>& candidates) const
{
    if (candidates.empty())
        return std::nullopt;
    // Which one wins stays the same from sync to sync: one whose events may be read before one with busy
    // time only; the scheduling default; one found in the person's own home before one shared into the
    // user's; then the first by path.
    const QUrl& preferred = person.principal.scheduleDefaultCalendar;
    const auto rank = [&](const Candidate& c) {
        return std::tuple(!readableDetails(c.calendar), preferred.isEmpty() || !samePath(c.calendar.url, preferred),
                          !c.theirHome, pathKey(c.calendar.url));
    };
    return std::min_element(candidates.begin(), candidates.end(),
                            [&](const Candidate& a, const Candidate& b) { return rank(a) < rank(b); })
        ->calendar;
}

void Run::syncCalendars(const Person& me, const std::vector<Person>& people, const QSet<QString>& cardMails)
{
    std::set<QString> keep;
    std::vector<DavCollection> mine;
    const bool mineListed = listHomes(me.principal.calendarHomes, mine);
    std::vector<FreeBusyWant> wants;
    for (const Person& person : people) {
        throwIfCancelled(m_cancelled);
        bool listed = true;
        std::optional<DavCollection> calendar =
            choose(person, calendarsOf(person, me, mine, &listed));
        listed = listed && mineListed;
        if (calendar && readableDetails(*calendar)) {
            const QString name = CalDavMirror::nameFor(QStringLiteral("c-"), calendar->url);
            const QString dir = m_folder + QLatin1Char('/') + name;
            const bool fresh = !QFileInfo::exists(dir + QStringLiteral("/owner"));
            makeFolder(dir);
            MirrorCollectionState& state = m_state.calendars[name];
            if (fresh) {
                // Not shown yet: what an interrupted fetch left is kept, the rest listed again.
                std::erase_if(state.items, [&](const auto& item) { return !QFileInfo::exists(dir + QLatin1Char('/') + item.first); });
                state.syncToken.clear();
                state.ctag.clear();
            }
            state.owner = person.owner;
            state.sharing.clear();
            state.freeBusySource.clear();
            bool changed = fresh;
            try {
                changed = syncItems(*calendar, false, dir, QStringLiteral(".ics"), state) || changed;
            } catch (const DavError& e) {
                if (isFatal(e.kind()))
                    throw;
                qCWarning(lcCalDav) << "calendar" << shown(calendar->url) << "not synced:" << e.what();
                // Refused or gone: what the user may no longer read leaves the cache too.
                if (e.kind() == DavError::Kind::Forbidden || e.kind() == DavError::Kind::NotFound) {
                    m_state.calendars.erase(name);
                    removeFolder(dir);
                    continue;
                }
            }
            removeFile(dir, QStringLiteral("sharing"));
            removeFile(dir, kFreeBusyFile);
            removeFile(dir, kFreeBusyAlsoFile);
            // Last, so that a reader sees the folder only once it holds the calendar.
            put(dir, QStringLiteral("owner"), person.owner.toUtf8() + '\n');
            keep.insert(name);
            if (changed) // so that an interrupted sync need not fetch this calendar again
                SaveMirrorState(m_folder, m_state);
            continue;
        }
        if (!calendar && !listed) { // keep what we had until the server answers again
            for (const auto& [name, c] : m_state.calendars)
                if (c.owner == person.owner)
                    keep.insert(name);
            continue;
        }
        if (calendar || !person.address.isEmpty()) {
            const QUrl key = calendar ? calendar->url : QUrl(person.address);
            wants.push_back({&person, calendar, CalDavMirror::nameFor(QStringLiteral("c-"), key)});
        }
    }
    // The addresses of cards that no principal has: the scheduling outbox may still know their free/busy.
    std::vector<Person> cardPeople;
    if (!me.principal.scheduleOutbox.isEmpty() && !me.address.isEmpty()) {
        QSet<QString> principalMails;
        for (const Person& person : people)
            for (const QString& mail : mailAddresses(person.principal))
                principalMails.insert(mail.toLower());
        QStringList mails(cardMails.begin(), cardMails.end());
        mails.sort();
        for (const QString& mail : mails)
            if (!principalMails.contains(mail))
                cardPeople.push_back(Person{{}, QStringLiteral("mailto:") + mail, QStringLiteral("mailto:") + mail});
        for (const Person& person : cardPeople)
            wants.push_back({&person, std::nullopt, CalDavMirror::nameFor(QStringLiteral("c-"), QUrl(person.address))});
    }
    syncFreeBusy(me, wants, keep);

    static const QRegularExpression ours(QStringLiteral("^c-[0-9a-f]{24}$"));
    for (const QString& entry : QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!ours.match(entry).hasMatch() || keep.count(entry))
            continue;
        qCInfo(lcCalDav) << "calendar folder no longer wanted:" << entry;
        m_state.calendars.erase(entry);
        removeFolder(m_folder + QLatin1Char('/') + entry);
    }
}

std::map<QString, QByteArray> Run::askOutbox(const Person& me, const QStringList& addresses, const QDateTime& start,
                                             const QDateTime& end)
{
    std::map<QString, QByteArray> answers;
    if (me.principal.scheduleOutbox.isEmpty() || me.address.isEmpty() || addresses.isEmpty())
        return answers;
    const auto ask = [&](const QStringList& attendees) {
        for (const ScheduleReply& r : m_client.outboxFreeBusy(me.principal.scheduleOutbox, me.address, attendees, start, end)) {
            const QString recipient = r.recipient.trimmed().toLower();
            if (r.requestStatus.startsWith(QLatin1String("2.")) && r.calendarData.contains("VFREEBUSY")
                && std::any_of(attendees.begin(), attendees.end(), [&](const QString& a) { return a.toLower() == recipient; }))
                answers[recipient] = r.calendarData;
            else
                qCInfo(lcCalDav) << "the scheduling outbox has no free/busy for" << r.recipient << ":" << r.requestStatus;
        }
    };
    try {
        ask(addresses); // RFC 6638: one request may name every attendee
        return answers;
    } catch (const DavError& e) {
        if (isFatal(e.kind()) && e.kind() != DavError::Kind::Redirect)
            throw;
        qCInfo(lcCalDav) << "the scheduling outbox did not answer for" << addresses.size() << "people:" << e.what();
        if (addresses.size() < 2)
            return answers;
    }
    // A server that takes one attendee at a time.
    for (const QString& address : addresses) {
        throwIfCancelled(m_cancelled);
        try {
            ask({address});
        } catch (const DavError& e) {
            if (isFatal(e.kind()) && e.kind() != DavError::Kind::Redirect)
                throw;
            qCInfo(lcCalDav) << "the scheduling outbox gave no free/busy for" << address << ":" << e.what();
        }
    }
    return answers;
}

void Run::syncFreeBusy(const Person& me, const std::vector<FreeBusyWant>& wants, std::set<QString>& keep)
{
    if (wants.empty())
        return;
    const auto span = [this](const QDate& around) {
        return std::pair{QDateTime(around.addDays(-m_options.freeBusyDaysBefore), QTime(0, 0), QTimeZone::systemTimeZone()),
                         QDateTime(around.addDays(m_options.freeBusyDaysAfter), QTime(0, 0), QTimeZone::systemTimeZone())};
    };
    const auto [start, end] = span(m_options.freeBusyAround.isValid() ? m_options.freeBusyAround : QDate::currentDate());
    // A day the user showed beyond those days: its span beside them.
    std::optional<std::pair<QDateTime, QDateTime>> also;
    if (m_options.freeBusyAlsoAround.isValid()) {
        const auto alsoSpan = span(m_options.freeBusyAlsoAround);
        if (alsoSpan.first < start || alsoSpan.second > end)
            also = alsoSpan;
    }
    QStringList addresses;
    for (const FreeBusyWant& want : wants)
        if (!want.person->address.isEmpty())
            addresses << want.person->address;
    throwIfCancelled(m_cancelled);
    const std::map<QString, QByteArray> outbox = askOutbox(me, addresses, start, end);
    const std::map<QString, QByteArray> outboxAlso = also ? askOutbox(me, addresses, also->first, also->second)
                                                          : std::map<QString, QByteArray>{};

    for (const FreeBusyWant& want : wants) {
        throwIfCancelled(m_cancelled);
        const QString dir = m_folder + QLatin1Char('/') + want.folder;
        const QString address = want.person->address.toLower();
        QString source;
        // The server's own answer: the outbox first, then the calendar's free-busy-query.
        const auto answerFor = [&](const std::map<QString, QByteArray>& fromOutbox, const QDateTime& from,
                                   const QDateTime& to, QString* whence) -> QByteArray {
            if (const auto it = fromOutbox.find(address); it != fromOutbox.end()) {
                *whence = QStringLiteral("outbox");
                return it->second;
            }
            if (want.calendar && (!want.calendar->privileges.known || want.calendar->privileges.readFreeBusy)) {
                try {
                    QByteArray answer = m_client.freeBusyQuery(want.calendar->url, from, to);
                    *whence = QStringLiteral("free-busy-query");
                    return answer;
                } catch (const DavError& e) {
                    if (isFatal(e.kind()))
                        throw;
                    qCInfo(lcCalDav) << "free-busy-query not answered for" << shown(want.calendar->url) << ":" << e.what();
                }
            }
            return {};
        };
        int periods = 0;
        const QByteArray answer = answerFor(outbox, start, end, &source);
        const QByteArray events = answer.isEmpty() ? QByteArray() : EventsFromFreeBusy(answer, QStringLiteral("freebusy"), &periods);
        MirrorCollectionState& state = m_state.calendars[want.folder];
        const QString url = want.calendar ? want.calendar->url.toString() : want.person->address;
        if (!events.isEmpty()) {
            makeFolder(dir);
            for (const auto& [name, item] : state.items)
                removeFile(dir, name);
            state = MirrorCollectionState{url, {}, {}, want.person->owner, QStringLiteral("freebusy"), source, {}};
            put(dir, kFreeBusyFile, events);
            qCInfo(lcCalDav) << "free/busy of" << want.person->owner << "from the" << source << ":" << periods << "busy periods";
            QByteArray alsoEvents;
            if (also) {
                QString alsoSource;
                int alsoPeriods = 0;
                const QByteArray alsoAnswer = answerFor(outboxAlso, also->first, also->second, &alsoSource);
                if (!alsoAnswer.isEmpty())
                    alsoEvents = EventsFromFreeBusy(alsoAnswer, QStringLiteral("freebusy-also"), &alsoPeriods);
                qCInfo(lcCalDav) << "free/busy of" << want.person->owner << "around" << m_options.freeBusyAlsoAround
                                 << "from the" << alsoSource << ":" << alsoPeriods << "busy periods";
            }
            if (alsoEvents.isEmpty())
                removeFile(dir, kFreeBusyAlsoFile);
            else
                put(dir, kFreeBusyAlsoFile, alsoEvents);
        } else if (want.calendar) {
            // Nothing from the server: computed from whatever events the user may read there.
            makeFolder(dir);
            removeFile(dir, kFreeBusyFile);
            removeFile(dir, kFreeBusyAlsoFile);
            if (state.freeBusySource != QLatin1String("events"))
                state = MirrorCollectionState{url, {}, {}, want.person->owner, QStringLiteral("freebusy"), {}, {}};
            state.owner = want.person->owner;
            state.sharing = QStringLiteral("freebusy");
            state.freeBusySource = QStringLiteral("events");
            qCInfo(lcCalDav) << "free/busy of" << want.person->owner << "computed from the events of" << shown(want.calendar->url);
            try {
                syncItems(*want.calendar, false, dir, QStringLiteral(".ics"), state);
            } catch (const DavError& e) {
                if (isFatal(e.kind()))
                    throw;
                qCWarning(lcCalDav) << "calendar" << shown(want.calendar->url) << "not synced:" << e.what();
                m_state.calendars.erase(want.folder);
                removeFolder(dir);
                continue;
            }
        } else {
            // An address the server gives no free/busy for: nothing to show but that.
            qCInfo(lcCalDav) << "no free/busy for" << want.person->owner << "from any source";
            m_state.calendars.erase(want.folder);
            continue;
        }
        put(dir, QStringLiteral("sharing"), "freebusy\n");
        put(dir, QStringLiteral("owner"), want.person->owner.toUtf8() + '\n');
        keep.insert(want.folder);
    }
}

bool Run::syncItems(const DavCollection& c, bool addressBook, const QString& dir, const QString& suffix,
                    MirrorCollectionState& state)
{
    const QString url = c.url.toString();
    if (state.url != url) {
        state = MirrorCollectionState{url, {}, {}, state.owner, state.sharing, state.freeBusySource, {}};
    }
    if ((!c.syncToken.isEmpty() && c.syncToken == state.syncToken)
        || (!c.ctag.isEmpty() && c.ctag == state.ctag && c.syncToken.isEmpty())) {
        return false; // nothing changed since the last sync
    }
    std::vector<DavItemVersion> wanted;
    std::set<QString> gone;
    QString token;
    bool tracked = false;
    const auto want = [&](const DavItemVersion& v) {
        if (v.size > kMaxItemBytes) {
            qCWarning(lcCalDav) << "item" << shown(v.url) << "skipped: larger than" << kMaxItemBytes << "bytes";
            return;
        }
        wanted.push_back(v);
    };
    if (m_options.useSyncCollection && !c.syncToken.isEmpty()) {
        try {
            token = state.syncToken;
            for (int round = 0; round < 1000; ++round) {
                throwIfCancelled(m_cancelled);
                const DavSyncResult r = m_client.syncCollection(c.url, token);
                for (const DavItemVersion& v : r.changed) {
                    const QString name = CalDavMirror::nameFor(QString(), v.url, suffix);
                    const auto held = state.items.find(name);
                    if (held == state.items.end() || v.etag.isEmpty() || held->second.etag != v.etag)
                        want(v);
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
            qCInfo(lcCalDav) << "sync-collection of" << shown(c.url) << "not usable, comparing entity tags:" << e.what();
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
            if (held == state.items.end() || v.etag.isEmpty() || held->second.etag != v.etag
                || !QFileInfo::exists(dir + QLatin1Char('/') + name))
                want(v);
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
    state.syncToken = token;
    state.ctag = c.ctag;
    qCInfo(lcCalDav) << "synced" << shown(c.url) << (tracked ? "by sync-collection:" : "by entity tags:")
                     << wanted.size() << "fetched," << gone.size() << "removed";
    return true;
}

void Run::fetchInto(const DavCollection& c, bool addressBook, const QString& dir, const QString& suffix,
                    const std::vector<DavItemVersion>& wanted, MirrorCollectionState& state)
{
    std::size_t from = 0;
    while (from < wanted.size()) {
        throwIfCancelled(m_cancelled);
        // A batch by count and by the bytes announced; where the server announces none, its answer may
        // still be no larger than a batch's worth.
        QList<QUrl> batch;
        qint64 announced = 0;
        bool allAnnounced = true;
        while (from < wanted.size() && batch.size() < qsizetype(kFetchBatch)) {
            const DavItemVersion& v = wanted[from];
            if (!batch.isEmpty() && v.size > 0 && announced + v.size > kFetchBatchBytes)
                break;
            batch << v.url;
            announced += std::max<qint64>(v.size, 0);
            allAnnounced = allAnnounced && v.size >= 0;
            ++from;
        }
        const qint64 bound = allAnnounced ? announced + kItemOverheadBytes * (batch.size() + 1) : kFetchBatchBytes;
        std::vector<DavItem> items;
        try {
            items = m_client.multiget(c.url, addressBook, batch, bound);
        } catch (const DavError& e) {
            if (isFatal(e.kind()))
                throw;
            // One unreadable or oversized answer should cost only the items that are so: ask one by one.
            qCWarning(lcCalDav) << "multiget of" << shown(c.url) << "failed, fetching items singly:" << e.what();
            for (const QUrl& url : batch) {
                throwIfCancelled(m_cancelled);
                try {
                    keepItem(dir, suffix, m_client.fetch(url, kMaxItemBytes + kItemOverheadBytes), state);
                } catch (const DavError& single) {
                    if (isFatal(single.kind()))
                        throw;
                    qCWarning(lcCalDav) << "item" << shown(url) << "skipped:" << single.what();
                }
                saveProgress();
            }
            continue;
        }
        for (const DavItem& item : items)
            keepItem(dir, suffix, item, state);
        items.clear();
        saveProgress();
    }
}

void Run::keepItem(const QString& dir, const QString& suffix, const DavItem& item, MirrorCollectionState& state)
{
    if (item.status != 200 || item.data.isEmpty()) {
        qCWarning(lcCalDav) << "item" << shown(item.url) << "skipped: the server gave status" << item.status;
        return;
    }
    if (item.data.size() > kMaxItemBytes) {
        qCWarning(lcCalDav) << "item" << shown(item.url) << "skipped: larger than" << kMaxItemBytes << "bytes";
        return;
    }
    const QString name = CalDavMirror::nameFor(QString(), item.url, suffix);
    put(dir, name, item.data);
    state.items[name] = {item.url.toString(), item.etag};
}

void Run::saveProgress()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastSave < kProgressSaveInterval)
        return;
    SaveMirrorState(m_folder, m_state);
    m_lastSave = now;
}

void Run::put(const QString& dir, const QString& name, const QByteArray& data)
{
    QFile existing(dir + QLatin1Char('/') + name);
    if (existing.size() == data.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == data)
        return;
    existing.close();
    writeAtomically(dir, name, data);
    m_changed = true;
}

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

void CalDavMirror::sync(DavClient& client, const QString& address, const MirrorOptions& options,
                        const std::atomic<bool>& cancelled, bool& changed)
{
    Run(client, m_folder, options, cancelled, changed).execute(address);
}

bool CalDavMirror::hasData() const { return QFileInfo::exists(m_folder + QLatin1Char('/') + kMirrorStateFile); }

QString CalDavMirror::userOwner() const { return LoadMirrorState(m_folder).userOwner; }

QString CalDavMirror::freeBusySource(const QUrl& calendar) const
{
    const MirrorState state = LoadMirrorState(m_folder);
    const auto it = state.calendars.find(nameFor(QStringLiteral("c-"), calendar));
    return it == state.calendars.end() ? QString() : it->second.freeBusySource;
}

QSet<QString> CalDavMirror::spanOwners() const
{
    QSet<QString> owners;
    for (const auto& [name, c] : LoadMirrorState(m_folder).calendars)
        if (c.freeBusySource == QLatin1String("outbox") || c.freeBusySource == QLatin1String("free-busy-query"))
            owners.insert(c.owner.toLower());
    return owners;
}

QString CalDavMirror::nameFor(const QString& prefix, const QUrl& url, const QString& suffix)
{
    const QByteArray key = (url.host().toLower() + QLatin1Char(':') + QString::number(url.port()) + pathKey(url)).toUtf8();
    return prefix + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)) + suffix;
}

} // namespace calendar::dav
