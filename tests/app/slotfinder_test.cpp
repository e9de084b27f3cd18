// Find a time as a pure question: which half-hour steps of the next working days free everyone, or, where
// none does, who is busy at each, fewest first. A table of the cases that decide a meeting.
#include "app/slotfinder.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using findtime::FindSlots;
using findtime::PersonTime;
using findtime::Question;
using findtime::Slot;

namespace {

// 48 half hours from 00:00, free but where `marks` says otherwise: {"09:00", "10:30", '2'} marks 09:00 up
// to 10:30 busy.
struct Mark {
    // Rounded down to its half hour: "09:00" is 540 minutes, so marking starts at digit 18.
    const char* from;
    // Exclusive end. A nullptr gives an invalid time, which day() takes as the end of the day;
    // "00:00" would not do for that, as it is a valid time and marks nothing.
    const char* to;
    // What the cases below use: '1' tentative, '2' busy, '3' out of office; '0' is free.
    char digit;
};

// Marks are applied in list order, so where two overlap the later one wins. An empty list gives a
// wholly free day.
QString day(std::initializer_list<Mark> marks)
{
    QString digits(48, QLatin1Char('0'));
    for (const Mark& m : marks) {
        const QTime from = QTime::fromString(QLatin1String(m.from), QStringLiteral("hh:mm"));
        const QTime to = QTime::fromString(QLatin1String(m.to), QStringLiteral("hh:mm"));
        // Rounded up, so a half hour that is only partly covered is marked too. "10:30" gives (630
        // + 29) / 30 = 21, and since `last` is exclusive, 09:00 to 10:30 fills digits 18, 19 and
        // 20.
        const int last = to.isValid() ? (to.msecsSinceStartOfDay() / 60000 + 29) / 30 : 48;
        for (int i = from.msecsSinceStartOfDay() / 60000 / 30; i < last; ++i)
            digits[i] = QLatin1Char(m.digit);
    }
    return digits;
}

// "Mon 09:00-10:00 free: Ann, Bob; busy: Cem"
QString describe(const Slot& s)
{
    // The C locale keeps the weekday names English on every machine. The end carries no date, so a
    // slot that runs up to midnight reads "23:00-00:00".
    return QLocale::c().toString(s.start, QStringLiteral("ddd hh:mm")) + QLatin1Char('-')
        + s.end.toString(QStringLiteral("hh:mm")) + QStringLiteral(" free: ") + s.free.join(QStringLiteral(", "))
        + QStringLiteral("; busy: ") + s.busy.join(QStringLiteral(", "));
}

// Keeps the order of the result, so comparing the lists checks the ranking of the slots as well as
// their content.
QStringList describeAll(const std::vector<Slot>& found)
{
    QStringList out;
    for (const Slot& s : found)
        out << describe(s);
    return out;
}

// Monday 7 June 2027 and the days after it.
const QDate Monday(2027, 6, 7);

// Three working hours, 09:00 to 12:00, hold five one-hour slots on half-hour steps, the last at
// 11:00. `now` and `tentativeIsBusy` keep their defaults, so the cases also pin those: no step is
// dropped as past, and tentative counts as busy.
Question question(int minutes, int days = 1)
{
    Question q;
    q.firstDay = Monday;
    q.workingDays = days;
    q.durationMinutes = minutes;
    // Working hours are counted in minutes from midnight.
    q.workStartMinutes = 9 * 60;
    q.workEndMinutes = 12 * 60;
    return q;
}

} // namespace

TEST(SlotFinder, AnswersTheQuestionsThatDecideAMeeting)
{
    struct Case {
        const char* what;
        Question q;
        // Each person has a name and digits by date. A date left out means the calendar cannot
        // tell, as for Bob on the Wednesday of the three-day case, and he is expected as busy
        // there.
        std::vector<PersonTime> people;
        QStringList expected;
    };
    Question tentativeFree = question(60);
    // Frees only the '1' digits. In its case 11:00-12:00 still drops out, because the half hour
    // from 11:30 is '3'.
    tentativeFree.tentativeIsBusy = false;
    Question past = question(60);
    // The 10:00 step has begun by 10:15, so 10:30 is the first one left.
    past.now = QDateTime(Monday, QTime(10, 15));
    Question edges = question(60);
    edges.workStartMinutes = 9 * 60 + 15; // the first step inside the hours
    // A slot must also end within the hours: 10:30-11:30 fits, 11:00-12:00 would overrun 11:45.
    edges.workEndMinutes = 11 * 60 + 45;
    Question lateEvening = question(60);
    lateEvening.workStartMinutes = 22 * 60 + 30;
    // 24 * 60 is the end of the day itself, so 23:00-00:00 still fits while a slot from 23:30
    // would run into Tuesday.
    lateEvening.workEndMinutes = 24 * 60;
    // Takes up two half hours although it ends inside the second. With 09:30-10:00 and 11:30-12:00
    // busy, 09:00-09:45 and 11:00-11:45 both fail on their second half hour.
    Question fortyFive = question(45);
    Question weekend = question(60, 2);
    weekend.firstDay = QDate(2027, 6, 11); // a Friday: then Monday, not Saturday
    weekend.workStartMinutes = 9 * 60;
    // One hour of work a day leaves one slot a day, so the two expected lines show just which
    // dates were chosen.
    weekend.workEndMinutes = 10 * 60;

    // Rows are question title, question, people and the exact expected list. In the row where
    // nobody is free at once, 09:30-10:30 touches Ann, Bob and Cem and so comes last, after the
    // slots with two busy, though it is early in the day.
    const Case cases[] = {
        {"everyone free: every step, in time order",
         question(60),
         {{QStringLiteral("Ann"), {{Monday, day({})}}}, {QStringLiteral("Bob"), {{Monday, day({})}}}},
         {QStringLiteral("Mon 09:00-10:00 free: Ann, Bob; busy: "), QStringLiteral("Mon 09:30-10:30 free: Ann, Bob; busy: "),
          QStringLiteral("Mon 10:00-11:00 free: Ann, Bob; busy: "), QStringLiteral("Mon 10:30-11:30 free: Ann, Bob; busy: "),
          QStringLiteral("Mon 11:00-12:00 free: Ann, Bob; busy: ")}},
        {"only the steps that free everyone, where there are some",
         question(60),
         {{QStringLiteral("Ann"), {{Monday, day({{"09:00", "10:30", '2'}})}}},
          {QStringLiteral("Bob"), {{Monday, day({{"11:30", "12:00", '2'}})}}}},
         {QStringLiteral("Mon 10:30-11:30 free: Ann, Bob; busy: ")}},
        {"nobody free at once: fewest busy first, then in time order",
         question(60),
         {{QStringLiteral("Ann"), {{Monday, day({{"09:00", "12:00", '2'}})}}},
          {QStringLiteral("Bob"), {{Monday, day({{"10:00", "12:00", '2'}})}}},
          {QStringLiteral("Cem"), {{Monday, day({{"09:00", "10:00", '2'}})}}}},
         {QStringLiteral("Mon 09:00-10:00 free: Bob; busy: Ann, Cem"), QStringLiteral("Mon 10:00-11:00 free: Cem; busy: Ann, Bob"),
          QStringLiteral("Mon 10:30-11:30 free: Cem; busy: Ann, Bob"), QStringLiteral("Mon 11:00-12:00 free: Cem; busy: Ann, Bob"),
          QStringLiteral("Mon 09:30-10:30 free: ; busy: Ann, Bob, Cem")}},
        {"tentative counts as busy",
         question(60),
         {{QStringLiteral("Ann"), {{Monday, day({{"09:00", "11:00", '1'}})}}}},
         {QStringLiteral("Mon 11:00-12:00 free: Ann; busy: ")}},
        {"tentative counts as free when asked so",
         tentativeFree,
         {{QStringLiteral("Ann"), {{Monday, day({{"09:00", "11:30", '1'}, {"11:30", "12:00", '3'}})}}}},
         {QStringLiteral("Mon 09:00-10:00 free: Ann; busy: "), QStringLiteral("Mon 09:30-10:30 free: Ann; busy: "),
          QStringLiteral("Mon 10:00-11:00 free: Ann; busy: "), QStringLiteral("Mon 10:30-11:30 free: Ann; busy: ")}},
        {"out of office and an all-day event are busy; a day the calendar cannot tell is too",
         question(60, 3),
         {{QStringLiteral("Ann"), {{Monday, day({{"00:00", nullptr, '3'}})}, {Monday.addDays(1), day({{"00:00", nullptr, '2'}})},
                                   {Monday.addDays(2), day({})}}},
          {QStringLiteral("Bob"), {{Monday, day({})}, {Monday.addDays(1), day({})}}}},
         {QStringLiteral("Mon 09:00-10:00 free: Bob; busy: Ann"), QStringLiteral("Mon 09:30-10:30 free: Bob; busy: Ann"),
          QStringLiteral("Mon 10:00-11:00 free: Bob; busy: Ann"), QStringLiteral("Mon 10:30-11:30 free: Bob; busy: Ann"),
          QStringLiteral("Mon 11:00-12:00 free: Bob; busy: Ann"), QStringLiteral("Tue 09:00-10:00 free: Bob; busy: Ann"),
          QStringLiteral("Tue 09:30-10:30 free: Bob; busy: Ann"), QStringLiteral("Tue 10:00-11:00 free: Bob; busy: Ann"),
          QStringLiteral("Tue 10:30-11:30 free: Bob; busy: Ann"), QStringLiteral("Tue 11:00-12:00 free: Bob; busy: Ann"),
          QStringLiteral("Wed 09:00-10:00 free: Ann; busy: Bob"), QStringLiteral("Wed 09:30-10:30 free: Ann; busy: Bob"),
          QStringLiteral("Wed 10:00-11:00 free: Ann; busy: Bob"), QStringLiteral("Wed 10:30-11:30 free: Ann; busy: Bob"),
          QStringLiteral("Wed 11:00-12:00 free: Ann; busy: Bob")}},
        {"nothing that has begun already",
         past,
         {{QStringLiteral("Ann"), {{Monday, day({})}}}},
         {QStringLiteral("Mon 10:30-11:30 free: Ann; busy: "), QStringLiteral("Mon 11:00-12:00 free: Ann; busy: ")}},
        {"inside the working hours, on the half-hour steps",
         edges,
         {{QStringLiteral("Ann"), {{Monday, day({})}}}},
         {QStringLiteral("Mon 09:30-10:30 free: Ann; busy: "), QStringLiteral("Mon 10:00-11:00 free: Ann; busy: "),
          QStringLiteral("Mon 10:30-11:30 free: Ann; busy: ")}},
        {"never across midnight",
         lateEvening,
         {{QStringLiteral("Ann"), {{Monday, day({})}}}},
         {QStringLiteral("Mon 22:30-23:30 free: Ann; busy: "), QStringLiteral("Mon 23:00-00:00 free: Ann; busy: ")}},
        {"a meeting that ends inside a half hour needs that half hour free",
         fortyFive,
         {{QStringLiteral("Ann"), {{Monday, day({{"09:30", "10:00", '2'}, {"11:30", "12:00", '2'}})}}}},
         {QStringLiteral("Mon 10:00-10:45 free: Ann; busy: "), QStringLiteral("Mon 10:30-11:15 free: Ann; busy: ")}},
        {"working days only: Friday, then Monday",
         weekend,
         {{QStringLiteral("Ann"), {{QDate(2027, 6, 11), day({})}, {QDate(2027, 6, 14), day({})}}}},
         {QStringLiteral("Fri 09:00-10:00 free: Ann; busy: "), QStringLiteral("Mon 09:00-10:00 free: Ann; busy: ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(describeAll(FindSlots(c.q, c.people)), c.expected);
    }
}

// Slots are wall-clock times of the viewer's zone: on a day whose clock skips an hour on a working day
// (Cairo, Friday 28 April 2023, 00:00 to 01:00), the steps that do not exist are not offered, and a
// meeting over the skipped hour lasts its hour of wall-clock time.
TEST(SlotFinder, ADayWhoseClockSkipsAnHour)
{
    // A null array means TZ was not set at all, which differs from set but empty; the restore at
    // the end depends on that.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Africa/Cairo");
    // The C library takes up the changed TZ here. The variable belongs to the whole process, so it
    // has to be put back for the tests that run later.
    tzset();
    Question q;
    q.firstDay = QDate(2023, 4, 28);
    q.workingDays = 1;
    q.durationMinutes = 30;
    q.workStartMinutes = 0;
    // Midnight to 02:00 would hold four half-hour steps on an ordinary day; here 00:00 and 00:30
    // do not exist.
    q.workEndMinutes = 2 * 60;
    // Ann is free all day, so a missing step can only come from the clock change.
    const std::vector<Slot> found = FindSlots(q, {{QStringLiteral("Ann"), {{q.firstDay, day({})}}}});
    QStringList starts;
    // The zone abbreviation shows that the times already carry the summer offset.
    for (const Slot& s : found)
        starts << s.start.toString(QStringLiteral("hh:mm t"));
    // Must not be an ASSERT: that would return on failure and leave the Cairo zone set.
    EXPECT_EQ(starts, (QStringList{QStringLiteral("01:00 EEST"), QStringLiteral("01:30 EEST")}));
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}
