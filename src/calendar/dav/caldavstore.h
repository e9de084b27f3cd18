#pragma once
// A calendar store over a CalDAV/CardDAV account, offline first: a worker thread syncs the account into a
// local mirror in vdir layout (see caldavmirror.h) under $XDG_CACHE_HOME/rostiva/caldav/, and every query
// is answered by a VdirStore over that mirror, so no query waits for the network. Opening the store syncs
// once, waiting a bounded time so that logon shows data; later syncs run on the worker, never on the
// calling thread. When the server cannot be reached, the last synced mirror answers and offlineSince()
// says since when; the next successful sync clears it.
//
// The password comes from a provider (the desktop's secret store, a dialog); it is asked again with
// previousRefused = true when the server refuses it, is kept in memory only and is never logged or written.
#include "calendar/store/calendarstore.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace calendar::dav {

class CalDavStore final : public CalendarStore {
public:
    using PasswordProvider =
        std::function<std::optional<QString>(const QString& url, const QString& user, bool previousRefused)>;

    struct Options {
        // Asked on the opening thread; none given, or one that answers nothing, means no password.
        PasswordProvider password;
        // Where the mirrors live; empty: $XDG_CACHE_HOME/rostiva/caldav.
        QString cacheRoot;
        // How long opening waits for the first sync before it shows what there is.
        std::chrono::milliseconds firstSyncBudget{30000};
        // Time between background syncs; zero: only on request.
        std::chrono::milliseconds syncInterval{std::chrono::minutes(5)};
        std::chrono::milliseconds transferTimeout{20000};
        std::chrono::milliseconds requestDeadline{120000};
        // SHA-256 of a self-signed certificate the user chose to trust.
        QByteArray trustedCertificateSha256;
        // Follow changes with sync-collection where offered; false compares entity tags only.
        bool useSyncCollection = true;
        // Free/busy-only calendars: the days around this date (invalid: today) asked from the server.
        QDate freeBusyAround;
        int freeBusyDaysBefore = 7;
        int freeBusyDaysAfter = 56;
        // How many times a refused password is asked for again before opening gives up.
        int passwordAttempts = 3;
    };

    // `address` is a bare host, host:port or any URL; `user` the login name. Throws StoreError
    // Unavailable when the server refuses the password (and the provider gives no other), or cannot be
    // reached and nothing was synced before.
    CalDavStore(const QString& address, const QString& user, Options options);
    ~CalDavStore() override;

    std::vector<AddressEntry> addressBook() override;
    std::optional<AddressEntry> entryById(const QString& id) override;
    std::vector<AddressEntry> members(const QString& groupId) override;
    AddressEntry resolve(const QString& name) override;
    AddressEntry currentUser() override;

    bool hasCalendar(const QString& personId) override;
    bool detailsShared(const QString& personId) override;
    std::vector<Appointment> appointments(const QString& personId, TDateTime from, TDateTime to) override;
    QString freeBusy(const QString& personId, TDateTime from, int minutesPerSlot, int slotCount) override;
    int skippedItems(const QString& personId) override;

    // Since when the server could not be reached; empty while the last sync succeeded.
    std::optional<QDateTime> offlineSince() const override;
    // Asks the worker for a sync now and returns at once.
    void requestSync() override;
    // Listeners run on the worker after a sync that changed the mirror (the one that brings free/busy
    // time asked for by a look at a day beyond the synced span included) or found the server gone or
    // back.
    int addChangeListener(std::function<void()> listener) override;
    void removeChangeListener(int handle) override;
    // Asks for a sync and waits for it, at most `timeout`; true when one finished (well or not).
    bool syncNow(std::chrono::milliseconds timeout);
    // Why the last sync failed; empty after a successful one.
    QString lastSyncError() const;
    // How free/busy time of a free/busy-only calendar was last obtained ("outbox", "free-busy-query",
    // "events"); empty for other calendars.
    QString freeBusySource(const QUrl& calendar) const;
    // The mirror folder of this account and user.
    QString mirrorFolder() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The folder under which every account's mirror lives: $XDG_CACHE_HOME/rostiva/caldav.
QString DefaultCalDavCacheRoot();

// A provider that reads ROSTIVA_CALDAV_PASSWORD from the environment, once; a refused password is not
// offered again.
CalDavStore::PasswordProvider EnvironmentPasswordProvider();

} // namespace calendar::dav
