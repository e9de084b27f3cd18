// Reading one person's day: the free/busy blocks, the detailed appointments, and what a column gets
// when either cannot be read.
#include "fake_groupware.h"

#include "test_support.h"

#include <cmath>
#include <functional>

using namespace gwtest;

namespace {

// The day read; a function, so it is not computed before the date library is initialised.
TDateTime Day() { return EncodeDate(2026, 12, 14); }

QString Clock(TDateTime value)
{
    const long long minutes = std::llround((value - Day()) * 1440.0);
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// One raised event in a compact form: "status start-end subject|location", "+allday" for all-day.
class Recorder {
public:
    TObject column;
    QStringList events;
    std::function<void(int status, const QString& subject)> also;   // runs after recording

    void Attach(TCDO& cdo)
    {
        cdo.OnAppointment = [this](TObject* calendar, int status, TDateTime start, TDateTime end,
                                   const QString& subject, const QString& location, bool allDay) {
            EXPECT_EQ(calendar, &column);
            events << QStringLiteral("%1 %2-%3 %4|%5%6")
                          .arg(status)
                          .arg(Clock(start), Clock(end), subject, location,
                               allDay ? QStringLiteral(" +allday") : QString());
            if (also)
                also(status, subject);
        };
    }
};

TDateTime At(int hour, int minute) { return Day() + (hour * 60 + minute) / 1440.0; }

QString Slots(std::initializer_list<std::pair<int, QChar>> runs, int length = 48)
{
    // Slots counted from 1; each pair sets one slot.
    QString s(length, QLatin1Char('0'));
    for (const auto& [slot, c] : runs)
        s[slot - 1] = c;
    return s;
}

QString Range(int first, int last, QChar c, QString s = QString(48, QLatin1Char('0')))
{
    for (int k = first; k <= last; ++k)
        s[k - 1] = c;
    return s;
}

class ReadCalendarTest : public GroupwareTest {
protected:
    void SetUp() override
    {
        GroupwareTest::SetUp();
        ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
        world.freeBusy.insert(QStringLiteral("Anna Berg"), Range(19, 21, QLatin1Char('2')));
        world.appointments = {
            {At(10, 0), At(10, 30), "Review", "Room 2", false, 2},
            {At(9, 0), At(9, 30), "Standup", "Room 1", false, 1},
            {Day(), Day() + 1, "Holiday", "", true, 3},
        };
    }

    void Open()
    {
        LogOn();
        cdo->SetDate(Day());
        rec.events.clear();
        rec.also = nullptr;
        rec.Attach(*cdo);
    }

    void Read(const QString& name = QStringLiteral("Anna Berg")) { cdo->ReadCalendar(&rec.column, name); }

    void UseStatusTexts()
    {
        UseCatalogue({{"Free", "Frei"},
                      {"Tentative", "Vorläufig"},
                      {"Busy", "Beschäftigt"},
                      {"OutOfOffice", "Abwesend"},
                      {"noString", "Unbekannt"},
                      {"UnableToGetData", "Keine Daten"}});
    }

    Recorder rec;
};

const QString BusyBlock = QStringLiteral("2 09:00-10:30 |");
const QStringList Details{"3 00:00-24:00 Holiday| +allday", "1 09:00-09:30 Standup|Room 1",
                          "2 10:00-10:30 Review|Room 2"};
const QString NoData = QStringLiteral("9 10:00-12:00 Unable to get data|");

// Every free/busy answer is turned into blocks by one rule: a run of equal non-free slots is a block.
TEST_F(ReadCalendarTest, FreeBusyRunsBecomeBlocks)
{
    struct Case {
        const char* name;
        QString answer;
        QStringList expected;
    };
    const Case cases[] = {
        {"slots 19-21 busy", Range(19, 21, '2'), {"2 09:00-10:30 Beschäftigt|"}},
        {"tentative then busy, adjacent", Range(21, 22, '2', Range(19, 20, '1')),
         {"1 09:00-10:00 Vorläufig|", "2 10:00-11:00 Beschäftigt|"}},
        {"first slot only", Slots({{1, '2'}}), {"2 00:00-00:30 Beschäftigt|"}},
        {"all free", QString(48, '0'), {}},
        {"all out of office", QString(48, '3'), {"3 00:00-24:00 Abwesend|"}},
        {"evening to midnight", Range(41, 48, '2'), {"2 20:00-24:00 Beschäftigt|"}},
        {"out of office straight into tentative", Range(3, 4, '1', Range(1, 2, '3')),
         {"3 00:00-01:00 Abwesend|", "1 01:00-02:00 Vorläufig|"}},
        {"busy, one free slot, busy", Slots({{10, '2'}, {12, '2'}}),
         {"2 04:30-05:00 Beschäftigt|", "2 05:30-06:00 Beschäftigt|"}},
        {"a non-digit inside busy time", Range(22, 23, '2', Slots({{19, '2'}, {20, '2'}, {21, 'x'}})),
         {"2 09:00-10:00 Beschäftigt|", "0 10:00-10:30 Frei|", "2 10:30-11:30 Beschäftigt|"}},
        {"an unknown status digit", Slots({{17, '4'}}), {"4 08:00-08:30 Unbekannt|"}},
        {"short answer: missing slots are free", QStringLiteral("0222"), {"2 00:30-02:00 Beschäftigt|"}},
        {"short answer ending busy", QStringLiteral("0002"), {"2 01:30-02:00 Beschäftigt|"}},
        {"empty answer", QString(), {}},
        {"long answer is cut to the day", QString(47, '0') + QStringLiteral("2222"), {"2 23:30-24:00 Beschäftigt|"}},
        {"long answer, extra slots ignored", QString(48, '0') + QStringLiteral("22"), {}},
    };
    Open();
    UseStatusTexts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.freeBusy[QStringLiteral("Anna Berg")] = c.answer;
        rec.events.clear();
        Read();
        EXPECT_EQ(rec.events, c.expected);
    }
}

TEST_F(ReadCalendarTest, FreeBusyAsksOutlookForThePersonsDay)
{
    Open();
    Read();
    EXPECT_EQ(rec.events, QStringList{BusyBlock});   // no catalogue: the status text is empty
    EXPECT_EQ(world.keys({"Application.CreateItem", "MailRecipients.Add", "MailRecipients.Item",
                          "MailRecipient.Resolve", "MailRecipient.FreeBusy"}),
              (QStringList{"Application.CreateItem", "MailRecipients.Add", "MailRecipients.Item",
                           "MailRecipient.Resolve", "MailRecipient.FreeBusy"}));
    const DispatchArgs& create = world.find(QStringLiteral("Application.CreateItem"))->args;
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].type(), VarType::Int);
    EXPECT_EQ(create[0].toInt(), 0);
    const DispatchArgs& add = world.find(QStringLiteral("MailRecipients.Add"))->args;
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].toString(), QStringLiteral("Anna Berg"));
    const DispatchArgs& item = world.find(QStringLiteral("MailRecipients.Item"))->args;
    ASSERT_EQ(item.size(), 1u);
    EXPECT_EQ(item[0].toInt(), 1);
    EXPECT_TRUE(world.find(QStringLiteral("MailRecipient.Resolve"))->args.empty());
    const DispatchArgs& fb = world.find(QStringLiteral("MailRecipient.FreeBusy"))->args;
    ASSERT_EQ(fb.size(), 3u);
    EXPECT_EQ(fb[0].type(), VarType::String);
    EXPECT_EQ(fb[0].toString(), QStringLiteral("14.12.2026"));
    EXPECT_EQ(fb[1].type(), VarType::Int);
    EXPECT_EQ(fb[1].toInt(), 30);
    EXPECT_EQ(fb[2].type(), VarType::Bool);
    EXPECT_TRUE(fb[2].toBool());
    // A fresh mail item each time a day is read.
    Read();
    EXPECT_EQ(world.count(QStringLiteral("Application.CreateItem")), 2);
}

// The messaging stand-in tells how many of the person's items it could not read; Outlook does not, which
// counts as none. Each read reports its own person.
TEST_F(ReadCalendarTest, SkippedItemsComeWithTheFreeBusyAnswer)
{
    world.freeBusy.insert(QStringLiteral("Ben Cole"), Range(19, 21, QLatin1Char('2')));
    world.skippedItems.insert(QStringLiteral("Anna Berg"), 3);
    Open();
    Read();
    EXPECT_EQ(cdo->SkippedItems(), 3);
    EXPECT_EQ(rec.events, QStringList{BusyBlock});
    Read(QStringLiteral("Ben Cole"));
    EXPECT_EQ(cdo->SkippedItems(), 0);
    world.failing.insert(QStringLiteral("MailRecipient.FreeBusy"));
    Read();
    EXPECT_EQ(cdo->SkippedItems(), 0);
}

// Since when the server could not be reached comes with each person's read: a date while offline, empty
// once the server answers, and nothing where the groupware has no such member or answers no date.
TEST_F(ReadCalendarTest, OfflineSinceComesWithTheFreeBusyAnswer)
{
    const TDateTime since = EncodeDate(2024, 3, 11) + EncodeTime(14, 32, 0, 0);
    world.freeBusy.insert(QStringLiteral("Ben Cole"), Range(19, 21, QLatin1Char('2')));
    world.offlineSince.insert(QStringLiteral("Anna Berg"), Variant::Date(since));
    Open();
    Read();
    ASSERT_TRUE(cdo->OfflineSince().has_value());
    EXPECT_DOUBLE_EQ(*cdo->OfflineSince(), since);
    Read(QStringLiteral("Ben Cole"));
    EXPECT_FALSE(cdo->OfflineSince().has_value());
    world.offlineSince.insert(QStringLiteral("Anna Berg"), Variant());
    Read();
    EXPECT_FALSE(cdo->OfflineSince().has_value());
    world.offlineSince.insert(QStringLiteral("Anna Berg"), Variant(QStringLiteral("not a date")));
    rec.events.clear();
    Read();
    EXPECT_FALSE(cdo->OfflineSince().has_value());
    EXPECT_EQ(rec.events, QStringList{BusyBlock}); // the read itself goes on
}

// The day text in both calls follows the user's short date format.
TEST_F(ReadCalendarTest, DayTextFollowsTheUsersDateFormat)
{
    struct Case {
        const char* locale;
        QString day;
        QString filter;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "14.12.2026", "[End] >= '14.12.2026 00:01' and [Start] <= '14.12.2026 23:59'"},
        {"en_US.UTF-8", "12/14/2026", "[End] >= '12/14/2026 00:01' and [Start] <= '12/14/2026 23:59'"},
    };
    SetDetails(true);
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(testsupport::setTimeLocale(c.locale));
        world.log.clear();
        Read();
        const CallRecord* fb = world.find(QStringLiteral("MailRecipient.FreeBusy"));
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(fb->args.at(0).toString(), c.day);
        const CallRecord* restrict = world.find(QStringLiteral("Items.Restrict"));
        ASSERT_NE(restrict, nullptr);
        ASSERT_EQ(restrict->args.size(), 1u);
        EXPECT_EQ(restrict->args[0].type(), VarType::String);
        EXPECT_EQ(restrict->args[0].toString(), c.filter);
    }
}

TEST_F(ReadCalendarTest, DetailsFollowTheFreeBusyBlocksInStartOrder)
{
    SetDetails(true);
    Open();
    Read();
    EXPECT_EQ(rec.events, QStringList{BusyBlock} + Details);

    const QStringList appointment{"Found.GetNext", "Appointment.Start", "Appointment.End", "Appointment.Subject",
                                  "Appointment.Location", "Appointment.AllDayEvent", "Appointment.BusyStatus"};
    QStringList expected{"MailRecipient.FreeBusy", "Session.Folder15", "Folder15.Messages", "Messages.Add",
                         "Message.Recipients", "CdoRecipients.Add", "CdoRecipient.Name=", "CdoRecipient.Resolve",
                         "CdoRecipient.ID", "Namespace.GetRecipientFromID", "Namespace.GetSharedDefaultFolder",
                         "Calendar.Items", "Items.Sort", "Items.IncludeRecurrences=", "Items.Restrict",
                         "Found.GetFirst"};
    expected += appointment.mid(1);
    expected += appointment;
    expected += appointment;
    expected += QStringLiteral("Found.GetNext");
    QStringList wanted = expected;
    wanted.removeDuplicates();
    EXPECT_EQ(world.keys(wanted), expected);

    EXPECT_TRUE(world.find(QStringLiteral("CdoRecipients.Add"))->args.empty());
    EXPECT_EQ(world.find(QStringLiteral("CdoRecipient.Name="))->args.at(0).toString(), QStringLiteral("Anna Berg"));
    EXPECT_TRUE(world.find(QStringLiteral("CdoRecipient.Resolve"))->args.empty());
    const DispatchArgs& fromId = world.find(QStringLiteral("Namespace.GetRecipientFromID"))->args;
    ASSERT_EQ(fromId.size(), 1u);
    EXPECT_EQ(fromId[0].toString(), QStringLiteral("ID:Anna Berg"));
    const DispatchArgs& shared = world.find(QStringLiteral("Namespace.GetSharedDefaultFolder"))->args;
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].Get(QStringLiteral("Name")).toString(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(shared[1].type(), VarType::Int);
    EXPECT_EQ(shared[1].toInt(), 9);
    const DispatchArgs& sort = world.find(QStringLiteral("Items.Sort"))->args;
    ASSERT_EQ(sort.size(), 2u);
    EXPECT_EQ(sort[0].toString(), QStringLiteral("[Start]"));
    EXPECT_EQ(sort[1].type(), VarType::Bool);
    EXPECT_FALSE(sort[1].toBool());
    const DispatchArgs& recurrences = world.find(QStringLiteral("Items.IncludeRecurrences="))->args;
    EXPECT_EQ(recurrences.at(0).type(), VarType::Bool);
    EXPECT_TRUE(recurrences.at(0).toBool());
}

TEST_F(ReadCalendarTest, ItemsEndOnEmptyNullOrNothing)
{
    SetDetails(true);
    Open();
    const std::pair<const char*, Variant> ends[] = {
        {"Nothing", Nothing()}, {"empty", Variant()}, {"null", Variant::Null()}};
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        world.endOfItems = end;
        rec.events.clear();
        Read();
        EXPECT_EQ(rec.events, QStringList{BusyBlock} + Details);
    }
}

// The "Appointments details" setting decides whether the detailed pass runs; missing means on.
TEST_F(ReadCalendarTest, DetailsSettingChoosesThePasses)
{
    struct Case {
        const char* name;
        int value;   // -1: no value stored
        QStringList expected;
    };
    const Case cases[] = {
        {"off", 0, {BusyBlock}},
        {"on", 1, QStringList{BusyBlock} + Details},
        {"not set", -1, QStringList{BusyBlock} + Details},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value < 0) {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, RostivaPath().c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
            ASSERT_EQ(RegDeleteValueA(key, "Appointments details"), ERROR_SUCCESS);
            RegCloseKey(key);
        } else {
            SetDetails(c.value != 0);
        }
        world.log.clear();
        rec.events.clear();
        Read();
        EXPECT_EQ(rec.events, c.expected);
        if (c.value == 0) {
            EXPECT_EQ(world.countTarget(QStringLiteral("Session")), 0);
            EXPECT_EQ(world.countTarget(QStringLiteral("Namespace")), 0);
        }
    }
}

TEST_F(ReadCalendarTest, UnreadableDayGivesTheNoDataBlock)
{
    struct Case {
        const char* name;
        bool details;
        bool catalogue;
        QStringList expected;
    };
    const QString german = QStringLiteral("9 10:00-12:00 Keine Daten|");
    const Case cases[] = {
        {"free/busy only", false, false, {NoData}},
        {"with details the fallback fails too", true, false, {NoData, NoData}},
        {"catalogue text", false, true, {german}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetDetails(c.details);
        Open();
        if (c.catalogue)
            UseStatusTexts();
        Read(QStringLiteral("Nobody Known"));
        EXPECT_EQ(rec.events, c.expected);
    }
}

TEST_F(ReadCalendarTest, WithoutLogonEveryPassFailsVisibly)
{
    SetDetails(true);
    cdo = std::make_unique<TCDO>();
    cdo->SetDate(Day());
    rec.Attach(*cdo);
    Read();
    EXPECT_EQ(rec.events, (QStringList{NoData, NoData}));
    EXPECT_TRUE(world.log.empty());
}

// When the detailed pass breaks anywhere, the free/busy pass runs again; what was raised stays.
TEST_F(ReadCalendarTest, DetailedPassFallsBackToFreeBusy)
{
    struct Case {
        const char* name;
        QString failing;
        QStringList expected;
    };
    const Case cases[] = {
        {"calendar not shared", "Namespace.GetSharedDefaultFolder", {BusyBlock, BusyBlock}},
        {"name unknown to CDO", "CdoRecipient.Resolve", {BusyBlock, BusyBlock}},
        {"no entry identifier", "CdoRecipient.ID", {BusyBlock, BusyBlock}},
        {"no CDO folder", "Session.Folder15", {BusyBlock, BusyBlock}},
        {"restriction refused", "Items.Restrict", {BusyBlock, BusyBlock}},
        {"recurrences refused", "Items.IncludeRecurrences=", {BusyBlock, BusyBlock}},
        {"an appointment unreadable", "Appointment.Location", {BusyBlock, BusyBlock}},
        {"GetNext fails after the first", "Found.GetNext", {BusyBlock, Details[0], BusyBlock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetDetails(true);
        Open();
        world.failing.insert(c.failing);
        Read();
        EXPECT_EQ(rec.events, c.expected);
        if (c.failing == QLatin1String("CdoRecipient.ID")) {
            // An empty entry identifier still goes to Outlook, which refuses it.
            const CallRecord* fromId = world.find(QStringLiteral("Namespace.GetRecipientFromID"));
            ASSERT_NE(fromId, nullptr);
            EXPECT_EQ(fromId->args.at(0).toString(), QString());
        }
    }
}

// A reader that lists rather than draws tells the passes apart: each event says which read raised it,
// and the read says whether the details came through to the end.
TEST_F(ReadCalendarTest, EventsSayWhichPassRaisedThem)
{
    struct Case {
        const char* name;
        bool details;
        QString failing;
        QStringList kinds; // one per event
        bool detailsRead;
    };
    const Case cases[] = {
        {"details off", false, QString(), {"FreeBusy"}, false},
        {"details read", true, QString(), {"FreeBusy", "Appointments", "Appointments", "Appointments"}, true},
        {"calendar not shared", true, "Namespace.GetSharedDefaultFolder", {"FreeBusy", "FreeBusyInstead"}, false},
        {"GetNext fails after the first", true, "Found.GetNext", {"FreeBusy", "Appointments", "FreeBusyInstead"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetDetails(c.details);
        Open();
        if (!c.failing.isEmpty())
            world.failing.insert(c.failing);
        QStringList kinds;
        rec.also = [this, &kinds](int, const QString&) {
            switch (cdo->ReadKind()) {
            case TCDO::TReadKind::FreeBusy: kinds << QStringLiteral("FreeBusy"); break;
            case TCDO::TReadKind::Appointments: kinds << QStringLiteral("Appointments"); break;
            case TCDO::TReadKind::FreeBusyInstead: kinds << QStringLiteral("FreeBusyInstead"); break;
            }
        };
        Read();
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(cdo->DetailsRead(), c.detailsRead);
    }
    // The next person starts afresh: a failure there is not hidden by the success before.
    Restart();
    SetDetails(true);
    Open();
    Read();
    EXPECT_TRUE(cdo->DetailsRead());
    world.failing.insert(QStringLiteral("Namespace.GetSharedDefaultFolder"));
    Read();
    EXPECT_FALSE(cdo->DetailsRead());
}

// A handler's automation failure ends the pass it was raised in, as the server's own would; any other
// failure of a handler is not the groupware's to judge and reaches the caller at once.
TEST_F(ReadCalendarTest, FailingHandlerEndsThePassItRaisedIn)
{
    struct Case {
        const char* name;
        bool details;
        QString answer;
        QString throwOn;   // the subject, or status text, whose event throws (once)
        QStringList afterAutomationFailure;
        QStringList afterOtherFailure;
    };
    const QString twoBlocks = Range(21, 22, '2', Range(19, 20, '1'));
    const Case cases[] = {
        {"in the free/busy pass: no-data block follows", false, twoBlocks, "1",
         {"1 09:00-10:00 |", NoData}, {"1 09:00-10:00 |"}},
        {"in the detailed pass: free/busy runs again", true, Range(19, 21, '2'), "Standup",
         {BusyBlock, Details[0], Details[1], BusyBlock}, {BusyBlock, Details[0], Details[1]}},
    };
    for (const Case& c : cases) {
        for (const bool automation : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (automation ? ", automation failure" : ", other failure"));
            Restart();
            SetDetails(c.details);
            world.freeBusy[QStringLiteral("Anna Berg")] = c.answer;
            Open();
            bool thrown = false;
            rec.also = [&](int status, const QString& subject) {
                if (!thrown && (subject == c.throwOn || QString::number(status) == c.throwOn)) {
                    thrown = true;
                    if (automation)
                        throw EOleException(E_FAIL, QStringLiteral("handler broke"));
                    throw std::runtime_error("handler broke");
                }
            };
            if (automation) {
                EXPECT_NO_THROW(Read());
                EXPECT_EQ(rec.events, c.afterAutomationFailure);
            } else {
                EXPECT_THROW(Read(), std::runtime_error);
                EXPECT_EQ(rec.events, c.afterOtherFailure);
            }
        }
    }
}

TEST_F(ReadCalendarTest, FailureInTheNoDataHandlerReachesTheCaller)
{
    Open();
    rec.also = [](int status, const QString&) {
        if (status == 9)
            throw std::runtime_error("no-data handler broke");
    };
    EXPECT_THROW(Read(QStringLiteral("Nobody Known")), std::runtime_error);
}

TEST_F(ReadCalendarTest, UnassignedEventStillReadsButTouchesNoAppointment)
{
    SetDetails(true);
    LogOn();
    cdo->SetDate(Day());
    Read();
    EXPECT_EQ(world.count(QStringLiteral("MailRecipient.FreeBusy")), 1);
    EXPECT_EQ(world.count(QStringLiteral("Items.Restrict")), 1);
    EXPECT_EQ(world.count(QStringLiteral("Found.GetFirst")), 1);
    EXPECT_EQ(world.count(QStringLiteral("Found.GetNext")), 3);
    EXPECT_EQ(world.countTarget(QStringLiteral("Appointment")), 0);
    // No free/busy text, no no-data block: nothing at all is raised, so a failing read is silent too.
    world.failing.insert(QStringLiteral("MailRecipient.FreeBusy"));
    EXPECT_NO_THROW(Read());
}

TEST(BusyStatusNameTest, MapsCodesToCatalogueKeys)
{
    const std::pair<int, const char*> cases[] = {
        {0, "Free"}, {1, "Tentative"}, {2, "Busy"}, {3, "OutOfOffice"},
        {4, "noString"}, {9, "noString"}, {-1, "noString"},
    };
    for (const auto& [code, key] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(BusyStatusName(code), QString::fromLatin1(key));
    }
}

} // namespace
