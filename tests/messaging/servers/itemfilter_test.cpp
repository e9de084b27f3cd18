// The filter language of Items.Restrict: what matches, what fails to parse and why, and which time
// window a filter confines items to.
#include "messaging/servers/itemfilter.h"

#include "platform/core/datetime.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <clocale>
#include <functional>
#include <optional>
#include <vector>

using calendar::Appointment;
using messaging::FilterSyntaxError;
using messaging::ItemFilter;

namespace {

// Holds a time locale for the length of a scope. setlocale() acts on the whole process, so the
// setting also reaches threads started inside the scope, and two scopes must not overlap. The
// destructor goes back to "C", not to whatever was set before.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) { m_ok = testsupport::setTimeLocale(name); }
    ~LocaleScope() { std::setlocale(LC_TIME, "C"); }
    // Setting the locale fails when it is not installed. Tests assert this first, since otherwise
    // their dates would be read in the wrong format and fail for a misleading reason.
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// A function, not a constant: dates must not be computed during static initialisation.
TDateTime day14() { return EncodeDate(2026, 12, 14); }

TDateTime at(TDateTime day, int hour, int minute = 0) { return day + EncodeTime(hour, minute, 0, 0); }

// The location "Room 4" and the busy status 2 are fixed, and the filters in the tables are written
// against them. Changing either value here turns many expected results around.
Appointment item(TDateTime start, TDateTime end, const QString& subject = QStringLiteral("Design Review"),
                 bool allDay = false)
{
    Appointment a;
    a.uid = QStringLiteral("u1");
    a.start = start;
    a.end = end;
    a.subject = subject;
    a.location = QStringLiteral("Room 4");
    a.allDay = allDay;
    a.busyStatus = 2;
    return a;
}

// The locale decides how the dates inside the filter text are read, so the same day is written as
// 14.12.2026 in one row and as 12/14/2026 in another.
struct MatchCase {
    const char* locale;
    const char* filter;
    const char* subject;
    bool matches;
};

class FilterMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FilterMatches, EvaluatesOnAnItem)
{
    const MatchCase& c = GetParam();
    // The locale must be in force before Parse runs, because that is when the quoted dates are
    // interpreted.
    LocaleScope locale(c.locale);
    ASSERT_TRUE(locale.ok()) << c.locale;
    // 14 Dec 2026, 09:00 to 10:30, in Room 4, busy.
    const Appointment a = item(at(day14(), 9), at(day14(), 10, 30), QString::fromUtf8(c.subject));
    EXPECT_EQ(ItemFilter::Parse(QString::fromUtf8(c.filter)).Matches(a), c.matches) << c.filter;
}

// A date without a time means its midnight, so 09:00 on the 14th lies between '14.12.2026' and
// '15.12.2026'. Text is compared whole and without regard to case: 'design REVIEW' equals the
// subject, 'Design' does not. A doubled quote stands for one quote. "[AllDayEvent] <> 0" is false
// because 0 reads as False and the item is not all-day. 12:00 AM is midnight and 12:00 PM noon, so
// an item from 9:00 to 10:30 lies between them.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterMatches,
    ::testing::Values(
        MatchCase{"de_DE.UTF-8", "[Start] = '14.12.2026 09:00'", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "[Start] <> '14.12.2026 09:00'", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "[Start] < '14.12.2026 09:00'", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "[Start] <= '14.12.2026 09:00'", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "[End] > '14.12.2026 10:29'", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "[End] >= '14.12.2026 10:31'", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "[Start] >= '14.12.2026' and [Start] < '15.12.2026'", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "[start] >= '14.12.2026 09:00:01'", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "[Subject] = 'design REVIEW'", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "[Subject] = 'Design'", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "[Subject] > 'Alpha' AND [Subject] < 'zulu'", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "[Location] <> 'room 4'", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "[Subject] = 'Bob''s party'", "Bob's party", true},
        MatchCase{"de_DE.UTF-8", "[Subject] = \"Bob's party\"", "Bob's party", true},
        MatchCase{"de_DE.UTF-8", "[AllDayEvent] = False", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "[AllDayEvent] = 'true'", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "[AllDayEvent] <> 0", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "[BusyStatus] = 2", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "[BusyStatus] >= '3'", "Design Review", false},
        // "and" binds tighter than "or": true or (false and false).
        MatchCase{"de_DE.UTF-8", "[BusyStatus] = 2 or [Subject] = 'x' and [Location] = 'y'", "Design Review", true},
        MatchCase{"de_DE.UTF-8", "([BusyStatus] = 2 or [Subject] = 'x') and [Location] = 'y'", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "not [BusyStatus] = 2", "Design Review", false},
        MatchCase{"de_DE.UTF-8", "NOT ([BusyStatus] = 1) And Not Not [Location] = 'Room 4'", "Design Review", true},
        MatchCase{"en_US.UTF-8", "[Start] = '12/14/2026 9:00 AM'", "Design Review", true},
        MatchCase{"en_US.UTF-8", "[End] = '12/14/2026 10:30 am'", "Design Review", true},
        MatchCase{"en_US.UTF-8", "[Start] > '12/14/2026 12:00 AM' and [End] < '12/14/2026 12:00 PM'", "Design Review",
                  true},
        MatchCase{"en_US.UTF-8", "[End] <= '12/14/2026 10:29'", "Design Review", false}));

struct SyntaxCase {
    const char* filter;
    const char* problem; // part of the message that names the problem
};

class FilterSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(FilterSyntax, FailsNamingTheProblem)
{
    // The locale is fixed because one expected message quotes the short date format "dd.mm.yyyy".
    LocaleScope locale("de_DE.UTF-8");
    ASSERT_TRUE(locale.ok());
    const SyntaxCase& c = GetParam();
    try {
        // The result is dropped on purpose: a bad filter has to fail while it is parsed, not later
        // when it is applied to items. Reaching the next line means that it was accepted.
        ItemFilter::Parse(QString::fromUtf8(c.filter));
        ADD_FAILURE() << "parsed: " << c.filter;
    } catch (const FilterSyntaxError& e) {
        // Each message needs both parts, the common opening and the specific problem, so a failure
        // with the right type but the wrong reason is still noticed.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot parse condition"))) << e.what();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.problem))) << e.what();
    }
}

// Positions count from 1. In "[Subject] = 'x" the property takes 9 characters, followed by a
// space, the operator and another space, so the open quote is at 13. 31 February is refused and
// not carried over into March. In "==" the first sign is taken as the operator, and the second
// stands where a value is expected.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterSyntax,
    ::testing::Values(SyntaxCase{"", "the filter is empty"}, SyntaxCase{"   ", "the filter is empty"},
                      SyntaxCase{"[Start] >= ", "expected a value after [Start] >="},
                      SyntaxCase{"[Organizer] = 'x'", "unknown property [Organizer]"},
                      SyntaxCase{"[Start] = '31.02.2026'", "\"31.02.2026\" is not a date"},
                      SyntaxCase{"[End] >= 'tomorrow'", "is not a date in the short date format \"dd.mm.yyyy\""},
                      SyntaxCase{"[Start] '14.12.2026'", "expected a comparison operator after [Start]"},
                      SyntaxCase{"[Subject = 'x'", "missing its closing \"]\" (at position 1)"},
                      SyntaxCase{"[Subject] = 'x", "quoted text is not closed (at position 13)"},
                      SyntaxCase{"([Subject] = 'x'", "the \"(\" at position 1 is not closed"},
                      SyntaxCase{"[Subject] = 'x' [Location] = 'y'", "unexpected [Location] (at position 17)"},
                      SyntaxCase{"[Subject] = 'x' and", "expected a property in brackets"},
                      SyntaxCase{"Subject = 'x'", "expected a property in brackets such as [Start], found \"Subject\""},
                      SyntaxCase{"[AllDayEvent] < True", "can only be compared with = or <>"},
                      SyntaxCase{"[AllDayEvent] = maybe", "\"maybe\" is not True or False"},
                      SyntaxCase{"[BusyStatus] = busy", "\"busy\" is not a whole number"},
                      SyntaxCase{"[Subject] == 'x'", "expected a value after [Subject] ="},
                      SyntaxCase{"[Subject] = and", "expected a value"},
                      SyntaxCase{"[Subject] = 'x' && [Location] = 'y'", "unexpected character \"&\""}));

// The program's filter for a day: ends from 00:01 on and starts by 23:59 of that day.
QString dayFilter(TDateTime day)
{
    // DateToStr writes the date in the current locale, so this must run under the same LocaleScope
    // as the Parse that reads it. Both %1 marks are replaced by the one arg() call. The times are
    // written in 24-hour form in every locale, including those that use AM and PM.
    const QString d = DateToStr(day);
    return QStringLiteral("[End] >= '%1 00:01' and [Start] <= '%1 23:59'").arg(d);
}

struct BoundaryCase {
    const char* what;
    TDateTime start, end;
    bool allDay;
    bool shown;
};

// The day as the program writes it in each locale comes back from the filter as that day's bounds.
TEST(ItemFilter, DayFilterOfEveryLocaleBoundsThatDay)
{
    // Each pass has its own LocaleScope, so the locale is reset before the next one is set. A
    // locale that is not installed stops the test instead of being skipped quietly.
    for (const char* name : testsupport::worldLocales()) {
        LocaleScope locale(name);
        ASSERT_TRUE(locale.ok()) << name << " is not installed";
        const QString text = dayFilter(day14());
        // The try block sits inside the loop so that a filter one locale cannot parse is recorded
        // with its name while the remaining locales still run.
        try {
            const ItemFilter filter = ItemFilter::Parse(text);
            const ItemFilter::TimeBounds bounds = filter.Bounds();
            ASSERT_TRUE(bounds.earliestEnd && bounds.latestStart) << name << ": " << text.toStdString();
            EXPECT_NEAR(*bounds.earliestEnd, at(day14(), 0, 1), 1e-9) << name << ": " << text.toStdString();
            EXPECT_NEAR(*bounds.latestStart, at(day14(), 23, 59), 1e-9) << name << ": " << text.toStdString();
            // Besides the bounds, the filter itself is tried on an item of that day and on one of
            // the next. Swapping day and month when reading the date would show up here as well.
            EXPECT_TRUE(filter.Matches(item(at(day14(), 9), at(day14(), 10)))) << name;
            EXPECT_FALSE(filter.Matches(item(at(day14() + 1, 9), at(day14() + 1, 10)))) << name;
        } catch (const FilterSyntaxError& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
}

TEST(ItemFilter, DayFilterBoundariesInBothClockStyles)
{
    // An item is shown if it ends at 00:01 or later and starts by 23:59. An all-day event ends at
    // the midnight that opens the next day. The one of the 13th therefore ends on the 14th at
    // 00:00, just before 00:01, and stays out of the 14th. The item of zero length at 12:00 meets
    // both conditions with the same instant.
    const BoundaryCase cases[] = {
        {"ends at 00:00 of the day", at(day14() - 1, 23), day14(), false, false},
        {"ends at 00:01 of the day", at(day14() - 1, 23), at(day14(), 0, 1), false, true},
        {"starts at 23:59 of the day", at(day14(), 23, 59), at(day14() + 1, 0, 30), false, true},
        {"starts at 00:00 of the next day", day14() + 1, at(day14() + 1, 1), false, false},
        {"all-day event of the day", day14(), day14() + 1, true, true},
        {"all-day event of the day before", day14() - 1, day14(), true, false},
        {"spans the whole day and more", day14() - 2, day14() + 2, true, true},
        {"zero length at 12:00", at(day14(), 12), at(day14(), 12), false, true},
    };
    // One locale writes times in 24-hour form and the other with AM and PM; "23:59" has to be
    // understood under both.
    for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        LocaleScope locale(name);
        ASSERT_TRUE(locale.ok()) << name;
        const ItemFilter filter = ItemFilter::Parse(dayFilter(day14()));
        for (const auto& c : cases)
            EXPECT_EQ(filter.Matches(item(c.start, c.end, QStringLiteral("x"), c.allDay)), c.shown) << name << ": " << c.what;
    }
}

// An empty optional means that the filter sets no limit on that side, which differs from a limit
// that happens to be far away.
struct BoundsCase {
    const char* filter;
    std::optional<TDateTime> earliestEnd;
    std::optional<TDateTime> latestStart;
};

TEST(ItemFilter, BoundsReadConservatively)
{
    LocaleScope locale("de_DE.UTF-8");
    ASSERT_TRUE(locale.ok());
    // Bounds may let too much through but must not cut off a match. Since an item does not end
    // before it starts, "[Start] >= X" also limits the end, and "[End] < Y" limits the start,
    // without keeping the strictness. "and" takes the tighter limit: 10 and 12 December give 12.
    // "or" takes the looser one: 14 and 1 December give 1. One unlimited branch of an "or" removes
    // the limit for good, even if a later branch has one, as the last row checks. Negation and
    // "<>" give no limit.
    const BoundsCase cases[] = {
        {"[End] >= '14.12.2026 00:01' and [Start] <= '14.12.2026 23:59'", at(day14(), 0, 1), at(day14(), 23, 59)},
        {"[Start] >= '14.12.2026'", day14(), std::nullopt},
        {"[End] < '15.12.2026'", std::nullopt, day14() + 1},
        {"[Start] = '14.12.2026 10:00'", at(day14(), 10), at(day14(), 10)},
        {"[Subject] = 'x'", std::nullopt, std::nullopt},
        {"[Start] >= '14.12.2026' or [Subject] = 'x'", std::nullopt, std::nullopt},
        {"not [Start] < '14.12.2026'", std::nullopt, std::nullopt},
        {"[Start] <> '14.12.2026'", std::nullopt, std::nullopt},
        {"[End] >= '10.12.2026' and [End] >= '12.12.2026' and [Start] <= '20.12.2026' and [Start] <= '18.12.2026'",
         EncodeDate(2026, 12, 12), EncodeDate(2026, 12, 18)},
        {"([End] >= '14.12.2026' and [Start] <= '15.12.2026') or ([End] >= '01.12.2026' and [Start] <= '02.12.2026')",
         EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 15)},
        {"[Start] >= '14.12.2026' or [End] >= '10.12.2026' or [Start] = '12.12.2026'", EncodeDate(2026, 12, 10),
         std::nullopt},
        {"[Start] >= '14.12.2026' or [Subject] = 'x' or [Start] >= '10.12.2026'", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const ItemFilter::TimeBounds b = ItemFilter::Parse(QString::fromUtf8(c.filter)).Bounds();
        // Presence is asserted before the values are compared, so the dereferences below cannot
        // hit an empty optional on one side.
        ASSERT_EQ(b.earliestEnd.has_value(), c.earliestEnd.has_value()) << c.filter;
        ASSERT_EQ(b.latestStart.has_value(), c.latestStart.has_value()) << c.filter;
        if (c.earliestEnd) {
            EXPECT_NEAR(*b.earliestEnd, *c.earliestEnd, 1e-9) << c.filter;
        }
        if (c.latestStart) {
            EXPECT_NEAR(*b.latestStart, *c.latestStart, 1e-9) << c.filter;
        }
    }
}

// Which century a two-digit year belongs to: the first date of the filter written with its year in
// full, else the day the filter is said to be about, else the 100 years around today.
TEST(ItemFilter, TwoDigitYearsTakeTheCenturyOfTheFilterOrItsDay)
{
    // The dates in this test are written with the month first and, mostly, a year of two digits,
    // so the century has to be worked out.
    LocaleScope locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    struct Case {
        const char* filter;
        std::optional<TDateTime> day;
        TDateTime earliestEnd, latestStart;
    };
    const TDateTime y1975 = EncodeDate(1975, 4, 23);
    const TDateTime y2150 = EncodeDate(2150, 11, 12);
    // In the third row '01/01/00' becomes 2000 because that lies nearest to the given day, 31
    // December 1999; simply copying the century would give 1900. In the last row '01/01/1950' is
    // compared with the subject, so it is text and not a date of the filter. The first full year
    // is then 2150, which also settles the '50' written before it.
    const Case cases[] = {
        {"[End] >= '04/23/75 00:01' and [Start] <= '04/23/75 23:59'", y1975, at(y1975, 0, 1), at(y1975, 23, 59)},
        {"[End] >= '11/12/50 00:01' and [Start] <= '11/12/50 23:59'", y2150, at(y2150, 0, 1), at(y2150, 23, 59)},
        {"[End] >= '12/31/99' and [Start] <= '01/01/00'", EncodeDate(1999, 12, 31), EncodeDate(1999, 12, 31),
         EncodeDate(2000, 1, 1)},
        // A year in full speaks for the filter, whatever day it is said to be about.
        {"[End] >= '04/23/1975 00:01' and [Start] <= '04/23/75 23:59'", y2150, at(y1975, 0, 1), at(y1975, 23, 59)},
        {"[Subject] = '01/01/1950' and [End] >= '11/12/50' and [Start] <= '11/12/2150'", std::nullopt, y2150, y2150},
    };
    for (const Case& c : cases) {
        const ItemFilter::TimeBounds b = ItemFilter::Parse(QString::fromLatin1(c.filter), c.day).Bounds();
        ASSERT_TRUE(b.earliestEnd && b.latestStart) << c.filter;
        EXPECT_NEAR(*b.earliestEnd, c.earliestEnd, 1e-9) << c.filter;
        EXPECT_NEAR(*b.latestStart, c.latestStart, 1e-9) << c.filter;
    }

    // Said about no day, the filter's two-digit years lie within the 100 years around today.
    const int today = QDate::currentDate().year();
    const ItemFilter::TimeBounds b = ItemFilter::Parse(QStringLiteral("[Start] <= '04/23/75'")).Bounds();
    ASSERT_TRUE(b.latestStart);
    const int year = QDateFromDateTime(*b.latestStart).year();
    EXPECT_EQ(year % 100, 75);
    // The window from 50 years back to 49 ahead holds exactly 100 years, so just one of them ends
    // in 75. For 2025 it runs from 1975 to 2074 and gives 1975; for 2026 it runs from 1976 to 2075
    // and gives 2075.
    EXPECT_TRUE(year >= today - 50 && year <= today + 49) << year;

    // The day filter of a shown day, with the day given, holds that day's items and not those of the
    // same date a century before or after.
    const ItemFilter filter = ItemFilter::Parse(dayFilter(y1975), y1975);
    EXPECT_TRUE(filter.Matches(item(at(y1975, 9), at(y1975, 10))));
    EXPECT_FALSE(filter.Matches(item(at(EncodeDate(2075, 4, 23), 9), at(EncodeDate(2075, 4, 23), 10))));
    EXPECT_FALSE(filter.Matches(item(at(EncodeDate(1875, 4, 23), 9), at(EncodeDate(1875, 4, 23), 10))));
}

TEST(ItemFilter, BothNarrowsAndAnEmptyFilterMatchesAll)
{
    LocaleScope locale("de_DE.UTF-8");
    ASSERT_TRUE(locale.ok());
    const Appointment a = item(at(day14(), 9), at(day14(), 10));
    EXPECT_TRUE(ItemFilter().Matches(a));
    const ItemFilter day = ItemFilter::Parse(dayFilter(day14()));
    const ItemFilter other = ItemFilter::Parse(QStringLiteral("[Subject] = 'Lunch'"));
    // Combining with an empty filter must not change the outcome. In the next check the item lies
    // on the right day but is not called "Lunch", so the combination rejects it.
    EXPECT_TRUE(ItemFilter::Both(ItemFilter(), day).Matches(a));
    EXPECT_FALSE(ItemFilter::Both(day, other).Matches(a));
    // Here the filter without any time limit comes first. The limits of the day must survive, as
    // they do for "and" inside a single filter.
    const auto bounds = ItemFilter::Both(other, day).Bounds();
    ASSERT_TRUE(bounds.earliestEnd && bounds.latestStart);
    EXPECT_NEAR(*bounds.latestStart, at(day14(), 23, 59), 1e-9);
}

// Runs `work` on a thread with a stack of `bytes`, as small as a worker thread's may be.
void OnStackOf(std::size_t bytes, const std::function<void()>& work)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create needs, and the work travels through the void pointer. An exception that left
    // it would end the process, so work expected to throw has to catch inside.
    const auto run = [](void* w) -> void* {
        (*static_cast<const std::function<void()>*>(w))();
        return nullptr;
    };
    // The const is cast away just to fit the void* parameter; the lambda casts it back before use.
    // The thread works on the caller's object, not on a copy, so it must be joined before this
    // function returns.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// One mebibyte shared among 100000 terms leaves about 10 bytes for each, less than any stack
// frame. Code that recursed once per term or bracket would overflow here, so these tests notice it
// at once.
constexpr std::size_t kWorkerStack = 1024 * 1024;

QString repeated(const QString& part, int times)
{
    QString out;
    out.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

TEST(ItemFilter, NestingPastAHundredLevelsFailsCleanlyNamingWhere)
{
    struct Case {
        const char* what;
        QString filter;
        // After 100 levels the next one is refused. For "(" that is position 101; for "not ", with
        // 4 characters each, 100 * 4 + 1 = 401. "not (" has 5 characters and counts as two levels,
        // so 50 of them fill the limit and the next "not" is at 251. In the chain, the 16
        // characters of the term and the 4 of " or " come first: 20 + 101 = 121.
        int position; // 1-based, of the "(" or "not" that goes one level too deep
    };
    // The term contains no date, so this test needs no LocaleScope.
    const QString term = QStringLiteral("[BusyStatus] = 2");
    const std::vector<Case> cases{
        {"brackets", repeated(QStringLiteral("("), 100000) + term + repeated(QStringLiteral(")"), 100000), 101},
        {"negations", repeated(QStringLiteral("not "), 100000) + term, 401},
        {"both", repeated(QStringLiteral("not ("), 50000) + term + repeated(QStringLiteral(")"), 50000), 251},
        {"deep inside a chain", term + QStringLiteral(" or ") + repeated(QStringLiteral("("), 101) + term +
                                    repeated(QStringLiteral(")"), 101),
         121},
    };
    // The small stack makes sure that the limit is reached by counting levels and not by running
    // out of stack on the way down.
    OnStackOf(kWorkerStack, [&] {
        for (const Case& c : cases) {
            try {
                ItemFilter::Parse(c.filter);
                ADD_FAILURE() << "parsed: " << c.what;
            } catch (const FilterSyntaxError& e) {
                const QString expected = QStringLiteral("nest more than 100 levels deep (at position %1).").arg(c.position);
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot parse condition"))) << c.what;
                // Just the tail of the message is printed on a mismatch. It holds the position,
                // while the filters here run to hundreds of thousands of characters.
                EXPECT_TRUE(e.message().endsWith(expected)) << c.what << ": " << e.message().right(80).toStdString();
            }
        }
    });
}

TEST(ItemFilter, AHundredLevelsOfNestingStillWork)
{
    const Appointment busy = item(at(day14(), 9), at(day14(), 10));
    const QString term = QStringLiteral("[BusyStatus] = 2");
    OnStackOf(kWorkerStack, [&] {
        // Exactly 100 brackets, the deepest nesting that is still accepted; one more fails in the
        // test above.
        EXPECT_TRUE(ItemFilter::Parse(repeated(QStringLiteral("("), 100) + term + repeated(QStringLiteral(")"), 100))
                        .Matches(busy));
        // The term is true for this item, and an odd number of negations turns it into false. The
        // 50 negations of the next check are even and leave it true, while each "not (" uses up
        // two of the 100 levels.
        EXPECT_FALSE(ItemFilter::Parse(repeated(QStringLiteral("not "), 99) + term).Matches(busy));
        EXPECT_TRUE(ItemFilter::Parse(repeated(QStringLiteral("not ("), 50) + term + repeated(QStringLiteral(")"), 50))
                        .Matches(busy));
    });
}

TEST(ItemFilter, LongChainsMatchBoundAndFreeWithoutStackPerTerm)
{
    LocaleScope locale("de_DE.UTF-8");
    ASSERT_TRUE(locale.ok());
    const Appointment busy = item(at(day14(), 9), at(day14(), 10));
    constexpr int kTerms = 100000;
    struct Case {
        const char* what;
        QString filter;
        bool matches;
        std::optional<TDateTime> earliestEnd;
    };
    // Both chains end with a dangling operator, so each case has to append one more term to become
    // a valid filter. That last term decides the result, because the repeated ones all hold in the
    // first chain and all fail in the second.
    const QString chainOfAnd = repeated(QStringLiteral("[BusyStatus] = 2 and "), kTerms);
    const QString chainOfOr = repeated(QStringLiteral("[BusyStatus] = 3 or "), kTerms);
    // No term before the last settles any of these cases, so the evaluation has to walk the whole
    // chain. Bounds do not depend on whether an item matches: the second case rejects the item and
    // still limits the end to 15 December.
    const std::vector<Case> cases{
        {"and, all hold", chainOfAnd + QStringLiteral("[Start] >= '14.12.2026'"), true, day14()},
        {"and, the last fails", chainOfAnd + QStringLiteral("[Start] >= '15.12.2026'"), false, day14() + 1},
        {"or, only the last holds", chainOfOr + QStringLiteral("[BusyStatus] = 2"), true, std::nullopt},
        {"or, none holds", chainOfOr + QStringLiteral("[BusyStatus] = 4"), false, std::nullopt},
    };
    OnStackOf(kWorkerStack, [&] {
        for (const Case& c : cases) {
            // The filter lives inside the loop on the small stack, so its destruction is tested
            // there too, at the end of each pass. Releasing a long chain by recursion would
            // overflow just as matching would.
            const ItemFilter filter = ItemFilter::Parse(c.filter);
            EXPECT_EQ(filter.Matches(busy), c.matches) << c.what;
            const auto bounds = filter.Bounds();
            EXPECT_EQ(bounds.earliestEnd.has_value(), c.earliestEnd.has_value()) << c.what;
            // The presence check above is an EXPECT and does not stop the case, so both sides are
            // tested again before they are dereferenced.
            if (c.earliestEnd && bounds.earliestEnd) {
                EXPECT_NEAR(*bounds.earliestEnd, *c.earliestEnd, 1e-9) << c.what;
            }
        }
    });
}

} // namespace
