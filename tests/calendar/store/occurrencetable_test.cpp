// Days answered from the occurrence table must be the days that expanding every series afresh gives,
// wherever the user walks: day by day past the table's edge, far ahead, far back, across daylight-saving
// changes, and after a series changed in its file.
#include "calendar/store/calendarindex.h"
#include "calendar/store/parsedcalendar.h"
#include "calendar/store/vdirstore.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <set>

using calendar::Appointment;
using calendar::VdirStore;
using calendar::store::CalendarIndex;
using calendar::store::FreeBusySlots;
using calendar::store::ParsedCalendar;
using calendar::store::TimeWindow;
using calendar::store::ToAppointments;
using storetest::At;

namespace {

// Everything an appointment carries, so that a table handing out the wrong item or clock shows.
QStringList Describe(const std::vector<Appointment>& list)
{
    QStringList out;
    for (const Appointment& a : list)
        out << storetest::Show(a) + QStringLiteral(" | %1 | %2 | %3 | %4").arg(a.location, a.uid).arg(a.busyStatus).arg(a.allDay);
    return out;
}

QByteArray Calendar(const QByteArray& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

QByteArray Event(const char* uid, const QByteArray& lines)
{
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + uid + "\r\n" + lines
         + "END:VEVENT\r\n";
}

QByteArray Fixture(const QString& relative)
{
    QFile file(testsupport::fixturesDir() + QStringLiteral("/calendar/store/fixtures/") + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct TableCase {
    const char* name;
    const char* userZone;
    std::vector<QByteArray> calendars; // one object each, as a store's files
    QDate firstDay;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// The days a user visits: a day-by-day walk past the edge of the first table and on until it has been
// filled afresh, a jump far ahead, a walk back by weeks far behind where it started, and a few days there.
std::vector<int> Walk()
{
    std::vector<int> days;
    for (int d = 0; d < 75; ++d)
        days.push_back(d);
    for (int d = 500; d < 506; ++d)
        days.push_back(d);
    for (int d = 505; d > -420; d -= 7)
        days.push_back(d);
    for (int d = -420; d < -414; ++d)
        days.push_back(d);
    return days;
}

// A calendar large enough to be expanded by two threads: series in zones, floating and all day, with
// exceptions, and one series too dense for the table.
std::vector<QByteArray> ManyItems()
{
    std::vector<QByteArray> out;
    for (int i = 0; i < 320; ++i) {
        const QByteArray uid = "item-" + QByteArray::number(i);
        const QByteArray day = QByteArray::number(1 + i % 28).rightJustified(2, '0');
        const QByteArray month = QByteArray::number(1 + i % 5).rightJustified(2, '0');
        const QByteArray hour = QByteArray::number(6 + i % 12).rightJustified(2, '0');
        const QByteArray minute = QByteArray::number(i % 4 * 15).rightJustified(2, '0');
        QByteArray lines;
        switch (i % 5) {
        case 0:
            lines = "DTSTART;TZID=Europe/Berlin:2026" + month + day + "T" + hour + minute + "00\r\nDURATION:PT30M\r\n"
                    "RRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\nEXDATE;TZID=Europe/Berlin:2026" + month + day + "T" + hour + minute + "00\r\n";
            break;
        case 1:
            lines = "DTSTART:2026" + month + day + "T" + hour + minute + "00Z\r\nDURATION:PT1H\r\nRRULE:FREQ=MONTHLY\r\n";
            break;
        case 2:
            lines = "DTSTART:2025" + month + day + "T" + hour + minute + "00\r\nDURATION:PT45M\r\nRRULE:FREQ=DAILY;COUNT="
                    + QByteArray::number(10 + i * 3) + "\r\n";
            break;
        case 3:
            lines = "DTSTART;VALUE=DATE:2024" + month + day + "\r\nRRULE:FREQ=YEARLY\r\n";
            break;
        default:
            lines = "DTSTART;TZID=America/New_York:2026" + month + day + "T" + hour + minute + "00\r\nDURATION:PT2H\r\n"
                    "RRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=20270101T000000Z\r\n";
            break;
        }
        out.push_back(Calendar(Event(uid.constData(), lines)));
    }
    out.push_back(Calendar(Event("dense", "DTSTART:20260301T000000\r\nDURATION:PT1M\r\n"
                                          "RRULE:FREQ=MINUTELY;INTERVAL=2;UNTIL=20260305T000000\r\n")));
    return out;
}

class OccurrenceTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(OccurrenceTable, AnswersEveryDayAsAFreshExpansionDoes)
{
    const TableCase& c = GetParam();
    const storetest::ReaderZone zone(c.userZone);
    std::vector<std::unique_ptr<ParsedCalendar>> parsed;
    std::vector<const ParsedCalendar*> calendars;
    for (const QByteArray& text : c.calendars) {
        parsed.push_back(ParsedCalendar::Parse(text));
        ASSERT_TRUE(parsed.back()) << c.name;
        calendars.push_back(parsed.back().get());
    }
    CalendarIndex index;
    index.rebuild(calendars);

    int nonEmpty = 0;
    for (const int offset : Walk()) {
        const QDate date = c.firstDay.addDays(offset);
        const TDateTime day = At(date.year(), date.month(), date.day());
        const std::string where = date.toString(Qt::ISODate).toStdString();
        // A day as free/busy asks it, and the wider list the appointments come from.
        for (const auto& [from, to] : {std::pair {day, day + 1}, std::pair {day - 1, day + 2}}) {
            const TimeWindow window = TimeWindow::FromLocal(from, to);
            const std::vector<Appointment> fresh = ToAppointments(index.expand(window));
            const std::vector<Appointment> tabled = ToAppointments(index.occurrences(window));
            ASSERT_EQ(Describe(tabled), Describe(fresh)) << where;
            EXPECT_EQ(FreeBusySlots(tabled, from, 15, 96), FreeBusySlots(fresh, from, 15, 96)) << where;
            nonEmpty += fresh.empty() ? 0 : 1;
        }
        ASSERT_TRUE(index.tableWindow());
    }
    // The walk saw the calendar's items, not only empty days.
    EXPECT_GT(nonEmpty, 20);
}

const QDate Spring2026(2026, 3, 2);

INSTANTIATE_TEST_SUITE_P(
    Calendars, OccurrenceTable,
    ::testing::Values(
        TableCase {"real_world_writers_read_in_berlin", "Europe/Berlin",
                   {Fixture(QStringLiteral("realworld/apple-override-in-utc.ics")),
                    Fixture(QStringLiteral("realworld/exchange-overrides.ics")),
                    Fixture(QStringLiteral("realworld/nextcloud-superseded-versions.ics")),
                    Fixture(QStringLiteral("realworld/outlook-windows-zone.ics")),
                    Fixture(QStringLiteral("realworld/thunderbird-stale-zones.ics")),
                    Fixture(QStringLiteral("realworld/thunderbird-unreadable-rules.ics"))},
                   Spring2026},
        TableCase {"a_whole_vdir_collection_read_in_new_york", "America/New_York",
                   {Fixture(QStringLiteral("vdir/anna/birthday.ics")), Fixture(QStringLiteral("vdir/anna/cancelled.ics")),
                    Fixture(QStringLiteral("vdir/anna/coffee.ics")), Fixture(QStringLiteral("vdir/anna/conference.ics")),
                    Fixture(QStringLiteral("vdir/anna/dentist.ics")), Fixture(QStringLiteral("vdir/anna/lunch.ics")),
                    Fixture(QStringLiteral("vdir/anna/maintenance.ics")), Fixture(QStringLiteral("vdir/anna/newyork-call.ics")),
                    Fixture(QStringLiteral("vdir/anna/standup.ics"))},
                   QDate(2026, 2, 1)},
        // Europe and America change their clocks three weeks apart; floating times follow the reader.
        TableCase {"berlin_and_floating_series_read_in_new_york_over_both_changes", "America/New_York",
                   {Calendar(Event("berlin-weekly", "DTSTART;TZID=Europe/Berlin:20250106T083000\r\nDTEND;TZID=Europe/Berlin:"
                                                    "20250106T093000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n"
                                                    "EXDATE;TZID=Europe/Berlin:20260311T083000\r\n")),
                    Calendar(Event("floating-daily", "DTSTART:20250601T230000\r\nDURATION:PT2H\r\nRRULE:FREQ=DAILY\r\n")),
                    Calendar(Event("utc-every-other-day", "DTSTART:20260101T013000Z\r\nDURATION:PT30M\r\n"
                                                          "RRULE:FREQ=DAILY;INTERVAL=2\r\n"))},
                   Spring2026},
        TableCase {"sydney_every_three_hours_read_in_berlin", "Europe/Berlin",
                   {Calendar(Event("sydney", "DTSTART;TZID=Australia/Sydney:20260105T010000\r\nDURATION:PT30M\r\n"
                                             "RRULE:FREQ=HOURLY;INTERVAL=3\r\n"))},
                   QDate(2026, 3, 20)},
        TableCase {"los_angeles_every_45_minutes_read_there", "America/Los_Angeles",
                   {Calendar(Event("la", "DTSTART;TZID=America/Los_Angeles:20260105T001000\r\nDURATION:PT15M\r\n"
                                         "RRULE:FREQ=MINUTELY;INTERVAL=45\r\n"))},
                   QDate(2026, 10, 10)},
        // Too dense for a table window, or stepping below a day on a zone's clock over the spring change:
        // these are expanded for each day asked, beside the tabled weekly series.
        TableCase {"every_two_minutes_every_thirty_seconds_and_every_five_minutes_in_berlin", "Europe/Berlin",
                   {Calendar(Event("two", "DTSTART:20260301T000000\r\nDURATION:PT1M\r\n"
                                          "RRULE:FREQ=MINUTELY;INTERVAL=2;UNTIL=20260320T000000\r\n")),
                    Calendar(Event("thirty", "DTSTART:20260301T000000\r\nDURATION:PT10S\r\n"
                                             "RRULE:FREQ=SECONDLY;INTERVAL=30;UNTIL=20260310T000000\r\n")),
                    Calendar(Event("five", "DTSTART;TZID=Europe/Berlin:20260320T000000\r\nDURATION:PT1M\r\n"
                                           "RRULE:FREQ=MINUTELY;INTERVAL=5;UNTIL=20260405T000000Z\r\n")),
                    Calendar(Event("plain", "DTSTART;TZID=Europe/Berlin:20260305T100000\r\nDURATION:PT1H\r\n"
                                            "RRULE:FREQ=WEEKLY\r\n"))},
                   Spring2026},
        // Occurrences longer than a day and items over the table's edges: a three-week holiday, a
        // ten-day trip over the change, a weekly three-day workshop, a two-day yearly event, a series
        // whose occurrences last a month.
        TableCase {"long_occurrences_over_the_edges", "Europe/Berlin",
                   {Calendar(Event("holiday", "DTSTART;VALUE=DATE:20260320\r\nDTEND;VALUE=DATE:20260410\r\n")),
                    Calendar(Event("trip", "DTSTART;TZID=Europe/Berlin:20260324T060000\r\nDTEND;TZID=Europe/Berlin:"
                                           "20260403T220000\r\n")),
                    Calendar(Event("workshop", "DTSTART;TZID=Europe/Berlin:20260302T090000\r\nDURATION:P2DT8H\r\n"
                                               "RRULE:FREQ=WEEKLY;INTERVAL=3;UNTIL=20270101T000000Z\r\n")),
                    Calendar(Event("fair", "DTSTART;VALUE=DATE:20240415\r\nDTEND;VALUE=DATE:20240417\r\nRRULE:FREQ=YEARLY\r\n")),
                    Calendar(Event("month", "DTSTART;TZID=Europe/Berlin:20250110T120000\r\nDURATION:P30D\r\n"
                                            "RRULE:FREQ=MONTHLY;BYMONTHDAY=10\r\n")),
                    Calendar(Event("midnight", "DTSTART:20260402T000000\r\nDTEND:20260402T000000\r\n"))},
                   Spring2026},
        TableCase {"a_calendar_large_enough_for_two_threads", "Europe/Berlin", ManyItems(), Spring2026},
        // Series that end, are counted, fall on the last Friday, skip and move occurrences, add dates.
        TableCase {"rules_exceptions_and_overrides", "Europe/Berlin",
                   {Calendar(Event("counted", "DTSTART;TZID=Europe/Berlin:20260310T140000\r\nDURATION:PT1H\r\n"
                                              "RRULE:FREQ=DAILY;COUNT=20\r\n")),
                    Calendar(Event("ending", "DTSTART;TZID=Europe/Berlin:20260105T160000\r\nDURATION:PT1H\r\n"
                                             "RRULE:FREQ=WEEKLY;BYDAY=TU,TH;UNTIL=20260402T235959Z\r\n")),
                    Calendar(Event("last-friday", "DTSTART;TZID=Europe/Berlin:20250131T150000\r\nDURATION:PT2H\r\n"
                                                  "RRULE:FREQ=MONTHLY;BYDAY=-1FR\r\n")),
                    Calendar(Event("fortnightly", "DTSTART;TZID=Europe/Berlin:20260105T110000\r\nDURATION:PT45M\r\n"
                                                  "RRULE:FREQ=WEEKLY;INTERVAL=2\r\nEXDATE;TZID=Europe/Berlin:20260302T110000\r\n"
                                                  "RDATE;VALUE=PERIOD:20260311T100000Z/20260311T130000Z\r\n")
                             + Event("fortnightly", "RECURRENCE-ID;TZID=Europe/Berlin:20260316T110000\r\n"
                                                    "DTSTART;TZID=Europe/Berlin:20260407T170000\r\nDURATION:PT1H\r\n")),
                    Calendar(Event("all-day-weekly", "DTSTART;VALUE=DATE:20250107\r\nRRULE:FREQ=WEEKLY;BYDAY=TU\r\n"
                                                     "EXDATE;VALUE=DATE:20260317\r\n")),
                    // An added date on an instance of the rule, longer than it: one occurrence.
                    Calendar(Event("daily-with-long-rdate", "DTSTART;TZID=Europe/Berlin:20260101T080000\r\nDURATION:PT30M\r\n"
                                                            "RRULE:FREQ=DAILY\r\n"
                                                            "RDATE;VALUE=PERIOD:20260320T070000Z/20260320T100000Z\r\n"))},
                   Spring2026}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// However far the user goes, the table covers the day asked and never more than its bound; and walking
// day by day fills it now and then, not at every day.
TEST(OccurrenceTableBound, NeverGrowsPastItsBoundAndIsRarelyFilled)
{
    const storetest::ReaderZone zone("Europe/Berlin");
    const auto calendar = ParsedCalendar::Parse(Calendar(
        Event("daily", "DTSTART;TZID=Europe/Berlin:20200106T090000\r\nDURATION:PT15M\r\nRRULE:FREQ=DAILY\r\n")
        + Event("floating", "DTSTART:20200106T120000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY\r\n")));
    ASSERT_TRUE(calendar);
    CalendarIndex index;
    index.rebuild({calendar.get()});
    EXPECT_FALSE(index.tableWindow());

    const TDateTime start = At(2026, 3, 2);
    int queries = 0;
    const auto visit = [&](TDateTime day) {
        const TimeWindow asked = TimeWindow::FromLocal(day - 1, day + 2);
        EXPECT_EQ(index.occurrences(asked).size(), 6u);
        ++queries;
        const std::optional<TimeWindow> table = index.tableWindow();
        ASSERT_TRUE(table);
        for (const bool floating : {true, false}) {
            EXPECT_LE(table->start(floating), asked.start(floating));
            EXPECT_GE(table->end(floating), asked.end(floating));
            EXPECT_LE(table->end(floating) - table->start(floating), CalendarIndex::MaxTableSpan);
        }
    };
    for (int d = 0; d < 400; ++d)
        visit(start + d);
    for (int d = 400; d > -400; --d)
        visit(start + d);
    EXPECT_LE(index.tableFills(), queries / 20);

    // A year's list is answered without touching the table.
    const int fills = index.tableFills();
    const std::optional<TimeWindow> before = index.tableWindow();
    EXPECT_EQ(index.occurrences(TimeWindow::FromLocal(start, start + 366)).size(), 2u * 366u);
    EXPECT_EQ(index.tableFills(), fills);
    EXPECT_EQ(index.tableWindow()->wallStart, before->wallStart);

    // A rebuild empties it: what it pointed into may be gone.
    index.rebuild({calendar.get()});
    EXPECT_FALSE(index.tableWindow());
}

// Calendars reached by number are asked for only once a window reaches where their items lie, and
// answer as the same objects handed over whole do: a start over tens of thousands of files makes
// objects for those near the day shown.
TEST(CalendarSourceIndex, MakesOnlyTheCalendarsAWindowReaches)
{
    const storetest::ReaderZone zone("Europe/Berlin");
    std::vector<std::unique_ptr<ParsedCalendar>> parsed;
    for (const QByteArray& events :
         {Event("old", "DTSTART:20190115T090000Z\r\nDURATION:PT1H\r\n"),
          Event("march", "DTSTART;TZID=Europe/Berlin:20260310T100000\r\nDURATION:PT1H\r\n"),
          Event("weekly", "DTSTART;TZID=Europe/Berlin:20200107T080000\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY\r\n"),
          Event("lunch", "DTSTART:20260310T120000\r\nDURATION:PT1H\r\n"), // floating
          Event("later", "DTSTART;VALUE=DATE:20260601\r\n")}) {
        parsed.push_back(ParsedCalendar::Parse(Calendar(events)));
        ASSERT_TRUE(parsed.back());
    }
    struct Counting final : calendar::store::CalendarSource {
        const std::vector<std::unique_ptr<ParsedCalendar>>* calendars = nullptr;
        mutable std::set<std::size_t> asked;
        std::size_t size() const override { return calendars->size(); }
        std::optional<calendar::store::ItemSpan> reach(std::size_t i, bool floating) const override
        {
            return (*calendars)[i]->reach(floating);
        }
        const ParsedCalendar& calendar(std::size_t i) const override
        {
            asked.insert(i);
            return *(*calendars)[i];
        }
    } source;
    source.calendars = &parsed;
    std::vector<const ParsedCalendar*> whole;
    for (const auto& calendar : parsed)
        whole.push_back(calendar.get());

    CalendarIndex bySource;
    CalendarIndex byObjects;
    bySource.rebuild(source);
    byObjects.rebuild(whole);
    EXPECT_TRUE(source.asked.empty());
    const auto answer = [](CalendarIndex& index, TDateTime from, TDateTime to) {
        return Describe(ToAppointments(index.occurrences(TimeWindow::FromLocal(from, to))));
    };
    const QStringList tuesday = answer(bySource, At(2026, 3, 10), At(2026, 3, 11));
    EXPECT_EQ(tuesday, answer(byObjects, At(2026, 3, 10), At(2026, 3, 11)));
    EXPECT_EQ(tuesday.size(), 3) << tuesday.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(source.asked, (std::set<std::size_t> {1, 2, 3}));

    EXPECT_EQ(answer(bySource, At(2019, 1, 15), At(2019, 1, 16)), answer(byObjects, At(2019, 1, 15), At(2019, 1, 16)));
    EXPECT_EQ(source.asked, (std::set<std::size_t> {0, 1, 2, 3}));
    EXPECT_EQ(bySource.expand(TimeWindow::FromLocal(At(2026, 6, 1), At(2026, 6, 3))).size(), 2u); // all day, Tuesday
    EXPECT_EQ(source.asked.size(), parsed.size());
}

// An RDATE period on an instance of the rule is that instance with the RDATE's length, however many
// other occurrences the window around it holds (the table asks for windows of every width).
TEST(OccurrenceWindows, AnAddedPeriodOnARuleInstanceWinsInEveryWindow)
{
    const storetest::ReaderZone zone("Europe/Berlin");
    const auto calendar = ParsedCalendar::Parse(
        Calendar(Event("daily", "DTSTART;TZID=Europe/Berlin:20260101T080000\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY\r\n"
                                "RDATE;VALUE=PERIOD:20260320T070000Z/20260320T100000Z\r\n")));
    ASSERT_TRUE(calendar);
    const TDateTime day = At(2026, 3, 20);
    for (const int margin : {0, 1, 3, 7, 8, 15, 28, 29, 60}) {
        std::vector<calendar::store::Occurrence> found;
        ASSERT_TRUE(calendar->occurrences(0, TimeWindow::FromLocal(day - margin, day + 1 + margin), found));
        const std::vector<Appointment> all = ToAppointments(found);
        std::vector<Appointment> thatDay;
        std::copy_if(all.begin(), all.end(), std::back_inserter(thatDay),
                     [day](const Appointment& a) { return a.start >= day && a.start < day + 1; });
        ASSERT_EQ(thatDay.size(), 1u) << "margin " << margin;
        EXPECT_EQ(storetest::Show(thatDay.front()), QStringLiteral("2026-03-20 08:00 -> 2026-03-20 11:00 daily"))
            << "margin " << margin;
    }
}

// A series rewritten in its file between two reads of the same days: the second read shows the new
// series, with the store learning of the change from inotify or from listing the folder.
class ChangingSeries : public ::testing::TestWithParam<bool> {};

TEST_P(ChangingSeries, TheNextReadShowsTheNewSeries)
{
    storetest::UseBerlinTime();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/contacts")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/anna")));
    storetest::WriteFile(root + QStringLiteral("/contacts/anna.vcf"),
                         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:anna-1\r\nFN:Anna Berger\r\n"
                         "EMAIL:anna@example.org\r\nEND:VCARD\r\n");
    storetest::WriteFile(root + QStringLiteral("/anna/owner"), "mailto:anna@example.org\n");
    const QString seriesFile = root + QStringLiteral("/anna/series.ics");
    const QByteArray before = Calendar(Event("series", "DTSTART;TZID=Europe/Berlin:20260105T090000\r\nDURATION:PT1H\r\n"
                                                       "RRULE:FREQ=DAILY\r\n"));
    const QByteArray after = Calendar(Event("series", "DTSTART;TZID=Europe/Berlin:20260106T150000\r\nDURATION:PT2H\r\n"
                                                      "RRULE:FREQ=WEEKLY;BYDAY=TU,FR\r\n"
                                                      "EXDATE;TZID=Europe/Berlin:20260313T150000\r\n"));
    storetest::WriteFile(seriesFile, before);

    VdirStore store(root, QStringLiteral("anna@example.org"), VdirStore::Options {GetParam()});
    const QString anna = store.resolve(QStringLiteral("Anna Berger")).id;
    const auto expected = [](const QByteArray& text, TDateTime from, TDateTime to) {
        const auto parsed = ParsedCalendar::Parse(text);
        CalendarIndex fresh;
        fresh.rebuild({parsed.get()});
        return Describe(ToAppointments(fresh.expand(TimeWindow::FromLocal(from, to))));
    };
    const std::vector<TDateTime> days = {At(2026, 3, 10), At(2026, 3, 13), At(2026, 3, 31), At(2026, 6, 2)};
    for (const TDateTime day : days)
        ASSERT_EQ(Describe(store.appointments(anna, day, day + 1)), expected(before, day, day + 1));
    ASSERT_EQ(store.freeBusy(anna, days[0], 60, 24), QStringLiteral("000000000200000000000000"));

    storetest::WriteFile(seriesFile, after);
    QFile file(seriesFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(2), QFileDevice::FileModificationTime));
    file.close();
    for (const TDateTime day : days)
        EXPECT_EQ(Describe(store.appointments(anna, day, day + 1)), expected(after, day, day + 1))
            << storetest::Show(day).toStdString();
    EXPECT_EQ(store.freeBusy(anna, days[0], 60, 24), QStringLiteral("000000000000000220000000"));
    EXPECT_EQ(store.freeBusy(anna, days[1], 60, 24), QStringLiteral("000000000000000000000000"));

    ASSERT_TRUE(QFile::remove(seriesFile));
    for (const TDateTime day : days)
        EXPECT_TRUE(store.appointments(anna, day, day + 1).empty());
}

INSTANTIATE_TEST_SUITE_P(WatchedOrListed, ChangingSeries, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "watched" : "listed"; });

} // namespace
