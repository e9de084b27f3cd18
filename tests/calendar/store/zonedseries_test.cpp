// A day read on its own must show what a wider read shows for that day: free/busy asks exactly the
// day, the appointment list a wider window, and the two sit side by side in the day view.
#include "calendar/store/calendarindex.h"
#include "calendar/store/parsedcalendar.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <QDate>

#include <cstdlib>
#include <ctime>
#include <optional>

using calendar::Appointment;
using calendar::store::CalendarIndex;
using calendar::store::FreeBusySlots;
using calendar::store::ParsedCalendar;
using calendar::store::TimeWindow;
using calendar::store::ToAppointments;
using storetest::At;
using storetest::Show;

namespace {

// Checks that a recurring event looks the same on a given day whether that day is read alone or
// cut out of a three-day read. Each case holds one event, a reader's zone and a run of days; the
// fixture keeps a zone object for the reader alive while the test body runs. The body parses the
// event, rebuilds an index from it and walks the days, comparing the appointments and the
// free/busy slots of both reads. Where a case gives a count, the occurrences that start on the day
// are counted as well.
struct ZonedCase {
    const char* name;
    const char* userZone;  // the reader's TZ
    QByteArray event;      // one VEVENT
    QDate firstDay;        // the days checked, each from local midnight to the next
    int dayCount;
    int perDay;            // occurrences that start on each checked day; -1: not checked
};

// GoogleTest finds this overload through the type's namespace and prints the case name on failure;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ZonedCase& c, std::ostream* os) { *os << c.name; }

// Builds an endless or counted series from a wall-clock start in tzid. The result is a bare
// VEVENT, so the caller has to put the VCALENDAR lines around it.
QByteArray Series(const char* tzid, const char* start, const char* duration, const char* rule)
{
    // Starting from a QByteArray makes each + a concatenation, which two plain C strings would not
    // allow. No VTIMEZONE is written, so the zone must be resolved from its name alone.
    return QByteArray("BEGIN:VEVENT\r\nUID:zoned\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=") + tzid + ":" + start
         + "\r\nDURATION:" + duration + "\r\nRRULE:" + rule + "\r\nSUMMARY:Zoned\r\nEND:VEVENT\r\n";
}

class ZonedSeries : public ::testing::TestWithParam<ZonedCase> {
protected:
    void SetUp() override { m_zone.emplace(GetParam().userZone); }
    void TearDown() override { m_zone.reset(); }

private:
    // Optional so that its life matches one test: made in SetUp and destroyed in TearDown, before
    // the next case brings its own zone.
    std::optional<storetest::ReaderZone> m_zone;
};

// Cuts a wide read down to the half-open window from..to and keeps the order of the list, since
// the result is compared with a direct read.
std::vector<Appointment> Within(const std::vector<Appointment>& list, TDateTime from, TDateTime to)
{
    std::vector<Appointment> out;
    // An appointment from 23:30 to 00:30 belongs to both days, while one ending exactly at from is
    // dropped. The extra clause keeps an appointment of no length that sits exactly on from, which
    // the end test alone would lose.
    for (const Appointment& a : list)
        if (a.start < to && (a.end > from || (a.start == a.end && a.start >= from)))
            out.push_back(a);
    return out;
}

TEST_P(ZonedSeries, EachDayAloneShowsWhatAWiderReadShowsForIt)
{
    const ZonedCase& c = GetParam();
    const auto calendar = ParsedCalendar::Parse("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + c.event
                                                + "END:VCALENDAR\r\n");
    ASSERT_TRUE(calendar);
    CalendarIndex index;
    // The index gets a plain pointer while calendar stays the owner, so calendar has to outlive
    // the reads in the loop.
    index.rebuild({calendar.get()});
    const auto read = [&](TDateTime from, TDateTime to) { return ToAppointments(index.occurrences(TimeWindow::FromLocal(from, to))); };

    for (int i = 0; i < c.dayCount; ++i) {
        const QDate date = c.firstDay.addDays(i);
        // Adding 1 to this midnight gives the next local midnight, also on a day that a clock
        // change makes 23 or 25 hours long.
        const TDateTime day = At(date.year(), date.month(), date.day());
        const std::vector<Appointment> alone = read(day, day + 1);
        // For 2 March this reads from 1 March 00:00 to 4 March 00:00 and then keeps what touches 2
        // March.
        const std::vector<Appointment> wide = Within(read(day - 1, day + 2), day, day + 1);
        const std::string where = date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(Show(alone), Show(wide)) << where;
        // 48 slots of 30 minutes make 1440 minutes, one full day from midnight.
        EXPECT_EQ(FreeBusySlots(alone, day, 30, 48), FreeBusySlots(wide, day, 30, 48)) << where;
        if (c.perDay >= 0) {
            // Only starts are counted, so an appointment running in from the evening before does
            // not add to the day. The range is half-open: a start at exactly 00:00 counts for the
            // day it opens and not for the one before.
            int starting = 0;
            for (const Appointment& a : alone)
                starting += (a.start >= day && a.start < day + 1) ? 1 : 0;
            EXPECT_EQ(starting, c.perDay) << where;
        }
    }
}

// 07:00 in Kuala Lumpur is 23:00 UTC, which is 00:00 in Berlin in winter and 01:00 in summer, so
// that case sits right on the day boundary until the change on 29 March. 16:30 UTC is 00:30 of the
// next day in Kuala Lumpur. The counted series starts on 1 April and runs ten days, just the ten
// days checked. Case names become test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    EastAndWest, ZonedSeries,
    ::testing::Values(
        // The reader lives in the series' zone: every occurrence early in the local day counts.
        ZonedCase {"kuala_lumpur_daily_at_0700_read_there", "Asia/Kuala_Lumpur",
                   Series("Asia/Kuala_Lumpur", "20260105T070000", "PT1H", "FREQ=DAILY"), QDate(2026, 3, 1), 10, 1},
        ZonedCase {"kuala_lumpur_daily_at_0700_read_in_berlin", "Europe/Berlin",
                   Series("Asia/Kuala_Lumpur", "20260105T070000", "PT1H", "FREQ=DAILY"), QDate(2026, 3, 25), 8, 1},
        ZonedCase {"sydney_daily_after_midnight_over_both_changes", "Australia/Sydney",
                   Series("Australia/Sydney", "20260105T001500", "PT45M", "FREQ=DAILY"), QDate(2026, 4, 2), 6, 1},
        ZonedCase {"sydney_spring_change", "Australia/Sydney",
                   Series("Australia/Sydney", "20260105T001500", "PT45M", "FREQ=DAILY"), QDate(2026, 10, 2), 5, 1},
        ZonedCase {"sydney_every_three_hours_read_in_berlin", "Europe/Berlin",
                   Series("Australia/Sydney", "20260105T010000", "PT30M", "FREQ=HOURLY;INTERVAL=3"), QDate(2026, 3, 27), 12, 8},
        ZonedCase {"sydney_every_three_hours_read_there_over_both_changes", "Australia/Sydney",
                   Series("Australia/Sydney", "20260105T010000", "PT30M", "FREQ=HOURLY;INTERVAL=3"), QDate(2026, 4, 3), 5, -1},
        ZonedCase {"los_angeles_every_45_minutes_over_the_autumn_change", "America/Los_Angeles",
                   Series("America/Los_Angeles", "20260105T001000", "PT15M", "FREQ=MINUTELY;INTERVAL=45"), QDate(2026, 10, 31), 3, -1},
        ZonedCase {"berlin_hourly_over_both_changes_read_in_kolkata", "Asia/Kolkata",
                   Series("Europe/Berlin", "20260105T003000", "PT10M", "FREQ=HOURLY;INTERVAL=2"), QDate(2026, 3, 28), 3, -1},
        ZonedCase {"sydney_hourly_on_weekends_over_the_autumn_change", "Australia/Sydney",
                   Series("Australia/Sydney", "20260103T010000", "PT20M", "FREQ=HOURLY;INTERVAL=3;BYDAY=SA,SU"),
                   QDate(2026, 4, 3), 5, -1},
        ZonedCase {"sydney_weekdays_read_in_los_angeles", "America/Los_Angeles",
                   Series("Australia/Sydney", "20260105T083000", "PT1H", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"),
                   QDate(2026, 3, 5), 35, -1},
        ZonedCase {"los_angeles_late_evening_read_in_kuala_lumpur", "Asia/Kuala_Lumpur",
                   Series("America/Los_Angeles", "20260105T230000", "PT2H", "FREQ=DAILY"), QDate(2026, 3, 5), 7, 1},
        ZonedCase {"los_angeles_read_there_over_both_changes", "America/Los_Angeles",
                   Series("America/Los_Angeles", "20260105T003000", "PT1H", "FREQ=DAILY"), QDate(2026, 3, 6), 5, 1},
        ZonedCase {"los_angeles_autumn_change", "America/Los_Angeles",
                   Series("America/Los_Angeles", "20260105T003000", "PT1H", "FREQ=DAILY"), QDate(2026, 10, 30), 5, 1},
        ZonedCase {"kolkata_half_hour_offset_every_two_hours_read_in_berlin", "Europe/Berlin",
                   Series("Asia/Kolkata", "20260105T000000", "PT20M", "FREQ=HOURLY;INTERVAL=2"), QDate(2026, 10, 23), 5, -1},
        ZonedCase {"berlin_series_over_its_own_changes_read_in_sydney", "Australia/Sydney",
                   Series("Europe/Berlin", "20260105T180000", "PT1H", "FREQ=DAILY"), QDate(2026, 3, 27), 6, 1},
        ZonedCase {"utc_series_read_in_kuala_lumpur", "Asia/Kuala_Lumpur",
                   "BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20260105T163000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY\r\nSUMMARY:U\r\nEND:VEVENT\r\n",
                   QDate(2026, 3, 1), 5, 1},
        ZonedCase {"counted_series_read_in_sydney", "Australia/Sydney",
                   Series("Australia/Sydney", "20260401T060000", "PT1H", "FREQ=DAILY;COUNT=10"), QDate(2026, 4, 1), 10, 1}),
    [](const ::testing::TestParamInfo<ZonedCase>& info) { return std::string(info.param.name); });

} // namespace
