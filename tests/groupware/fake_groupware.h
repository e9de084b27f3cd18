#pragma once
// Fake Outlook and CDO in-process servers for the TCDO tests, and a fixture that registers them in a
// temporary machine hive. Every call the fakes receive is written to one log (object, member,
// arguments), so tests can check which calls were made, with which arguments and in which order.
// A member named in FakeWorld::failing is recorded and then fails, which is how a test breaks any
// single step; one named in FakeWorld::breaking fails with an error no automation client knows.
#include "groupware/RVCDO.h"
#include "groupware/MAPI_TLB.h"
#include "i18n/RVLanguage.h"
#include "platform/automation/automation.h"
#include "platform/core/datetime.h"
#include "platform/registry/registry.h"
#include "settings/RVRegistry.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <ostream>
#include <clocale>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace gwtest {

// RegisterClasses writes this name under InprocServer32 and SetUp registers a creator under it.
// The two must match, since the name is all that joins the class to its fake.
inline const QString OutlookModule = QStringLiteral("fake-outlook.so");
inline const QString CdoModule = QStringLiteral("fake-cdo.so");
// RegisterClasses ties this id to the name "Outlook.Application" and then to the module. CDO needs
// no such name entry, because its class is registered under CLASS_Session alone.
inline const QString OutlookClsid = QStringLiteral("{0006F03A-0000-0000-C000-000000000046}");

struct CallRecord {
    QString target;  // the fake object's role, e.g. "Session", "Items"
    QString member;  // member name; a property put ends in "="
    DispatchArgs args;
    // Joins role and member, as in "Session.Logon". A property put keeps its sign, as in
    // "CdoRecipient.Name=", and has to be written that way in failing or breaking too.
    QString key() const { return target + QLatin1Char('.') + member; }
};

struct FakeAppointment {
    TDateTime start;
    TDateTime end;
    QString subject;
    QString location;
    bool allDay;
    int busyStatus;
};

// One entry of the address-book dialog's answer.
struct AnswerEntry {
    QString name;
    int displayType;       // 0 user, 1 distribution list, others: e.g. 2 a public folder
    QStringList members;   // of a distribution list
};

// Handlers read most of this when they are called, so a test can change an answer between two
// calls. Some objects take a copy when they are built, and those see no later change.
struct FakeWorld {
    // Grows with each call, so a pointer returned by find is good only until the next call is
    // recorded or the log is cleared.
    std::vector<CallRecord> log;
    std::set<QString> failing;   // "Target.Member" keys that fail after being recorded
    std::set<QString> breaking;  // the same, failing with std::logic_error instead of EOleException

    QString userName = QStringLiteral("Anna Berg");
    // People Outlook and CDO know, with their free/busy answer; other names resolve to nobody.
    QMap<QString, QString> freeBusy;
    // Our messaging stand-in's count of a person's unreadable items; Outlook itself has no such member.
    QMap<QString, int> skippedItems;
    // Our stand-in's time since when a person's data comes from the kept copy; unset, no such member.
    QMap<QString, Variant> offlineSince;
    // Our stand-in's change counter on the namespace; unset, the namespace has no such member.
    std::optional<int> changeCounter;
    // The calendar shared by every known person, in stored (not start) order.
    std::vector<FakeAppointment> appointments;
    // What GetNext answers after the last appointment.
    Variant endOfItems = Variant(DispatchPtr());
    // Copied when the address book is opened; a change made after that shows only in the next
    // answer.
    std::vector<AnswerEntry> answer;

    // Counted by the creators in SetUp and not taken from the log, so clearing the log leaves both
    // counters as they are.
    int outlookCreated = 0;
    int sessionsCreated = 0;
    // Weak so that the fixture does not keep the session alive. expired() then tells a test that
    // the program has let go of it.
    std::weak_ptr<IDispatch> session;
    QStringList resolvedByCdo;   // names of CDO recipients, in the order Resolve was called

    // The calls made, in order; lookups of names are left out.
    QStringList keys() const
    {
        QStringList out;
        for (const CallRecord& c : log)
            if (!c.member.startsWith(QLatin1String("GetIDOfName:")))
                out << c.key();
        return out;
    }
    QStringList nameLookups(const QString& target) const
    {
        // The entries keep their prefix, so a lookup of Logon comes back as "GetIDOfName:Logon".
        QStringList out;
        for (const CallRecord& c : log)
            if (c.target == target && c.member.startsWith(QLatin1String("GetIDOfName:")))
                out << c.member;
        return out;
    }
    // The calls to the named members only, in order.
    QStringList keys(const QStringList& wanted) const
    {
        // The wanted strings are whole keys such as "Items.Sort", not bare member names.
        QStringList out;
        for (const CallRecord& c : log)
            if (wanted.contains(c.key()))
                out << c.key();
        return out;
    }
    const CallRecord* find(const QString& key, int nth = 0) const
    {
        // nth counts from 0 and goes down only on a matching key, because && skips the decrement
        // otherwise. With nth = 1 and two logons, the first match lowers it to 0 and the second is
        // returned. With too few matches the result is null.
        for (const CallRecord& c : log)
            if (c.key() == key && nth-- == 0)
                return &c;
        return nullptr;
    }
    // Built on keys(), so name lookups are not counted.
    int count(const QString& key) const { return static_cast<int>(keys().count(key)); }
    // Counts the name lookups as well, unlike count, so 0 means that the object was not touched in
    // any way.
    int countTarget(const QString& target) const
    {
        return static_cast<int>(std::count_if(log.begin(), log.end(),
                                              [&](const CallRecord& c) { return c.target == target; }));
    }
};

// Puts a recording step in front of each handler given to DispatchObject, so the Make functions
// describe only the answers and cannot forget to log a call.
class FakeObject : public DispatchObject {
public:
    FakeObject(FakeWorld& world, QString target) : m_world(world), m_target(std::move(target)) {}

    // The wrapper keeps a bare this, which holds because the wrapper is stored in the object it
    // points to.
    void on(const QString& name, Handler handler, int dispId = 0)
    {
        method(name, [this, name, handler](const DispatchArgs& a) {
            // Recording comes first and may throw, so a member made to fail does none of its work.
            // A failing "CdoRecipient.Resolve", for example, adds nothing to resolvedByCdo.
            record(name, a);
            return handler(a);
        }, dispId);
    }
    void prop(const QString& name, Handler getter, Setter setter = {}, int dispId = 0)
    {
        // Stays empty for a read-only property, so the base class gets no setter, not a wrapper
        // around an empty one.
        Setter put;
        if (setter)
            put = [this, name, setter](const Variant& v) {
                // The "=" keeps puts apart from reads in the log and in failing, so a test can
                // break one and leave the other working. The new value is logged as the only
                // argument.
                record(name + QLatin1Char('='), {v});
                setter(v);
            };
        property(name, [this, name, getter](const DispatchArgs& a) {
            record(name, a);
            return getter(a);
        }, put, dispId);
    }
    // Lookups by name are recorded too, so a test can tell that a caller used dispatch ids.
    int GetIDOfName(const QString& name) const override
    {
        // Logged before the base class looks the name up, so a name that the object lacks leaves a
        // trace too.
        m_world.log.push_back({m_target, QStringLiteral("GetIDOfName:") + name, {}});
        return DispatchObject::GetIDOfName(name);
    }
    // Gives the Make functions, whose handlers are not members of this class, a way to the base
    // class's arg.
    static Variant value(const DispatchArgs& a, std::size_t i) { return arg(a, i); }

protected:
    FakeWorld& m_world;

private:
    void record(const QString& name, const DispatchArgs& a)
    {
        // The entry is written before either check, so a call that was made to fail still shows
        // that it was attempted. A key in both sets fails with EOleException, because failing is
        // tested first.
        m_world.log.push_back({m_target, name, a});
        const QString key = m_target + QLatin1Char('.') + name;
        if (m_world.failing.count(key))
            throw EOleException(E_FAIL, key + QStringLiteral(" failed"));
        if (m_world.breaking.count(key))
            throw std::logic_error((key + QStringLiteral(" broke")).toStdString());
    }
    QString m_target;
};

// The Variant carries the shared pointer, so an object built inside a handler stays alive after
// the handler has returned.
inline Variant Obj(const std::shared_ptr<FakeObject>& o) { return Variant(DispatchPtr(o)); }
// An object value with a null pointer, the same as the initial endOfItems.
inline Variant Nothing() { return Variant(DispatchPtr()); }

// ---- Outlook ------------------------------------------------------------------------------------

inline std::shared_ptr<FakeObject> MakeAppointment(FakeWorld& w, const FakeAppointment& a)
{
    // Each getter holds its own copy of the appointment, so an item that was already handed out
    // does not follow later changes to the world.
    auto o = std::make_shared<FakeObject>(w, QStringLiteral("Appointment"));
    o->prop(QStringLiteral("Start"), [a](auto&) { return Variant::Date(a.start); });
    o->prop(QStringLiteral("End"), [a](auto&) { return Variant::Date(a.end); });
    o->prop(QStringLiteral("Subject"), [a](auto&) { return Variant(a.subject); });
    o->prop(QStringLiteral("Location"), [a](auto&) { return Variant(a.location); });
    o->prop(QStringLiteral("AllDayEvent"), [a](auto&) { return Variant(a.allDay); });
    o->prop(QStringLiteral("BusyStatus"), [a](auto&) { return Variant(a.busyStatus); });
    return o;
}

inline std::shared_ptr<FakeObject> MakeItems(FakeWorld& w)
{
    auto items = std::make_shared<FakeObject>(w, QStringLiteral("Items"));
    // Shared by the Sort and Restrict handlers of this one collection. Each read of the folder's
    // Items builds a new, unsorted collection, so a caller must sort and restrict the same object
    // to get sorted results.
    auto sorted = std::make_shared<bool>(false);
    // Only "[Start]" with a false second argument counts as sorted. Any other sort sets the flag
    // back to false, and the results then come in stored order.
    items->on(QStringLiteral("Sort"), [sorted](const DispatchArgs& a) {
        *sorted = FakeObject::value(a, 0).toString() == QLatin1String("[Start]") && !FakeObject::value(a, 1).toBool();
        return Variant();
    });
    // The put is accepted and ignored, and a read gives false regardless. What a caller set can be
    // seen only in the log, under "Items.IncludeRecurrences=".
    items->prop(QStringLiteral("IncludeRecurrences"), [](auto&) { return Variant(false); }, [](const Variant&) {});
    // The filter text is not applied: all the appointments come back, whatever was asked for. A
    // test that cares about the filter reads it from the logged arguments.
    items->on(QStringLiteral("Restrict"), [&w, sorted](const DispatchArgs&) {
        // A restriction keeps the order the collection had when it was made.
        auto list = std::make_shared<std::vector<FakeAppointment>>(w.appointments);
        // Sorts the copy and leaves the world's list alone. Being stable, it keeps appointments
        // with equal starts in stored order.
        if (*sorted)
            std::stable_sort(list->begin(), list->end(), [](auto& x, auto& y) { return x.start < y.start; });
        auto found = std::make_shared<FakeObject>(w, QStringLiteral("Found"));
        // GetFirst and GetNext move this one position, so it is shared by pointer; a copy in each
        // handler would drift apart.
        auto next = std::make_shared<std::size_t>(0);
        // With two appointments, GetFirst gives the first and sets the position to 1, GetNext
        // gives the second, and each further GetNext gives endOfItems. An empty list gives
        // endOfItems from GetFirst already.
        auto step = [&w, list, next](const DispatchArgs&) {
            if (*next >= list->size())
                return w.endOfItems;
            return Obj(MakeAppointment(w, (*list)[(*next)++]));
        };
        found->on(QStringLiteral("GetFirst"), [step, next](const DispatchArgs& a) {
            *next = 0;
            return step(a);
        });
        found->on(QStringLiteral("GetNext"), step);
        return Obj(found);
    });
    return items;
}

inline std::shared_ptr<FakeObject> MakeNamespace(FakeWorld& w)
{
    auto ns = std::make_shared<FakeObject>(w, QStringLiteral("Namespace"));
    ns->on(QStringLiteral("Logoff"), [](auto&) { return Variant(); });
    // The member exists on each namespace, but with no counter set its getter throws the error for
    // an unknown name. That lets a test take the member away from a namespace already in use by
    // resetting the counter.
    ns->prop(QStringLiteral("ChangeCounter"), [&w](auto&) {
        if (!w.changeCounter)
            throw EOleException(DISP_E_UNKNOWNNAME);
        return Variant(*w.changeCounter);
    });
    // Accepts the ids that a CdoRecipient hands out and cuts off the three-character prefix, so
    // "ID:Anna Berg" gives the name "Anna Berg". Anything else is refused, which catches a caller
    // that passes a plain name.
    ns->on(QStringLiteral("GetRecipientFromID"), [&w](const DispatchArgs& a) {
        const QString id = FakeObject::value(a, 0).toString();
        if (!id.startsWith(QLatin1String("ID:")))
            throw EOleException(E_INVALIDARG, QStringLiteral("Not an entry identifier"));
        auto r = std::make_shared<FakeObject>(w, QStringLiteral("OutlookRecipient"));
        r->prop(QStringLiteral("Name"), [id](auto&) { return Variant(id.mid(3)); });
        return Obj(r);
    });
    // The arguments are ignored and the same shared appointments are served for anybody. Whose
    // folder was asked for can be read from the log.
    ns->on(QStringLiteral("GetSharedDefaultFolder"), [&w](const DispatchArgs&) {
        auto folder = std::make_shared<FakeObject>(w, QStringLiteral("Calendar"));
        folder->prop(QStringLiteral("Items"), [&w](auto&) { return Obj(MakeItems(w)); });
        return Obj(folder);
    });
    return ns;
}

inline std::shared_ptr<FakeObject> MakeMailItem(FakeWorld& w)
{
    // Shared by Add and Item. Add returns an empty value and not the recipient, so a caller has to
    // fetch it through Item.
    auto names = std::make_shared<QStringList>();
    auto recipients = std::make_shared<FakeObject>(w, QStringLiteral("MailRecipients"));
    recipients->on(QStringLiteral("Add"), [names](const DispatchArgs& a) {
        names->append(FakeObject::value(a, 0).toString());
        return Variant();
    });
    recipients->on(QStringLiteral("Item"), [&w, names](const DispatchArgs& a) {
        // Item counts from 1 as automation collections do, so Item(1) reads names[0]. value()
        // gives an empty string for an index out of range, so such a recipient is still returned.
        const QString name = names->value(FakeObject::value(a, 0).toInt() - 1);
        auto r = std::make_shared<FakeObject>(w, QStringLiteral("MailRecipient"));
        // An unknown name answers false here, while the CDO recipient's Resolve throws. Callers
        // have to handle both ways.
        r->on(QStringLiteral("Resolve"), [&w, name](auto&) { return Variant(w.freeBusy.contains(name)); });
        // Depends on the name being known and not on an earlier Resolve call. The arguments are
        // ignored and the person's text is returned as it stands in freeBusy.
        r->on(QStringLiteral("FreeBusy"), [&w, name](const DispatchArgs&) {
            if (!w.freeBusy.contains(name))
                throw EOleException(E_FAIL, QStringLiteral("The recipient is not resolved"));
            return Variant(w.freeBusy.value(name));
        });
        // The member is added only if the person has an entry when Item is called; otherwise
        // looking it up fails as it would on an object without it. OfflineSince below follows the
        // same rule.
        if (w.skippedItems.contains(name))
            r->prop(QStringLiteral("SkippedItems"), [&w, name](auto&) { return Variant(w.skippedItems.value(name)); });
        if (w.offlineSince.contains(name))
            r->prop(QStringLiteral("OfflineSince"), [&w, name](auto&) { return w.offlineSince.value(name); });
        return Obj(r);
    });
    auto item = std::make_shared<FakeObject>(w, QStringLiteral("MailItem"));
    // Each read returns the same recipients object, so names added through one read are found
    // through the next.
    item->prop(QStringLiteral("Recipients"), [recipients](auto&) { return Obj(recipients); });
    return item;
}

inline std::shared_ptr<FakeObject> MakeApplication(FakeWorld& w)
{
    auto app = std::make_shared<FakeObject>(w, QStringLiteral("Application"));
    // Each call builds a new namespace, but all of them answer from the same world.
    app->on(QStringLiteral("GetNamespace"), [&w](auto&) { return Obj(MakeNamespace(w)); });
    app->on(QStringLiteral("CreateItem"), [&w](auto&) { return Obj(MakeMailItem(w)); });
    return app;
}

// ---- CDO --------------------------------------------------------------------------------------

inline std::shared_ptr<FakeObject> MakeCdoRecipient(FakeWorld& w, const QString& initialName)
{
    // One string behind Name, Resolve and ID, so a name put after the recipient was added is what
    // gets resolved and what the id is made from.
    auto name = std::make_shared<QString>(initialName);
    auto r = std::make_shared<FakeObject>(w, QStringLiteral("CdoRecipient"));
    r->prop(QStringLiteral("Name"), [name](auto&) { return Variant(*name); },
            [name](const Variant& v) { *name = v.toString(); });
    r->on(QStringLiteral("Resolve"), [&w, name](auto&) {
        // Noted before the check, so names that fail to resolve are in the list as well.
        w.resolvedByCdo << *name;
        if (!w.freeBusy.contains(*name))
            throw EOleException(E_FAIL, QStringLiteral("Unknown recipient ") + *name);
        return Variant();
    });
    r->prop(QStringLiteral("ID"), [name](auto&) { return Variant(QStringLiteral("ID:") + *name); });
    return r;
}

// The role becomes the object's name in the log, so a test can tell which of the two folders was
// opened; otherwise they behave alike.
inline std::shared_ptr<FakeObject> MakeCdoFolder(FakeWorld& w, const QString& role)
{
    auto folder = std::make_shared<FakeObject>(w, role);
    folder->prop(QStringLiteral("Messages"), [&w](auto&) {
        auto messages = std::make_shared<FakeObject>(w, QStringLiteral("Messages"));
        messages->on(QStringLiteral("Add"), [&w](auto&) {
            // One list for each added message, shared by its Add, Item and Count. The folder keeps
            // no messages, so a second Messages.Add starts with no recipients.
            auto list = std::make_shared<std::vector<std::shared_ptr<FakeObject>>>();
            auto recipients = std::make_shared<FakeObject>(w, QStringLiteral("CdoRecipients"));
            recipients->on(QStringLiteral("Add"), [&w, list](const DispatchArgs& a) {
                const Variant n = FakeObject::value(a, 0);
                // Add may be called without a name. The recipient then starts with an empty one,
                // and the caller sets it through the Name property.
                list->push_back(MakeCdoRecipient(w, n.isMissing() ? QString() : n.toString()));
                // Item returns this same object later, so a name set on the result of Add is seen
                // there too.
                return Obj(list->back());
            });
            recipients->on(QStringLiteral("Item"), [list](const DispatchArgs& a) {
                // Counts from 1. An index out of range throws std::out_of_range from the vector
                // and not an EOleException.
                return Obj(list->at(FakeObject::value(a, 0).toInt() - 1));
            });
            recipients->prop(QStringLiteral("Count"), [list](auto&) { return Variant(int(list->size())); });
            auto message = std::make_shared<FakeObject>(w, QStringLiteral("Message"));
            message->prop(QStringLiteral("Recipients"), [recipients](auto&) { return Obj(recipients); });
            return Obj(message);
        });
        return Obj(messages);
    });
    return folder;
}

inline std::shared_ptr<FakeObject> MakeAnswer(FakeWorld& w)
{
    auto answer = std::make_shared<FakeObject>(w, QStringLiteral("Answer"));
    // A copy, so the answer stays as it was when the dialog closed even if the test then sets up
    // another one.
    const std::vector<AnswerEntry> entries = w.answer;
    answer->prop(QStringLiteral("Count"), [entries](auto&) { return Variant(int(entries.size())); });
    answer->on(QStringLiteral("Item"), [&w, entries](const DispatchArgs& a) {
        const AnswerEntry e = entries.at(FakeObject::value(a, 0).toInt() - 1);
        auto entry = std::make_shared<FakeObject>(w, QStringLiteral("Entry"));
        entry->prop(QStringLiteral("DisplayType"), [e](auto&) { return Variant(e.displayType); });
        entry->prop(QStringLiteral("Name"), [e](auto&) { return Variant(e.name); });
        // Every entry has an address entry with a member list, whatever its display type; for an
        // entry without members the Count is 0.
        entry->prop(QStringLiteral("AddressEntry"), [&w, e](auto&) {
            auto members = std::make_shared<FakeObject>(w, QStringLiteral("Members"));
            members->prop(QStringLiteral("Count"), [e](auto&) { return Variant(int(e.members.size())); });
            members->on(QStringLiteral("Item"), [&w, e](const DispatchArgs& a) {
                auto m = std::make_shared<FakeObject>(w, QStringLiteral("Member"));
                // Taken when Item is called, counting from 1: Item(1) is the first name in the
                // entry's list.
                const QString name = e.members.at(FakeObject::value(a, 0).toInt() - 1);
                m->prop(QStringLiteral("Name"), [name](auto&) { return Variant(name); });
                return Obj(m);
            });
            auto addressEntry = std::make_shared<FakeObject>(w, QStringLiteral("AddressEntry"));
            addressEntry->prop(QStringLiteral("Members"), [members](auto&) { return Obj(members); });
            return Obj(addressEntry);
        });
        return Obj(entry);
    });
    return answer;
}

// Logon, Logoff, CurrentUser and AddressBook are registered with the ids from SessionDispId, so a
// caller can use them without asking for a name. A caller that does ask leaves a GetIDOfName entry
// in the log.
inline std::shared_ptr<FakeObject> MakeSession(FakeWorld& w)
{
    auto s = std::make_shared<FakeObject>(w, QStringLiteral("Session"));
    // Accepts any arguments. A test refuses the logon through failing and checks the arguments in
    // the log.
    s->on(QStringLiteral("Logon"), [](auto&) { return Variant(); }, SessionDispId::Logon);
    s->on(QStringLiteral("Logoff"), [](auto&) { return Variant(); }, SessionDispId::Logoff);
    s->prop(QStringLiteral("CurrentUser"), [&w](auto&) {
        auto user = std::make_shared<FakeObject>(w, QStringLiteral("CurrentUser"));
        // Copied when CurrentUser is read, so a user object that was already handed out keeps its
        // old name.
        const QString name = w.userName;
        user->prop(QStringLiteral("Name"), [name](auto&) { return Variant(name); });
        return Obj(user);
    }, {}, SessionDispId::CurrentUser);
    // The empty braces stand for the missing setter, so that the id can be given after it. This
    // folder answers to id 15 and the next to 16.
    s->prop(QStringLiteral("Folder15"), [&w](auto&) { return Obj(MakeCdoFolder(w, QStringLiteral("Folder15"))); },
            {}, 15);
    s->prop(QStringLiteral("Folder16"), [&w](auto&) { return Obj(MakeCdoFolder(w, QStringLiteral("Folder16"))); },
            {}, 16);
    // Answers at once with what the test put in world.answer; no dialog is shown.
    s->on(QStringLiteral("AddressBook"), [&w](auto&) { return Obj(MakeAnswer(w)); }, SessionDispId::AddressBook);
    return s;
}

// ---- Fixture ----------------------------------------------------------------------------------

// Writes a whole file through a temporary file and a rename, so the registry sees a new file.
inline void WriteFile(const QString& path, const QByteArray& text)
{
    QSaveFile f(path);
    // ASSERT returns from this helper only. The test is marked as failed, but its caller goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    // commit also fails if an earlier write did, so this one check covers the write above. Until
    // it succeeds, the old file stays in place.
    ASSERT_TRUE(f.commit());
}

// Drops the constant's first character; the rest is what the registry calls below take as a path
// under HKEY_CURRENT_USER.
inline std::string ProfilesPath() { return std::string(ProfilesKey).substr(1); }
inline std::string RostivaPath() { return std::string(RostivaKey).substr(1); }

class GroupwareTest : public ::testing::Test {
protected:
    static QTemporaryDir& Dir()
    {
        // Made on first use and removed when the program ends, so the suites built on this fixture
        // share one directory and the hives in it.
        static QTemporaryDir dir;
        return dir;
    }
    static QString MachineHive() { return Dir().path() + QStringLiteral("/machine.reg"); }

    static void SetUpTestSuite()
    {
        // The function runs once for each suite that uses the fixture, but the registry locations
        // and AppRegistry are set up only once per program.
        static bool ready = false;
        if (ready)
            return;
        ready = true;
        ASSERT_TRUE(Dir().isValid());
        registry::HiveLocations loc;
        loc.userHive = (Dir().path() + QStringLiteral("/user.reg")).toStdString();
        loc.userTemplate = (Dir().path() + QStringLiteral("/no-template.reg")).toStdString();
        loc.machineHive = MachineHive().toStdString();
        // Has to come before AppRegistry is made and before SetUp touches a key, so that the tests
        // read and write the temporary hives and not the user's own.
        registry::SetHiveLocations(loc);
        AppRegistry = new TRVRegistry;
    }

    void SetUp() override
    {
        // The hives outlast a single test, so each one begins by putting back both classes, no
        // profiles and the details setting off.
        RegisterClasses(true, true);
        ClearUserSettings();
        SetDetails(false);
        // The creator captures this fixture, and each test gets a new one. TearDown must therefore
        // unregister it before the fixture goes.
        RegisterInprocServer(OutlookModule, [this](const QString&) -> DispatchPtr {
            ++world.outlookCreated;
            world.log.push_back({QStringLiteral("COM"), QStringLiteral("Create Outlook.Application"), {}});
            return MakeApplication(world);
        });
        RegisterInprocServer(CdoModule, [this](const QString& clsid) -> DispatchPtr {
            // The module serves one class. Ids are compared without regard to case, since a GUID
            // means the same in either.
            if (clsid.compare(CLASS_Session, Qt::CaseInsensitive) != 0)
                return nullptr;
            ++world.sessionsCreated;
            world.log.push_back({QStringLiteral("COM"), QStringLiteral("Create MAPI.Session"), {}});
            auto s = MakeSession(world);
            // Only the returned pointer owns the session once this creator ends; the world just
            // watches it.
            world.session = s;
            return s;
        });
        // A null locale only asks for the current one. The result is copied into a string because
        // a later setlocale may overwrite the buffer it points to.
        m_savedTimeLocale = std::setlocale(LC_TIME, nullptr);
    }

    void TearDown() override
    {
        // Comes first because the destructor may still log off, which calls the fakes and writes
        // to the world.
        cdo.reset();
        UnregisterInprocServer(OutlookModule);
        UnregisterInprocServer(CdoModule);
        delete AppLanguage;
        // Set to null so that the delete in the next TearDown or UseCatalogue does not free the
        // same object twice.
        AppLanguage = nullptr;
        std::setlocale(LC_TIME, m_savedTimeLocale.c_str());
    }

    // A clean start inside one test: fresh fakes, both classes installed, default settings.
    void Restart()
    {
        // The old TCDO has to be gone before the world is replaced, or its logoff calls would be
        // recorded in the new log.
        TearDown();
        // Assigns into the same member, so references to the world stay valid while its log,
        // counters and settings start afresh.
        world = FakeWorld();
        SetUp();
    }

    // The machine hive with the classes that are "installed".
    static void RegisterClasses(bool outlook, bool cdo)
    {
        // The hive is written anew each time, so a class that is not asked for is removed. With
        // both flags false only the header remains.
        QByteArray text = "REGEDIT4\n\n";
        if (outlook) {
            // Outlook is found in two steps, from its name to the class id and from there to the
            // module, so both keys are needed.
            text += "[HKEY_CLASSES_ROOT\\Outlook.Application\\CLSID]\n@=\"" + OutlookClsid.toUtf8() + "\"\n\n";
            text += "[HKEY_CLASSES_ROOT\\CLSID\\" + OutlookClsid.toUtf8() + "\\InprocServer32]\n@=\""
                    + OutlookModule.toUtf8() + "\"\n\n";
        }
        if (cdo)
            text += "[HKEY_CLASSES_ROOT\\CLSID\\" + CLASS_Session.toUtf8() + "\\InprocServer32]\n@=\""
                    + CdoModule.toUtf8() + "\"\n\n";
        WriteFile(MachineHive(), text);
    }

    static void ClearUserSettings()
    {
        HKEY key = nullptr;
        // Nothing is done when the key does not exist. Only the profiles are cleared; the details
        // setting is left to SetDetails.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfilesPath().c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            // Names are gathered first and deleted afterwards. Deleting while counting up would
            // move the later subkeys down one index, and the next step would skip one.
            std::vector<std::string> names;
            char name[256];
            for (DWORD i = 0;; ++i) {
                // Holds the buffer size on the way in and the name's length on the way out, so it
                // has to be set again before each call.
                DWORD size = sizeof name;
                if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                names.emplace_back(name, size);
            }
            RegCloseKey(key);
            for (const std::string& n : names)
                ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, (ProfilesPath() + "\\" + n).c_str()), ERROR_SUCCESS);
            // The parent goes last, because RegDeleteKey does not remove a key that still has
            // subkeys.
            ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ProfilesPath().c_str()), ERROR_SUCCESS);
        }
    }

    // Messaging profiles as the messaging subsystem keeps them: one subkey each, and the default's name.
    static void SetProfiles(const QStringList& profiles, const QString& defaultProfile)
    {
        // Adds to what is there and removes nothing, so a test that sets profiles more than once
        // calls ClearUserSettings or Restart in between.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ProfilesPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const QString& p : profiles) {
            HKEY sub = nullptr;
            ASSERT_EQ(RegCreateKeyExA(key, p.toUtf8().constData(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(sub);
        }
        // Null and empty differ here: a null string writes no value at all, while an empty one
        // would write an empty default.
        if (!defaultProfile.isNull()) {
            // REG_SZ data includes its terminator, so "Work" is written as 5 bytes.
            const QByteArray data = defaultProfile.toUtf8() + '\0';
            ASSERT_EQ(RegSetValueExA(key, "DefaultProfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.constData()),
                                     static_cast<DWORD>(data.size())),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    // The "Appointments details" setting, changed from outside the program as the user would.
    static void SetDetails(bool on)
    {
        HKEY key = nullptr;
        // Opens the key if it already exists, so other settings stored under it are kept.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, RostivaPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD value = on ? 1 : 0;
        ASSERT_EQ(RegSetValueExA(key, "Appointments details", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // A language catalogue whose current language holds the given texts.
    void UseCatalogue(const QMap<QString, QString>& texts)
    {
        QByteArray cfg = "[Languages]\nL1=Deutsch\n\n[Deutsch]\n";
        // Each pair becomes one line of the form key=text in the section named by L1. Nothing is
        // escaped, so a line break in a text would end its entry early.
        for (auto it = texts.begin(); it != texts.end(); ++it)
            cfg += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
        const QString path = Dir().path() + QStringLiteral("/Language.cfg");
        WriteFile(path, cfg);
        // Frees the catalogue of an earlier call in the same test; TearDown frees the last one.
        delete AppLanguage;
        AppLanguage = new TRVLanguage(path, QStringLiteral("Deutsch"));
    }

    // A TCDO that has logged on with one profile; the log then starts empty.
    void LogOn()
    {
        SetProfiles({QStringLiteral("Work")}, QStringLiteral("Work"));
        cdo = std::make_unique<TCDO>();
        ASSERT_TRUE(cdo->Logon());
        // Drops the logon's own calls so that a test sees only what follows. outlookCreated and
        // sessionsCreated are not reset and stand at 1 after the first logon.
        world.log.clear();
    }

    // Declared before cdo, and members are destroyed in reverse order, so the world outlives the
    // TCDO even without TearDown.
    FakeWorld world;
    std::unique_ptr<TCDO> cdo;

private:
    std::string m_savedTimeLocale;
};

} // namespace gwtest
