#include "messaging/store/calendarindex.h"

#include <algorithm>
#include <tuple>

namespace messaging::store {

void CalendarIndex::rebuild(const std::vector<const ParsedCalendar*>& calendars)
{
    m_floating.clear();
    m_zoned.clear();
    for (const ParsedCalendar* calendar : calendars)
        for (std::size_t i = 0; i < calendar->itemCount(); ++i) {
            const ItemSpan span = calendar->span(i);
            (span.floating ? m_floating : m_zoned).push_back({span.start, span.end, calendar, static_cast<std::uint32_t>(i)});
        }
    for (auto* entries : {&m_floating, &m_zoned})
        std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
}

std::vector<Occurrence> CalendarIndex::occurrences(const TimeWindow& window) const
{
    std::vector<Occurrence> out;
    for (const bool floating : {true, false}) {
        const std::vector<Entry>& entries = floating ? m_floating : m_zoned;
        const Seconds ws = window.start(floating);
        const Seconds we = window.end(floating);
        // Nothing that starts at or after the window's end can touch it.
        const auto last = std::lower_bound(entries.begin(), entries.end(), we,
                                           [](const Entry& e, Seconds value) { return e.start < value; });
        for (auto it = entries.begin(); it != last; ++it)
            if (Overlaps(it->start, it->end, ws, we))
                it->calendar->occurrences(it->item, window, out);
    }
    return out;
}

std::vector<Appointment> ToAppointments(const std::vector<Occurrence>& occurrences)
{
    std::vector<Appointment> out;
    out.reserve(occurrences.size());
    for (const Occurrence& o : occurrences) {
        Appointment a;
        a.uid = o.details->uid;
        a.subject = o.details->subject;
        a.location = o.details->location;
        a.allDay = o.details->allDay;
        a.busyStatus = o.details->busyStatus;
        const Seconds start = o.floating ? o.start : LocalWallFromInstant(o.start);
        const Seconds end = o.floating ? o.end : LocalWallFromInstant(o.end);
        a.start = DateTimeFromWall(start);
        a.end = DateTimeFromWall(std::max(start, end));
        out.push_back(std::move(a));
    }
    std::stable_sort(out.begin(), out.end(), [](const Appointment& a, const Appointment& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        // Files are kept in no particular order; this makes equal times come out the same every time.
        return std::tie(a.subject, a.location, a.uid) < std::tie(b.subject, b.location, b.uid);
    });
    return out;
}

QString FreeBusySlots(const std::vector<Appointment>& appointments, TDateTime from, int minutesPerSlot, int slotCount)
{
    QString digits(std::max(0, slotCount), QLatin1Char('0'));
    if (slotCount <= 0 || minutesPerSlot <= 0)
        return digits;
    const Seconds origin = WallFromDateTime(from);
    const Seconds slot = static_cast<Seconds>(minutesPerSlot) * 60;
    const auto floorDiv = [](Seconds a, Seconds b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    for (const Appointment& a : appointments) {
        const Seconds s = WallFromDateTime(a.start) - origin;
        const Seconds e = WallFromDateTime(a.end) - origin;
        if (e <= s)
            continue;
        const Seconds first = std::max<Seconds>(0, floorDiv(s, slot));
        const Seconds last = std::min<Seconds>(slotCount - 1, floorDiv(e - 1, slot));
        const QChar digit(QLatin1Char(static_cast<char>('0' + std::clamp(a.busyStatus, 0, 3))));
        for (Seconds k = first; k <= last; ++k)
            if (digits[k] < digit)
                digits[k] = digit;
    }
    return digits;
}

} // namespace messaging::store
