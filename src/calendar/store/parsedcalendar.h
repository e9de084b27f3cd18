#pragma once
// One iCalendar object (the text of one vdir item, or of one CalDAV resource) read once by libical and
// kept in the form a day query needs: for every event its details, the span of time in which it can have
// occurrences at all, and what it takes to list the occurrences inside a window.
//
// Rules (RRULE) are expanded by libical's recurrence iterator, started at the window rather than at the
// series' first occurrence; RDATE, EXDATE and overrides (RECURRENCE-ID) are applied here. libical's
// icalcomponent_foreach_recurrence would do the first three in one call, but it always walks from the
// first occurrence and cannot be stopped: a rule that never matches, or matches every second, runs on
// inside it. libical stays behind this header.
#include "calendar/store/calendarstore.h"
#include "calendar/store/wallclock.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace calendar::store {

class IndexReader;
class IndexWriter;

// The zones that calendars kept in an index refer to, each written once: by its name in the system's
// zone database, or as the VTIMEZONE text of a zone that only files define. Written before the
// calendars it serves, read before them.
class ZoneTable {
public:
    ZoneTable();
    ~ZoneTable();
    ZoneTable(const ZoneTable&) = delete;
    ZoneTable& operator=(const ZoneTable&) = delete;

    void write(IndexWriter& out) const;
    // False when the data is damaged. A zone that cannot be made again is kept as missing: the
    // calendars that use it are not restored, and are parsed again.
    bool read(IndexReader& in);

private:
    friend class ParsedCalendar;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What every occurrence of one event shares.
struct EventDetails {
    QString uid;
    QString subject;
    QString location;
    int busyStatus = BusyBusy;
    bool allDay = false;
};

struct Occurrence {
    Seconds start = 0;
    Seconds end = 0;
    bool floating = false;                 // wall-clock readings (floating or all-day), else instants
    const EventDetails* details = nullptr; // owned by the ParsedCalendar
};

// Where an item can have occurrences: from its first start to its last end, OpenEnd for a rule without
// end. A query skips every item whose span misses the window without expanding anything.
struct ItemSpan {
    Seconds start = 0;
    Seconds end = 0;
    bool floating = false;
};

// Where a kept calendar's items lie on each clock, [0] instants and [1] wall-clock readings, as
// ParsedCalendar::reach gives them; a start after the end on a clock that has none.
struct KeptReach {
    Seconds start[2] {};
    Seconds end[2] {};

    std::optional<ItemSpan> on(bool floating) const
    {
        const int clock = floating ? 1 : 0;
        if (start[clock] > end[clock])
            return std::nullopt;
        return ItemSpan {start[clock], end[clock], floating};
    }
};

// The busy status of an event: X-MICROSOFT-CDO-BUSYSTATUS (FREE, TENTATIVE, BUSY, OOF) when it holds one
// of those values, else TRANSP:TRANSPARENT gives free, else STATUS:TENTATIVE gives tentative, else busy.
// Cancelled events never get this far: they are not shown at all.
class ParsedCalendar {
public:
    // Bounds that keep a pathological rule (FREQ=SECONDLY without end, or a rule that never matches)
    // from running on: one expansion looks at no more than this many periods of the rule's frequency
    // (times its interval) and keeps no more than this many occurrences; a counted rule keeps at most
    // that many instances.
    static constexpr Seconds MaxRulePeriods = 10000;
    static constexpr int MaxOccurrencesPerRule = 10000;

    // libical reads one line in time that grows with the square of its length; writers fold lines at 75
    // bytes, so text with a line longer than this is taken for junk rather than parsed for seconds.
    static constexpr qsizetype MaxLineBytes = 1024 * 1024;

    // A calendar nests a handful of components (VCALENDAR, VEVENT, VALARM, ...); text nested deeper than
    // this is refused unread, since libical's recursion over the tree would overflow the stack.
    static constexpr int MaxNesting = 64;

    // nullptr when the text is no iCalendar object (junk, empty, cut off, too deeply nested, a line over
    // the limit); `whyNot` then says why, in a few words for the log. Events whose times cannot be read
    // are left out; one whose rule cannot be read keeps its first occurrence; the others stay.
    static std::unique_ptr<ParsedCalendar> Parse(const QByteArray& text, QString* whyNot = nullptr);
    ~ParsedCalendar();
    ParsedCalendar(const ParsedCalendar&) = delete;
    ParsedCalendar& operator=(const ParsedCalendar&) = delete;

    // Items: every event that is shown (a recurring series counts as one item, an override as another).
    std::size_t itemCount() const;
    // Where the items on one clock (wall-clock readings or instants, as ItemSpan::floating) can have
    // occurrences at all: from the earliest start to the latest end; nothing when no item is on it.
    // Known without decoding a kept calendar's items.
    std::optional<ItemSpan> reach(bool floating) const;
    ItemSpan span(std::size_t item) const;
    const EventDetails& details(std::size_t item) const;
    // Appends the item's occurrences that overlap the window, in no particular order. False when a
    // shorter window inside this one may see other occurrences: a bound above cut the expansion short, or
    // a rule steps by less than a day on a zone's clock (see expandRule).
    bool occurrences(std::size_t item, const TimeWindow& window, std::vector<Occurrence>& out) const;

    // The parsed state without libical's objects, for an index kept between runs; rules are kept as
    // RRULE text and go to libical's iterator again when expanded. False, with nothing written, for a
    // calendar that needs its parse tree (a rule with a calendar scale, a zone that could not be shared).
    bool serialise(IndexWriter& out, ZoneTable& zones) const;
    // Checks the calendar at the reader's place and steps past it; null when the data is damaged or names
    // a zone that cannot be made again. Its items are decoded when first looked at, from the bytes `in`
    // reads, which must not change until then: `zones` is kept for it that long, and is to keep the bytes
    // as well (a pointer sharing ownership with them).
    static std::unique_ptr<ParsedCalendar> Deserialise(IndexReader& in, std::shared_ptr<const ZoneTable> zones);
    // Deserialise in two steps, for a reader of many calendars that makes objects only for some: the
    // check steps past the calendar and says where its items lie, false when it is damaged; the object is
    // then made from the bytes the check passed (`size` of them at `at`) without looking at them again.
    static bool CheckKept(IndexReader& in, const ZoneTable& zones, KeptReach& reach);
    static std::unique_ptr<ParsedCalendar> FromKept(const char* at, std::uint32_t size, const KeptReach& reach,
                                                    std::shared_ptr<const ZoneTable> zones);
    // What else decides the parsed state besides this code (the iCalendar library's version): kept
    // state made under another is not used.
    static QByteArray StateOrigin();

    // How many calendars read from an index have decoded their items so far, in all of the process.
    static std::size_t KeptCalendarsDecoded();

    // How many distinct VTIMEZONEs (same TZID, same text) all parses so far have read. Every file that
    // brings the same VTIMEZONE shares one zone, so libical works out its transitions once per process.
    static std::size_t SharedZoneCount();

private:
    ParsedCalendar();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace calendar::store
