/*
 * Tests the vdir store, which reads an address book and calendar collections from a folder tree.
 * The first half opens the shared fixture folder through OpenCalendarStore and checks lookups,
 * ownership, sharing, recurring appointments and free/busy strings without changing a file. The
 * second half copies that folder to a temporary place, edits the copy between calls and checks
 * that the next call sees the change. Those tests run twice, with folders watched and with folders
 * listed at each call, and use the store's own counters to prove that unchanged files are not
 * parsed again. Expected times are Berlin local times, so both fixtures set the time zone before
 * they open a store.
 */
#include "calendar/store/vdirstore.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>

using calendar::AddressEntry;
using calendar::Appointment;
using calendar::CalendarStore;
using calendar::EntryKind;
using calendar::OpenCalendarStore;
using calendar::StoreError;
using calendar::VdirStore;
using storetest::At;
using storetest::Show;

namespace {

// Ids of the fixture's entries. Some carry the urn:uuid: prefix and some are plain, and a lookup
// must take both as they stand.
const QString Anna = QStringLiteral("urn:uuid:anna-berger-0001");
const QString Bernd = QStringLiteral("bernd-mueller-0002");
const QString Carla = QStringLiteral("carla-pena-0003");
const QString Dora = QStringLiteral("urn:uuid:dora-schmidt-0004");
const QString TeamNord = QStringLiteral("urn:uuid:team-nord-0100");
const QString ProjektSued = QStringLiteral("projekt-sued-0101");

// Runs the call and gives the kind of StoreError it threw. Other exception types pass through and
// fail the test in GoogleTest.
StoreError::Kind ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const StoreError& e) {
        return e.kind();
    }
    // The failure is recorded here, so the value returned next cannot turn a missing exception
    // into a pass, even where the caller expects Unavailable.
    ADD_FAILURE() << "no StoreError";
    return StoreError::Kind::Unavailable;
}

// Opens the unmodified fixture folder as Anna. Inside this class the bare name means the class
// itself, so the function that gives the folder has to be written storetest::FixtureStore().
class FixtureStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        storetest::UseBerlinTime();
        store = OpenCalendarStore(QStringLiteral("vdir"), storetest::FixtureStore(), QStringLiteral("anna@example.org"));
    }
    std::unique_ptr<CalendarStore> store;
};

TEST_F(FixtureStore, AddressBookHoldsPersonsAndGroupsByName)
{
    QStringList shown;
    for (const AddressEntry& e : store->addressBook())
        shown << QStringLiteral("%1 <%2> %3").arg(e.displayName, e.email,
                                                   e.kind == EntryKind::Group ? QStringLiteral("group") : QStringLiteral("person"));
    // The comparison covers the order as well as the content. A group without an address stays in
    // the book, as Projekt Süd does with its empty brackets.
    EXPECT_EQ(shown, (QStringList {
                         "Anna Berger <anna@example.org> person",
                         "Bernd Müller, Jr. <bernd@example.org> person",
                         "Carla Peña <carla@example.org> person",
                         "Dora Schmidt <dora@example.org> person",
                         "Projekt Süd <> group",
                         "Team Nord <team-nord@example.org> group",
                     }));
    // Stops the test here if the entry is missing, because the next line dereferences the result.
    ASSERT_TRUE(store->entryById(Bernd));
    EXPECT_EQ(store->entryById(Bernd)->displayName, QStringLiteral("Bernd Müller, Jr."));
    // An unknown id gives an empty result here, whereas resolve() throws NotFound for a text that
    // fits nobody.
    EXPECT_FALSE(store->entryById(QStringLiteral("urn:uuid:cut-off-0666")));
}

TEST_F(FixtureStore, GroupsListTheirMembersOneLevelDeep)
{
    const auto names = [&](const QString& group) {
        QStringList out;
        for (const AddressEntry& e : store->members(group))
            out << e.displayName;
        return out;
    };
    EXPECT_EQ(names(TeamNord), (QStringList {"Anna Berger", "Bernd Müller, Jr.", "Dora Schmidt"}));
    // Team Nord appears as one entry and is not expanded into Anna, Bernd and Dora.
    EXPECT_EQ(names(ProjektSued), (QStringList {"Carla Peña", "Team Nord"}));
    EXPECT_EQ(store->resolve(QStringLiteral("team")).id, TeamNord);
    EXPECT_EQ(store->resolve(QStringLiteral("carla@")).id, Carla);
    EXPECT_EQ(ErrorOf([&] { store->resolve(QStringLiteral("Cut Off")); }), StoreError::Kind::NotFound);
}

TEST_F(FixtureStore, CurrentUserByAddressOrName)
{
    EXPECT_EQ(store->currentUser().id, Anna);
    // Full name, address in another case, and a mere beginning must all lead to the same person.
    for (const char* user : {"Carla Peña", "CARLA@example.org", "carla"}) {
        auto other = OpenCalendarStore(QStringLiteral("vdir"), storetest::FixtureStore(), QString::fromUtf8(user));
        EXPECT_EQ(other->currentUser().id, Carla) << user;
    }
    for (const char* user : {"Team Nord", "nobody@example.org", ""}) { // a group, nobody, nothing
        // Opening succeeds even for a user the book does not know; the error comes when
        // currentUser() is asked for.
        auto other = OpenCalendarStore(QStringLiteral("vdir"), storetest::FixtureStore(), QString::fromUtf8(user));
        EXPECT_EQ(ErrorOf([&] { other->currentUser(); }), StoreError::Kind::NotFound) << user;
    }
}

TEST_F(FixtureStore, CalendarsBelongToTheirOwnersAndSharingIsPerCollection)
{
    EXPECT_TRUE(store->hasCalendar(Anna));
    EXPECT_TRUE(store->hasCalendar(Bernd));
    EXPECT_TRUE(store->hasCalendar(Carla)); // tied by urn:uuid: rather than by address
    EXPECT_FALSE(store->hasCalendar(Dora));
    // A known entry without a calendar, person or group, answers false. An id that is not in the
    // book is an error, as the NotFound check below shows.
    EXPECT_FALSE(store->hasCalendar(TeamNord));
    EXPECT_EQ(ErrorOf([&] { store->hasCalendar(QStringLiteral("no-such-id")); }), StoreError::Kind::NotFound);

    EXPECT_TRUE(store->detailsShared(Anna));
    EXPECT_FALSE(store->detailsShared(Bernd));
    EXPECT_TRUE(store->detailsShared(Carla));
    // Dora has no calendar, so there are no details to share and the answer is false rather than
    // an error.
    EXPECT_FALSE(store->detailsShared(Dora));
    // Bernd keeps his details from others, not from himself.
    auto asBernd = OpenCalendarStore(QStringLiteral("vdir"), storetest::FixtureStore(), QStringLiteral("bernd@example.org"));
    EXPECT_TRUE(asBernd->detailsShared(Bernd));
    // Being logged on as Bernd opens his own details and does not change the answer for others.
    EXPECT_FALSE(asBernd->detailsShared(Dora));
}

// One day of Anna's calendar and the lines it must show, in order.
struct DayCase {
    const char* name;
    // Midnight at the start of the day. Adding 1 to a TDateTime moves it on by one day, which
    // gives the end of the range.
    TDateTime day;
    QStringList expected;
};

void PrintTo(const DayCase& c, std::ostream* os) { *os << c.name; }

// FixtureStore is a plain fixture, so WithParamInterface is added to supply GetParam().
class AnnasDays : public FixtureStore, public ::testing::WithParamInterface<DayCase> {};

TEST_P(AnnasDays, ListTheOccurrencesOfTheDay)
{
    const DayCase& c = GetParam();
    // An appointment that merely touches the start of the range is left out: the birthday ends at
    // 00:00 on 11 March and is missing from that day. One that reaches into the range keeps its
    // full times, so the maintenance still shows 22:00 of the day before.
    EXPECT_EQ(Show(store->appointments(Anna, c.day, c.day + 1)), c.expected);
}

// Most cases follow one Tuesday series at 10:00: 3 March is plain, 24 February excluded, 10 March
// moved to 14:00, 17 March moved to the 18th at 09:00, and 24 March cancelled. On 31 March summer
// time is in force and the standup must still be at 10:00 local time. All-day entries end at the
// midnight after their last day, so a conference ending on the 14th at 00:00 covers the 12th and
// 13th.
INSTANTIATE_TEST_SUITE_P(
    Days, AnnasDays,
    ::testing::Values(
        DayCase {"busy_tuesday", At(2026, 3, 10),
                 {"2026-03-10 00:00 -> 2026-03-11 00:00 Bernd's birthday", "2026-03-10 09:00 -> 2026-03-10 09:30 Coffee maybe",
                  "2026-03-10 12:00 -> 2026-03-10 13:00 Lunch", "2026-03-10 14:00 -> 2026-03-10 15:30 Standup (moved)",
                  "2026-03-10 16:00 -> 2026-03-10 16:30 Call with New York", "2026-03-10 17:00 -> 2026-03-10 17:45 Dentist",
                  "2026-03-10 22:00 -> 2026-03-11 01:30 Server maintenance"}},
        DayCase {"night_after", At(2026, 3, 11), {"2026-03-10 22:00 -> 2026-03-11 01:30 Server maintenance"}},
        DayCase {"plain_standup", At(2026, 3, 3), {"2026-03-03 10:00 -> 2026-03-03 11:00 Standup"}},
        DayCase {"excluded", At(2026, 2, 24), {}},
        DayCase {"moved_away", At(2026, 3, 17), {}},
        DayCase {"moved_here", At(2026, 3, 18), {"2026-03-18 09:00 -> 2026-03-18 10:00 Standup"}},
        DayCase {"cancelled_occurrence", At(2026, 3, 24), {}},
        DayCase {"after_daylight_saving_starts", At(2026, 3, 31), {"2026-03-31 10:00 -> 2026-03-31 11:00 Standup"}},
        DayCase {"second_conference_day", At(2026, 3, 13), {"2026-03-12 00:00 -> 2026-03-14 00:00 Conference"}},
        DayCase {"before_it_all", At(2026, 2, 2), {}}),
    [](const ::testing::TestParamInfo<DayCase>& info) { return std::string(info.param.name); });

TEST_F(FixtureStore, AppointmentsCarryTheirDetails)
{
    const std::vector<Appointment> day = store->appointments(Anna, At(2026, 3, 10), At(2026, 3, 11));
    // The map points into the vector above, so that vector must stay alive and unchanged while the
    // map is used.
    std::map<QString, const Appointment*> bySubject;
    for (const Appointment& a : day)
        bySubject[a.subject] = &a;
    // Guards the lookups below: operator[] would insert a null pointer for a missing subject, and
    // the arrow would then dereference it.
    ASSERT_EQ(bySubject.size(), 7u);
    EXPECT_TRUE(bySubject["Bernd's birthday"]->allDay);
    EXPECT_EQ(bySubject["Bernd's birthday"]->busyStatus, calendar::BusyFree);
    EXPECT_EQ(bySubject["Coffee maybe"]->busyStatus, calendar::BusyTentative);
    EXPECT_EQ(bySubject["Lunch"]->busyStatus, calendar::BusyFree);
    EXPECT_EQ(bySubject["Standup (moved)"]->location, QStringLiteral("Room 2"));
    // A moved occurrence has its own subject and place but keeps the uid of its series.
    EXPECT_EQ(bySubject["Standup (moved)"]->uid, QStringLiteral("standup-0001@example.org"));
    EXPECT_FALSE(bySubject["Standup (moved)"]->allDay);
    EXPECT_EQ(bySubject["Call with New York"]->busyStatus, calendar::BusyBusy);

    const std::vector<Appointment> cafe = store->appointments(Carla, At(2026, 3, 9), At(2026, 3, 14));
    ASSERT_EQ(cafe.size(), 3u); // COUNT=3
    EXPECT_EQ(cafe[0].subject, QStringLiteral("Café with the team"));
    EXPECT_EQ(cafe[0].location, QStringLiteral("Café Central"));
}

TEST_F(FixtureStore, FreeBusyHoldsTheStrongestStatusOfEachSlot)
{
    // Expected digits by half hour, from the appointments listed for the day.
    const auto digits = [](std::initializer_list<std::tuple<int, int, char>> runs) {
        QString s(48, QLatin1Char('0'));
        for (const auto& [from, to, digit] : runs)
            for (int k = from; k < to; ++k)
                s[k] = QLatin1Char(digit);
        return s;
    };
    // The birthday covers the whole day and lunch covers slots 24 and 25, yet both are marked free
    // and leave the digits at 0.
    EXPECT_EQ(store->freeBusy(Anna, At(2026, 3, 10), 30, 48),
              digits({{18, 19, '1'}, {28, 31, '2'}, {32, 33, '2'}, {34, 36, '2'}, {44, 48, '2'}}));
    // The maintenance that began the evening before fills the three slots up to 01:30.
    EXPECT_EQ(store->freeBusy(Anna, At(2026, 3, 11), 30, 48), digits({{0, 3, '2'}}));
    EXPECT_EQ(store->freeBusy(Anna, At(2026, 3, 12), 30, 48), digits({{0, 48, '3'}}));
    // Hour digits: the half-hour coffee makes 09 tentative; 14 to 18 and 22 to 24 are busy.
    EXPECT_EQ(store->freeBusy(Anna, At(2026, 3, 10), 60, 24), QStringLiteral("000000000100002222000022"));
    // Readable although Bernd shares no details.
    EXPECT_EQ(store->freeBusy(Bernd, At(2026, 3, 10), 30, 48), digits({{20, 24, '3'}}));
    // Asking for no slots is valid and gives an empty string, while a slot length of zero is
    // refused.
    EXPECT_EQ(store->freeBusy(Anna, At(2026, 3, 10), 30, 0), QString());
    // This is a mistake of the caller and not of the store, so it is a std::invalid_argument,
    // which ErrorOf would not catch.
    EXPECT_THROW(store->freeBusy(Anna, At(2026, 3, 10), 0, 48), std::invalid_argument);
}

TEST_F(FixtureStore, ReadingWithoutACalendarFails)
{
    // NoCalendar means the entry exists but owns no collection, which goes for persons and groups
    // alike. NotFound, as for "nobody" below, means there is no such entry.
    EXPECT_EQ(ErrorOf([&] { store->appointments(Dora, At(2026, 3, 10), At(2026, 3, 11)); }), StoreError::Kind::NoCalendar);
    EXPECT_EQ(ErrorOf([&] { store->freeBusy(Dora, At(2026, 3, 10), 30, 48); }), StoreError::Kind::NoCalendar);
    EXPECT_EQ(ErrorOf([&] { store->appointments(TeamNord, At(2026, 3, 10), At(2026, 3, 11)); }), StoreError::Kind::NoCalendar);
    EXPECT_EQ(ErrorOf([&] { store->freeBusy(QStringLiteral("nobody"), At(2026, 3, 10), 30, 48); }), StoreError::Kind::NotFound);
    // Details of a collection that shares none are still handed out here; the caller asks first.
    EXPECT_EQ(store->appointments(Bernd, At(2026, 3, 10), At(2026, 3, 11)).size(), 1u);
}

TEST(OpenCalendarStore, RefusesWhatItCannotOpen)
{
    QTemporaryDir dir;
    // A missing folder, a plain file, an empty path and an unknown kind of store all give the same
    // error, and they give it at opening time.
    EXPECT_EQ(ErrorOf([&] { OpenCalendarStore(QStringLiteral("vdir"), dir.path() + QStringLiteral("/missing"), QStringLiteral("x")); }),
              StoreError::Kind::Unavailable);
    storetest::WriteFile(dir.path() + QStringLiteral("/file"), "not a folder");
    EXPECT_EQ(ErrorOf([&] { OpenCalendarStore(QStringLiteral("vdir"), dir.path() + QStringLiteral("/file"), QStringLiteral("x")); }),
              StoreError::Kind::Unavailable);
    EXPECT_EQ(ErrorOf([&] { OpenCalendarStore(QStringLiteral("vdir"), QString(), QStringLiteral("x")); }), StoreError::Kind::Unavailable);
    EXPECT_EQ(ErrorOf([&] { OpenCalendarStore(QStringLiteral("caldav"), dir.path(), QStringLiteral("x")); }),
              StoreError::Kind::Unavailable);
    try {
        OpenCalendarStore(QStringLiteral("VDIR"), dir.path() + QStringLiteral("/missing"), QStringLiteral("x"));
    } catch (const StoreError& e) {
        // The message has to name the folder that could not be opened.
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("/missing"))) << e.what();
    }
    // An empty folder is an empty store.
    auto empty = OpenCalendarStore(QStringLiteral("Vdir"), dir.path(), QStringLiteral("x"));
    // The plain file written above still lies in this folder. It is not taken for an address book,
    // and having none is no error.
    EXPECT_TRUE(empty->addressBook().empty());
}

// A writable copy of the fixture store, for the tests that change files under the store's feet; each
// runs with changes learnt from inotify and with folders listed at every call.
class ChangingStore : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        storetest::UseBerlinTime();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder to write to.
        ASSERT_TRUE(dir.isValid());
        // One level below the temporary folder, so that a test can put files beside the store and
        // outside its view.
        root = dir.path() + QStringLiteral("/store");
        storetest::CopyTree(storetest::FixtureStore(), root);
        // Made directly rather than through OpenCalendarStore, because the tests need to set the
        // options and read the counters of VdirStore.
        store = std::make_unique<VdirStore>(root, QStringLiteral("anna@example.org"), VdirStore::Options {watched()});
    }
    static bool watched() { return GetParam(); }
    // As an editor saving a moment later would leave it: file times tick coarsely, and a rewrite within
    // the same tick at the same size is invisible to any stamp.
    static void Touch(const QString& path)
    {
        QFile file(path);
        // ReadWrite keeps the content, where WriteOnly alone would truncate the file.
        // setFileTime() needs the file to be open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(2), QFileDevice::FileModificationTime));
    }
    QStringList annasDay() { return Show(store->appointments(Anna, At(2026, 3, 10), At(2026, 3, 11))); }
    // A calendar file with a single one-hour event. The start is Berlin local time, such as
    // 20260310T063000 for 06:30.
    static QByteArray Event(const char* uid, const char* start, const char* summary)
    {
        return QByteArray("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:") + uid + "\nDTSTART;TZID=Europe/Berlin:" + start
             + "\nDURATION:PT1H\nSUMMARY:" + summary + "\nEND:VEVENT\nEND:VCALENDAR\n";
    }

    // Members are destroyed in reverse order, so the store is gone before dir deletes the tree it
    // reads. Keep dir declared first.
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<VdirStore> store;
};

TEST_P(ChangingStore, ParsesEachFileOnceAndAgainOnlyWhenItChanges)
{
    const QStringList first = annasDay();
    const int parsedOnce = store->stats().calendarFilesParsed;
    const int listings = store->stats().folderListings;
    EXPECT_EQ(parsedOnce, 10); // every file of Anna's collection, the malformed one included, none of the others
    EXPECT_EQ(listings, 2);    // the address book and Anna's calendar
    // Free/busy, the same day again and another day must all be answered from the files parsed
    // above.
    store->freeBusy(Anna, At(2026, 3, 10), 30, 48);
    EXPECT_EQ(annasDay(), first);
    store->appointments(Anna, At(2026, 3, 3), At(2026, 3, 4));
    EXPECT_EQ(store->stats().calendarFilesParsed, parsedOnce);
    // Watched folders are not listed again; unwatched ones are, at every call.
    EXPECT_EQ(store->stats().folderListings, watched() ? listings : listings + 6);

    // Same size, new content and time: only that file is read again.
    const QString lunch = root + QStringLiteral("/anna/lunch.ics");
    QFile file(lunch);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Both words have five letters, so the size stays the same and the change can be told by the
    // file time alone.
    text.replace("SUMMARY:Lunch", "SUMMARY:Lurch");
    storetest::WriteFile(lunch, text);
    Touch(lunch);
    QStringList expected = first;
    expected.replaceInStrings(QStringLiteral(" Lunch"), QStringLiteral(" Lurch"));
    EXPECT_EQ(annasDay(), expected);
    EXPECT_EQ(store->stats().calendarFilesParsed, parsedOnce + 1);

    // A new file shows at the next read; a removed one goes.
    storetest::WriteFile(root + QStringLiteral("/anna/new.ics"), Event("new-1", "20260310T063000", "Early bird"));
    // Index 0 is the all-day birthday, so the new 06:30 event comes second. value() gives an empty
    // string instead of failing if the list is too short.
    EXPECT_EQ(annasDay().value(1), QStringLiteral("2026-03-10 06:30 -> 2026-03-10 07:30 Early bird"));
    EXPECT_EQ(store->stats().calendarFilesParsed, parsedOnce + 2);
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/anna/dentist.ics")));
    EXPECT_FALSE(annasDay().join('|').contains(QStringLiteral("Dentist")));
    // A removal drops what was known of that file and parses nothing.
    EXPECT_EQ(store->stats().calendarFilesParsed, parsedOnce + 2);

    // Replaced by rename, as vdirsyncer writes.
    storetest::WriteFile(root + QStringLiteral("/anna/.coffee.tmp"), Event("coffee-0008@example.org", "20260310T091500", "Coffee"));
    ASSERT_TRUE(::rename((root + QStringLiteral("/anna/.coffee.tmp")).toUtf8(), (root + QStringLiteral("/anna/coffee.ics")).toUtf8()) == 0);
    EXPECT_TRUE(annasDay().contains(QStringLiteral("2026-03-10 09:15 -> 2026-03-10 10:15 Coffee")));
    // The hidden temporary file and its rename together cost one parse, that of the new
    // coffee.ics.
    EXPECT_EQ(store->stats().calendarFilesParsed, parsedOnce + 3);
    if (watched()) {
        // In watched mode the edit, the new file, the removal and the rename were all picked up
        // without listing a folder again.
        EXPECT_EQ(store->stats().folderListings, listings);
    }
}

// The change counter moves when a file is written into a folder the store has read, and stays put
// while the store only reads; a store that does not watch its folders cannot tell and keeps 0.
TEST_P(ChangingStore, ChangeCounterMovesOnWritesNotOnReads)
{
    EXPECT_EQ(store->changeCounter(), 0u);
    annasDay();
    store->freeBusy(Anna, At(2026, 3, 10), 30, 48);
    // Taken after the first reads, since the test makes no claim about what they do to the
    // counter.
    const unsigned long long quiet = store->changeCounter();
    annasDay();
    EXPECT_EQ(store->changeCounter(), quiet);

    storetest::WriteFile(root + QStringLiteral("/anna/new.ics"), Event("new-1", "20260310T063000", "Early bird"));
    // No read comes between the write and this line, so changeCounter() must notice the change by
    // itself.
    const unsigned long long written = store->changeCounter();
    if (!watched()) {
        EXPECT_EQ(written, 0u);
        return;
    }
    EXPECT_GT(written, quiet);
    // Reading the change does not move it again; the read still sees the new file.
    EXPECT_EQ(annasDay().value(1), QStringLiteral("2026-03-10 06:30 -> 2026-03-10 07:30 Early bird"));
    EXPECT_EQ(store->changeCounter(), written);
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/anna/new.ics")));
    // Removing a file counts as a change just as writing one does.
    EXPECT_GT(store->changeCounter(), written);
}

// inotify reports changes to a link, not to the file it points at: a folder with links is listed at
// every call, watched or not.
TEST_P(ChangingStore, LinkedItemsAreCheckedAtEveryRead)
{
    // Outside the store folder, so a watch on Anna's folder reports nothing when this file
    // changes.
    const QString target = dir.path() + QStringLiteral("/elsewhere.ics");
    storetest::WriteFile(target, Event("linked-1", "20260310T190000", "Linked"));
    ASSERT_TRUE(QFile::link(target, root + QStringLiteral("/anna/linked.ics")));
    EXPECT_TRUE(annasDay().contains(QStringLiteral("2026-03-10 19:00 -> 2026-03-10 20:00 Linked")));
    storetest::WriteFile(target, Event("linked-1", "20260310T190000", "Relinked"));
    Touch(target);
    EXPECT_TRUE(annasDay().contains(QStringLiteral("2026-03-10 19:00 -> 2026-03-10 20:00 Relinked")));
}

TEST_P(ChangingStore, AddressBookAndOwnershipFollowTheFiles)
{
    EXPECT_EQ(store->addressBook().size(), 6u);
    const int parsed = store->stats().contactFilesParsed;
    // Seven files give six entries, so at least one file yields no entry. It is still counted as
    // parsed.
    EXPECT_EQ(parsed, 7);
    store->resolve(QStringLiteral("Anna"));
    store->members(TeamNord);
    EXPECT_EQ(store->stats().contactFilesParsed, parsed);

    storetest::WriteFile(root + QStringLiteral("/contacts/erik.vcf"),
                         "BEGIN:VCARD\nVERSION:4.0\nUID:erik-5\nFN:Erik Nord\nEMAIL:erik@example.org\nEND:VCARD\n");
    // At this point "erik" fits one person. The card for Erika, added further down, would make a
    // short form like this ambiguous.
    EXPECT_EQ(store->resolve(QStringLiteral("erik")).id, QStringLiteral("erik-5"));
    EXPECT_EQ(store->stats().contactFilesParsed, parsed + 1);
    EXPECT_FALSE(store->hasCalendar(QStringLiteral("erik-5")));
    // Logging on needs one person: a name that now fits two is as good as none.
    storetest::WriteFile(root + QStringLiteral("/contacts/erika.vcf"),
                         "BEGIN:VCARD\nVERSION:4.0\nUID:erika-6\nFN:Erika Nord\nEND:VCARD\n");
    // A new store is opened for each name, because the user is given to the constructor. "eri"
    // fits both Erik and Erika, while "erika nord" fits one.
    EXPECT_EQ(ErrorOf([&] { VdirStore(root, QStringLiteral("eri")).currentUser(); }), StoreError::Kind::NotFound);
    EXPECT_EQ(VdirStore(root, QStringLiteral("erika nord")).currentUser().id, QStringLiteral("erika-6"));

    // Giving Dora's address to the unowned collection makes it her calendar.
    storetest::WriteFile(root + QStringLiteral("/unowned/owner"), "  DORA@example.org  \n");
    EXPECT_TRUE(store->hasCalendar(Dora));
    EXPECT_EQ(Show(store->appointments(Dora, At(2026, 3, 10), At(2026, 3, 11))),
              QStringList {"2026-03-10 10:00 -> 2026-03-10 11:00 Nobody's"});
    // Marking it private, and a word the store does not know, keep details in; "details" shares them.
    storetest::WriteFile(root + QStringLiteral("/unowned/sharing"), "freebusy\n");
    EXPECT_FALSE(store->detailsShared(Dora));
    storetest::WriteFile(root + QStringLiteral("/unowned/sharing"), "friends-only\n");
    EXPECT_FALSE(store->detailsShared(Dora));
    // The word is matched without regard to case. Each of these files is read through the same
    // store, so the answer has to follow the file from call to call.
    storetest::WriteFile(root + QStringLiteral("/unowned/sharing"), "Details\n");
    EXPECT_TRUE(store->detailsShared(Dora));

    // Anna's first collection gone, the next one that names her takes over.
    QDir(root + QStringLiteral("/anna")).removeRecursively();
    EXPECT_EQ(annasDay(), QStringList {"2026-03-10 07:00 -> 2026-03-10 07:30 From the old calendar"});

    QDir(root).removeRecursively();
    // With the whole folder gone, the store must report an error and not answer from what it read
    // earlier.
    EXPECT_EQ(ErrorOf([&] { store->addressBook(); }), StoreError::Kind::Unavailable);
    EXPECT_EQ(ErrorOf([&] { annasDay(); }), StoreError::Kind::Unavailable);
}

// Whatever lies in a collection, the other items stay readable, nothing hangs and nothing is written.
TEST_P(ChangingStore, SurvivesJunkAndNeverWrites)
{
    annasDay(); // junk arriving in a folder already read takes the watched path
    store->addressBook();
    const QString anna = root + QStringLiteral("/anna/");
    // 7919 is odd, so the bytes take all 256 values in turn, and the content is the same on each
    // run.
    QByteArray binary;
    for (int i = 0; i < 70000; ++i)
        binary.append(static_cast<char>((i * 7919 + 13) % 256));
    storetest::WriteFile(anna + "binary.ics", binary);
    storetest::WriteFile(anna + "empty.ics", QByteArray());
    // The length is given so that the NULs in the middle reach the file instead of ending the
    // text.
    storetest::WriteFile(anna + "nul.ics", QByteArray("BEGIN:VCALENDAR\0\0\0BEGIN:VEVENT\n", 32));
    storetest::WriteFile(anna + "long-line.ics", "BEGIN:VCALENDAR\nX-LONG:" + QByteArray(3 * 1024 * 1024, 'x') + "\nEND:VCALENDAR\n");
    // An extension in capitals still counts as an item, whereas the .txt file and the hidden file
    // below must be left out although their content is valid.
    storetest::WriteFile(anna + "UPPER.ICS", Event("upper-1", "20260310T200000", "Upper case name"));
    storetest::WriteFile(anna + "notes.txt", Event("txt-1", "20260310T200000", "Not an item file"));
    storetest::WriteFile(anna + ".hidden.ics", Event("hidden-1", "20260310T200000", "Hidden"));
    ASSERT_EQ(mkfifo((anna + "pipe.ics").toUtf8().constData(), 0600), 0); // reading it would block forever
    // A folder with the name of an item, which must not be opened as one.
    ASSERT_TRUE(QDir().mkpath(anna + "folder.ics"));
    storetest::WriteFile(root + QStringLiteral("/contacts/junk.vcf"), binary);
    storetest::WriteFile(root + QStringLiteral("/contacts/empty.vcf"), QByteArray());

    // Taken after the junk is in place and before the reads, so a difference later can come only
    // from the store.
    std::map<QString, std::pair<qint64, QDateTime>> before;
    // Hidden entries are included so that a temporary or cache file left behind by the store would
    // show up.
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo info(it.next());
        before[info.filePath()] = {info.size(), info.lastModified()};
    }

    QStringList day = annasDay();
    // The seven appointments of the untouched day plus the one from UPPER.ICS.
    EXPECT_EQ(day.size(), 8);
    EXPECT_TRUE(day.contains(QStringLiteral("2026-03-10 20:00 -> 2026-03-10 21:00 Upper case name")));
    EXPECT_EQ(store->addressBook().size(), 6u);
    // These two calls take the store through its free/busy and sharing paths before the second
    // snapshot.
    store->freeBusy(Anna, At(2026, 3, 10), 30, 48);
    store->detailsShared(Bernd);

    std::map<QString, std::pair<qint64, QDateTime>> after;
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo info(it.next());
        after[info.filePath()] = {info.size(), info.lastModified()};
    }
    // Compares the set of paths as well as sizes and times, so a file that was added, removed or
    // rewritten fails the test.
    EXPECT_EQ(before, after);

    // Junk is remembered as junk: a second read parses nothing again.
    const int parsed = store->stats().calendarFilesParsed;
    EXPECT_EQ(annasDay(), day);
    EXPECT_EQ(store->stats().calendarFilesParsed, parsed);
}

// Vdirsyncer's way of writing a file: a hidden temporary file renamed over the old one.
static void Replace(const QString& path, const QByteArray& text)
{
    // Placed beside the target, since rename() cannot move a file across file systems.
    const QString temporary = QFileInfo(path).path() + QStringLiteral("/.replace.tmp");
    storetest::WriteFile(temporary, text);
    ASSERT_EQ(::rename(temporary.toUtf8(), path.toUtf8()), 0);
}

TEST_P(ChangingStore, NewCollectionFolderShowsAtTheNextCall)
{
    EXPECT_FALSE(store->hasCalendar(Dora));
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("dora")));
    storetest::WriteFile(root + QStringLiteral("/dora/owner"), "dora@example.org\n");
    storetest::WriteFile(root + QStringLiteral("/dora/one.ics"), Event("dora-1", "20260310T080000", "Dora's"));
    // The folder, its owner file and its first item were all created since the last call, and one
    // call must find them together.
    EXPECT_TRUE(store->hasCalendar(Dora));
    EXPECT_EQ(Show(store->appointments(Dora, At(2026, 3, 10), At(2026, 3, 11))),
              QStringList {QStringLiteral("2026-03-10 08:00 -> 2026-03-10 09:00 Dora's")});

    // A folder whose owner file comes later.
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("dora"), QStringLiteral(".dora-away")));
    EXPECT_FALSE(store->hasCalendar(Dora));
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("dora2")));
    // Lets the store see the folder while it has no owner file. The file written next must then
    // change an answer already given.
    EXPECT_FALSE(store->hasCalendar(Dora));
    storetest::WriteFile(root + QStringLiteral("/dora2/owner"), "urn:uuid:dora-schmidt-0004");
    EXPECT_TRUE(store->hasCalendar(Dora));
    // A collection with no items is an empty calendar, not the NoCalendar error.
    EXPECT_TRUE(store->appointments(Dora, At(2026, 3, 10), At(2026, 3, 11)).empty());

    // A collection removed goes with it.
    ASSERT_TRUE(QDir(root + QStringLiteral("/bernd")).removeRecursively());
    EXPECT_FALSE(store->hasCalendar(Bernd));
}

TEST_P(ChangingStore, ChangedOwnerFileShowsAtTheNextCall)
{
    EXPECT_TRUE(store->hasCalendar(Bernd));
    EXPECT_FALSE(store->hasCalendar(Dora));
    store->appointments(Bernd, At(2026, 3, 10), At(2026, 3, 11)); // the collection's items are watched too
    Replace(root + QStringLiteral("/bernd/owner"), "dora@example.org\n");
    // Handing the collection to Dora must also take it from Bernd, so both sides are checked after
    // each change of owner.
    EXPECT_FALSE(store->hasCalendar(Bernd));
    EXPECT_TRUE(store->hasCalendar(Dora));
    EXPECT_FALSE(store->detailsShared(Dora)); // Bernd's folder says "freebusy"

    // Written in place, same size, as an editor would.
    storetest::WriteFile(root + QStringLiteral("/bernd/owner"), "bernd@example.org\n");
    Touch(root + QStringLiteral("/bernd/owner"));
    EXPECT_TRUE(store->hasCalendar(Bernd));
    EXPECT_FALSE(store->hasCalendar(Dora));

    // Removed: the collection belongs to nobody.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/bernd/owner")));
    EXPECT_FALSE(store->hasCalendar(Bernd));
}

TEST_P(ChangingStore, AddedSharingFileShowsAtTheNextCall)
{
    EXPECT_TRUE(store->detailsShared(Carla));
    const QStringList day = Show(store->appointments(Carla, At(2026, 3, 10), At(2026, 3, 11)));
    storetest::WriteFile(root + QStringLiteral("/carla/sharing"), "freebusy\n");
    EXPECT_FALSE(store->detailsShared(Carla));
    // The sharing word changes what detailsShared() answers, not what appointments() returns.
    EXPECT_EQ(Show(store->appointments(Carla, At(2026, 3, 10), At(2026, 3, 11))), day);
    Replace(root + QStringLiteral("/carla/sharing"), "details\n");
    EXPECT_TRUE(store->detailsShared(Carla));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/bernd/sharing")));
    // Without a sharing file the details count as shared, so removing Bernd's "freebusy" opens
    // them.
    EXPECT_TRUE(store->detailsShared(Bernd));
}

TEST_P(ChangingStore, RepeatedCallsDoNotListTheStoreFolderAgain)
{
    // One round of the calls made for a list of persons. Dora has no calendar, so she is skipped
    // before the calls that would fail for her.
    const auto reload = [&] {
        for (const QString& person : {Anna, Bernd, Carla, Dora}) {
            if (!store->hasCalendar(person))
                continue;
            store->detailsShared(person);
            store->freeBusy(person, At(2026, 3, 10), 30, 48);
            store->appointments(person, At(2026, 3, 10), At(2026, 3, 11));
        }
    };
    reload();
    // Taken after one full round, so that whatever the first reading costs is not counted below.
    const int listings = store->stats().rootListings;
    EXPECT_GE(listings, 1);
    reload();
    reload();
    // Four calls for each of the three persons with a calendar, one for Dora.
    EXPECT_EQ(store->stats().rootListings, watched() ? listings : listings + 2 * 13);

    // Changes inside a collection or the address book do not make the store folder be listed again.
    storetest::WriteFile(root + QStringLiteral("/anna/new.ics"), Event("new-1", "20260310T063000", "Early bird"));
    EXPECT_EQ(Show(store->appointments(Anna, At(2026, 3, 10), At(2026, 3, 11))).value(1),
              QStringLiteral("2026-03-10 06:30 -> 2026-03-10 07:30 Early bird"));
    // Without watching, the call above lists the store folder again, so the count is checked for
    // the watched store alone.
    if (watched()) {
        EXPECT_EQ(store->stats().rootListings, listings);
    }
}

// The names become part of the test names, so a failure tells which of the two modes it belongs
// to.
INSTANTIATE_TEST_SUITE_P(Folders, ChangingStore, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Watched" : "Listed"; });

} // namespace
