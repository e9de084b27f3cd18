#pragma once
// What the Outlook and CDO stand-ins ask of a calendar store, whatever keeps the data: an address book
// of persons and groups, each person's calendar with recurrences expanded, and whether a calendar's
// details may be read. Every time handed out is local wall-clock time of the user's zone.
#include "platform/core/datetime.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace calendar {

enum class EntryKind { Person, Group };

struct AddressEntry {
    EntryKind kind = EntryKind::Person;
    QString id;          // stable within the store (the item's UID); never a file name
    QString displayName;
    QString email;       // empty for most groups
};

// Outlook's own busy-status values.
enum BusyStatus { BusyFree = 0, BusyTentative = 1, BusyBusy = 2, BusyOutOfOffice = 3 };

struct Appointment {
    QString uid;
    TDateTime start = 0; // local time
    TDateTime end = 0;   // local time
    QString subject;
    QString location;
    bool allDay = false; // a DATE event: spans whole local days
    int busyStatus = BusyBusy;
};

class StoreError : public std::runtime_error {
public:
    enum class Kind { NotFound, Ambiguous, NoCalendar, NotShared, Unavailable };
    StoreError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }
private:
    Kind m_kind;
};

class CalendarStore {
public:
    virtual ~CalendarStore() = default;

    // Persons and groups, ordered by display name.
    virtual std::vector<AddressEntry> addressBook() = 0;
    virtual std::optional<AddressEntry> entryById(const QString& id) = 0;
    // A group's members one level deep, in the group's order; members that point nowhere are left out.
    virtual std::vector<AddressEntry> members(const QString& groupId) = 0;
    // Exact display name (case-insensitive) first, else a unique prefix of display name or e-mail
    // address. Throws StoreError NotFound or Ambiguous.
    virtual AddressEntry resolve(const QString& name) = 0;
    // The person the profile logs on as. Throws StoreError NotFound.
    virtual AddressEntry currentUser() = 0;

    virtual bool hasCalendar(const QString& personId) = 0;
    virtual bool detailsShared(const QString& personId) = 0;
    // Occurrences that overlap [from, to), ordered by start; cancelled events are left out.
    // Throws StoreError NoCalendar for a person without a calendar.
    virtual std::vector<Appointment> appointments(const QString& personId, TDateTime from, TDateTime to) = 0;
    // One digit per slot from `from` on (0 free, 1 tentative, 2 busy, 3 out of office): each slot holds
    // the strongest status overlapping it. Readable whether or not details are shared.
    virtual QString freeBusy(const QString& personId, TDateTime from, int minutesPerSlot, int slotCount) = 0;
    // How many item files of the person's calendar the last read skipped (unreadable, malformed, too
    // large); 0 for a person without a calendar. Each skipped file is logged (rostiva.store) with why.
    virtual int skippedItems(const QString&) { return 0; }
    // Since when the store could not reach the server it mirrors and answers from what it synced
    // before; none while it is in touch, and always none for a store without a server.
    virtual std::optional<QDateTime> offlineSince() const { return std::nullopt; }
    // Grows whenever the store learns that its data changed behind it (a file written into a folder it
    // reads), so a viewer can poll it cheaply and read again only then. 0 for a store that cannot tell.
    virtual unsigned long long changeCounter() { return 0; }

    // Asks a store that mirrors a server to bring its copy up to date now, in the background; returns at
    // once. Nothing to do for a store without a server.
    virtual void requestSync() {}
    // The listener is called, on a thread of the store's, whenever the store's data changed behind its
    // readers (a sync brought changes, free/busy time asked for arrived, offlineSince() began or ended),
    // once the change can be read. It must return quickly; it may read the store. Answers a handle for
    // removeChangeListener; 0 from a store that never tells. Once removeChangeListener returns, the
    // listener is not running and never runs again.
    virtual int addChangeListener(std::function<void()>) { return 0; }
    virtual void removeChangeListener(int) {}
};

// Opens the store a messaging profile names. `kind` is "vdir" for now; `location` the store's folder;
// `user` names the person who logs on (display name or e-mail address). Throws StoreError Unavailable
// when the store cannot be opened.
std::unique_ptr<CalendarStore> OpenCalendarStore(const QString& kind, const QString& location, const QString& user);

} // namespace calendar
