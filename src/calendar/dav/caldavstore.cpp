/*
 * Answers calendar queries from a local mirror while one worker thread keeps that mirror in step
 * with the server. Queries go to the VdirStore at once; a request for a sync sets `requested` and
 * wakes the worker, which runs syncOnce without the lock, records the outcome under `mutex` and
 * raises `completed`, the count that syncAndWait watches. The constructor takes the same path for
 * logon: it starts the worker, gets a password, waits for a sync and repeats that after a refusal.
 * The VdirStore is made only when that loop has ended, over whatever the mirror then holds.
 */
#include "calendar/dav/caldavstore.h"

#include "calendar/dav/caldavlog.h"
#include "calendar/dav/caldavmirror.h"
#include "calendar/dav/davclient.h"
#include "calendar/dav/davtransport.h"
#include "calendar/store/privatefolder.h"
#include "calendar/store/vdirstore.h"

#include <QCryptographicHash>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace calendar::dav {

namespace {

// Failures that mean the server is out of reach rather than unwilling.
bool unreachable(DavError::Kind kind)
{
    using K = DavError::Kind;
    return kind == K::Network || kind == K::Timeout || kind == K::Tls || kind == K::Redirect;
}

[[noreturn]] void unavailable(const QString& message) { throw StoreError(StoreError::Kind::Unavailable, message); }

} // namespace

// Shared by the callers' threads and the worker. `address`, `user`, `options`, `service` and
// `mirror` are set before the worker starts and not assigned again, so syncOnce reads them without
// the lock; `vdir` comes later and the worker's own code does not touch it.
struct CalDavStore::Impl {
    QString address;
    QString user;
    Options options;
    QUrl service;
    std::unique_ptr<CalDavMirror> mirror;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    bool stopping = false;
    bool requested = false;
    bool refused = false; // the server refused the password: no more syncs until asked for
    bool running = false;
    quint64 completed = 0;
    std::optional<QString> password;
    std::optional<QDateTime> offline;
    std::optional<DavError::Kind> lastErrorKind;
    QString lastError;
    QString userOwner;
    // Points to the transport on syncOnce's stack while a run uses it; set and cleared under
    // `mutex`, so stop() cannot reach one that is gone.
    DavTransport* active = nullptr;
    std::atomic<bool> cancel{false};
    std::thread worker;

    std::unique_ptr<VdirStore> vdir;

    // The span of days whose free/busy time the server gave: around `spanAround` as the last sync asked
    // it, and around `alsoAround` once the user showed a day beyond it. `spanOwners` are the calendars
    // that hold such spans rather than events. Under `mutex`.
    QDate spanAround;
    QDate alsoAround;
    QSet<QString> spanOwners;

    // Kept apart from `mutex`, so that a listener may post to a thread that is itself asking the store.
    std::mutex listenerMutex;
    std::map<int, std::function<void()>> listeners;
    int nextListener = 1;

    // Joins the worker before any member goes, also when the store's constructor throws after
    // starting it: a std::thread destroyed while joinable ends the program.
    ~Impl() { stop(); }

    void run();
    void syncOnce();
    void stop();
    void notifyChanged();
    // Asks the server in the background for a free/busy span around a day the user shows beyond the
    // synced span, where the person's calendar holds such spans.
    void wantSpan(const QString& personId, TDateTime from, TDateTime to);
    // Requests a sync and waits until it finished or the deadline passed.
    bool syncAndWait(std::chrono::milliseconds timeout);
    QString shownService() const { return service.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath); }
};

// The worker's loop. The timer is used only with a positive interval, after a first run and while
// the password is not refused; otherwise the thread sleeps until somebody asks, so a refused
// password is not sent again at every interval.
void CalDavStore::Impl::run()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        const auto due = [this] { return stopping || requested; };
        if (!requested) {
            if (options.syncInterval.count() > 0 && completed > 0 && !refused) {
                if (!wake.wait_for(lock, options.syncInterval, due))
                    requested = true; // the interval passed
            } else {
                wake.wait(lock, due);
            }
        }
        if (stopping)
            break;
        // Cleared before the run, not after it: a request that arrives during the sync stays set
        // and starts another run at once.
        requested = false;
        running = true;
        lock.unlock();
        syncOnce();
        lock.lock();
        running = false;
        ++completed;
        finished.notify_all();
    }
}

void CalDavStore::Impl::syncOnce()
{
    DavSettings settings;
    {
        std::lock_guard lock(mutex);
        // An empty password means none: the server is asked without credentials.
        if (password && !password->isEmpty()) {
            settings.user = user;
            settings.password = *password;
        }
    }
    settings.origin = service;
    settings.transferTimeout = options.transferTimeout;
    settings.requestDeadline = options.requestDeadline;
    settings.trustedCertificateSha256 = options.trustedCertificateSha256;
    DavTransport transport(settings);
    {
        // The check and the publishing of `active` share one lock with stop(): either stop() came
        // first and this run ends here, or it finds the transport and cancels it.
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        active = &transport;
    }
    DavClient client(transport);
    MirrorOptions mirrorOptions;
    mirrorOptions.useSyncCollection = options.useSyncCollection;
    mirrorOptions.freeBusyDaysBefore = options.freeBusyDaysBefore;
    mirrorOptions.freeBusyDaysAfter = options.freeBusyDaysAfter;
    // Fixed once per run: `spanAround` later records this very day, even if midnight passes during
    // the sync.
    const QDate around = options.freeBusyAround.isValid() ? options.freeBusyAround : QDate::currentDate();
    mirrorOptions.freeBusyAround = around;
    {
        std::lock_guard lock(mutex);
        mirrorOptions.freeBusyAlsoAround = alsoAround;
    }
    std::optional<DavError::Kind> kind;
    QString why;
    bool changed = false;
    // Runs on leaving the function, after the lock taken further down is released, because that
    // lock is declared later. Listeners can thus query the store, and a `changed` set while the
    // offline state switches still counts.
    const auto tell = qScopeGuard([&] {
        if (changed)
            notifyChanged();
    });
    try {
        mirror->sync(client, address, mirrorOptions, cancel, changed);
    } catch (const DavError& e) {
        kind = e.kind();
        why = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        // The mirror could not be written: the server is fine, the cache is not.
        kind = DavError::Kind::Parse;
        why = QString::fromUtf8(e.what());
    }
    const QString owner = mirror->userOwner();
    const QSet<QString> owners = mirror->spanOwners();
    std::lock_guard lock(mutex);
    active = nullptr;
    spanOwners = owners;
    // A failed run may not have fetched the span, so the old day stays; the owners are replaced
    // either way.
    if (!kind)
        spanAround = around;
    lastErrorKind = kind;
    lastError = why;
    if (!owner.isEmpty())
        userOwner = owner;
    if (!kind) {
        if (offline) {
            qCInfo(lcCalDav) << "server" << shownService() << "reached again after being offline since" << *offline;
            changed = true; // readers say so no longer
        }
        offline.reset();
        refused = false;
        return;
    }
    // Stops the timed syncs in run() until a requested sync succeeds.
    if (*kind == DavError::Kind::Unauthorized) {
        refused = true;
        qCWarning(lcCalDav) << "server" << shownService() << "refused the password of" << user;
    } else if (unreachable(*kind)) {
        if (!offline) {
            offline = QDateTime::currentDateTime();
            changed = true; // readers say since when
            qCWarning(lcCalDav) << "server" << shownService() << "cannot be reached; showing the data synced before;"
                                     << "offline since" << offline->toString(Qt::ISODate) << ":" << why;
        }
    } else if (*kind != DavError::Kind::Cancelled) {
        qCWarning(lcCalDav) << "sync with" << shownService() << "failed:" << why;
    }
}

// Sets the flags and cancels under the lock, but joins outside it, since the worker needs `mutex`
// to finish its run. `joinable` is false when the constructor threw before the thread began.
void CalDavStore::Impl::stop()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        cancel = true;
        if (active)
            active->cancelAll();
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

// Holds `listenerMutex` while the listeners run, so once removeChangeListener returns, that
// listener is not running. In turn a listener must not add or remove listeners, because this mutex
// is not recursive.
void CalDavStore::Impl::notifyChanged()
{
    std::lock_guard lock(listenerMutex);
    for (const auto& [handle, listener] : listeners)
        listener();
}

void CalDavStore::Impl::wantSpan(const QString& personId, TDateTime from, TDateTime to)
{
    // Most accounts have no free/busy-only calendar: their day switch pays for one look, not for dates.
    {
        std::lock_guard lock(mutex);
        if (spanOwners.isEmpty())
            return;
    }
    const QDate first = QDateFromDateTime(from);
    // `to` is exclusive: one second is taken off, so a view from the 10th 00:00 to the 11th 00:00
    // ends on the 10th. An empty range keeps `from`.
    const QDate last = QDateFromDateTime(std::max(from, to - 1.0 / 86400.0));
    // With 7 days before and 56 after, a span around 10 March holds ranges that begin on 3 March
    // or later and end on 4 May or earlier. An invalid date holds none.
    const auto within = [&](const QDate& around) {
        return around.isValid() && first >= around.addDays(-options.freeBusyDaysBefore)
            && last < around.addDays(options.freeBusyDaysAfter);
    };
    {
        // A range longer than the span fits in neither; comparing `alsoAround` with its first day
        // keeps repeated looks from asking for a sync each time.
        std::lock_guard lock(mutex);
        if (spanOwners.isEmpty() || within(spanAround) || within(alsoAround) || alsoAround == first)
            return;
    }
    const std::optional<AddressEntry> person = vdir->entryById(personId);
    if (!person)
        return;
    {
        std::lock_guard lock(mutex);
        if (!spanOwners.contains(personId.toLower())
            && (person->email.isEmpty() || !spanOwners.contains(QStringLiteral("mailto:") + person->email.toLower())))
            return;
        // Once per day asked for: a failed fetch is tried again by the syncs that follow, not by every look.
        alsoAround = first;
        requested = true;
    }
    qCInfo(lcCalDav) << "free/busy time around" << first << "asked from" << shownService();
    wake.notify_all();
}

// Counts runs instead of waiting for a flag. With `completed` at 4, an idle worker gives target 5;
// during a run the target is 6, as the run under way ends as 5. True says only that a run ended,
// so the constructor looks at `lastErrorKind` for its result.
bool CalDavStore::Impl::syncAndWait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex);
    // A sync already running may have read the old password or missed a change: wait for a new one.
    const quint64 target = completed + (running ? 2 : 1);
    requested = true;
    wake.notify_all();
    return finished.wait_for(lock, timeout, [&] { return completed >= target || stopping; }) && !stopping;
}

CalDavStore::CalDavStore(const QString& address, const QString& user, Options options) : d(std::make_unique<Impl>())
{
    d->address = address.trimmed();
    d->user = user.trimmed();
    d->options = std::move(options);
    d->service = DavClient::serviceUrl(d->address);
    if (d->address.isEmpty() || !d->service.isValid() || d->service.host().isEmpty())
        unavailable(QStringLiteral("\"%1\" is not the address of a calendar server.").arg(address));
    const QString root = d->options.cacheRoot.isEmpty() ? DefaultCalDavCacheRoot() : d->options.cacheRoot;
    // Whatever widened the cache's rights since the last start, it is the user's alone again.
    store::KeepTreePrivate(root);
    // One mirror per server URL and login name: the first 32 hex digits of the SHA-256 name the
    // folder. User info in the URL is left out, so it does not alter the name.
    const QByteArray account = (d->service.toString(QUrl::RemoveUserInfo) + QLatin1Char('\n') + d->user).toUtf8();
    d->mirror = std::make_unique<CalDavMirror>(
        root + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(account, QCryptographicHash::Sha256).toHex().left(32)));
    d->worker = std::thread([impl = d.get()] { impl->run(); });

    const QString server = d->shownService();
    bool previousRefused = false;
    // One round per password. With `passwordAttempts` at 3, rounds 0 and 1 go on after a refusal
    // and round 2 throws. Each round has the full `firstSyncBudget`, and the time the provider
    // takes is not counted in it.
    for (int attempt = 0;; ++attempt) {
        if (d->options.password && !d->user.isEmpty()) {
            const std::optional<QString> given = d->options.password(d->service.toString(QUrl::RemoveUserInfo), d->user, previousRefused);
            if (!given)
                unavailable(previousRefused
                                ? QStringLiteral("The calendar server %1 refused the password of \"%2\", and no other was given.").arg(server, d->user)
                                : QStringLiteral("No password was given for \"%1\" at the calendar server %2.").arg(d->user, server));
            std::lock_guard lock(d->mutex);
            d->password = given;
        }
        // Running out of time is not fatal if an earlier mirror exists; the sync goes on in the
        // worker behind the opened store.
        if (!d->syncAndWait(d->options.firstSyncBudget)) {
            if (d->mirror->hasData()) {
                qCWarning(lcCalDav) << "first sync with" << server << "takes longer than"
                                         << d->options.firstSyncBudget.count() << "ms; showing the data synced before";
                break;
            }
            unavailable(QStringLiteral("The calendar server %1 did not answer within %2 seconds.")
                            .arg(server)
                            .arg(d->options.firstSyncBudget.count() / 1000.0));
        }
        // If one of the throws below happens, this lock is released during unwinding before `d` is
        // destroyed; stop() needs the same mutex.
        std::unique_lock lock(d->mutex);
        if (d->lastErrorKind == DavError::Kind::Unauthorized) {
            previousRefused = true;
            if (attempt + 1 >= d->options.passwordAttempts || !d->options.password || d->user.isEmpty())
                unavailable(QStringLiteral("The calendar server %1 refused the user name \"%2\" or its password.").arg(server, d->user));
            continue;
        }
        if (d->lastErrorKind && !d->mirror->hasData())
            unavailable(QStringLiteral("The calendar server %1 cannot be used: %2").arg(server, d->lastError));
        break;
    }

    // The logged-on person: by the e-mail address the server gives, else by the login name.
    QString vdirUser = d->user;
    {
        std::lock_guard lock(d->mutex);
        // Still empty when the sync has not ended in time; the mirror may know the owner from an
        // earlier sync.
        if (d->userOwner.isEmpty())
            d->userOwner = d->mirror->userOwner();
        if (d->userOwner.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            vdirUser = d->userOwner.mid(7);
    }
    d->vdir = std::make_unique<VdirStore>(d->mirror->folder(), vdirUser.isEmpty() ? QStringLiteral("-") : vdirUser);
}

CalDavStore::~CalDavStore() = default;

std::vector<AddressEntry> CalDavStore::addressBook() { return d->vdir->addressBook(); }
std::optional<AddressEntry> CalDavStore::entryById(const QString& id) { return d->vdir->entryById(id); }
std::vector<AddressEntry> CalDavStore::members(const QString& groupId) { return d->vdir->members(groupId); }
AddressEntry CalDavStore::resolve(const QString& name) { return d->vdir->resolve(name); }

AddressEntry CalDavStore::currentUser()
{
    QString owner;
    {
        std::lock_guard lock(d->mutex);
        owner = d->userOwner;
    }
    // A user without an e-mail address on the server is the card made for their principal.
    if (owner.startsWith(QLatin1String("urn:uuid:"), Qt::CaseInsensitive)) {
        if (std::optional<AddressEntry> me = d->vdir->entryById(owner))
            return *me;
        throw StoreError(StoreError::Kind::NotFound,
                         QStringLiteral("The user \"%1\" is not in the address book of the calendar server.").arg(d->user));
    }
    return d->vdir->currentUser();
}

bool CalDavStore::hasCalendar(const QString& personId) { return d->vdir->hasCalendar(personId); }
bool CalDavStore::detailsShared(const QString& personId) { return d->vdir->detailsShared(personId); }

// Answers from the mirror first and then lets wantSpan look at the range, so a day outside the
// span shows what is there now and can be filled in by a later sync.
std::vector<Appointment> CalDavStore::appointments(const QString& personId, TDateTime from, TDateTime to)
{
    std::vector<Appointment> found = d->vdir->appointments(personId, from, to);
    d->wantSpan(personId, from, to);
    return found;
}

QString CalDavStore::freeBusy(const QString& personId, TDateTime from, int minutesPerSlot, int slotCount)
{
    QString answer = d->vdir->freeBusy(personId, from, minutesPerSlot, slotCount);
    // Slots become days: 48 slots of 30 minutes are 1440 / 1440 = 1.0 day. A negative count is
    // taken as 0, which gives an empty range.
    d->wantSpan(personId, from, from + static_cast<double>(minutesPerSlot) * std::max(0, slotCount) / 1440.0);
    return answer;
}

int CalDavStore::skippedItems(const QString& personId) { return d->vdir->skippedItems(personId); }

std::optional<QDateTime> CalDavStore::offlineSince() const
{
    std::lock_guard lock(d->mutex);
    return d->offline;
}

// Requests made before the worker takes them up merge into one run, as `requested` is a flag. It
// works after a refused password too, when the timer rests.
void CalDavStore::requestSync()
{
    {
        std::lock_guard lock(d->mutex);
        d->requested = true;
    }
    d->wake.notify_all();
}

// Not to be called from a listener: the listener runs on the worker, which would wait for itself
// until the timeout.
bool CalDavStore::syncNow(std::chrono::milliseconds timeout) { return d->syncAndWait(timeout); }

int CalDavStore::addChangeListener(std::function<void()> listener)
{
    if (!listener)
        return 0;
    std::lock_guard lock(d->listenerMutex);
    const int handle = d->nextListener++;
    d->listeners.emplace(handle, std::move(listener));
    return handle;
}

void CalDavStore::removeChangeListener(int handle)
{
    std::lock_guard lock(d->listenerMutex);
    d->listeners.erase(handle);
}

QString CalDavStore::lastSyncError() const
{
    std::lock_guard lock(d->mutex);
    return d->lastError;
}

QString CalDavStore::freeBusySource(const QUrl& calendar) const { return d->mirror->freeBusySource(calendar); }

QString CalDavStore::mirrorFolder() const { return d->mirror->folder(); }

QString DefaultCalDavCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/rostiva/caldav");
}

CalDavStore::PasswordProvider EnvironmentPasswordProvider()
{
    // An unset variable gives an empty string, not nullopt: the constructor takes it as an answer
    // and syncOnce then sends no credentials. After a refusal, nullopt makes the constructor give
    // up.
    return [](const QString&, const QString&, bool previousRefused) -> std::optional<QString> {
        if (previousRefused)
            return std::nullopt;
        // Unset: try without credentials, which is what a server without logins wants.
        return QProcessEnvironment::systemEnvironment().value(QStringLiteral("ROSTIVA_CALDAV_PASSWORD"));
    };
}

} // namespace calendar::dav
