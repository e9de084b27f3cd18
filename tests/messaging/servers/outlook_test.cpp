// Outlook.Application as the program drives it: free/busy strings from a mail item's recipient, and a
// person's day read from the shared calendar folder through Sort, IncludeRecurrences and Restrict.
#include "server_env.h"

#include "messaging/mapierrors.h"
#include "messaging/servers/common.h"

#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <thread>
#include <utility>

using namespace servertest;
using namespace messaging;

namespace {

// The class every CDO session here is created from, both in entryIdFromCdo and in the profile test
// at the end.
const char* const kSessionClsid = "{3FA7DEB3-6438-101B-ACC1-00AA00423326}";

// One calendar item as walk read it. walk and the expected tables fill it by position, so a field
// that moves has to move in both places too.
struct Shown {
    QString subject;
    TDateTime start, end;
    bool allDay;
    // The item's BusyStatus. Items that fillBob adds without a status are expected to read back as
    // 2.
    int status;
    QString location;
};

class OutlookTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // DateToStr follows this locale, and the day filters and FreeBusy arguments are built from
        // it. The literal 31.02.2026 in FreeBusyFailures also relies on the German form. A failed
        // assertion here keeps the test body from running.
        ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
        FillTeam(*data);
        oneProfile(QStringLiteral("Ann Archer"));
        day = Date() + 1; // near today, so that a window around today holds it
        outlook = Variant(CreateOleObject(QStringLiteral("Outlook.Application")));
        // The name is written in mixed case on purpose of no test here, but
        // ApplicationAnswersTheMapiNamespaceAndMailItemsOnly asks with MAPI and must get this same
        // object.
        ns = outlook.Call(QStringLiteral("GetNamespace"), {Variant(QStringLiteral("Mapi"))});
    }

    // Bob's calendar: a daily standup, a workshop held twice on the day, a weekly sync whose occurrence on
    // the day was moved (its override), an all-day offsite, and items at the edges of the day.
    void fillBob()
    {
        const QString bob = QStringLiteral("bob");
        const TDateTime d = day;
        // Ends exactly at 00:00 of the day. The day filter wants an end of 00:01 or later, so this
        // item must stay out.
        data->add(bob, At(d - 1, 22), d, QStringLiteral("Late previous"));
        // Ends exactly at 00:01, the earliest end the day filter lets in, so it must be shown
        // although it starts the evening before.
        data->add(bob, At(d - 1, 23, 30), At(d, 0, 1), QStringLiteral("Night shift"));
        // An all-day item ends at midnight of the following day, here 00:00 of the day itself, so
        // yesterday's holiday must not leak into it.
        data->add(bob, d - 1, d, QStringLiteral("Holiday"), 3, QString(), true);
        // The argument after the status is the key that ties separate entries into one series.
        // These three are one series with a single occurrence on the day.
        for (int offset : {-1, 0, 1})
            data->add(bob, At(d + offset, 9), At(d + offset, 9, 15), QStringLiteral("Standup"), 2, QStringLiteral("standup"));
        // Two occurrences of one series on the same day make the count depend on
        // IncludeRecurrences: the day has seven items with it and six without, where only the
        // 10:00 one is left.
        data->add(bob, At(d, 10), At(d, 11), QStringLiteral("Workshop"), 1, QStringLiteral("ws"), false, QStringLiteral("Lab"));
        data->add(bob, At(d, 13), At(d, 14), QStringLiteral("Workshop"), 1, QStringLiteral("ws"), false, QStringLiteral("Lab"));
        data->add(bob, At(d - 7, 14), At(d - 7, 15), QStringLiteral("Weekly sync"), 2, QStringLiteral("sync"));
        // It shares the key of the 14:00 occurrences a week before and after, but has its own
        // subject, time and room. The day must show it at 16:00 and nothing at 14:00.
        data->add(bob, At(d, 16), At(d, 17), QStringLiteral("Weekly sync (moved)"), 2, QStringLiteral("sync"), false,
                  QStringLiteral("Room 2"));
        data->add(bob, At(d + 7, 14), At(d + 7, 15), QStringLiteral("Weekly sync"), 2, QStringLiteral("sync"));
        data->add(bob, d, d + 1, QStringLiteral("Offsite"), 3, QString(), true);
        // Starts at 23:59, the latest start the day filter accepts, and runs past midnight, so it
        // belongs to the day.
        data->add(bob, At(d, 23, 59), At(d + 1, 0, 30), QStringLiteral("Late call"));
        // Starts at 00:00 of the next day, one minute after the latest start the day filter
        // accepts, so it must stay out.
        data->add(bob, d + 1, At(d + 1, 1), QStringLiteral("Tomorrow"));
    }

    // The program's filter for the day.
    QString dayFilter() const
    {
        // The text depends on both the current time locale and the current value of day. For 23
        // April 1975 under C.UTF-8 it is [End] >= '04/23/75 00:01' and [Start] <= '04/23/75
        // 23:59'. An item passes when it overlaps the day, even if it starts before or ends after
        // it.
        const QString d = DateToStr(day);
        return QStringLiteral("[End] >= '") + d + QStringLiteral(" 00:01") + QStringLiteral("'")
               + QStringLiteral(" and [Start] <= ") + QStringLiteral("'") + d + QStringLiteral(" 23:59")
               + QStringLiteral("'");
    }

    // The entry identifier as the program gets it: from a recipient of a temporary CDO message.
    QString entryIdFromCdo(const QString& name)
    {
        // The session is created and logged on at the first call and then reused for the rest of
        // the test.
        if (!cdo) {
            cdo = CreateComObject(QString::fromLatin1(kSessionClsid));
            // Member 119 is the logon, called by its number, with the profile name as its first
            // argument. The name has to match a configured profile.
            cdo->Invoke(119, IDispatch::Method,
                        {Variant(QStringLiteral("Work")), Variant(QString()), Variant(false), Variant(false),
                         EmptyParam(), Variant(true), EmptyParam()});
        }
        // Add is called without arguments, so the new recipient is blank and gets its name through
        // the Put below.
        const Variant recipient = cdo->Invoke(15, IDispatch::PropertyGet, {})
                                      .Get(QStringLiteral("Messages"))
                                      .Call(QStringLiteral("Add"))
                                      .Get(QStringLiteral("Recipients"))
                                      .Call(QStringLiteral("Add"));
        recipient.Put(QStringLiteral("Name"), Variant(name));
        // Resolve comes before ID is read, because it is what turns the typed name into an entry
        // of the address book.
        recipient.Call(QStringLiteral("Resolve"));
        return recipient.Get(QStringLiteral("ID")).toString();
    }

    // The items collection of a person's calendar, as the program opens it.
    Variant itemsOf(const QString& name)
    {
        // The recipient travels as an identifier from the CDO session to the Outlook namespace, so
        // this also checks that the two servers agree on the format.
        const Variant recipient = ns.Call(QStringLiteral("GetRecipientFromID"), {Variant(entryIdFromCdo(name))});
        // Folder 9 is the calendar. It is the only folder number that the tests here expect to
        // succeed.
        return ns.Call(QStringLiteral("GetSharedDefaultFolder"), {recipient, Variant(9)}).Get(QStringLiteral("Items"));
    }

    // Reads the collection with GetFirst and GetNext. The position is kept by the collection, not
    // by this loop, so a caller can go on with GetNext afterwards, as ADayAsTheProgramReadsIt
    // does.
    static std::vector<Shown> walk(const Variant& found)
    {
        std::vector<Shown> shown;
        // Empty, Nothing and Null all end the walk, so the loop itself doesn't depend on which of
        // them marks the end.
        for (Variant a = found.Call(QStringLiteral("GetFirst")); !a.isEmpty() && !a.isNothing() && !a.isNull();
             a = found.Call(QStringLiteral("GetNext"))) {
            const Variant start = a.Get(QStringLiteral("Start")), end = a.Get(QStringLiteral("End"));
            // The times must arrive as date variants, since a text or a plain number could still
            // convert to the right value and hide the difference.
            EXPECT_EQ(start.type(), VarType::Date);
            shown.push_back({a.Get(QStringLiteral("Subject")).toString(), start.toDate(), end.toDate(),
                             a.Get(QStringLiteral("AllDayEvent")).toBool(), a.Get(QStringLiteral("BusyStatus")).toInt(),
                             a.Get(QStringLiteral("Location")).toString()});
            // Stops at the 101st item, so a collection that never ends fails a comparison instead
            // of hanging the test.
            if (shown.size() > 100)
                break;
        }
        return shown;
    }

    // Keeps the order of the items, so comparing two of these lists checks the sorting as well as
    // the selection.
    static QStringList subjects(const std::vector<Shown>& shown)
    {
        QStringList out;
        for (const auto& s : shown)
            out << s.subject;
        return out;
    }

    // A whole date, that is 00:00 of the day. One unit is one day, so day + 1 is the next
    // midnight. A test may set another day before it calls dayFilter.
    TDateTime day = 0;
    Variant outlook;
    Variant ns;
    // Stays null until entryIdFromCdo is first called.
    DispatchPtr cdo;
};

TEST_F(OutlookTest, ApplicationAnswersTheMapiNamespaceAndMailItemsOnly)
{
    // Compares the object pointers: a repeated call has to return the very same namespace, and the
    // case of the name must not matter.
    EXPECT_EQ(outlook.Call(QStringLiteral("GetNamespace"), {Variant(QStringLiteral("MAPI"))}).toDispatch(), ns.toDispatch());
    EXPECT_EQ(FailureOf([&] { outlook.Call(QStringLiteral("GetNamespace"), {Variant(QStringLiteral("OLE"))}); }).code,
              MAPI_E_INVALID_PARAMETER);
    // Kind 0 is a mail item and 1 an appointment. Only the mail item is offered, as its recipients
    // are needed for FreeBusy.
    EXPECT_EQ(FailureOf([&] { outlook.Call(QStringLiteral("CreateItem"), {Variant(1)}); }).code, MAPI_E_NO_SUPPORT);
    const Variant item = outlook.Call(QStringLiteral("CreateItem"), {Variant(0)});
    // The mail item serves only to hold recipients, so saving or sending it has to be refused
    // rather than silently ignored.
    for (const char* member : {"Save", "Send"})
        EXPECT_EQ(FailureOf([&] { item.Call(QString::fromLatin1(member)); }).code, MAPI_E_NO_SUPPORT) << member;
}

// The program's sink for StoreChanged: counts the calls and notes the thread of each.
class ChangeSink : public DispatchObject {
public:
    ChangeSink()
    {
        // The handler captures this, so it works on the counters of the object it was registered
        // in.
        method(QStringLiteral("StoreChanged"), [this](const DispatchArgs&) {
            ++calls;
            // The test advises from the application's main thread, so a call on another thread is
            // one that did not go through the event loop.
            if (QThread::currentThread() != qApp->thread())
                ++offThread;
            return Variant();
        });
    }
    // Plain ints do here, because the test joins each reporting thread before it reads them.
    int calls = 0;
    int offThread = 0;
};

// A change the store reports from its own thread reaches an advised sink on the advising thread, through
// the event loop, and never after Unadvise or Logoff, not even when it was on its way.
TEST_F(OutlookTest, AdvisedSinksHearOfChangesOnTheirOwnThreadUntilUnadvised)
{
    // The request has to reach the store behind the namespace, which counts it.
    ns.Call(QStringLiteral("RequestSync"));
    EXPECT_EQ(data->syncRequests, 1);

    auto sink = std::make_shared<ChangeSink>();
    const int cookie = ns.Call(QStringLiteral("Advise"), {Variant(DispatchPtr(sink))}).toInt();
    EXPECT_EQ(data->listenerCount(), 1u);
    // The join guarantees that the report is finished before the next check. This thread has not
    // run its event loop since, so the sink must still be at zero calls.
    std::thread([&] { data->changed(); }).join();
    EXPECT_EQ(sink->calls, 0) << "called from the store's thread";
    // qWaitFor runs the event loop while it waits, which is what lets the posted change arrive. It
    // gives up after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sink->calls == 1; }, 5000));
    EXPECT_EQ(sink->offThread, 0);

    // Builds the awkward order on purpose: the change is reported, but no events are processed
    // before Unadvise. The processEvents below would deliver it if it were still pending, and the
    // count would become 2.
    std::thread([&] { data->changed(); }).join();
    ns.Call(QStringLiteral("Unadvise"), {Variant(cookie)});
    EXPECT_EQ(data->listenerCount(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(sink->calls, 1) << "a change posted before Unadvise arrived after it";

    // The cookie is not kept this time, as Logoff alone has to drop the remaining listener.
    ns.Call(QStringLiteral("Advise"), {Variant(DispatchPtr(sink))});
    ns.Call(QStringLiteral("Logoff"));
    EXPECT_EQ(data->listenerCount(), 0u);
    // A number is not an object that could receive calls, so it is refused as a parameter.
    EXPECT_EQ(FailureOf([&] { ns.Call(QStringLiteral("Advise"), {Variant(42)}); }).code, MAPI_E_INVALID_PARAMETER);
}

// Each character of the answer is one slot of the day, counted from midnight, and holds the
// highest status that touches the slot. The items are chosen to meet slot borders, to share an
// hour and to lie across two slots.
TEST_F(OutlookTest, FreeBusyOfABusyDay)
{
    const QString carl = QStringLiteral("carl");
    const TDateTime d = day;
    // Touches the day only at its first instant, so slot 0 has to stay free.
    data->add(carl, At(d - 1, 23), d, QStringLiteral("ends at midnight"));
    data->add(carl, At(d, 9), At(d, 10, 30), QStringLiteral("busy"), 2);
    data->add(carl, At(d, 10, 30), At(d, 11), QStringLiteral("maybe"), 1);
    data->add(carl, At(d, 12), At(d, 13), QStringLiteral("away"), 3);
    // Status 0 means free, so an item is there but its slot still reads 0.
    data->add(carl, At(d, 13), At(d, 13, 10), QStringLiteral("free"), 0);
    // Covers only part of two slots, 16:30 to 17:00 and 17:00 to 17:30, and both must count as
    // busy.
    data->add(carl, At(d, 16, 45), At(d, 17, 15), QStringLiteral("across slots"), 2);

    // Eighteen zeros reach 09:00. Then come three busy slots and a tentative one up to 11:00, two
    // free, two away from 12:00, seven free up to 16:30, two busy up to 17:30, and thirteen free
    // up to midnight: 18 + 4 + 2 + 2 + 7 + 2 + 13 = 48.
    const QString halfHours = QStringLiteral("000000000000000000") + QStringLiteral("2221") + QStringLiteral("00")
                              + QStringLiteral("33") + QStringLiteral("0000000") + QStringLiteral("22")
                              + QStringLiteral("0000000000000");
    ASSERT_EQ(halfHours.size(), 48);
    QString busyOrNot = halfHours;
    // Without the complete format the answer tells only free from not free, so 1, 2 and 3 all
    // become 1.
    busyOrNot.replace(QRegularExpression(QStringLiteral("[123]")), QStringLiteral("1"));
    struct Case {
        Variant start;
        int minutes;
        Variant complete;
        QString expected;
    };
    // In the 60-minute case the hour from 10:00 holds both busy (2) and tentative (1) and reads 2.
    // With 1440 minutes the whole day is one slot, and the highest status in it is 3. Leaving out
    // the last argument must act like false.
    const Case cases[] = {
        {Variant(DateToStr(d)), 30, Variant(true), halfHours}, // as the program asks
        {Variant::Date(At(d, 15)), 30, Variant(true), halfHours}, // a date variant: the day counts from 00:00
        {Variant(DateToStr(d)), 30, Variant(false), busyOrNot},
        {Variant(DateToStr(d)), 30, EmptyParam(), busyOrNot},
        {Variant(DateToStr(d)), 60, Variant(true), QStringLiteral("000000000220300022000000")},
        {Variant(DateToStr(d)), 1440, Variant(true), QStringLiteral("3")},
    };
    for (const Case& c : cases) {
        // As the program asks: a new mail item, Add the name, Item(1).Resolve, then FreeBusy.
        const Variant recipients = outlook.Call(QStringLiteral("CreateItem"), {Variant(0)}).Get(QStringLiteral("Recipients"));
        recipients.Call(QStringLiteral("Add"), {Variant(QStringLiteral("Carl Cole"))});
        // Item counts from 1, so this is the recipient just added.
        const Variant recipient = recipients.Call(QStringLiteral("Item"), {Variant(1)});
        EXPECT_TRUE(recipient.Call(QStringLiteral("Resolve")).toBool());
        const QString text = recipient.Call(QStringLiteral("FreeBusy"), {c.start, Variant(c.minutes), c.complete}).toString();
        EXPECT_EQ(text, c.expected) << c.minutes;
    }
}

// The day text of every locale reaches both stand-ins as the same day: free/busy and the restricted
// items are those that de_DE gives.
TEST_F(OutlookTest, TheDayTextOfEveryLocaleGivesTheSameDay)
{
    fillBob();
    // Calls DateToStr anew each time, so the same lambda asks with the day text of whichever
    // locale is set at that moment.
    auto freeBusy = [&] {
        const Variant recipients = outlook.Call(QStringLiteral("CreateItem"), {Variant(0)}).Get(QStringLiteral("Recipients"));
        recipients.Call(QStringLiteral("Add"), {Variant(QStringLiteral("Bob Baker"))});
        const Variant recipient = recipients.Call(QStringLiteral("Item"), {Variant(1)});
        recipient.Call(QStringLiteral("Resolve"));
        return recipient.Call(QStringLiteral("FreeBusy"), {Variant(DateToStr(day)), Variant(30), Variant(true)}).toString();
    };
    // Opens the items and builds the filter anew on each call, for the same reason as freeBusy.
    auto restricted = [&] {
        const Variant items = itemsOf(QStringLiteral("Bob Baker"));
        items.Call(QStringLiteral("Sort"), {Variant(QStringLiteral("[Start]"))});
        items.Put(QStringLiteral("IncludeRecurrences"), Variant(true));
        return subjects(walk(items.Call(QStringLiteral("Restrict"), {Variant(dayFilter())})));
    };
    // Both reference answers are taken while the German locale from SetUp is still set.
    const QString busy = freeBusy();
    const QStringList shown = restricted();
    ASSERT_EQ(busy.size(), 48);
    // Makes sure that the reference holds the full day. If it were empty, a locale whose filter
    // matched nothing would pass as equal.
    ASSERT_EQ(shown.size(), 7) << shown.join(QLatin1Char(',')).toStdString();
    for (const char* name : testsupport::worldLocales()) {
        ASSERT_TRUE(testsupport::setTimeLocale(name)) << name << " is not installed";
        // An exception is recorded against its locale and the loop goes on, so one run shows every
        // locale that throws.
        try {
            EXPECT_EQ(freeBusy(), busy) << name << ": " << DateToStr(day).toStdString();
            EXPECT_EQ(restricted(), shown) << name << ": " << dayFilter().toStdString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
    testsupport::setTimeLocale("de_DE.UTF-8");
}

// Where the short date has a two-digit year, the day texts say their century only through the day they
// are about, which the program gives the recipient and the collection before it asks them.
TEST_F(OutlookTest, DayTextsReadTheCenturyOfTheDayTheyAreAbout)
{
    ASSERT_TRUE(testsupport::setTimeLocale("C.UTF-8"));
    const QString carl = QStringLiteral("carl");
    // The two days lie exactly a century apart, so their two-digit texts are identical and only
    // the centre can tell them apart.
    const TDateTime y1975 = EncodeDate(1975, 4, 23);
    const TDateTime y2075 = EncodeDate(2075, 4, 23);
    data->add(carl, At(y1975, 9), At(y1975, 10), QStringLiteral("Meeting 1975"));
    data->add(carl, At(y2075, 15), At(y2075, 16), QStringLiteral("Meeting 2075"));
    // Builds the answer for a one-hour busy meeting, which fills the half-hour slot first and the
    // one after it.
    auto halfHoursBusy = [](int first) {
        QString s(48, QLatin1Char('0'));
        s[first] = s[first + 1] = QLatin1Char('2');
        return s;
    };

    const Variant recipients = outlook.Call(QStringLiteral("CreateItem"), {Variant(0)}).Get(QStringLiteral("Recipients"));
    recipients.Call(QStringLiteral("Add"), {Variant(QStringLiteral("Carl Cole"))});
    const Variant recipient = recipients.Call(QStringLiteral("Item"), {Variant(1)});
    ASSERT_TRUE(recipient.Call(QStringLiteral("Resolve")).toBool());
    EXPECT_TRUE(recipient.Get(QStringLiteral("TwoDigitYearCentre")).isEmpty());
    for (const TDateTime d : {y1975, y2075}) {
        // Set before FreeBusy, because the text passed there is read by it. The value must also
        // read back unchanged.
        recipient.Put(QStringLiteral("TwoDigitYearCentre"), Variant::Date(d));
        EXPECT_EQ(recipient.Get(QStringLiteral("TwoDigitYearCentre")).toDate(), d);
        const QString text = DateToStr(d);
        // The text is the same in both rounds, so a difference in the answers below can come only
        // from the centre.
        ASSERT_EQ(text, QStringLiteral("04/23/75"));
        // At 30 minutes a slot, 09:00 in 1975 is slot 18 and 15:00 in 2075 is slot 30.
        EXPECT_EQ(recipient.Call(QStringLiteral("FreeBusy"), {Variant(text), Variant(30), Variant(true)}).toString(),
                  halfHoursBusy(d == y1975 ? 18 : 30));
    }
    // Putting an empty variant takes the centre away again.
    recipient.Put(QStringLiteral("TwoDigitYearCentre"), Variant());
    EXPECT_TRUE(recipient.Get(QStringLiteral("TwoDigitYearCentre")).isEmpty());

    // A collection narrowed again keeps its century: the second filter is read around 1975 too.
    day = y1975;
    const Variant items = itemsOf(QStringLiteral("Carl Cole"));
    items.Put(QStringLiteral("IncludeRecurrences"), Variant(true));
    // Has to be set before Restrict, whose filter carries only two digits of the year.
    items.Put(QStringLiteral("TwoDigitYearCentre"), Variant::Date(y1975));
    // Forgets earlier windows, so that the check below sees only those asked for from here on.
    data->asked.clear();
    const Variant found = items.Call(QStringLiteral("Restrict"), {Variant(dayFilter())});
    EXPECT_EQ(subjects(walk(found)), QStringList{QStringLiteral("Meeting 1975")});
    ASSERT_FALSE(data->asked.empty());
    // A filter read around 2075 would ask the store for windows a century later, so the windows
    // show directly which year was understood.
    for (const auto& w : data->asked)
        EXPECT_TRUE(w.from >= y1975 - 2 && w.to <= y1975 + 3) << QDateTimeFromDateTime(w.from).toString(Qt::ISODate).toStdString();
    // No centre is given again here. Read as 2075, the lower bound would lie after the 1975
    // meeting and the result would be empty.
    const Variant morning = found.Call(QStringLiteral("Restrict"), {Variant(QStringLiteral("[Start] >= '04/23/75 08:00'"))});
    EXPECT_EQ(morning.Get(QStringLiteral("TwoDigitYearCentre")).toDate(), y1975);
    EXPECT_EQ(subjects(walk(morning)), QStringList{QStringLiteral("Meeting 1975")});
}

TEST_F(OutlookTest, FreeBusyFailures)
{
    struct Case {
        QString name;
        // Tells a name that fails to resolve from a query that fails afterwards. Zelda and Eve
        // Evans both end in MAPI_E_NOT_FOUND, but only Eve resolves.
        bool resolves;
        DispatchArgs args;
        HRESULT code;
    };
    // Holds the text of the fixture's day, which is Date() + 1.
    const Variant today(DateToStr(day));
    // The last three cases use a person whose name resolves, so only the arguments can be at
    // fault: a date that does not exist, a slot length of zero and a missing start.
    const Case cases[] = {
        {QStringLiteral("Zelda"), false, {today, Variant(30), Variant(true)}, MAPI_E_NOT_FOUND},
        {QString(), false, {today, Variant(30), Variant(true)}, MAPI_E_NOT_FOUND},
        {QStringLiteral("Bob"), false, {today, Variant(30), Variant(true)}, MAPI_E_NOT_FOUND}, // ambiguous
        {QStringLiteral("Team Calendar"), true, {today, Variant(30), Variant(true)}, MAPI_E_NO_SUPPORT},
        {QStringLiteral("Eve Evans"), true, {today, Variant(30), Variant(true)}, MAPI_E_NOT_FOUND}, // no calendar
        {QStringLiteral("Bob Baker"), true, {Variant(QStringLiteral("31.02.2026")), Variant(30), Variant(true)},
         MAPI_E_INVALID_PARAMETER},
        {QStringLiteral("Bob Baker"), true, {today, Variant(0), Variant(true)}, MAPI_E_INVALID_PARAMETER},
        {QStringLiteral("Bob Baker"), true, {EmptyParam(), Variant(30), Variant(true)}, MAPI_E_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        const Variant recipients = outlook.Call(QStringLiteral("CreateItem"), {Variant(0)}).Get(QStringLiteral("Recipients"));
        // Add takes any name, even an empty one, and returns the recipient. Whether the name is
        // known shows only at Resolve.
        const Variant recipient = recipients.Call(QStringLiteral("Add"), {Variant(c.name)});
        EXPECT_EQ(recipient.Call(QStringLiteral("Resolve")).toBool(), c.resolves) << c.name.toStdString();
        EXPECT_EQ(recipient.Get(QStringLiteral("Resolved")).toBool(), c.resolves);
        // Called even when Resolve answered false: FreeBusy has to report an unresolved recipient
        // itself.
        EXPECT_EQ(FailureOf([&] { recipient.Call(QStringLiteral("FreeBusy"), c.args); }).code, c.code)
            << c.name.toStdString();
    }
}

TEST_F(OutlookTest, ADayAsTheProgramReadsIt)
{
    fillBob();
    const Variant items = itemsOf(QStringLiteral("Bob Baker"));
    // The second argument asks for descending order, so false sorts from the earliest start on.
    items.Call(QStringLiteral("Sort"), {Variant(QStringLiteral("[Start]")), Variant(false)});
    items.Put(QStringLiteral("IncludeRecurrences"), Variant(true));
    const Variant found = items.Call(QStringLiteral("Restrict"), {Variant(dayFilter())});
    const std::vector<Shown> shown = walk(found);

    const TDateTime d = day;
    // Late previous, Holiday and Tomorrow only touch the borders of the day and are missing here.
    // Night shift comes first because it starts on the evening before.
    const std::vector<Shown> expected = {
        {QStringLiteral("Night shift"), At(d - 1, 23, 30), At(d, 0, 1), false, 2, QString()},
        {QStringLiteral("Offsite"), d, d + 1, true, 3, QString()},
        {QStringLiteral("Standup"), At(d, 9), At(d, 9, 15), false, 2, QString()},
        {QStringLiteral("Workshop"), At(d, 10), At(d, 11), false, 1, QStringLiteral("Lab")},
        {QStringLiteral("Workshop"), At(d, 13), At(d, 14), false, 1, QStringLiteral("Lab")},
        {QStringLiteral("Weekly sync (moved)"), At(d, 16), At(d, 17), false, 2, QStringLiteral("Room 2")},
        {QStringLiteral("Late call"), At(d, 23, 59), At(d + 1, 0, 30), false, 2, QString()},
    };
    // Has to stop the test on a mismatch, since the loop below indexes shown by the size of
    // expected.
    ASSERT_EQ(subjects(shown), subjects(expected));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Times are counted in days, so 1e-9 is less than a tenth of a millisecond. It allows for
        // rounding and nothing more.
        EXPECT_NEAR(shown[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(shown[i].end, expected[i].end, 1e-9) << i;
        EXPECT_EQ(shown[i].allDay, expected[i].allDay) << i;
        EXPECT_EQ(shown[i].status, expected[i].status) << i;
        EXPECT_EQ(shown[i].location, expected[i].location) << i;
    }
    // GetNext past the end keeps answering Nothing.
    EXPECT_TRUE(found.Call(QStringLiteral("GetNext")).isNothing());
    // The store was asked only for a few days around the day.
    ASSERT_FALSE(data->asked.empty());
    // A much wider search would give the same items, so its cost shows only in the windows. Each
    // may begin at most two days before the day's midnight and end at most three days after it.
    for (const auto& w : data->asked) {
        EXPECT_LE(d - w.from, 2.0);
        EXPECT_LE(w.to - d, 3.0);
    }
}

TEST_F(OutlookTest, WithoutRecurrencesASeriesShowsOnceAndSortAndRestrictNarrow)
{
    fillBob();
    const Variant items = itemsOf(QStringLiteral("Bob Baker"));
    // A collection starts with recurrences off, so they have to be asked for.
    EXPECT_FALSE(items.Get(QStringLiteral("IncludeRecurrences")).toBool());
    // The property is named without brackets here and must be accepted like [Start]. The true asks
    // for descending order.
    items.Call(QStringLiteral("Sort"), {Variant(QStringLiteral("Start")), Variant(true)});
    const Variant found = items.Call(QStringLiteral("Restrict"), {Variant(dayFilter())});
    EXPECT_EQ(subjects(walk(found)),
              (QStringList{QStringLiteral("Late call"), QStringLiteral("Weekly sync (moved)"), QStringLiteral("Workshop"),
                           QStringLiteral("Standup"), QStringLiteral("Offsite"), QStringLiteral("Night shift")}));
    EXPECT_EQ(found.Get(QStringLiteral("Count")).toInt(), 6);
    // The third item is the workshop. Of its two occurrences on the day, the series is represented
    // by the earlier one, at 10:00.
    EXPECT_EQ(found.Call(QStringLiteral("Item"), {Variant(3)}).Get(QStringLiteral("Start")).toDate(), At(day, 10));
    // The collection has six items, so 7 is the first number past its end.
    EXPECT_EQ(FailureOf([&] { found.Call(QStringLiteral("Item"), {Variant(7)}); }).code, MAPI_E_NOT_FOUND);

    // Turning recurrences on afterwards is seen by the collection; a further Restrict narrows it.
    found.Put(QStringLiteral("IncludeRecurrences"), Variant(true));
    // The second workshop joins the six items, without a new Restrict.
    EXPECT_EQ(found.Get(QStringLiteral("Count")).toInt(), 7);
    // The text is in capitals while the stored subject is Workshop, so the comparison has to
    // ignore case.
    const Variant workshops = found.Call(QStringLiteral("Restrict"), {Variant(QStringLiteral("[Subject] = 'WORKSHOP'"))});
    const auto shown = walk(workshops);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].start, At(day, 13)); // still sorted descending
    // Sort without a second argument is ascending, so Late call comes before Night shift, Offsite
    // and the rest.
    items.Call(QStringLiteral("Sort"), {Variant(QStringLiteral("[Subject]"))});
    EXPECT_EQ(walk(items.Call(QStringLiteral("Restrict"), {Variant(dayFilter())})).front().subject,
              QStringLiteral("Late call"));
    EXPECT_EQ(FailureOf([&] { items.Call(QStringLiteral("Sort"), {Variant(QStringLiteral("[Organizer]"))}); }).code,
              MAPI_E_INVALID_PARAMETER);
}

// With recurrences on, a filter that leaves a side of the time range open could ask for endless
// occurrences. Each series is then shown once, and the windows asked of the store stay limited.
TEST_F(OutlookTest, AnOpenFilterNeverExpandsASeriesWithoutEnd)
{
    fillBob();
    struct Case {
        QString filter;
        QStringList subjects;
    };
    // In the first case the weekly sync leads because its first occurrence is seven days before
    // the day, while the standup starts one day before. In the second, a date without a time means
    // 00:00, so Offsite, which starts right then, is included.
    const Case cases[] = {
        // No time bound at all: every series once, as its first occurrence in the year around today.
        {QStringLiteral("[Subject] = 'Standup' or [Subject] = 'Weekly sync'"),
         {QStringLiteral("Weekly sync"), QStringLiteral("Standup")}},
        // Only a lower bound.
        {QStringLiteral("[Start] >= '%1'").arg(DateToStr(day)),
         {QStringLiteral("Offsite"), QStringLiteral("Standup"), QStringLiteral("Workshop"),
          QStringLiteral("Weekly sync (moved)"), QStringLiteral("Late call"), QStringLiteral("Tomorrow")}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the limit below is checked against the windows of this filter
        // alone.
        data->asked.clear();
        const Variant items = itemsOf(QStringLiteral("Bob Baker"));
        items.Call(QStringLiteral("Sort"), {Variant(QStringLiteral("[Start]")), Variant(false)});
        items.Put(QStringLiteral("IncludeRecurrences"), Variant(true));
        EXPECT_EQ(subjects(walk(items.Call(QStringLiteral("Restrict"), {Variant(c.filter)}))), c.subjects)
            << c.filter.toStdString();
        ASSERT_FALSE(data->asked.empty());
        // The limit is 734 days: two years of up to 366 days and two days more.
        for (const auto& w : data->asked)
            EXPECT_LE(w.to - w.from, 2 * 366 + 2);
    }
}

TEST_F(OutlookTest, RestrictRejectsAFilterItCannotParse)
{
    const Variant items = itemsOf(QStringLiteral("Bob Baker"));
    // The brackets are balanced, so depth is the only thing wrong with this filter. The parser
    // must stop at the 101st bracket instead of descending 20000 levels.
    const QString deep = QString(20000, QLatin1Char('(')) + QStringLiteral("[BusyStatus] = 2") + QString(20000, QLatin1Char(')'));
    // Each filter is paired with a piece of the message it must cause, so the reason is checked as
    // well as the code, which is the same for both.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("[Organizer] = 'x'"), QStringLiteral("unknown property [Organizer]")},
        {deep, QStringLiteral("nest more than 100 levels deep (at position 101)")},
    };
    for (const auto& c : cases) {
        const Failure f = FailureOf([&] { items.Call(QStringLiteral("Restrict"), {Variant(c.first)}); });
        EXPECT_EQ(f.code, MAPI_E_INVALID_PARAMETER);
        // Prints only the end of the message, which keeps the output short if it is long.
        EXPECT_TRUE(f.message.contains(c.second)) << f.message.right(200).toStdString();
    }
}

TEST_F(OutlookTest, SharedFolderOnlyForAReadableCalendar)
{
    const auto recipientFor = [&](const QString& name) {
        return ns.Call(QStringLiteral("GetRecipientFromID"), {Variant(entryIdFromCdo(name))});
    };
    // Made from a name instead of an identifier, which is how a recipient that was never resolved
    // can reach GetSharedDefaultFolder.
    const Variant unresolved = ns.Call(QStringLiteral("CreateRecipient"), {Variant(QStringLiteral("Zelda"))});
    EXPECT_FALSE(unresolved.Call(QStringLiteral("Resolve")).toBool());
    struct Case {
        const char* what;
        Variant recipient;
        int folder;
        HRESULT code;
    };
    // The codes keep a calendar that exists but is not shared (no access) apart from one that does
    // not exist (not found). The inbox case uses Bob, whose calendar is readable, so only the
    // folder number can cause its failure. The last case shows that the same call does succeed.
    const Case cases[] = {
        {"details not shared", recipientFor(QStringLiteral("Dora Diaz")), 9, MAPI_E_NO_ACCESS},
        {"no calendar", recipientFor(QStringLiteral("Eve Evans")), 9, MAPI_E_NOT_FOUND},
        {"a group", recipientFor(QStringLiteral("Team Calendar")), 9, MAPI_E_NOT_FOUND},
        {"the inbox", recipientFor(QStringLiteral("Bob Baker")), 6, MAPI_E_NO_SUPPORT},
        {"unresolved", unresolved, 9, MAPI_E_NOT_FOUND},
        {"not a recipient", Variant(QStringLiteral("Bob Baker")), 9, MAPI_E_INVALID_PARAMETER},
        {"readable", recipientFor(QStringLiteral("Bob Baker")), 9, S_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf([&] { ns.Call(QStringLiteral("GetSharedDefaultFolder"), {c.recipient, Variant(c.folder)}); }).code,
                  c.code)
            << c.what;
}

TEST_F(OutlookTest, RecipientFromIdNeedsAKnownIdentifier)
{
    // The name is typed in lower case, but the recipient made from the identifier must carry the
    // spelling of the address book and be resolved without a call to Resolve.
    const Variant bob = ns.Call(QStringLiteral("GetRecipientFromID"), {Variant(entryIdFromCdo(QStringLiteral("bob baker")))});
    EXPECT_EQ(bob.Get(QStringLiteral("Name")).toString(), QStringLiteral("Bob Baker"));
    EXPECT_TRUE(bob.Get(QStringLiteral("Resolved")).toBool());
    EXPECT_EQ(bob.Get(QStringLiteral("Address")).toString(), QStringLiteral("bob@example.org"));

    struct Case {
        const char* what;
        QString id;
        HRESULT code;
    };
    // Text that is not one of this server's identifiers gives MAPI_E_INVALID_ENTRYID, and a
    // well-formed identifier that leads to no entry gives MAPI_E_NOT_FOUND. In the last case bob
    // exists, but as a person and not as a group.
    const Case cases[] = {
        {"empty", QString(), MAPI_E_INVALID_ENTRYID},
        {"not hex", QStringLiteral("not an id"), MAPI_E_INVALID_ENTRYID},
        {"someone else's", QStringLiteral("00000000DCA740C8C042101AB4B908002B2FE18201000000"), MAPI_E_INVALID_ENTRYID},
        {"unknown entry", EncodeEntryId({EntryKind::Person, QStringLiteral("nobody"), QString(), QString()}), MAPI_E_NOT_FOUND},
        {"wrong kind", EncodeEntryId({EntryKind::Group, QStringLiteral("bob"), QString(), QString()}), MAPI_E_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf([&] { ns.Call(QStringLiteral("GetRecipientFromID"), {Variant(c.id)}); }).code, c.code) << c.what;
}

TEST_F(OutlookTest, NamespaceUsesTheCdoProfileElseTheDefaultElseTheOnlyOne)
{
    // Zora is put into the second store, so whether her name resolves later tells which profile
    // the namespace opened.
    addStore(QStringLiteral("home"))->person(QStringLiteral("zora"), QStringLiteral("Zora Zee"), QStringLiteral("zora@example.org"));
    const ProfileSpec work{QStringLiteral("Work"), QStringLiteral("memory"), storeDir, QStringLiteral("Ann Archer")};
    const ProfileSpec home{QStringLiteral("Home"), QStringLiteral("memory"), path(QStringLiteral("home")),
                           QStringLiteral("Zora Zee")};
    // UsesWork means that the logon succeeds but Zora is unknown; Fails means that no profile
    // could be chosen.
    enum Expect { UsesWork, UsesHome, Fails };
    struct Case {
        const char* what;
        std::vector<ProfileSpec> profiles;
        QString defaultProfile;
        QString cdoProfile;
        Expect expect;
    };
    // A CDO logon wins over the default profile, and the default over a sole profile. Two profiles
    // without a default are not guessed between, and a default that names no profile is an error
    // even though others exist.
    const Case cases[] = {
        {"default profile", {work, home}, QStringLiteral("Home"), QString(), UsesHome},
        {"CDO logon first", {work, home}, QStringLiteral("Home"), QStringLiteral("Work"), UsesWork},
        {"the only profile", {home}, QString(), QString(), UsesHome},
        {"no way to choose", {work, home}, QString(), QString(), Fails},
        {"default names no profile", {work, home}, QStringLiteral("Gone"), QString(), Fails},
    };
    for (const Case& c : cases) {
        setProfiles(c.profiles, c.defaultProfile);
        // Declared outside the if, so that the CDO session is still held while the namespace
        // chooses its profile below.
        DispatchPtr session;
        if (!c.cdoProfile.isEmpty()) {
            session = CreateComObject(QString::fromLatin1(kSessionClsid));
            session->Invoke(119, IDispatch::Method, {Variant(c.cdoProfile), Variant(QString()), Variant(false),
                                                     Variant(false), EmptyParam(), Variant(true), EmptyParam()});
        }
        // A new application for each case, created after the profiles are set and the CDO session,
        // if there is one, is logged on.
        const Variant app(CreateOleObject(QStringLiteral("Outlook.Application")));
        const Variant zora = app.Call(QStringLiteral("CreateItem"), {Variant(0)})
                                 .Get(QStringLiteral("Recipients"))
                                 .Call(QStringLiteral("Add"), {Variant(QStringLiteral("Zora Zee"))});
        bool resolved = false;
        // Only Resolve is expected to fail, so creating the application, the mail item and the
        // recipient must work even when no profile can be chosen.
        const Failure f = FailureOf([&] { resolved = zora.Call(QStringLiteral("Resolve")).toBool(); });
        if (c.expect == Fails) {
            EXPECT_EQ(f.code, MAPI_E_LOGON_FAILED) << c.what;
        } else {
            EXPECT_EQ(f.code, S_OK) << c.what << ": " << f.message.toStdString();
            // Under the Work profile Resolve has to answer false without an error, since the logon
            // itself was fine.
            EXPECT_EQ(resolved, c.expect == UsesHome) << c.what;
        }
    }
}

} // namespace
