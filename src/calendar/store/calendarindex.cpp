#include "calendar/store/calendarindex.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <tuple>

namespace calendar::store {

namespace {

// Occurrences up to this long sit in the sorted part of a table.
constexpr Seconds BriefOccurrence = SecondsPerDay;

bool Covers(const TimeWindow& outer, const TimeWindow& inner)
{
    return outer.wallStart <= inner.wallStart && inner.wallEnd <= outer.wallEnd && outer.instantStart <= inner.instantStart
        && inner.instantEnd <= outer.instantEnd;
}

Seconds Length(const TimeWindow& w) { return std::max(w.wallEnd - w.wallStart, w.instantEnd - w.instantStart); }

TimeWindow Widened(const TimeWindow& w, Seconds margin)
{
    return {w.wallStart - margin, w.wallEnd + margin, w.instantStart - margin, w.instantEnd + margin};
}

TimeWindow Hull(const TimeWindow& a, const TimeWindow& b)
{
    return {std::min(a.wallStart, b.wallStart), std::max(a.wallEnd, b.wallEnd), std::min(a.instantStart, b.instantStart),
            std::max(a.instantEnd, b.instantEnd)};
}

} // namespace

void CalendarIndex::rebuild(const std::vector<const ParsedCalendar*>& calendars)
{
    m_given.calendars = calendars;
    rebuild(m_given);
    m_source = nullptr;
}

void CalendarIndex::rebuild(const CalendarSource& calendars)
{
    m_source = &calendars;
    if (&calendars != &m_given)
        m_given.calendars.clear();
    m_floating.clear();
    m_zoned.clear();
    const std::size_t count = calendars.size();
    for (std::size_t i = 0; i < count; ++i)
        for (const bool floating : {true, false})
            if (const std::optional<ItemSpan> reach = calendars.reach(i, floating))
                (floating ? m_floating : m_zoned).push_back({reach->start, reach->end, static_cast<std::uint32_t>(i)});
    for (auto* entries : {&m_floating, &m_zoned})
        std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
    // The table points into the objects of the last rebuild, some of which may be gone.
    m_window.reset();
    m_floatingTable.clear();
    m_zonedTable.clear();
    m_untabled.clear();
}

std::vector<std::pair<const ParsedCalendar*, bool>> CalendarIndex::touching(const TimeWindow& window) const
{
    std::vector<std::pair<const ParsedCalendar*, bool>> found;
    for (const bool floating : {true, false}) {
        const std::vector<Entry>& entries = floating ? m_floating : m_zoned;
        const Seconds ws = window.start(floating);
        const Seconds we = window.end(floating);
        // Nothing that starts at or after the window's end can touch it.
        const auto last = std::lower_bound(entries.begin(), entries.end(), we,
                                           [](const Entry& e, Seconds value) { return e.start < value; });
        for (auto it = entries.begin(); it != last; ++it)
            if (Overlaps(it->start, it->end, ws, we))
                found.emplace_back(&source().calendar(it->calendar), floating);
    }
    return found;
}

void CalendarIndex::ItemsTouching(const ParsedCalendar& calendar, bool floating, const TimeWindow& window,
                                  std::vector<std::uint32_t>& out)
{
    const Seconds ws = window.start(floating);
    const Seconds we = window.end(floating);
    for (std::size_t i = 0; i < calendar.itemCount(); ++i) {
        const ItemSpan span = calendar.span(i);
        if (span.floating == floating && Overlaps(span.start, span.end, ws, we))
            out.push_back(static_cast<std::uint32_t>(i));
    }
}

std::vector<Occurrence> CalendarIndex::expand(const TimeWindow& window) const
{
    std::vector<Occurrence> out;
    std::vector<std::uint32_t> items;
    for (const auto& [calendar, floating] : touching(window)) {
        items.clear();
        ItemsTouching(*calendar, floating, window, items);
        for (const std::uint32_t i : items)
            calendar->occurrences(i, window, out);
    }
    return out;
}

std::vector<Occurrence> CalendarIndex::occurrences(const TimeWindow& window)
{
    if (window.wallEnd <= window.wallStart || Length(window) > MaxTabledWindow)
        return expand(window);
    if (!m_window || !Covers(*m_window, window)) {
        // Moving on a few days past the edge keeps what is there and adds the way; a jump, or a table
        // grown to its bound, starts afresh around the window.
        TimeWindow next = Widened(window, m_window ? TableMargin : FirstTableMargin);
        if (m_window) {
            const TimeWindow grown = Hull(*m_window, next);
            if (Length(grown) <= MaxTableSpan)
                next = grown;
        }
        fill(next);
    }
    std::vector<Occurrence> out;
    m_floatingTable.collect(window.wallStart, window.wallEnd, out);
    m_zonedTable.collect(window.instantStart, window.instantEnd, out);
    for (const ItemRef& e : m_untabled)
        e.calendar->occurrences(e.item, window, out);
    return out;
}

std::optional<TimeWindow> CalendarIndex::tableWindow() const { return m_window; }

// Every item that can touch the window is expanded over all of it once. An item whose expansion a bound
// cut short is not tabled: a day inside the window may see occurrences that the long expansion lacks.
// A large calendar's objects are taken by two threads, every other one each: what they do is decoding
// a kept object's items and libical's rule iterator working on one item; each object decodes once,
// whoever comes first, and the zones they share guard themselves.
void CalendarIndex::fill(const TimeWindow& window)
{
    constexpr std::size_t EnoughForTwoThreads = 64;
    m_floatingTable.clear();
    m_zonedTable.clear();
    m_untabled.clear();
    const std::vector<std::pair<const ParsedCalendar*, bool>> todo = touching(window);
    struct Expanded {
        std::vector<Occurrence> tabled;
        std::vector<ItemRef> untabled;
        std::exception_ptr failure;
    };
    const auto expand = [&todo, &window](std::size_t first, std::size_t step, Expanded& out) {
        try {
            std::vector<Occurrence> found;
            std::vector<std::uint32_t> items;
            for (std::size_t i = first; i < todo.size(); i += step) {
                const auto& [calendar, floating] = todo[i];
                items.clear();
                ItemsTouching(*calendar, floating, window, items);
                for (const std::uint32_t item : items) {
                    found.clear();
                    if (calendar->occurrences(item, window, found))
                        out.tabled.insert(out.tabled.end(), found.begin(), found.end());
                    else
                        out.untabled.push_back({calendar, item});
                }
            }
        } catch (...) {
            out.failure = std::current_exception();
        }
    };
    Expanded mine;
    Expanded theirs;
    std::thread other;
    if (todo.size() >= EnoughForTwoThreads && std::thread::hardware_concurrency() > 1) {
        try {
            other = std::thread(expand, 1, 2, std::ref(theirs));
        } catch (const std::system_error&) {
            // No second thread: this one expands them all.
        }
    }
    expand(0, other.joinable() ? 2 : 1, mine);
    if (other.joinable())
        other.join();
    for (Expanded* part : {&mine, &theirs}) {
        if (part->failure)
            std::rethrow_exception(part->failure);
        for (const Occurrence& o : part->tabled)
            (o.floating ? m_floatingTable : m_zonedTable).add(o);
        m_untabled.insert(m_untabled.end(), part->untabled.begin(), part->untabled.end());
    }
    m_floatingTable.sort();
    m_zonedTable.sort();
    m_window = window;
    ++m_fills;
}

void CalendarIndex::Table::clear()
{
    brief.clear();
    lasting.clear();
}

void CalendarIndex::Table::add(const Occurrence& occurrence)
{
    (occurrence.end - occurrence.start <= BriefOccurrence ? brief : lasting).push_back(occurrence);
}

void CalendarIndex::Table::sort()
{
    std::sort(brief.begin(), brief.end(), [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
}

void CalendarIndex::Table::collect(Seconds start, Seconds end, std::vector<Occurrence>& out) const
{
    // A brief occurrence that starts more than a day before the window ends before it.
    auto it = std::lower_bound(brief.begin(), brief.end(), start - BriefOccurrence,
                               [](const Occurrence& o, Seconds value) { return o.start < value; });
    for (; it != brief.end() && it->start < end; ++it)
        if (Overlaps(it->start, it->end, start, end))
            out.push_back(*it);
    for (const Occurrence& o : lasting)
        if (Overlaps(o.start, o.end, start, end))
            out.push_back(o);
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

} // namespace calendar::store
