#pragma once
// A person's calendar as the items of many parsed objects, laid out by span so that a query expands only
// the items that can touch its window; and the turning of occurrences into what the store hands out.
#include "messaging/store/parsedcalendar.h"

#include <cstdint>
#include <vector>

namespace messaging::store {

class CalendarIndex {
public:
    // Takes every item of the objects; they must outlive the index, or its next rebuild.
    void rebuild(const std::vector<const ParsedCalendar*>& calendars);
    std::size_t size() const { return m_floating.size() + m_zoned.size(); }

    // Every occurrence that overlaps the window, in no particular order.
    std::vector<Occurrence> occurrences(const TimeWindow& window) const;

private:
    struct Entry {
        Seconds start;
        Seconds end;
        const ParsedCalendar* calendar;
        std::uint32_t item;
    };
    // Kept apart because they compare against different clocks; each sorted by start.
    std::vector<Entry> m_floating;
    std::vector<Entry> m_zoned;
};

// The occurrences in local wall-clock time, ordered by start, then end, then subject, location and UID.
std::vector<Appointment> ToAppointments(const std::vector<Occurrence>& occurrences);

// One digit per slot of minutesPerSlot minutes from `from` on: the strongest status among the
// appointments overlapping the slot (out of office > busy > tentative > free). Items of no length
// occupy no slot.
QString FreeBusySlots(const std::vector<Appointment>& appointments, TDateTime from, int minutesPerSlot, int slotCount);

} // namespace messaging::store
