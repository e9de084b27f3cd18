#pragma once
// A person's calendar as the items of many parsed objects, laid out by span so that a query expands only
// the items that can touch its window; and the turning of occurrences into what the store hands out.
//
// Days are answered from an occurrence table: every item expanded once over a stretch of weeks around
// the day asked, kept sorted by start, so that another day inside that stretch costs a binary search and
// the day's own occurrences rather than a walk of every series. A day outside the stretch widens it, up
// to a bound; past the bound the table starts afresh around that day. libical stays the one engine that
// expands rules: the table only keeps what it answered.
#include "calendar/store/parsedcalendar.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace calendar::store {

// Calendars an index reaches by number. Where each one's items lie is known before its object is
// there; the object is asked for once a window reaches it, and must then live as long as the source.
class CalendarSource {
public:
    virtual ~CalendarSource() = default;
    virtual std::size_t size() const = 0;
    virtual std::optional<ItemSpan> reach(std::size_t calendar, bool floating) const = 0;
    virtual const ParsedCalendar& calendar(std::size_t calendar) const = 0;
};

class CalendarIndex {
public:
    // The first table reaches this far on either side of the day asked: a start pays for the week around
    // the day it shows, not for two months. Once the user moves past it, the table grows by TableMargin.
    static constexpr Seconds FirstTableMargin = 7 * SecondsPerDay;
    // A table widened or started afresh reaches this far on either side of the day that fills it.
    static constexpr Seconds TableMargin = 28 * SecondsPerDay;
    // The table never covers more than this, on either clock.
    static constexpr Seconds MaxTableSpan = 120 * SecondsPerDay;
    // Windows longer than this (a year's list of items) are expanded directly and leave the table alone.
    static constexpr Seconds MaxTabledWindow = 7 * SecondsPerDay;

    // Takes the objects, which must outlive the index, or its next rebuild. Empties the table. An object's
    // items are looked at only once a window reaches where they lie.
    void rebuild(const std::vector<const ParsedCalendar*>& calendars);
    // The same over calendars made when first reached; the source must outlive the index, or its next
    // rebuild.
    void rebuild(const CalendarSource& calendars);

    // Every occurrence that overlaps the window, in no particular order; from the table for short windows.
    std::vector<Occurrence> occurrences(const TimeWindow& window);
    // The same, every item that can touch the window expanded afresh.
    std::vector<Occurrence> expand(const TimeWindow& window) const;

    // What the table holds now: nothing before the first short query and after a rebuild.
    std::optional<TimeWindow> tableWindow() const;
    // How often the table has been filled since the index was made.
    int tableFills() const { return m_fills; }

private:
    // Where one object's items on one clock lie.
    struct Entry {
        Seconds start;
        Seconds end;
        std::uint32_t calendar; // in the source
    };
    // The objects of the first rebuild above, as a source.
    class GivenCalendars final : public CalendarSource {
    public:
        std::vector<const ParsedCalendar*> calendars;
        std::size_t size() const override { return calendars.size(); }
        std::optional<ItemSpan> reach(std::size_t i, bool floating) const override { return calendars[i]->reach(floating); }
        const ParsedCalendar& calendar(std::size_t i) const override { return *calendars[i]; }
    };
    struct ItemRef {
        const ParsedCalendar* calendar;
        std::uint32_t item;
    };
    // One clock's occurrences inside the table window. Those up to a day long are sorted by start, so a
    // query looks only from a day before its window on; the longer ones are few and looked at each time.
    struct Table {
        std::vector<Occurrence> brief;
        std::vector<Occurrence> lasting;
        void clear();
        void add(const Occurrence& occurrence);
        void sort();
        void collect(Seconds start, Seconds end, std::vector<Occurrence>& out) const;
    };

    void fill(const TimeWindow& window);
    // The objects that may have items on one clock (true: floating) overlapping the window, floating
    // ones first.
    std::vector<std::pair<const ParsedCalendar*, bool>> touching(const TimeWindow& window) const;
    // Appends those of the object's items on that clock whose span overlaps the window.
    static void ItemsTouching(const ParsedCalendar& calendar, bool floating, const TimeWindow& window,
                              std::vector<std::uint32_t>& out);

    GivenCalendars m_given;
    const CalendarSource* m_source = nullptr; // null: m_given, so that the index can be moved
    const CalendarSource& source() const { return m_source ? *m_source : m_given; }
    // Kept apart because they compare against different clocks; each sorted by start.
    std::vector<Entry> m_floating;
    std::vector<Entry> m_zoned;

    std::optional<TimeWindow> m_window;
    Table m_floatingTable;
    Table m_zonedTable;
    // Items whose expansion over the whole table window hit a bound: a day is expanded for them alone.
    std::vector<ItemRef> m_untabled;
    int m_fills = 0;
};

// The occurrences in local wall-clock time, ordered by start, then end, then subject, location and UID.
std::vector<Appointment> ToAppointments(const std::vector<Occurrence>& occurrences);

// One digit per slot of minutesPerSlot minutes from `from` on: the strongest status among the
// appointments overlapping the slot (out of office > busy > tentative > free). Items of no length
// occupy no slot.
QString FreeBusySlots(const std::vector<Appointment>& appointments, TDateTime from, int minutesPerSlot, int slotCount);

} // namespace calendar::store
