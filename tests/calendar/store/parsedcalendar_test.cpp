/*
 * Feeds small iCalendar texts to ParsedCalendar and checks the appointments, item spans and shared
 * zones that come out. Most tests go through Read(), which parses a text, indexes it, asks for one
 * window and returns appointments in the user's local time. The expansion is checked twice:
 * against occurrence lists written out by hand, and against libical's own recurrence walk. The
 * rest covers overrides, busy status, unreadable or endless input, text encoding and zones shared
 * between files. Local times depend on the process-wide TZ setting, so tests that compare them set
 * the zone first.
 */
#include "calendar/store/calendarindex.h"
#include "calendar/store/parsedcalendar.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <libical/ical.h>

#include <algorithm>

using calendar::Appointment;
using calendar::store::CalendarIndex;
using calendar::store::ParsedCalendar;
using calendar::store::TimeWindow;
using storetest::At;
using storetest::Show;

namespace {

// Wraps components in the smallest VCALENDAR the tests need. The body must be empty or end in a
// line break, because END:VCALENDAR is appended straight after it and would otherwise become part
// of the last property. Bodies may use LF alone although the wrapper uses CRLF; the tests pass
// both.
QByteArray Calendar(const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// The same path a store takes: parse, index, collect a window, hand out local times.
std::vector<Appointment> Read(const QByteArray& ics, TDateTime from, TDateTime to)
{
    // The index is handed a bare pointer to this calendar, so the calendar is kept here until the
    // appointments have been made.
    const std::unique_ptr<ParsedCalendar> calendar = ParsedCalendar::Parse(ics);
    // Text that is no calendar reads as an empty list. Tests that must tell this from a calendar
    // without occurrences call Parse themselves.
    if (!calendar)
        return {};
    // A new index for each call means that no occurrence table outlives a change of TZ between two
    // reads.
    CalendarIndex index;
    index.rebuild({calendar.get()});
    return calendar::store::ToAppointments(index.occurrences(TimeWindow::FromLocal(from, to)));
}

// One text, the window asked of it and the appointments expected back. The list is compared whole,
// so a missing, doubled or misplaced occurrence fails the case.
struct ExpandCase {
    const char* name;
    // Components without the VCALENDAR lines, which the test adds through Calendar(); the last
    // line needs its line break.
    QByteArray body;
    // The window in Berlin clock time. It is half open: an event from 08:00 to 09:00 is not in a
    // window from 09:00 to 10:00, and neither is an event without length at 10:00.
    TDateTime from;
    TDateTime to;
    // One line for each appointment in the form "start -> end subject", in the order the store
    // code returns them.
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExpandCase. Without it a failing case would be shown as raw bytes instead of by name.
void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }

class Expand : public ::testing::TestWithParam<ExpandCase> {
protected:
    // The expected lists are Berlin clock times, and TZ belongs to the whole process, so each case
    // sets it again rather than relying on what ran before.
    void SetUp() override { storetest::UseBerlinTime(); }
};

TEST_P(Expand, ListsTheOccurrencesInTheWindowInLocalTime)
{
    const ExpandCase& c = GetParam();
    EXPECT_EQ(Show(Read(Calendar(c.body), c.from, c.to)), c.expected);
}

// 3 March 2026 is a Tuesday, so in March the series falls on the 3rd, 10th, 17th, 24th and 31st.
// It ends in a line break so that overrides with the same UID can be appended to it.
const QByteArray Tuesdays = "BEGIN:VEVENT\r\nUID:tue\r\nDTSTART;TZID=Europe/Berlin:20260303T100000\r\n"
                            "DTEND;TZID=Europe/Berlin:20260303T110000\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Weekly\r\nEND:VEVENT\r\n";

// Some cases turn on the clock. 08:00 UTC is 09:00 in Berlin in January but 10:00 in July, so the
// UTC series moves while the zoned one stays at 09:00. In the EXDATE case the zoned time removes 2
// March, the bare date removes 4 March, and the two UTC times of 08:00 match 09:00 in Berlin on
// the 5th and 6th, which leaves the 3rd and 7th. UNTIL at 08:00 UTC on 17 March is exactly that
// day's 09:00 start, which still counts. Case names become test names: letters, digits and
// underscores, without repeats.
INSTANTIATE_TEST_SUITE_P(
    Recurrences, Expand,
    ::testing::Values(
        ExpandCase {"daily_without_end_decades_later",
                    "BEGIN:VEVENT\nUID:d\nDTSTART;TZID=Europe/Berlin:20000103T090000\nDTEND;TZID=Europe/Berlin:20000103T093000\n"
                    "RRULE:FREQ=DAILY\nSUMMARY:D\nEND:VEVENT\n",
                    At(2060, 6, 5), At(2060, 6, 6), {"2060-06-05 09:00 -> 2060-06-05 09:30 D"}},
        ExpandCase {"zoned_series_keeps_its_wall_time_across_daylight_saving",
                    "BEGIN:VEVENT\nUID:w\nDTSTART;TZID=Europe/Berlin:20260105T090000\nDURATION:PT1H\nRRULE:FREQ=WEEKLY\n"
                    "SUMMARY:W\nEND:VEVENT\n",
                    At(2026, 7, 6), At(2026, 7, 7), {"2026-07-06 09:00 -> 2026-07-06 10:00 W"}},
        ExpandCase {"utc_series_moves_with_daylight_saving",
                    "BEGIN:VEVENT\nUID:u\nDTSTART:20260105T080000Z\nDTEND:20260105T083000Z\nRRULE:FREQ=WEEKLY\nSUMMARY:U\nEND:VEVENT\n",
                    At(2026, 7, 6), At(2026, 7, 7), {"2026-07-06 10:00 -> 2026-07-06 10:30 U"}},
        ExpandCase {"exdate_as_time_as_date_and_as_list",
                    "BEGIN:VEVENT\nUID:x\nDTSTART;TZID=Europe/Berlin:20260301T090000\nDURATION:PT15M\nRRULE:FREQ=DAILY\n"
                    "EXDATE;TZID=Europe/Berlin:20260302T090000\nEXDATE;VALUE=DATE:20260304\n"
                    "EXDATE:20260305T080000Z,20260306T080000Z\nSUMMARY:X\nEND:VEVENT\n",
                    At(2026, 3, 2), At(2026, 3, 8),
                    {"2026-03-03 09:00 -> 2026-03-03 09:15 X", "2026-03-07 09:00 -> 2026-03-07 09:15 X"}},
        ExpandCase {"exdate_on_the_first_occurrence",
                    "BEGIN:VEVENT\nUID:f\nDTSTART;TZID=Europe/Berlin:20260301T090000\nDURATION:PT15M\nRRULE:FREQ=DAILY;COUNT=2\n"
                    "EXDATE;TZID=Europe/Berlin:20260301T090000\nSUMMARY:F\nEND:VEVENT\n",
                    At(2026, 2, 1), At(2026, 4, 1), {"2026-03-02 09:00 -> 2026-03-02 09:15 F"}},
        ExpandCase {"rdate_as_time_and_as_period",
                    "BEGIN:VEVENT\nUID:r\nDTSTART;TZID=Europe/Berlin:20260309T080000\nDURATION:PT30M\n"
                    "RDATE;TZID=Europe/Berlin:20260310T150000\nRDATE;VALUE=PERIOD:20260311T100000Z/PT2H\nSUMMARY:R\nEND:VEVENT\n",
                    At(2026, 3, 9), At(2026, 3, 12),
                    {"2026-03-09 08:00 -> 2026-03-09 08:30 R", "2026-03-10 15:00 -> 2026-03-10 15:30 R",
                     "2026-03-11 11:00 -> 2026-03-11 13:00 R"}},
        ExpandCase {"count_ends_the_series",
                    "BEGIN:VEVENT\nUID:c\nDTSTART:20260301T080000Z\nDTEND:20260301T083000Z\nRRULE:FREQ=DAILY;COUNT=3\nSUMMARY:C\n"
                    "END:VEVENT\n",
                    At(2026, 2, 1), At(2026, 4, 1),
                    {"2026-03-01 09:00 -> 2026-03-01 09:30 C", "2026-03-02 09:00 -> 2026-03-02 09:30 C",
                     "2026-03-03 09:00 -> 2026-03-03 09:30 C"}},
        ExpandCase {"until_is_inclusive",
                    "BEGIN:VEVENT\nUID:t\nDTSTART;TZID=Europe/Berlin:20260303T090000\nDURATION:PT1H\n"
                    "RRULE:FREQ=WEEKLY;UNTIL=20260317T080000Z\nSUMMARY:T\nEND:VEVENT\n",
                    At(2026, 3, 1), At(2026, 5, 1),
                    {"2026-03-03 09:00 -> 2026-03-03 10:00 T", "2026-03-10 09:00 -> 2026-03-10 10:00 T",
                     "2026-03-17 09:00 -> 2026-03-17 10:00 T"}},
        ExpandCase {"last_weekday_of_the_month",
                    "BEGIN:VEVENT\nUID:m\nDTSTART;TZID=Europe/Berlin:20260130T160000\nDURATION:PT1H\n"
                    "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\nSUMMARY:M\nEND:VEVENT\n",
                    At(2026, 6, 1), At(2026, 7, 1), {"2026-06-30 16:00 -> 2026-06-30 17:00 M"}},
        ExpandCase {"all_day_without_end_lasts_one_day",
                    "BEGIN:VEVENT\nUID:a\nDTSTART;VALUE=DATE:20260310\nSUMMARY:A\nEND:VEVENT\n", At(2026, 3, 10, 12),
                    At(2026, 3, 10, 13), {"2026-03-10 00:00 -> 2026-03-11 00:00 A"}},
        ExpandCase {"recurring_all_day_spans_whole_days",
                    "BEGIN:VEVENT\nUID:b\nDTSTART;VALUE=DATE:20260302\nDTEND;VALUE=DATE:20260304\nRRULE:FREQ=WEEKLY;COUNT=2\n"
                    "EXDATE;VALUE=DATE:20260302\nRDATE;VALUE=DATE:20260320\nSUMMARY:B\nEND:VEVENT\n",
                    At(2026, 3, 1), At(2026, 4, 1),
                    {"2026-03-09 00:00 -> 2026-03-11 00:00 B", "2026-03-20 00:00 -> 2026-03-22 00:00 B"}},
        ExpandCase {"timed_event_without_end_has_no_length",
                    "BEGIN:VEVENT\nUID:z\nDTSTART;TZID=Europe/Berlin:20260310T100000\nSUMMARY:Z\nEND:VEVENT\n",
                    At(2026, 3, 10, 10), At(2026, 3, 10, 11), {"2026-03-10 10:00 -> 2026-03-10 10:00 Z"}},
        ExpandCase {"nothing_of_no_length_at_the_window_end",
                    "BEGIN:VEVENT\nUID:z\nDTSTART;TZID=Europe/Berlin:20260310T100000\nSUMMARY:Z\nEND:VEVENT\n",
                    At(2026, 3, 10, 9), At(2026, 3, 10, 10), {}},
        ExpandCase {"window_end_is_exclusive_and_start_needs_overlap",
                    "BEGIN:VEVENT\nUID:e\nDTSTART;TZID=Europe/Berlin:20260310T080000\nDTEND;TZID=Europe/Berlin:20260310T090000\n"
                    "SUMMARY:E\nEND:VEVENT\n",
                    At(2026, 3, 10, 9), At(2026, 3, 10, 10), {}},
        ExpandCase {"floating_time_is_the_users_wall_clock",
                    "BEGIN:VEVENT\nUID:fl\nDTSTART:20260310T170000\nDTEND:20260310T174500\nSUMMARY:Fl\nEND:VEVENT\n",
                    At(2026, 3, 10), At(2026, 3, 11), {"2026-03-10 17:00 -> 2026-03-10 17:45 Fl"}},
        ExpandCase {"unknown_tzid_is_read_as_floating",
                    "BEGIN:VEVENT\nUID:n\nDTSTART;TZID=Nowhere/Land:20260310T170000\nDURATION:PT1H\nSUMMARY:N\nEND:VEVENT\n",
                    At(2026, 3, 10), At(2026, 3, 11), {"2026-03-10 17:00 -> 2026-03-10 18:00 N"}},
        ExpandCase {"occurrences_reaching_in_from_the_day_before",
                    "BEGIN:VEVENT\nUID:o\nDTSTART;TZID=Europe/Berlin:20260301T230000\nDTEND;TZID=Europe/Berlin:20260302T010000\n"
                    "RRULE:FREQ=DAILY\nSUMMARY:O\nEND:VEVENT\n",
                    At(2026, 3, 10), At(2026, 3, 11),
                    {"2026-03-09 23:00 -> 2026-03-10 01:00 O", "2026-03-10 23:00 -> 2026-03-11 01:00 O"}},
        ExpandCase {"override_moves_an_occurrence_into_the_window",
                    Tuesdays + "BEGIN:VEVENT\r\nUID:tue\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260317T100000\r\n"
                               "DTSTART;TZID=Europe/Berlin:20260316T150000\r\nDTEND;TZID=Europe/Berlin:20260316T151500\r\nEND:VEVENT\r\n",
                    At(2026, 3, 16), At(2026, 3, 18), {"2026-03-16 15:00 -> 2026-03-16 15:15 Weekly"}},
        ExpandCase {"override_named_in_utc_and_cancelled_override",
                    Tuesdays + "BEGIN:VEVENT\r\nUID:tue\r\nRECURRENCE-ID:20260310T090000Z\r\nDTSTART;TZID=Europe/Berlin:20260310T120000\r\n"
                               "DTEND;TZID=Europe/Berlin:20260310T123000\r\nSUMMARY:Later\r\nEND:VEVENT\r\n"
                               "BEGIN:VEVENT\r\nUID:tue\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260324T100000\r\nSTATUS:CANCELLED\r\n"
                               "DTSTART;TZID=Europe/Berlin:20260324T100000\r\nEND:VEVENT\r\n",
                    At(2026, 3, 9), At(2026, 3, 26),
                    {"2026-03-10 12:00 -> 2026-03-10 12:30 Later", "2026-03-17 10:00 -> 2026-03-17 11:00 Weekly"}},
        ExpandCase {"override_without_its_series_stands_alone",
                    "BEGIN:VEVENT\nUID:lost\nRECURRENCE-ID:20260310T090000Z\nDTSTART:20260310T090000Z\nDURATION:PT1H\nSUMMARY:L\n"
                    "END:VEVENT\n",
                    At(2026, 3, 10), At(2026, 3, 11), {"2026-03-10 10:00 -> 2026-03-10 11:00 L"}},
        ExpandCase {"cancelled_series_takes_its_overrides_along",
                    "BEGIN:VEVENT\nUID:gone\nDTSTART:20260303T090000Z\nDURATION:PT1H\nRRULE:FREQ=WEEKLY\nSTATUS:CANCELLED\nEND:VEVENT\n"
                    "BEGIN:VEVENT\nUID:gone\nRECURRENCE-ID:20260310T090000Z\nDTSTART:20260310T130000Z\nDURATION:PT1H\nEND:VEVENT\n",
                    At(2026, 3, 1), At(2026, 4, 1), {}},
        ExpandCase {"rule_that_never_matches_gives_nothing",
                    "BEGIN:VEVENT\nUID:never\nDTSTART:20000103T090000Z\nDURATION:PT1H\nRRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30\n"
                    "EXDATE:20000103T090000Z\nEND:VEVENT\n",
                    At(2026, 1, 1), At(2027, 1, 1), {}},
        ExpandCase {"counted_rule_that_never_matches_keeps_its_start",
                    "BEGIN:VEVENT\nUID:never\nDTSTART:20260103T090000Z\nDURATION:PT1H\nRRULE:FREQ=DAILY;COUNT=4;BYMONTH=2;BYMONTHDAY=31\n"
                    "SUMMARY:S\nEND:VEVENT\n",
                    At(2026, 1, 1), At(2027, 1, 1), {"2026-01-03 10:00 -> 2026-01-03 11:00 S"}}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

// libical's own icalcomponent_foreach_recurrence, walking from the first occurrence, is the reference
// for what the windowed expansion must produce for ordinary series (it knows nothing of overrides).
class AgreesWithLibical : public ::testing::TestWithParam<const char*> {
protected:
    // Both sides of the comparison are turned into local time, so the zone must be fixed before
    // either is computed.
    void SetUp() override { storetest::UseBerlinTime(); }
};

// Computes the starts twice from the same text, once by libical's walk and once by Read(), and
// compares them as text.
TEST_P(AgreesWithLibical, OnEveryOccurrenceOfASeries)
{
    // The parameter holds the lines from DTSTART on, without a final line break; the one before
    // END:VEVENT closes its last property.
    const QByteArray ics = Calendar(QByteArray("BEGIN:VEVENT\nUID:r\nSUMMARY:R\n") + GetParam() + "\nEND:VEVENT\n");
    // The window opens at noon, not midnight, so its edge cuts through a day with occurrences: the
    // Monday meeting from 09:00 to 09:30 on 5 January 2026 is already over and must be absent from
    // both lists.
    const TDateTime from = At(2026, 1, 5, 12);
    const TDateTime to = At(2026, 9, 1, 12);

    QStringList expected;
    {
        // The component tree is libical's to free, hence the deleter. The block ends its life
        // before Read() parses the same text anew.
        std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)> root(icalparser_parse_string(ics.constData()),
                                                                             &icalcomponent_free);
        ASSERT_TRUE(root);
        // Owned by the tree under root, so it must not be freed on its own.
        icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
        // A bare date and a time without TZID or Z both come without a zone; a UTC time has
        // libical's UTC zone.
        const bool floating = icalcomponent_get_dtstart(event).zone == nullptr;
        // The window holds its bounds on two clocks, wall seconds for floating items and real
        // instants for the others. The flag chooses the pair that fits this event.
        const TimeWindow window = TimeWindow::FromLocal(from, to);
        icaltimezone* utc = icaltimezone_get_utc_timezone();
        // libical takes a plain function pointer and one void pointer, so the callback cannot
        // capture; what it needs travels in this struct.
        struct Collected {
            bool floating;
            QStringList* out;
        } collected {floating, &expected};
        // Bounds are passed as UTC in both cases. For a floating event that makes the wall-clock
        // seconds pass through unchanged, since libical counts times without a zone as if they
        // were UTC.
        icalcomponent_foreach_recurrence(
            event, icaltime_from_timet_with_zone(window.start(floating), 0, utc), icaltime_from_timet_with_zone(window.end(floating), 0, utc),
            [](icalcomponent*, icaltime_span* span, void* data) {
                auto* c = static_cast<Collected*>(data);
                // A floating span is already in wall seconds, and converting it would shift it by
                // the user's offset. Other spans are instants: 08:00 UTC in January becomes 09:00
                // on the Berlin wall.
                const auto wall = [&](time_t t) { return c->floating ? t : calendar::store::LocalWallFromInstant(t); };
                *c->out << Show(calendar::store::DateTimeFromWall(wall(span->start)));
            },
            &collected);
    }
    // A start that the walk reports more than once stands for one appointment.
    expected.removeDuplicates();
    // Puts the reference in time order whatever order the walk reported it in, as the text runs
    // from year down to minute. The starts from Read() are deliberately left as they come, so
    // wrong order or repeats there still fail.
    std::sort(expected.begin(), expected.end());
    // Two empty lists would agree and prove nothing.
    ASSERT_FALSE(expected.isEmpty());
    // Starts only: libical's spans end all-day events at 23:59:59 of their last day, where DTEND is
    // exclusive; those ends are checked on their own above.
    QStringList starts;
    for (const Appointment& a : Read(ics, from, to))
        starts << Show(a.start);
    EXPECT_EQ(starts, expected);
}

// The exceptions are chosen to hit real instances. 5 and 8 March 2026 lie 735 and 738 days after
// 29 February 2024, both multiples of the interval of three, so each EXDATE removes an occurrence.
// The New York series also crosses the weeks when only America has changed its clocks: 17:00 there
// on 15 March 2026 is 22:00 in Berlin, not the usual 23:00. There is no name function, so the
// cases are numbered by position and a new one in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Series, AgreesWithLibical,
    ::testing::Values("DTSTART;TZID=Europe/Berlin:20251103T090000\nDTEND;TZID=Europe/Berlin:20251103T093000\n"
                      "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR",
                      "DTSTART;TZID=America/New_York:20250115T170000\nDURATION:PT2H\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15,-1",
                      "DTSTART;TZID=Europe/Berlin:20240229T080000\nDURATION:PT1H\nRRULE:FREQ=DAILY;INTERVAL=3;UNTIL=20260620T000000Z\n"
                      "EXDATE;TZID=Europe/Berlin:20260305T080000,20260308T080000",
                      "DTSTART:20260101T060000Z\nDURATION:PT45M\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=25\n"
                      "RDATE:20260704T100000Z",
                      "DTSTART;TZID=Europe/Berlin:20200601T230000\nDURATION:PT3H\nRRULE:FREQ=MONTHLY;BYDAY=-1FR",
                      "DTSTART;TZID=Asia/Tokyo:20230310T080000\nDURATION:PT1H\nRRULE:FREQ=YEARLY;BYMONTH=3,6;BYMONTHDAY=10",
                      "DTSTART;VALUE=DATE:20251226\nDTEND;VALUE=DATE:20251227\nRRULE:FREQ=WEEKLY;BYDAY=FR\nEXDATE;VALUE=DATE:20260227",
                      // Every kind of BY list, as the rule is kept in its parts and made again for each walk.
                      "DTSTART;TZID=Europe/Berlin:20260105T090000\nDURATION:PT1H\n"
                      "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1",
                      "DTSTART:20250101T120000Z\nDURATION:PT1H\nRRULE:FREQ=YEARLY;BYYEARDAY=1,100,200,-1",
                      "DTSTART:20250106T080000Z\nDURATION:PT30M\nRRULE:FREQ=YEARLY;BYWEEKNO=2,20,30;BYDAY=MO;WKST=SU",
                      "DTSTART;TZID=Europe/Berlin:20260201T090000\nDURATION:PT15M\n"
                      "RRULE:FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0,30;BYSECOND=0;UNTIL=20260310T000000Z",
                      "DTSTART;TZID=Europe/Berlin:20250301T100000\nDURATION:PT1H\nRRULE:FREQ=YEARLY;BYMONTH=1,4,7;BYMONTHDAY=1,-1"));

// Reads one text under two user zones. 17:00 in Berlin on 10 March 2026 is 16:00 UTC, which is
// 12:00 in New York because daylight saving began there on 8 March. The floating 09:00 reads as
// 09:00 in both.
TEST(ParsedCalendar, TimesFollowTheUsersZoneWhileFloatingTimesStay)
{
    const QByteArray ics = Calendar("BEGIN:VEVENT\nUID:z\nDTSTART;TZID=Europe/Berlin:20260310T170000\nDURATION:PT1H\nSUMMARY:Zoned\n"
                                    "END:VEVENT\nBEGIN:VEVENT\nUID:f\nDTSTART:20260310T090000\nDURATION:PT1H\nSUMMARY:Floating\n"
                                    "END:VEVENT\n");
    // Changing the variable alone is not enough; tzset makes the C library take it up before the
    // next conversion.
    setenv("TZ", "America/New_York", 1);
    tzset();
    EXPECT_EQ(Show(Read(ics, At(2026, 3, 10), At(2026, 3, 11))),
              (QStringList {"2026-03-10 09:00 -> 2026-03-10 10:00 Floating", "2026-03-10 12:00 -> 2026-03-10 13:00 Zoned"}));
    // Sets up the second half and also leaves the process in Berlin time for tests that follow.
    storetest::UseBerlinTime();
    EXPECT_EQ(Show(Read(ics, At(2026, 3, 10), At(2026, 3, 11))),
              (QStringList {"2026-03-10 09:00 -> 2026-03-10 10:00 Floating", "2026-03-10 17:00 -> 2026-03-10 18:00 Zoned"}));
}

TEST(ParsedCalendar, OverrideTakesWhatItOmitsFromItsSeries)
{
    storetest::UseBerlinTime();
    // The override gives a new start and room but no end, summary or busy status, so those three
    // must come from the series.
    const QByteArray ics = Calendar("BEGIN:VEVENT\nUID:s\nDTSTART;TZID=Europe/Berlin:20260303T100000\nDURATION:PT45M\nRRULE:FREQ=WEEKLY\n"
                                    "SUMMARY:Review\nLOCATION:Room 7\nX-MICROSOFT-CDO-BUSYSTATUS:OOF\nEND:VEVENT\n"
                                    "BEGIN:VEVENT\nUID:s\nRECURRENCE-ID;TZID=Europe/Berlin:20260310T100000\n"
                                    "DTSTART;TZID=Europe/Berlin:20260310T130000\nLOCATION:Room 9\nEND:VEVENT\n");
    const std::vector<Appointment> day = Read(ics, At(2026, 3, 10), At(2026, 3, 11));
    // One appointment, not two: the override replaces the 10:00 instance its RECURRENCE-ID names
    // instead of standing beside it.
    ASSERT_EQ(day.size(), 1u);
    // The end is the new start plus the series' 45 minutes, 13:00 to 13:45, not the series' old
    // end time.
    EXPECT_EQ(Show(day[0]), QStringLiteral("2026-03-10 13:00 -> 2026-03-10 13:45 Review"));
    EXPECT_EQ(day[0].location, QStringLiteral("Room 9"));
    // The out-of-office mark stands in the series alone, so this value shows that it was
    // inherited.
    EXPECT_EQ(day[0].busyStatus, calendar::BusyOutOfOffice);
    EXPECT_EQ(day[0].uid, QStringLiteral("s"));
    EXPECT_FALSE(day[0].allDay);
}

struct BusyCase {
    const char* name;
    // Whole property lines, each with its line break, or nothing; they are placed directly before
    // END:VEVENT.
    QByteArray properties;
    int expected;
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyStatus : public ::testing::TestWithParam<BusyCase> {};

// The status is taken from the first source that decides it, and an event for which none does is
// busy. The tests of precedence give properties that disagree, so the result shows which one won.
TEST_P(BusyStatus, OutlooksValueFirstThenTransparencyThenStatus)
{
    storetest::UseBerlinTime();
    const std::vector<Appointment> day = Read(Calendar("BEGIN:VEVENT\nUID:b\nDTSTART:20260310T090000Z\nDURATION:PT1H\n"
                                                       + GetParam().properties + "END:VEVENT\n"),
                                              At(2026, 3, 10), At(2026, 3, 11));
    // An event that counts as free is still listed as an appointment; its status alone marks it.
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0].busyStatus, GetParam().expected);
}

// Blanks around Outlook's value and its letter case do not matter, as " oof " shows. A value
// outside the known four is treated as absent: WORKINGELSEWHERE leaves the decision to TRANSP,
// which gives free.
INSTANTIATE_TEST_SUITE_P(
    Rules, BusyStatus,
    ::testing::Values(BusyCase {"plain_event_is_busy", "", calendar::BusyBusy},
                      BusyCase {"confirmed_is_busy", "STATUS:CONFIRMED\n", calendar::BusyBusy},
                      BusyCase {"transparent_is_free", "TRANSP:TRANSPARENT\n", calendar::BusyFree},
                      BusyCase {"tentative_status", "STATUS:TENTATIVE\n", calendar::BusyTentative},
                      BusyCase {"transparency_beats_status", "STATUS:TENTATIVE\nTRANSP:TRANSPARENT\n", calendar::BusyFree},
                      BusyCase {"outlook_free_beats_status", "X-MICROSOFT-CDO-BUSYSTATUS:FREE\nSTATUS:TENTATIVE\n",
                                calendar::BusyFree},
                      BusyCase {"outlook_tentative_beats_transparency",
                                "X-MICROSOFT-CDO-BUSYSTATUS:TENTATIVE\nTRANSP:TRANSPARENT\n", calendar::BusyTentative},
                      BusyCase {"outlook_busy", "X-MICROSOFT-CDO-BUSYSTATUS:BUSY\nTRANSP:TRANSPARENT\n", calendar::BusyBusy},
                      BusyCase {"outlook_out_of_office_value_in_any_case", "X-MICROSOFT-CDO-BUSYSTATUS: oof \n", calendar::BusyOutOfOffice},
                      BusyCase {"unknown_outlook_value_falls_through",
                                "X-MICROSOFT-CDO-BUSYSTATUS:WORKINGELSEWHERE\nTRANSP:TRANSPARENT\n", calendar::BusyFree}),
    [](const ::testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

// Looks at the spans themselves, by item number in file order. No user zone is set, since the
// checked values are wall seconds for the date and UTC instants for the three series, and neither
// depends on it.
TEST(ParsedCalendar, AllDayFlagAndSpansThatLetQueriesSkipItems)
{
    const auto calendar = ParsedCalendar::Parse(Calendar(
        "BEGIN:VEVENT\nUID:a\nDTSTART;VALUE=DATE:20260310\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:u\nDTSTART:20260301T080000Z\nDURATION:PT1H\nRRULE:FREQ=DAILY;UNTIL=20260305T080000Z\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:c\nDTSTART:20260301T080000Z\nDURATION:PT1H\nRRULE:FREQ=DAILY;COUNT=10\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:o\nDTSTART:20260301T080000Z\nDURATION:PT1H\nRRULE:FREQ=DAILY\nEND:VEVENT\n"));
    ASSERT_TRUE(calendar);
    ASSERT_EQ(calendar->itemCount(), 4u);
    EXPECT_TRUE(calendar->details(0).allDay);
    EXPECT_TRUE(calendar->span(0).floating);
    // A date without DTEND lasts one day and the end is exclusive, so the span is 24 hours of wall
    // time.
    EXPECT_EQ(calendar->span(0).end - calendar->span(0).start, 86400);
    const QDateTime march1 = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    EXPECT_FALSE(calendar->span(1).floating);
    EXPECT_EQ(calendar->span(1).start, march1.toSecsSinceEpoch());
    // UNTIL admits the occurrence of 5 March, four days after the first. The span runs to the end
    // of that occurrence, 09:00 UTC, not to its start.
    EXPECT_EQ(calendar->span(1).end, march1.addDays(4).addSecs(3600).toSecsSinceEpoch());
    // The tenth daily occurrence is nine days after the first, so this span ends on 10 March at
    // 09:00 UTC.
    EXPECT_EQ(calendar->span(2).end, march1.addDays(9).addSecs(3600).toSecsSinceEpoch());
    // With neither COUNT nor UNTIL there is no last occurrence, and the span must never let a
    // later window skip the item.
    EXPECT_EQ(calendar->span(3).end, calendar::store::OpenEnd);
}

// A rule can ask for an occurrence every second, or for one that never comes; either must end quickly
// and within the documented bounds.
TEST(ParsedCalendar, PathologicalRulesStayBounded)
{
    storetest::UseBerlinTime();
    // Unbounded, this rule would give 601200 occurrences: the series starts at 01:00 Berlin time,
    // one hour into a window of seven days.
    const std::vector<Appointment> everySecond = Read(
        Calendar("BEGIN:VEVENT\nUID:s\nDTSTART:20260310T000000Z\nDTEND:20260310T000001Z\nRRULE:FREQ=SECONDLY\nEND:VEVENT\n"),
        At(2026, 3, 10), At(2026, 3, 17));
    // Reaching the bound must cut the list short, not drop the series altogether.
    EXPECT_GT(everySecond.size(), 100u);
    // The bound is per rule; one occurrence beyond it is allowed for.
    EXPECT_LE(everySecond.size(), static_cast<std::size_t>(ParsedCalendar::MaxOccurrencesPerRule) + 1);

    // 30 February never comes, so a search for the next match has no natural end. The list pairs
    // this with fine and coarse steps, and with COUNT, whose number can never be reached.
    for (const char* rule : {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30",
                             "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=SECONDLY;COUNT=50;BYMONTH=2;BYMONTHDAY=30",
                             "FREQ=YEARLY;COUNT=2;BYMONTH=2;BYMONTHDAY=30"}) {
        // DTSTART would stay as an occurrence even when its rule matches nothing, so EXDATE
        // removes it and the right answer is an empty list.
        const QByteArray ics = Calendar("BEGIN:VEVENT\nUID:n\nDTSTART:20000103T090000Z\nDURATION:PT1H\nRRULE:" + QByteArray(rule)
                                        + "\nEXDATE:20000103T090000Z\nEND:VEVENT\n");
        EXPECT_TRUE(Read(ics, At(2026, 3, 10), At(2026, 3, 11)).empty()) << rule;
        // Two centuries around the start: the window holds DTSTART itself and gives the search far
        // more room than a single day does.
        EXPECT_TRUE(Read(ics, At(1999, 1, 1), At(2200, 1, 1)).empty()) << rule;
    }
}

TEST(ParsedCalendar, SkipsEventsItCannotTimeAndKeepsTheRest)
{
    storetest::UseBerlinTime();
    // Each of the first four events is broken in one place, and the fifth is good but surrounded
    // by values and properties that cannot be understood. A bad start, a bad end or no start loses
    // the event. The bad rule leaves one occurrence at 09:00 UTC, 10:00 in Berlin, without length
    // because no end is given. The task is no appointment although it has a start.
    const QByteArray ics = Calendar("BEGIN:VEVENT\nUID:1\nDTSTART:2026XX10T090000Z\nSUMMARY:Bad start\nEND:VEVENT\n"
                                    "BEGIN:VEVENT\nUID:2\nDTSTART:20260310T090000Z\nDTEND:soon\nSUMMARY:Bad end\nEND:VEVENT\n"
                                    "BEGIN:VEVENT\nUID:3\nDTSTART:20260310T090000Z\nRRULE:FREQ=SOMETIMES\nSUMMARY:Bad rule\nEND:VEVENT\n"
                                    "BEGIN:VEVENT\nUID:4\nSUMMARY:No start\nEND:VEVENT\n"
                                    "BEGIN:VEVENT\nUID:5\nDTSTART:20260310T100000Z\nDURATION:PT1H\nSUMMARY:Good\nGEO:nowhere\n"
                                    "X-ANYTHING;FOO=bar:baz\nFOO:bar\nATTENDEE;ROLE=WHATEVER:mailto:a@b\nEND:VEVENT\n"
                                    "BEGIN:VTODO\nUID:6\nDTSTART:20260310T100000Z\nSUMMARY:A task\nEND:VTODO\n");
    // An unreadable rule costs the series, not its first occurrence.
    EXPECT_EQ(Show(Read(ics, At(2026, 3, 10), At(2026, 3, 11))),
              (QStringList {"2026-03-10 10:00 -> 2026-03-10 10:00 Bad rule", "2026-03-10 11:00 -> 2026-03-10 12:00 Good"}));
}

TEST(ParsedCalendar, TruncatedOrJunkTextIsNoCalendar)
{
    storetest::UseBerlinTime();
    // The override moves the instance of 17 March to the 16th, so the text holds a series, an
    // exception and two zones' worth of places to be cut in.
    const QByteArray ics = Calendar(Tuesdays + "BEGIN:VEVENT\r\nUID:tue\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260317T100000\r\n"
                                               "DTSTART;TZID=Europe/Berlin:20260316T150000\r\nEND:VEVENT\r\n");
    // Every cut-off version must come back without crashing; whatever it yields stays inside the series.
    for (qsizetype n = 0; n < ics.size(); ++n) {
        // Runs from the empty text to one byte short of the whole, so cuts fall inside names,
        // values and line breaks alike. Read() accepts both outcomes, no calendar or a partial
        // one.
        const std::vector<Appointment> got = Read(ics.left(n), At(2026, 3, 1), At(2026, 4, 1));
        EXPECT_LE(got.size(), 5u) << n;
    }
    // The whole text gives the 3rd, 10th, 16th, 24th and 31st, the same five that bound the cut
    // versions above.
    EXPECT_EQ(Read(ics, At(2026, 3, 1), At(2026, 4, 1)).size(), 5u);

    // The bytes are computed, not random, so a failure can be repeated. As 131 is odd, each run of
    // 256 steps yields every byte value once, line breaks and zero included, and 4096 bytes make
    // 16 such runs.
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 131 + 7) % 256));
    EXPECT_EQ(ParsedCalendar::Parse(junk), nullptr);
    EXPECT_EQ(ParsedCalendar::Parse(QByteArray()), nullptr);
    // A readable event on its own is refused too: the outermost component has to be a VCALENDAR.
    EXPECT_EQ(ParsedCalendar::Parse("BEGIN:VEVENT\nUID:x\nDTSTART:20260310T090000Z\nEND:VEVENT\n"), nullptr);
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end. The 24 bytes are the 23 written ones and the literal's own terminator.
    EXPECT_EQ(ParsedCalendar::Parse(QByteArray("BEGIN:VCALENDAR\0garbage", 24)), nullptr);
    // An unfolded line no writer produces would cost libical seconds: the text counts as junk.
    EXPECT_EQ(ParsedCalendar::Parse(Calendar("X-HUGE:" + QByteArray(ParsedCalendar::MaxLineBytes, 'x') + "\n" + Tuesdays)), nullptr);
    // The same amount folded properly is read.
    const auto folded = ParsedCalendar::Parse(Calendar("X-FOLDED:" + (QByteArray(70, 'x') + "\r\n ").repeated(16000) + "\r\n" + Tuesdays));
    // Unfolded, this property is 16000 times 70 bytes, 1,120,000 in all, while each line in the
    // text stays short. Its size alone must not make the file unreadable.
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->itemCount(), 1u);
}

TEST(ParsedCalendar, TextIsReadAsUtf8OrElseLatin1)
{
    storetest::UseBerlinTime();
    // The summary holds é as two UTF-8 bytes and the location holds ü and ß as single Latin-1
    // bytes, so the choice of encoding is made for each value and not once for the file. The
    // literal is split after \xdf because a hex escape swallows all hex digits that follow, and
    // the "e" is one. The backslash before the comma is iCalendar's escape and must be gone from
    // the result.
    const std::vector<Appointment> day = Read(Calendar("BEGIN:VEVENT\nUID:t\nDTSTART:20260310T090000Z\nSUMMARY:Caf\xc3\xa9\n"
                                                       "LOCATION:M\xfcnchen\\, Stra\xdf" "e 1\nEND:VEVENT\n"),
                                              At(2026, 3, 10), At(2026, 3, 11));
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0].subject, QStringLiteral("Café"));
    EXPECT_EQ(day[0].location, QStringLiteral("München, Straße 1"));
}

// A zone of fixed offset under a name no other test uses (new on every run, so repeats count too).
QByteArray FixedZone(const QByteArray& tzid, const QByteArray& offset)
{
    // Both offsets are the same, so the zone never changes its clock and expected times follow
    // from one subtraction.
    return "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:" + offset
         + "\r\nTZOFFSETTO:" + offset + "\r\nTZNAME:T\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
}

// A weekly series from 3 March at 10:00 in the given zone, with the instance of 17 March removed.
// Start and EXDATE name the same TZID, so they match only if both are resolved to the same
// definition. The uid doubles as the summary, which shows in the results which file was read.
QByteArray WeeklyIn(const QByteArray& tzid, const QByteArray& uid)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART;TZID=" + tzid + ":20260303T100000\r\nDURATION:PT1H\r\n"
         + "RRULE:FREQ=WEEKLY\r\nEXDATE;TZID=" + tzid + ":20260317T100000\r\nSUMMARY:" + uid + "\r\nEND:VEVENT\r\n";
}

TEST(ParsedCalendar, FilesWithTheSameTimeZoneShareOneZoneAndDifferentOnesStayApart)
{
    storetest::UseBerlinTime();
    // Static, so it goes on counting when the test is repeated within one process, where zones
    // from the earlier round may still be counted.
    static int run = 0;
    const QByteArray tzid = "Test/Shared-" + QByteArray::number(++run);
    // 10:00 at +03:00 is 07:00 UTC and 08:00 in Berlin; at +05:00 it is 05:00 UTC and 06:00 in
    // Berlin. The two texts with +03:00 differ in the event but not in the zone.
    const QByteArray plus3 = Calendar(FixedZone(tzid, "+0300") + WeeklyIn(tzid, "a"));
    const QByteArray plus3Again = Calendar(FixedZone(tzid, "+0300") + WeeklyIn(tzid, "b"));
    const QByteArray plus5 = Calendar(FixedZone(tzid, "+0500") + WeeklyIn(tzid, "c"));

    // Other tests may already have added zones, so the checks compare with this count and not with
    // fixed numbers.
    const std::size_t before = ParsedCalendar::SharedZoneCount();
    // The parse tree is gone by the time the series is expanded: the zone is the shared one.
    EXPECT_EQ(Show(Read(plus3, At(2026, 3, 10), At(2026, 3, 11))), QStringList {"2026-03-10 08:00 -> 2026-03-10 09:00 a"});
    // Read() has destroyed its calendar by now, yet the zone is still counted: it belongs to the
    // process and not to the calendar that brought it.
    EXPECT_EQ(ParsedCalendar::SharedZoneCount(), before + 1);
    EXPECT_EQ(Show(Read(plus3Again, At(2026, 3, 10), At(2026, 3, 11))), QStringList {"2026-03-10 08:00 -> 2026-03-10 09:00 b"});
    // The second file defines the zone again in the same words and is given the one already there.
    EXPECT_EQ(ParsedCalendar::SharedZoneCount(), before + 1);
    // Same name, other definition: its own zone, and its own times.
    EXPECT_EQ(Show(Read(plus5, At(2026, 3, 10), At(2026, 3, 11))), QStringList {"2026-03-10 06:00 -> 2026-03-10 07:00 c"});
    EXPECT_EQ(ParsedCalendar::SharedZoneCount(), before + 2);
    // EXDATE given on the shared zone still removes its instance; the next one is there.
    EXPECT_TRUE(Read(plus3, At(2026, 3, 17), At(2026, 3, 18)).empty());
    // Berlin changes its clocks on 29 March, so the 24th still has the same offset and the
    // occurrence is again at 08:00.
    EXPECT_EQ(Show(Read(plus3, At(2026, 3, 24), At(2026, 3, 25))), QStringList {"2026-03-24 08:00 -> 2026-03-24 09:00 a"});
    // Reading the first definition again after the second came in finds its own zone; the shared
    // name causes no mix-up and no third entry.
    EXPECT_EQ(ParsedCalendar::SharedZoneCount(), before + 2);
}

} // namespace
