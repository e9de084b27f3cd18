/*
 * Carries a test's data to the messaging servers by way of a profile. ServerTest writes two hive
 * files, points the registry at them and registers the store kind "memory"; when a profile of that
 * kind is opened, the factory looks its folder up in stores and wraps the StoreData found there in
 * a FakeStore. The StoreData is shared, not copied, so a test can change it while a store is open
 * and read the recorded calls afterwards. FailureOf and ModalDriver go around the calls under
 * test, one for thrown errors and one for dialogs that block.
 */
#pragma once
// What the server tests share: an in-memory calendar store whose answers are exactly what a test puts
// in, temporary hives with the class registrations and messaging profiles, and a driver for the modal
// dialogs the servers show.
#include "calendar/store/calendarstore.h"
#include "messaging/messaging.h"
#include "messaging/profiles.h"
#include "platform/automation/automation.h"
#include "platform/core/datetime.h"
#include "platform/registry/registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace servertest {

using calendar::AddressEntry;
using calendar::Appointment;
using calendar::EntryKind;
using calendar::StoreError;

// The data behind the in-memory store; tests fill it and read back what the servers asked for.
struct StoreData {
    std::vector<AddressEntry> book;                   // persons and groups
    std::map<QString, std::vector<QString>> members;  // group id -> member ids
    // Having a key here is what counts as having a calendar; an empty vector is a calendar with no
    // appointments.
    std::map<QString, std::vector<Appointment>> calendars; // person id -> occurrences, already expanded
    std::set<QString> notShared;
    struct Window { QString person; TDateTime from, to; };
    // Recorded before the calendar check, so a call that ends in NoCalendar is listed too;
    // freeBusy() adds nothing here.
    std::vector<Window> asked; // every appointments() call
    int syncRequests = 0;
    // The listeners the store was given, and a way to call them as a store's worker would.
    std::mutex listenerMutex;
    std::map<int, std::function<void()>> listeners;
    int nextListener = 1;
    // Calls the listeners with the mutex held, so a removal from another thread waits until the
    // round is over. The mutex is not recursive: a listener must not add, remove or count
    // listeners itself.
    void changed()
    {
        std::lock_guard lock(listenerMutex);
        for (const auto& [handle, listener] : listeners)
            listener();
    }
    std::size_t listenerCount()
    {
        std::lock_guard lock(listenerMutex);
        return listeners.size();
    }

    // The reference points into the book vector and is good only until the next person() or
    // group() call, which may move the elements.
    AddressEntry& person(const QString& id, const QString& name, const QString& email, bool withCalendar = true)
    {
        book.push_back({EntryKind::Person, id, name, email});
        if (withCalendar)
            calendars[id];
        return book.back();
    }
    void group(const QString& id, const QString& name, std::vector<QString> memberIds)
    {
        book.push_back({EntryKind::Group, id, name, QString()});
        members[id] = std::move(memberIds);
    }
    // Indexing also creates a calendar for a person who had none, so adding to "eve" makes
    // hasCalendar() true for her. Without a uid the subject serves as one, and two appointments of
    // the same subject then share it.
    void add(const QString& personId, TDateTime start, TDateTime end, const QString& subject, int status = 2,
             const QString& uid = QString(), bool allDay = false, const QString& location = QString())
    {
        Appointment a;
        a.uid = uid.isEmpty() ? subject : uid;
        a.start = start;
        a.end = end;
        a.subject = subject;
        a.location = location;
        a.allDay = allDay;
        a.busyStatus = status;
        calendars[personId].push_back(a);
    }
};

// Answers from the shared StoreData on each call and caches nothing. Only the listener functions
// take the mutex, so the book and calendars must not be changed on one thread while another one
// queries the store.
class FakeStore : public calendar::CalendarStore {
public:
    FakeStore(std::shared_ptr<StoreData> data, QString user) : m_data(std::move(data)), m_user(std::move(user)) {}

    std::vector<AddressEntry> addressBook() override
    {
        auto book = m_data->book;
        std::sort(book.begin(), book.end(), [](const AddressEntry& a, const AddressEntry& b) {
            return a.displayName.compare(b.displayName, Qt::CaseInsensitive) < 0;
        });
        return book;
    }
    std::optional<AddressEntry> entryById(const QString& id) override
    {
        for (const auto& e : m_data->book)
            if (e.id == id)
                return e;
        return std::nullopt;
    }
    std::vector<AddressEntry> members(const QString& groupId) override
    {
        std::vector<AddressEntry> out;
        for (const QString& id : m_data->members[groupId])
            if (auto e = entryById(id))
                out.push_back(*e);
        return out;
    }
    // An exact name wins before prefixes are tried, so a full name is found even if it begins
    // another one. With FillTeam's book, "Bob Baker" is exact, "Bob" also begins "Bobby Tables"
    // and throws Ambiguous, and "c.cole" finds Carl by his address alone.
    AddressEntry resolve(const QString& name) override
    {
        for (const auto& e : m_data->book)
            if (e.displayName.compare(name, Qt::CaseInsensitive) == 0)
                return e;
        std::vector<AddressEntry> hits;
        for (const auto& e : m_data->book)
            if (e.displayName.startsWith(name, Qt::CaseInsensitive)
                || (!e.email.isEmpty() && e.email.startsWith(name, Qt::CaseInsensitive)))
                hits.push_back(e);
        if (hits.empty())
            throw StoreError(StoreError::Kind::NotFound, QStringLiteral("no entry matches ") + name);
        if (hits.size() > 1)
            throw StoreError(StoreError::Kind::Ambiguous, QStringLiteral("several entries match ") + name);
        return hits.front();
    }
    // Resolved anew on each call, so the profile's user may be a prefix or an address, and a user
    // that matches nothing or several entries throws here rather than when the store is opened.
    AddressEntry currentUser() override { return resolve(m_user); }
    bool hasCalendar(const QString& personId) override { return m_data->calendars.count(personId) > 0; }
    bool detailsShared(const QString& personId) override { return m_data->notShared.count(personId) == 0; }
    std::vector<Appointment> appointments(const QString& personId, TDateTime from, TDateTime to) override
    {
        m_data->asked.push_back({personId, from, to});
        if (!hasCalendar(personId))
            throw StoreError(StoreError::Kind::NoCalendar, personId);
        std::vector<Appointment> out;
        // The window is half-open. For 10:00 to 11:00, an appointment of 9:00 to 10:00 is left
        // out, as is one starting at 11:00; one of zero length at 10:00 fails end > from and comes
        // in by the second clause.
        for (const auto& a : m_data->calendars[personId])
            if (a.start < to && (a.end > from || (a.end == a.start && a.start >= from)))
                out.push_back(a);
        std::stable_sort(out.begin(), out.end(), [](const Appointment& a, const Appointment& b) { return a.start < b.start; });
        return out;
    }
    QString freeBusy(const QString& personId, TDateTime from, int minutesPerSlot, int slotCount) override
    {
        if (!hasCalendar(personId))
            throw StoreError(StoreError::Kind::NoCalendar, personId);
        QString out;
        for (int k = 0; k < slotCount; ++k) {
            // A day is 1.0, so minutes are divided by 1440. Each bound is computed from the start
            // and not from the previous slot, so rounding errors do not add up.
            const TDateTime s = from + k * minutesPerSlot / 1440.0, e = from + (k + 1) * minutesPerSlot / 1440.0;
            int status = 0;
            // The highest status touching the slot wins. From 9:00 with 30-minute slots, status 2
            // at 9:15 to 9:45 and status 1 at 9:40 to 9:50 give "220" for three slots.
            for (const auto& a : m_data->calendars[personId])
                if (a.start < e && a.end > s)
                    status = std::max(status, a.busyStatus);
            out += QChar(u'0' + status);
        }
        return out;
    }

    void requestSync() override { ++m_data->syncRequests; }
    int addChangeListener(std::function<void()> listener) override
    {
        std::lock_guard lock(m_data->listenerMutex);
        const int handle = m_data->nextListener++;
        m_data->listeners.emplace(handle, std::move(listener));
        return handle;
    }
    void removeChangeListener(int handle) override
    {
        std::lock_guard lock(m_data->listenerMutex);
        m_data->listeners.erase(handle);
    }

private:
    std::shared_ptr<StoreData> m_data;
    QString m_user;
};

// REGEDIT4 text that registers both classes of the messaging module.
inline QString ClassRegistrations()
{
    return QStringLiteral(
        "[HKEY_CLASSES_ROOT\\Outlook.Application\\CLSID]\n@=\"{0006F03A-0000-0000-C000-000000000046}\"\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{0006F03A-0000-0000-C000-000000000046}\\InprocServer32]\n@=\"rostiva-messaging\"\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{3FA7DEB3-6438-101B-ACC1-00AA00423326}\\InprocServer32]\n@=\"rostiva-messaging\"\n\n");
}

struct ProfileSpec {
    QString name;
    QString kind;  // empty: the value is left out
    QString path;  // empty: the value is left out
    QString user;  // empty: the value is left out
};

// Backslashes have to be doubled first. In the other order the backslash put before a quote would
// itself be doubled, and the quote would end the value early.
inline QString regEscape(QString s) { return s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")); }

inline QString ProfilesText(const std::vector<ProfileSpec>& profiles, const QString& defaultProfile)
{
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\") + QLatin1String(messaging::kProfilesKey);
    const auto line = [](const char* name, const QString& value) {
        return QStringLiteral("\"%1\"=\"%2\"\n").arg(QLatin1String(name), regEscape(value));
    };
    QString text = QStringLiteral("[%1]\n").arg(key);
    // A null default leaves the value out, while an empty but non-null string writes an empty one.
    if (!defaultProfile.isNull())
        text += line(messaging::kDefaultProfileValue, defaultProfile);
    text += QLatin1Char('\n');
    for (const auto& p : profiles) {
        text += QStringLiteral("[%1\\%2]\n").arg(key, p.name);
        if (!p.kind.isEmpty())
            text += line(messaging::kStoreKindValue, p.kind);
        if (!p.path.isEmpty())
            text += line(messaging::kStorePathValue, p.path);
        if (!p.user.isEmpty())
            text += line(messaging::kUserValue, p.user);
        text += QLatin1Char('\n');
    }
    return text;
}

// A fresh pair of hives in a temporary folder, the module registered and the in-memory store kind
// "memory" answering from `data`.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        data = std::make_shared<StoreData>();
        storeDir = m_dir.path() + QStringLiteral("/store");
        ASSERT_TRUE(QDir().mkpath(storeDir));
        writeMachineHive(ClassRegistrations());
        writeUserHive(QString());
        messaging::RegisterServers();
        stores[storeDir] = data;
        // Captures this, so TearDown must unregister the kind before the fixture is destroyed.
        // Each opening makes a new FakeStore, yet those for one folder share one StoreData.
        messaging::RegisterStoreKind(QStringLiteral("memory"), [this](const QString& location, const QString& user) {
            const auto it = stores.find(location);
            if (it == stores.end())
                throw StoreError(StoreError::Kind::Unavailable, QStringLiteral("no store at ") + location);
            return std::make_unique<FakeStore>(it->second, user);
        });
        std::setlocale(LC_TIME, "C");
    }

    void TearDown() override
    {
        messaging::RegisterStoreKind(QStringLiteral("memory"), {});
        std::setlocale(LC_TIME, "C");
    }

    void writeMachineHive(const QString& body) { write(QStringLiteral("machine.reg"), body); applyHives(); }
    void writeUserHive(const QString& body) { write(QStringLiteral("user.reg"), body); applyHives(); }
    void setProfiles(const std::vector<ProfileSpec>& profiles, const QString& defaultProfile = QString())
    {
        writeUserHive(ProfilesText(profiles, defaultProfile));
    }
    // One profile "Work" over the in-memory store, logging on as `user`.
    void oneProfile(const QString& user) { setProfiles({{QStringLiteral("Work"), QStringLiteral("memory"), storeDir, user}}); }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A second in-memory store in a folder of its own.
    std::shared_ptr<StoreData> addStore(const QString& folder)
    {
        const QString dir = path(folder);
        QDir().mkpath(dir);
        // The test fills the same object the factory will hand out for path(folder). A second call
        // for one folder replaces the first data.
        return stores[dir] = std::make_shared<StoreData>();
    }

    std::shared_ptr<StoreData> data; // the store in storeDir
    QString storeDir;
    std::map<QString, std::shared_ptr<StoreData>> stores; // by folder

private:
    void write(const QString& name, const QString& body)
    {
        // The file is closed, and so flushed, when f goes out of scope, which has to happen before
        // applyHives() points the registry at it.
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("REGEDIT4\n\n") + body.toUtf8());
    }
    void applyHives()
    {
        registry::HiveLocations where;
        where.userHive = path(QStringLiteral("user.reg")).toStdString();
        where.userTemplate = path(QStringLiteral("no-template.reg")).toStdString();
        where.machineHive = path(QStringLiteral("machine.reg")).toStdString();
        registry::SetHiveLocations(where);
    }

    QTemporaryDir m_dir;
};

// Runs `action` on the next modal dialog once it is shown. A dialog the action leaves open is
// rejected after a few seconds, and the test fails, so nothing ever hangs.
class ModalDriver {
public:
    // Has to be constructed before the call that shows the dialog: that call blocks, and the timer
    // fires from within the dialog's own event loop.
    explicit ModalDriver(std::function<void(QDialog*)> action) : m_action(std::move(action))
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(10);
    }
    bool ran() const { return m_ran; }

private:
    void tick()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!m_ran) {
            if (dialog) {
                // Set before the action runs, so a tick arriving during it would go to the watch
                // below and not start it again.
                m_ran = true;
                m_seen = dialog;
                m_clock.restart();
                m_action(dialog);
            } else if (m_clock.elapsed() > 10000) {
                // No dialog came within 10 seconds. Polling ends without a failure of its own; the
                // test can tell from ran().
                m_timer.stop();
            }
            return;
        }
        if (m_seen && m_seen->isVisible() && m_clock.elapsed() > 5000) {
            ADD_FAILURE() << "the dialog was left open";
            m_seen->reject();
        }
    }

    std::function<void(QDialog*)> m_action;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_ran = false;
    QPointer<QDialog> m_seen;
};

// The HRESULT and message of a failing call.
struct Failure {
    HRESULT code = 0;
    QString message;
};
// Catches EOleException alone, so a StoreError that was not translated passes through to the
// caller. A call that returns normally yields code 0, which is S_OK.
template <typename F>
Failure FailureOf(F&& call)
{
    try {
        call();
    } catch (const EOleException& e) {
        return {e.ErrorCode(), e.Message()};
    }
    return {};
}

// A small team: Ann (the user), Bob and Bobby (one is a prefix of the other), Carl, Dora (details not
// shared), Eve (no calendar), and the group "Team Calendar" of Ann, Bob and Dora.
inline void FillTeam(StoreData& d)
{
    d.person(QStringLiteral("ann"), QStringLiteral("Ann Archer"), QStringLiteral("ann@example.org"));
    d.person(QStringLiteral("bob"), QStringLiteral("Bob Baker"), QStringLiteral("bob@example.org"));
    d.person(QStringLiteral("bobby"), QStringLiteral("Bobby Tables"), QStringLiteral("tables@example.org"));
    d.person(QStringLiteral("carl"), QStringLiteral("Carl Cole"), QStringLiteral("c.cole@example.org"));
    d.person(QStringLiteral("dora"), QStringLiteral("Dora Diaz"), QStringLiteral("dora@example.org"));
    // Without a calendar entry, appointments() and freeBusy() throw NoCalendar for her.
    d.person(QStringLiteral("eve"), QStringLiteral("Eve Evans"), QStringLiteral("eve@example.org"), false);
    d.group(QStringLiteral("team"), QStringLiteral("Team Calendar"),
            {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("dora")});
    // The store still returns her appointments in full; only detailsShared() reports the
    // restriction.
    d.notShared.insert(QStringLiteral("dora"));
}

// The time is added to a whole date as a fraction of a day: At(day, 12) is day + 0.5.
inline TDateTime At(TDateTime day, int hour, int minute = 0) { return day + EncodeTime(hour, minute, 0, 0); }

} // namespace servertest
