// Calendars in the shapes Outlook, Exchange, Apple, Thunderbird and Nextcloud write them: overrides
// named in another form than their series, several versions of one event, zones named the Windows way
// or defined stale in the file, rules that cannot be read.
#include "calendar/store/calendarindex.h"
#include "calendar/store/parsedcalendar.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

using calendar::store::CalendarIndex;
using calendar::store::ParsedCalendar;
using calendar::store::TimeWindow;
using calendar::store::ToAppointments;
using storetest::At;
using storetest::Show;

namespace {

QByteArray Fixture(const char* name)
{
    QFile file(testsupport::fixturesDir() + QStringLiteral("/calendar/store/fixtures/realworld/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct WriterCase {
    const char* name;
    const char* file;
    int day; // of March 2026
    QStringList expected; // Berlin time
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class Writers : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override { storetest::UseBerlinTime(); }
};

TEST_P(Writers, ShowWhatTheWriterMeant)
{
    const WriterCase& c = GetParam();
    const QByteArray text = Fixture(c.file);
    ASSERT_FALSE(text.isEmpty()) << c.file;
    const auto calendar = ParsedCalendar::Parse(text);
    ASSERT_TRUE(calendar) << c.file;
    CalendarIndex index;
    index.rebuild({calendar.get()});
    const TDateTime day = At(2026, 3, c.day);
    EXPECT_EQ(Show(ToAppointments(index.occurrences(TimeWindow::FromLocal(day, day + 1)))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Writers,
    ::testing::Values(
        // Overrides replace their occurrence whatever form their RECURRENCE-ID takes.
        WriterCase {"override_named_in_utc_of_a_zoned_series", "apple-override-in-utc.ics", 10,
                    {"2026-03-10 15:00 -> 2026-03-10 15:30 Design review (moved)"}},
        WriterCase {"zoned_series_goes_on_after_the_override", "apple-override-in-utc.ics", 17,
                    {"2026-03-17 10:00 -> 2026-03-17 10:30 Design review"}},
        WriterCase {"date_override_of_a_timed_series_and_windows_zone_override_of_a_utc_series",
                    "exchange-overrides.ics", 10,
                    {"2026-03-10 14:00 -> 2026-03-10 14:15 Standup (late)",
                     "2026-03-10 16:00 -> 2026-03-10 16:30 Jour fixe (verschoben)"}},
        WriterCase {"timed_override_of_an_all_day_series_moves_it_to_the_next_day", "exchange-overrides.ics", 11,
                    {"2026-03-11 00:00 -> 2026-03-12 00:00 Homeoffice"}},
        WriterCase {"exchange_series_unchanged_a_week_later", "exchange-overrides.ics", 17,
                    {"2026-03-17 00:00 -> 2026-03-18 00:00 Homeoffice", "2026-03-17 08:30 -> 2026-03-17 09:00 Jour fixe",
                     "2026-03-17 10:00 -> 2026-03-17 10:15 Standup"}},
        // Of several versions the newest: highest SEQUENCE, then LAST-MODIFIED, then DTSTAMP.
        WriterCase {"highest_sequence_of_three_masters", "nextcloud-superseded-versions.ics", 10,
                    {"2026-03-10 11:00 -> 2026-03-10 12:00 Planning v2"}},
        WriterCase {"latest_modified_of_two_overrides", "nextcloud-superseded-versions.ics", 17,
                    {"2026-03-17 16:00 -> 2026-03-17 17:00 Planning moved later"}},
        WriterCase {"latest_stamp_of_two_single_events", "nextcloud-superseded-versions.ics", 24,
                    {"2026-03-24 09:15 -> 2026-03-24 09:45 Call (new stamp)",
                     "2026-03-24 11:00 -> 2026-03-24 12:00 Planning v2"}},
        // Zones: Windows names through CLDR, IANA names from the system, not from a stale definition.
        WriterCase {"windows_zone_names_are_never_floating", "outlook-windows-zone.ics", 10,
                    {"2026-03-10 13:00 -> 2026-03-10 14:00 Windows zone without its VTIMEZONE",
                     "2026-03-10 17:00 -> 2026-03-10 17:30 Pacific sync"}},
        WriterCase {"stale_or_odd_vtimezone_of_a_known_zone", "thunderbird-stale-zones.ics", 10,
                    {"2026-03-10 12:00 -> 2026-03-10 13:00 Berlin lunch", "2026-03-10 16:00 -> 2026-03-10 16:30 New York review"}},
        // An unreadable rule, date list or exception list still leaves the first occurrence.
        WriterCase {"unreadable_rules_keep_the_first_occurrence", "thunderbird-unreadable-rules.ics", 10,
                    {"2026-03-10 07:00 -> 2026-03-10 07:30 Swim", "2026-03-10 18:00 -> 2026-03-10 19:00 Yoga",
                     "2026-03-10 20:00 -> 2026-03-10 21:00 Choir"}},
        WriterCase {"unreadable_exceptions_show_no_further_occurrence", "thunderbird-unreadable-rules.ics", 11, {}}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

struct ZoneNameCase {
    const char* name;
    QByteArray tzid;
    const char* expected; // the start in Berlin time of 09:00 in the named zone on 10 March 2026
};

void PrintTo(const ZoneNameCase& c, std::ostream* os) { *os << c.name; }

class ZoneNames : public ::testing::TestWithParam<ZoneNameCase> {
protected:
    void SetUp() override { storetest::UseBerlinTime(); }
};

// Every file brings the same stale definition under the name: a name the system knows is read there.
TEST_P(ZoneNames, ResolveToTheSystemsZoneOrElseFloat)
{
    const ZoneNameCase& c = GetParam();
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:" + c.tzid
                          + "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\n"
                            "END:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:z\r\nDTSTART;TZID=" + c.tzid
                          + ":20260310T090000\r\nDURATION:PT1H\r\nSUMMARY:Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const auto calendar = ParsedCalendar::Parse(text);
    ASSERT_TRUE(calendar);
    CalendarIndex index;
    index.rebuild({calendar.get()});
    const TDateTime day = At(2026, 3, 10);
    const auto got = ToAppointments(index.occurrences(TimeWindow::FromLocal(day, day + 1)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(storetest::Show(got[0].start), QLatin1String(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ZoneNames,
    ::testing::Values(ZoneNameCase {"iana", "America/New_York", "2026-03-10 14:00"},
                      ZoneNameCase {"evolution_prefix", "/freeassociation.sourceforge.net/Tzfile/America/New_York", "2026-03-10 14:00"},
                      ZoneNameCase {"mozilla_prefix", "/mozilla.org/20050126_1/America/New_York", "2026-03-10 14:00"},
                      ZoneNameCase {"libical_prefix_of_a_one_part_name", "/freeassociation.sourceforge.net/UTC", "2026-03-10 10:00"},
                      ZoneNameCase {"windows_name_in_other_case", "eastern standard time", "2026-03-10 14:00"},
                      // Names the system does not know keep the file's own definition.
                      ZoneNameCase {"private_name", "Customized Time Zone", "2026-03-10 07:00"},
                      ZoneNameCase {"path_out_of_the_zone_database", "../../../../../../etc/passwd", "2026-03-10 07:00"}),
    [](const ::testing::TestParamInfo<ZoneNameCase>& info) { return std::string(info.param.name); });

// libical opens the zoneinfo file of any name it is given; a TZID that climbs out of the zone database
// to a pipe would block the read for ever.
TEST(ParsedCalendar, ZoneNamesNeverOpenFilesOutsideTheZoneDatabase)
{
    storetest::UseBerlinTime();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.path()) + "/zone";
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:f\r\nDTSTART;TZID=../../../../../.."
                          + fifo + ":20260310T090000\r\nDURATION:PT1H\r\nSUMMARY:F\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const auto calendar = ParsedCalendar::Parse(text);
    ASSERT_TRUE(calendar);
    ASSERT_EQ(calendar->itemCount(), 1u);
    EXPECT_TRUE(calendar->span(0).floating);
}

TEST(ParsedCalendar, RefusesTextNestedDeeperThanAnyCalendar)
{
    storetest::UseBerlinTime();
    const QByteArray event = "BEGIN:VEVENT\r\nUID:n\r\nDTSTART:20260310T090000Z\r\nDURATION:PT1H\r\nSUMMARY:N\r\n";
    const auto nested = [&](int levels) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + event + QByteArray("BEGIN:X\r\n").repeated(levels)
             + QByteArray("END:X\r\n").repeated(levels) + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    // VCALENDAR and VEVENT take two of the levels.
    EXPECT_TRUE(ParsedCalendar::Parse(nested(ParsedCalendar::MaxNesting - 2)));
    QString why;
    EXPECT_EQ(ParsedCalendar::Parse(nested(ParsedCalendar::MaxNesting - 1), &why), nullptr);
    EXPECT_TRUE(why.contains(QLatin1String("nested"))) << why.toStdString();
    // The reproducer's size: refused before libical builds (and would recursively free) the tree.
    EXPECT_EQ(ParsedCalendar::Parse(nested(300000)), nullptr);
    // Lower-case lines nest as deep; folded lines that begin with white space do not count.
    EXPECT_EQ(ParsedCalendar::Parse(nested(0).replace("END:VEVENT", QByteArray("begin:x\r\n").repeated(100) + "END:VEVENT")),
              nullptr);
    const auto folded = ParsedCalendar::Parse(nested(0).replace("SUMMARY:N", "SUMMARY:N" + QByteArray("\r\n BEGIN:X").repeated(100)));
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->itemCount(), 1u);
}

} // namespace
