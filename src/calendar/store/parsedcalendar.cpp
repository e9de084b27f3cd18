#include "calendar/store/parsedcalendar.h"

#include "calendar/store/indexcodec.h"
#include "calendar/store/lenienttext.h"

#include <libical/ical.h>

#include <QHash>
#include <QIODevice>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <tuple>
#include <mutex>
#include <optional>

namespace calendar::store {

namespace {

using ComponentPtr = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;
using IteratorPtr = std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)>;

void QuietLibical()
{
    // A malformed file must cost us the item, never the process.
    // libical makes its UTC zone and its table of built-in zones at first use, unguarded; made here,
    // before parses run side by side.
    static std::once_flag once;
    std::call_once(once, [] {
        icalerror_set_errors_are_fatal(0);
        icaltimezone_get_utc_timezone();
        icaltimezone_get_builtin_timezones();
    });
}

QString Text(const char* value)
{
    return value ? DecodeLenient(QByteArrayView(value, static_cast<qsizetype>(std::strlen(value)))) : QString();
}

// One zone per distinct VTIMEZONE for the whole process. libical computes a zone's transitions the first
// time it converts a time with it; done for every file's own copy of the same VTIMEZONE, that was most of
// a first load. Zones are keyed on their TZID and their full text, so two different definitions that
// share a name stay apart. The cache owns its copies and keeps them to the end of the process.
class SharedZones {
public:
    static SharedZones& Instance()
    {
        static SharedZones* const instance = new SharedZones; // never freed: events of any file point here
        return *instance;
    }

    const icaltimezone* zoneFor(icaltimezone* local)
    {
        icalcomponent* component = icaltimezone_get_component(local);
        const char* tzid = icaltimezone_get_tzid(local);
        if (!component || !tzid)
            return local;
        char* text = icalcomponent_as_ical_string_r(component);
        if (!text)
            return local;
        QByteArray key(tzid);
        key.append('\0');
        key.append(text);
        icalmemory_free_buffer(text);

        std::lock_guard lock(m_mutex);
        if (icaltimezone* zone = m_zones.value(key))
            return zone;
        icalcomponent* copy = icalcomponent_new_clone(component);
        icaltimezone* zone = adopt(key, copy);
        return zone ? zone : local;
    }

    // The zone a key (as keyOf() gives it) stands for, made from the key's text when no file brought it
    // yet in this process; null when the text is no VTIMEZONE.
    const icaltimezone* fromKey(const QByteArray& key)
    {
        const qsizetype split = key.indexOf('\0');
        if (split <= 0)
            return nullptr;
        std::lock_guard lock(m_mutex);
        if (icaltimezone* zone = m_zones.value(key))
            return zone;
        icalcomponent* component = icalparser_parse_string(key.constData() + split + 1);
        if (component && icalcomponent_isa(component) != ICAL_VTIMEZONE_COMPONENT) {
            icalcomponent_free(component);
            component = nullptr;
        }
        return adopt(key, component);
    }

    // What identifies a shared zone (its TZID and text), or nothing for any other zone.
    QByteArray keyOf(const icaltimezone* zone)
    {
        std::lock_guard lock(m_mutex);
        return m_keys.value(zone);
    }

    std::size_t size()
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(m_zones.size());
    }

private:
    // Takes the component into a new shared zone under `key`; the mutex is held.
    icaltimezone* adopt(const QByteArray& key, icalcomponent* component)
    {
        if (!component)
            return nullptr;
        icaltimezone* zone = icaltimezone_new();
        if (!zone || !icaltimezone_set_component(zone, component)) {
            icalcomponent_free(component);
            if (zone)
                icaltimezone_free(zone, 1);
            return nullptr;
        }
        m_zones.insert(key, zone);
        m_keys.insert(zone, key);
        return zone;
    }

    std::mutex m_mutex;
    QHash<QByteArray, icaltimezone*> m_zones;
    QHash<const icaltimezone*, QByteArray> m_keys;
};

// The zones of one VCALENDAR while it is parsed: its own VTIMEZONEs, each swapped for the shared zone of
// the same definition once.
struct FileZones {
    icalcomponent* vcalendar = nullptr;
    std::vector<std::pair<icaltimezone*, const icaltimezone*>> shared; // own zone -> shared zone
    std::vector<const icaltimezone*> lasting; // zones handed out that outlive the parse tree

    const icaltimezone* own(const char* tzid)
    {
        icaltimezone* local = vcalendar ? icalcomponent_get_timezone(vcalendar, tzid) : nullptr;
        if (!local)
            return nullptr;
        for (const auto& [from, to] : shared)
            if (from == local)
                return to;
        const icaltimezone* zone = SharedZones::Instance().zoneFor(local);
        shared.emplace_back(local, zone);
        if (zone != local)
            keep(zone);
        return zone;
    }

    void keep(const icaltimezone* zone)
    {
        if (std::find(lasting.begin(), lasting.end(), zone) == lasting.end())
            lasting.push_back(zone);
    }

    // Whether a time on this zone can be read after the parse tree is gone.
    bool outlivesTree(const icaltimezone* zone) const
    {
        return !zone || zone == icaltimezone_get_utc_timezone()
            || std::find(lasting.begin(), lasting.end(), zone) != lasting.end();
    }
};

// The zones libical builds from the system's zone database, by IANA name, or null for a name it does not
// know. libical searches its list of names one by one, so each answer is kept for the process.
// Writers that prefix the IANA name with their own (Evolution's "/freeassociation.sourceforge.net/Tzfile/",
// Mozilla's "/mozilla.org/20050126_1/") are read by the name at the end. libical opens the zoneinfo file
// of whatever name it is given, so only names in the shape of a zone name reach it: no "..", no leading
// slash, no character a zone name does not use.
QByteArray ZoneName(QByteArray name)
{
    name = name.trimmed();
    if (name.startsWith('/')) {
        QList<QByteArray> parts = name.mid(1).split('/');
        if (parts.size() < 2)
            return {};
        parts.removeFirst();
        const QByteArray& vendorPart = parts.front();
        if (parts.size() > 1 && (vendorPart == "Tzfile" || std::any_of(vendorPart.begin(), vendorPart.end(), [](char c) { return c >= '0' && c <= '9'; })))
            parts.removeFirst();
        name = parts.join('/');
    }
    if (name.isEmpty() || name.size() > 64 || name.contains(".."))
        return {};
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '+'))
            return {};
    return name;
}

const icaltimezone* SystemZone(const QByteArray& tzid)
{
    static std::mutex mutex;
    static QHash<QByteArray, const icaltimezone*> known;
    std::lock_guard lock(mutex);
    if (const auto it = known.constFind(tzid); it != known.constEnd())
        return it.value();
    const QByteArray name = ZoneName(tzid);
    const icaltimezone* zone = name.isEmpty() ? nullptr : icaltimezone_get_builtin_timezone(name.constData());
    if (known.size() < 4096) // hostile files cannot grow it without end
        known.insert(tzid, zone);
    return zone;
}

// Windows zone names as Outlook and Exchange write them, compared without case, quotes or surrounding
// space; CLDR's table (through Qt) gives the IANA zone.
QByteArray IanaForWindowsName(QByteArray name)
{
    name = name.trimmed();
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.mid(1, name.size() - 2).trimmed();
    if (name.isEmpty())
        return {};
    QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(name);
    if (!iana.isEmpty())
        return iana;
    // Spelt with other case: the table of every Windows name, made once.
    static const QHash<QByteArray, QByteArray> table = [] {
        QHash<QByteArray, QByteArray> ids;
        for (const QByteArray& ianaId : QTimeZone::availableTimeZoneIds()) {
            const QByteArray windowsId = QTimeZone::ianaIdToWindowsId(ianaId);
            if (!windowsId.isEmpty() && !ids.contains(windowsId.toLower()))
                ids.insert(windowsId.toLower(), QTimeZone::windowsIdToDefaultIanaId(windowsId));
        }
        return ids;
    }();
    return table.value(name.toLower());
}

// A TZID that the system's zone database knows (Europe/Berlin) is read there: a file's own VTIMEZONE
// is often stale (rules that stop in 2007) or odd (offsets with seconds). A Windows zone name goes to
// its IANA zone. Only a name neither knows (Outlook's "Customized Time Zone") is read from the object's
// own VTIMEZONE; an unknown TZID with no VTIMEZONE leaves the time floating, i.e. on the user's wall clock.
const icaltimezone* ZoneOf(icalproperty* prop, FileZones& zones)
{
    icalparameter* param = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    const char* tzid = param ? icalparameter_get_tzid(param) : nullptr;
    if (!tzid || !*tzid)
        return nullptr;
    const QByteArray name(tzid);
    const icaltimezone* zone = SystemZone(name);
    if (!zone) {
        const QByteArray iana = IanaForWindowsName(name);
        if (!iana.isEmpty())
            zone = SystemZone(iana);
    }
    if (zone) {
        zones.keep(zone); // libical keeps its built-in zones to the end of the process
        return zone;
    }
    return zones.own(tzid);
}

// libical's getters (EXDATE, RECURRENCE-ID) hand back the time tied to the file's private copy of its
// VTIMEZONE, even where the system knows the zone; each private copy would work out the zone's
// transitions again, and might disagree with DTSTART's zone. Every TZID is resolved here alike.
icaltimetype WithZone(icaltimetype t, icalproperty* prop, FileZones& zones)
{
    if (icaltime_is_null_time(t) || t.is_date || icaltime_is_utc(t))
        return t;
    if (!t.zone || icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER))
        t.zone = ZoneOf(prop, zones);
    return t;
}

icaltimetype TimeOf(icalcomponent* event, icalproperty_kind kind, FileZones& zones)
{
    icalproperty* prop = icalcomponent_get_first_property(event, kind);
    if (!prop)
        return icaltime_null_time();
    icalvalue* value = icalproperty_get_value(prop);
    if (!value)
        return icaltime_null_time();
    const icalvalue_kind vk = icalvalue_isa(value);
    if (vk != ICAL_DATETIME_VALUE && vk != ICAL_DATE_VALUE)
        return icaltime_null_time();
    return WithZone(icalvalue_get_datetime(value), prop, zones);
}

// An item's clock: the zone of its DTSTART, or none for floating and all-day items (wall clock).
// Values given in another zone are converted; floating values are read on the item's clock.
Seconds ToSeconds(icaltimetype t, const icaltimezone* clock)
{
    if (t.zone && !t.is_date)
        return icaltime_as_timet_with_zone(t, t.zone);
    return icaltime_as_timet_with_zone(t, clock);
}

// libical 3.0's icaltime_from_timet_with_zone labels its result UTC whatever zone it was given, so a rule
// iterator started from it converts it a second time and begins late by the zone's offset. An instant
// is therefore made in UTC and converted to the clock; a wall-clock reading stays floating.
icaltimetype FromSeconds(Seconds s, const icaltimezone* clock, bool isDate)
{
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(s), isDate ? 1 : 0, utc);
    if (clock && !isDate) {
        t.zone = utc;
        t = icaltime_convert_to_zone(t, const_cast<icaltimezone*>(clock));
    } else {
        t.zone = nullptr;
    }
    return t;
}

// An UNTIL for libical's iterator: UTC for a series with a zone, else on the wall clock like its start.
// Kept before 2200, where libical's own arithmetic is safe.
icaltimetype UntilValue(Seconds s, bool zoned, bool isDate)
{
    constexpr Seconds Latest = 7258118400; // 2200-01-01 00:00
    return FromSeconds(std::min(s, Latest), zoned ? icaltimezone_get_utc_timezone() : nullptr, isDate);
}

// Times an index may hold: about ten thousand years either side of 1970. A kept calendar is checked
// against its checksum before it is read, so this only keeps arithmetic on a damaged one in range.
constexpr Seconds FarthestKeptTime = 10000LL * 366 * SecondsPerDay;

bool PlausibleTime(qint64 t) { return t >= -FarthestKeptTime && t <= FarthestKeptTime; }

bool PlausibleTimes(qint64 a, qint64 b) { return PlausibleTime(a) && PlausibleTime(b); }

Seconds PeriodSeconds(icalrecurrencetype_frequency freq)
{
    switch (freq) {
    case ICAL_SECONDLY_RECURRENCE: return 1;
    case ICAL_MINUTELY_RECURRENCE: return 60;
    case ICAL_HOURLY_RECURRENCE: return 3600;
    case ICAL_DAILY_RECURRENCE: return SecondsPerDay;
    case ICAL_WEEKLY_RECURRENCE: return 7 * SecondsPerDay;
    case ICAL_MONTHLY_RECURRENCE: return 31 * SecondsPerDay;
    case ICAL_YEARLY_RECURRENCE: return 366 * SecondsPerDay;
    default: return 0;
    }
}

// libical drops a property whose value it cannot read and leaves an X-LIC-ERROR in its place. Without
// its times an event cannot be shown, so it is left out. Without a rule or a date list it still has its
// first occurrence, which is shown; without its exceptions nobody knows which occurrences were taken
// away, so then only the first occurrence is shown. Any other unreadable property (an odd GEO, a
// misspelt name) costs nothing.
enum class Lost { Nothing, Times, Recurrence, Exceptions };

Lost LostTimeProperty(icalcomponent* event)
{
    static const std::pair<const char*, Lost> names[] = {
        {"DTSTART", Lost::Times},      {"DTEND", Lost::Times},      {"DURATION", Lost::Times},
        {"RECURRENCE-ID", Lost::Times}, {"EXDATE", Lost::Exceptions}, {"RRULE", Lost::Recurrence},
        {"RDATE", Lost::Recurrence}};
    Lost worst = Lost::Nothing;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
        icalparameter* type = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER);
        if (!type || icalparameter_get_xlicerrortype(type) != ICAL_XLICERRORTYPE_VALUEPARSEERROR)
            continue;
        const QByteArray message(icalproperty_get_xlicerror(p));
        for (const auto& [name, what] : names) {
            if (!message.contains(QByteArray("in ") + name + " property"))
                continue;
            if (what == Lost::Times)
                return Lost::Times;
            if (what == Lost::Exceptions || worst == Lost::Nothing)
                worst = what;
        }
    }
    return worst;
}

// Several versions of one event in one object (edited series that some servers keep): the highest
// SEQUENCE wins, then the latest LAST-MODIFIED, then the latest DTSTAMP, then the later in the text.
struct Version {
    int sequence = 0;
    Seconds modified = OpenStart;
    Seconds stamp = OpenStart;
    std::size_t order = 0;

    bool operator<(const Version& o) const
    {
        return std::tie(sequence, modified, stamp, order) < std::tie(o.sequence, o.modified, o.stamp, o.order);
    }
};

Seconds UtcStamp(icalcomponent* event, icalproperty_kind kind)
{
    icalproperty* p = icalcomponent_get_first_property(event, kind);
    if (!p)
        return OpenStart;
    const icaltimetype t = kind == ICAL_LASTMODIFIED_PROPERTY ? icalproperty_get_lastmodified(p) : icalproperty_get_dtstamp(p);
    return icaltime_is_null_time(t) ? OpenStart : icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone());
}

Version VersionOf(icalcomponent* event, std::size_t order)
{
    Version v;
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY))
        v.sequence = icalproperty_get_sequence(p);
    v.modified = UtcStamp(event, ICAL_LASTMODIFIED_PROPERTY);
    v.stamp = UtcStamp(event, ICAL_DTSTAMP_PROPERTY);
    v.order = order;
    return v;
}

// A property of an override, else of its series: overrides often repeat only what changed.
icalproperty* Property(icalcomponent* event, icalcomponent* master, icalproperty_kind kind)
{
    if (icalproperty* p = icalcomponent_get_first_property(event, kind))
        return p;
    return master ? icalcomponent_get_first_property(master, kind) : nullptr;
}

icalproperty* XProperty(icalcomponent* event, icalcomponent* master, const char* name)
{
    for (icalcomponent* c : {event, master}) {
        if (!c)
            continue;
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
            const char* xname = icalproperty_get_x_name(p);
            if (xname && qstricmp(xname, name) == 0)
                return p;
        }
    }
    return nullptr;
}

bool IsCancelled(icalcomponent* event)
{
    icalproperty* p = icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY);
    return p && icalproperty_get_status(p) == ICAL_STATUS_CANCELLED;
}

// Outlook's own value wins; iCalendar's transparency and status stand in where it is missing.
int BusyStatusOf(icalcomponent* event, icalcomponent* master)
{
    if (icalproperty* p = XProperty(event, master, "X-MICROSOFT-CDO-BUSYSTATUS")) {
        const QByteArray value = QByteArray(icalproperty_get_x(p)).trimmed().toUpper();
        if (value == "FREE")
            return BusyFree;
        if (value == "TENTATIVE")
            return BusyTentative;
        if (value == "BUSY")
            return BusyBusy;
        if (value == "OOF")
            return BusyOutOfOffice;
    }
    if (icalproperty* p = Property(event, master, ICAL_TRANSP_PROPERTY)) {
        const icalproperty_transp transp = icalproperty_get_transp(p);
        if (transp == ICAL_TRANSP_TRANSPARENT || transp == ICAL_TRANSP_TRANSPARENTNOCONFLICT)
            return BusyFree;
    }
    if (icalproperty* p = Property(event, master, ICAL_STATUS_PROPERTY))
        if (icalproperty_get_status(p) == ICAL_STATUS_TENTATIVE)
            return BusyTentative;
    return BusyBusy;
}

EventDetails DetailsOf(icalcomponent* event, icalcomponent* master, bool allDay)
{
    EventDetails details;
    details.uid = Text(icalcomponent_get_uid(event));
    if (icalproperty* p = Property(event, master, ICAL_SUMMARY_PROPERTY))
        details.subject = Text(icalproperty_get_summary(p));
    if (icalproperty* p = Property(event, master, ICAL_LOCATION_PROPERTY))
        details.location = Text(icalproperty_get_location(p));
    details.busyStatus = BusyStatusOf(event, master);
    details.allDay = allDay;
    return details;
}

// A rule as the parts it has. libical's form takes nearly 3 KB, almost all of it room for BY lists that
// a rule rarely uses, and a large team keeps thousands of series; the form is made again for each walk,
// where a copy of it was made anyway.
class CompactRecurrence {
public:
    explicit CompactRecurrence(const icalrecurrencetype& r)
        : m_until(r.until), m_count(r.count), m_freq(r.freq), m_interval(r.interval), m_weekStart(r.week_start),
          m_skip(r.skip), m_rscale(r.rscale)
    {
        for (const auto& [offset, size] : ByLists) {
            const short* list = List(r, offset);
            for (std::size_t i = 0; i < size && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
                m_by.push_back(list[i]);
            m_by.push_back(ICAL_RECURRENCE_ARRAY_MAX);
        }
        m_by.shrink_to_fit();
    }

    icalrecurrencetype expand() const
    {
        icalrecurrencetype r;
        icalrecurrencetype_clear(&r); // every list empty
        r.freq = m_freq;
        r.until = m_until;
        r.count = m_count;
        r.interval = m_interval;
        r.week_start = m_weekStart;
        r.skip = m_skip;
        r.rscale = m_rscale;
        std::size_t at = 0;
        for (const auto& [offset, size] : ByLists) {
            short* list = List(r, offset);
            for (std::size_t i = 0; m_by[at] != ICAL_RECURRENCE_ARRAY_MAX; ++i, ++at)
                list[i] = m_by[at];
            ++at;
        }
        return r;
    }

    icalrecurrencetype_frequency freq() const { return m_freq; }
    short interval() const { return m_interval; }
    // A calendar scale (RFC 7529): text inside the parse tree, which is kept for it.
    bool hasScale() const { return m_rscale != nullptr; }

private:
    // Where each BY list lies in libical's form, and how long it can be (a full one has no end mark).
    static constexpr std::pair<std::size_t, std::size_t> ByLists[] = {
        {offsetof(icalrecurrencetype, by_second), ICAL_BY_SECOND_SIZE},
        {offsetof(icalrecurrencetype, by_minute), ICAL_BY_MINUTE_SIZE},
        {offsetof(icalrecurrencetype, by_hour), ICAL_BY_HOUR_SIZE},
        {offsetof(icalrecurrencetype, by_day), ICAL_BY_DAY_SIZE},
        {offsetof(icalrecurrencetype, by_month_day), ICAL_BY_MONTHDAY_SIZE},
        {offsetof(icalrecurrencetype, by_year_day), ICAL_BY_YEARDAY_SIZE},
        {offsetof(icalrecurrencetype, by_week_no), ICAL_BY_WEEKNO_SIZE},
        {offsetof(icalrecurrencetype, by_month), ICAL_BY_MONTH_SIZE},
        {offsetof(icalrecurrencetype, by_set_pos), ICAL_BY_SETPOS_SIZE},
    };
    static const short* List(const icalrecurrencetype& r, std::size_t offset)
    {
        return reinterpret_cast<const short*>(reinterpret_cast<const char*>(&r) + offset);
    }
    static short* List(icalrecurrencetype& r, std::size_t offset)
    {
        return reinterpret_cast<short*>(reinterpret_cast<char*>(&r) + offset);
    }

    icaltimetype m_until;
    int m_count;
    icalrecurrencetype_frequency m_freq;
    short m_interval;
    icalrecurrencetype_weekday m_weekStart;
    icalrecurrencetype_skip m_skip;
    char* m_rscale;
    std::vector<short> m_by; // each BY list's values, each list ended by ICAL_RECURRENCE_ARRAY_MAX
};

struct Rule {
    // Calendars read from one index share one copy of each rule.
    std::shared_ptr<const CompactRecurrence> recur;
    Seconds until = OpenEnd; // start of the last possible instance, on the item's clock
    Seconds period = 0;      // one step of the rule's frequency times its interval
    bool elapsed = false;    // steps of fixed length from DTSTART (see ElapsedSteps)
};

// libical walks an hourly rule on a zoned series in steps of elapsed time, across daylight-saving
// changes too (its minutely and secondly rules step on the local clock); but an iterator moved to a
// later start (icalrecur_iterator_set_start) lines the hours up again on the local clock, an hour off
// after a change. For an hourly rule without BY parts the occurrences are DTSTART plus whole steps, so
// an expansion starts a fresh iterator at the last step before its window and every window sees the
// same instances.
bool ElapsedSteps(const icalrecurrencetype& recur, bool zoned)
{
    if (!zoned || recur.rscale || recur.freq != ICAL_HOURLY_RECURRENCE)
        return false;
    for (const short* by : {recur.by_second, recur.by_minute, recur.by_hour, recur.by_day, recur.by_month_day,
                            recur.by_year_day, recur.by_week_no, recur.by_month, recur.by_set_pos})
        if (by[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return false;
    return true;
}

struct Item;
bool HasInstance(const Rule& rule, const Item& item);

struct Item {
    EventDetails details;
    icalcomponent* event = nullptr; // owned by the root; only while parsing
    bool floating = false;
    Seconds start = 0; // a single event's occurrence; a series' first start
    Seconds end = 0;
    ItemSpan span;

    // A series only.
    bool series = false;
    icaltimetype dtstart {};
    const icaltimezone* clock = nullptr;
    Seconds duration = 0;
    std::vector<Rule> rules;
    std::vector<std::pair<Seconds, Seconds>> fixed;    // DTSTART and RDATE occurrences
    std::vector<std::pair<Seconds, Seconds>> excluded; // EXDATE as [from, to): an instant, or a whole day
    std::vector<Seconds> overridden;                   // RECURRENCE-IDs that an override replaces

    bool skipped(Seconds s) const
    {
        if (std::binary_search(overridden.begin(), overridden.end(), s))
            return true;
        return std::any_of(excluded.begin(), excluded.end(), [s](const auto& r) { return s >= r.first && s < r.second; });
    }
};

// Whether a rule yields anything at all. A rule that never matches (30 February) is dropped here, once:
// for some frequencies libical searches on to its last supported year inside a single call whatever
// UNTIL says, which a query would otherwise pay again and again.
bool HasInstance(const Rule& rule, const Item& item)
{
    const bool isDate = item.dtstart.is_date != 0;
    icalrecurrencetype bounded = rule.recur->expand();
    const Seconds horizon = std::min(rule.until, item.start + ParsedCalendar::MaxRulePeriods * rule.period);
    bounded.until = UntilValue(horizon, item.clock != nullptr, isDate);
    IteratorPtr it(icalrecur_iterator_new(bounded, item.dtstart), &icalrecur_iterator_free);
    if (!it)
        return false;
    const icaltimetype first = icalrecur_iterator_next(it.get());
    return !icaltime_is_null_time(first) && ToSeconds(first, item.clock) <= horizon;
}

} // namespace

struct ParsedCalendar::Impl {
    // Kept only when something needs it; without it, the state can be kept without libical's objects.
    ComponentPtr root {nullptr, &icalcomponent_free};
    std::vector<Item> items;

    // Where the items lie on each clock (instants, wall-clock readings), known before they are decoded;
    // start after end on a clock that has none. Kept small: a large team has tens of thousands.
    Seconds reachStart[2] {std::numeric_limits<Seconds>::max(), std::numeric_limits<Seconds>::max()};
    Seconds reachEnd[2] {std::numeric_limits<Seconds>::min(), std::numeric_limits<Seconds>::min()};
    void widenReach(const ItemSpan& span)
    {
        const int clock = span.floating ? 1 : 0;
        reachStart[clock] = std::min(reachStart[clock], span.start);
        reachEnd[clock] = std::max(reachEnd[clock], span.end);
    }

    // A calendar from an index is checked whole when the index is read, and its items are decoded from
    // the index's bytes when first looked at: a start shows a few weeks, and most items never are.
    // `keptZones` keeps those bytes as well; all three are let go once the items are there.
    std::shared_ptr<const ZoneTable> keptZones;
    const char* keptAt = nullptr;
    std::uint32_t keptSize = 0;
    std::once_flag decoded;
    const std::vector<Item>& all()
    {
        std::call_once(decoded, [this] { decodeKept(); });
        return items;
    }
    void decodeKept();

    // Reads the items of a kept calendar, checking everything. Checking alone (Build false) keeps no
    // item, only where they lie; it also brings the rules into the zone table, so that building later
    // only looks them up and may run on several threads.
    template <bool Build>
    static bool ReadItems(IndexReader& in, const ZoneTable::Impl& zones, Impl& into);

    bool readTimes(icalcomponent* event, FileZones& zones, icalcomponent* master, Item& item, icaltimetype& dtstart);
    void readRecurrence(icalcomponent* event, FileZones& zones, Item& item);
    void finishSeries(Item& item);
    bool expandRule(const Item& item, const Rule& rule, const TimeWindow& window, std::vector<Occurrence>& out) const;
};

ParsedCalendar::ParsedCalendar() : d(std::make_unique<Impl>()) {}
ParsedCalendar::~ParsedCalendar() = default;

std::size_t ParsedCalendar::itemCount() const { return d->all().size(); }
ItemSpan ParsedCalendar::span(std::size_t item) const { return d->all()[item].span; }
const EventDetails& ParsedCalendar::details(std::size_t item) const { return d->all()[item].details; }
std::optional<ItemSpan> ParsedCalendar::reach(bool floating) const
{
    const int clock = floating ? 1 : 0;
    if (d->reachStart[clock] > d->reachEnd[clock])
        return std::nullopt;
    return ItemSpan {d->reachStart[clock], d->reachEnd[clock], floating};
}

// Start, end and clock of an event. An event without DTEND lasts its DURATION; without either, an all-day
// event lasts one day and a timed one no time at all. An override without either lasts as its series.
bool ParsedCalendar::Impl::readTimes(icalcomponent* event, FileZones& zones, icalcomponent* master, Item& item,
                                     icaltimetype& dtstart)
{
    dtstart = TimeOf(event, ICAL_DTSTART_PROPERTY, zones);
    if (icaltime_is_null_time(dtstart))
        return false;
    item.clock = dtstart.is_date ? nullptr : dtstart.zone;
    item.floating = item.clock == nullptr;
    item.start = ToSeconds(dtstart, item.clock);

    const icaltimetype dtend = TimeOf(event, ICAL_DTEND_PROPERTY, zones);
    icalproperty* durationProp = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY);
    if (!icaltime_is_null_time(dtend)) {
        item.end = ToSeconds(dtend, item.clock);
    } else if (durationProp) {
        item.end = item.start + icaldurationtype_as_int(icalproperty_get_duration(durationProp));
    } else if (master && !icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        Item series;
        icaltimetype ignored;
        item.end = readTimes(master, zones, nullptr, series, ignored) ? item.start + (series.end - series.start)
                                                                           : item.start;
    } else {
        item.end = item.start;
    }
    if (item.end <= item.start)
        item.end = dtstart.is_date ? item.start + SecondsPerDay : item.start;
    return true;
}

void ParsedCalendar::Impl::readRecurrence(icalcomponent* event, FileZones& zones, Item& item)
{
    const bool isDate = item.dtstart.is_date != 0;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        Rule rule;
        icalrecurrencetype recur = icalproperty_get_rrule(p);
        rule.period = PeriodSeconds(recur.freq) * std::max<Seconds>(1, recur.interval);
        if (rule.period <= 0)
            continue;
        rule.elapsed = ElapsedSteps(recur, item.clock != nullptr && !isDate);
        if (!icaltime_is_null_time(recur.until)) {
            const icaltimetype until = WithZone(recur.until, p, zones);
            // A DATE end on a timed series means "through that day".
            rule.until = ToSeconds(until, item.clock) + (until.is_date && !isDate ? SecondsPerDay - 1 : 0);
            recur.until = icaltime_null_time();
        }
        const bool counted = recur.count > 0;
        if (counted) {
            // COUNT rules cannot be started in the middle, so they are walked once here and kept as the
            // equivalent rule with an end; the walk is bounded like any expansion.
            const Seconds horizon = item.start + MaxRulePeriods * rule.period;
            icalrecurrencetype bounded = recur;
            bounded.until = UntilValue(std::min(rule.until, horizon), item.clock != nullptr, isDate);
            IteratorPtr it(icalrecur_iterator_new(bounded, item.dtstart), &icalrecur_iterator_free);
            if (!it)
                continue;
            const int wanted = std::min(recur.count, MaxOccurrencesPerRule);
            int seen = 0;
            Seconds last = OpenStart;
            while (seen < wanted) {
                const icaltimetype t = icalrecur_iterator_next(it.get());
                if (icaltime_is_null_time(t))
                    break;
                const Seconds s = ToSeconds(t, item.clock);
                if (s > std::min(rule.until, horizon))
                    break;
                last = s;
                ++seen;
            }
            if (seen == 0)
                continue; // only DTSTART remains
            rule.until = last;
            recur.count = 0;
        }
        rule.recur = std::make_shared<const CompactRecurrence>(recur);
        if (!counted && !HasInstance(rule, item))
            continue;
        item.rules.push_back(rule);
    }

    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype ex = WithZone(icalproperty_get_exdate(p), p, zones);
        if (icaltime_is_null_time(ex))
            continue;
        const Seconds from = ToSeconds(ex, item.clock);
        if (ex.is_date && !isDate) {
            // A date excludes every instance on that day of the series' own clock.
            icaltimetype next = ex;
            icaltime_adjust(&next, 1, 0, 0, 0);
            item.excluded.emplace_back(from, ToSeconds(next, item.clock));
        } else {
            item.excluded.emplace_back(from, from + 1);
        }
    }

    item.fixed.emplace_back(item.start, item.start + item.duration);
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        if (!icaltime_is_null_time(rdate.time)) {
            const Seconds s = ToSeconds(WithZone(rdate.time, p, zones), item.clock);
            item.fixed.emplace_back(s, s + item.duration);
        } else if (!icaltime_is_null_time(rdate.period.start)) {
            const Seconds s = ToSeconds(WithZone(rdate.period.start, p, zones), item.clock);
            Seconds e = s + item.duration;
            if (!icaltime_is_null_time(rdate.period.end))
                e = ToSeconds(WithZone(rdate.period.end, p, zones), item.clock);
            else if (!icaldurationtype_is_null_duration(rdate.period.duration))
                e = s + icaldurationtype_as_int(rdate.period.duration);
            item.fixed.emplace_back(s, std::max(s, e));
        }
    }
}

// Once the overrides are known: the fixed occurrences lose what is excluded or replaced, and the span
// covers what is left plus every rule's reach.
void ParsedCalendar::Impl::finishSeries(Item& item)
{
    std::sort(item.overridden.begin(), item.overridden.end());
    std::sort(item.fixed.begin(), item.fixed.end());
    item.fixed.erase(std::unique(item.fixed.begin(), item.fixed.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     item.fixed.end());
    item.fixed.erase(std::remove_if(item.fixed.begin(), item.fixed.end(), [&](const auto& o) { return item.skipped(o.first); }),
                     item.fixed.end());

    item.span = {item.start, item.start + item.duration, item.floating};
    for (const auto& [s, e] : item.fixed) {
        item.span.start = std::min(item.span.start, s);
        item.span.end = std::max(item.span.end, e);
    }
    for (const Rule& rule : item.rules)
        item.span.end = rule.until == OpenEnd ? OpenEnd : std::max(item.span.end, rule.until + item.duration);
}

namespace {

// Why text must not reach libical, or null. libical reads a line in time that grows with the square of
// its length, and frees a component tree recursively, so a few hundred thousand nested BEGIN lines would
// overflow the stack. Folded lines begin with white space and never count as BEGIN or END.
const char* Unfit(const QByteArray& text)
{
    int depth = 0;
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        if (end - pos > ParsedCalendar::MaxLineBytes)
            return "a line is longer than 1 MiB";
        const QByteArrayView line(text.constData() + pos, end - pos);
        if (line.size() >= 6 && qstrnicmp(line.data(), "BEGIN:", 6) == 0) {
            if (++depth > ParsedCalendar::MaxNesting)
                return "components are nested more than 64 deep";
        } else if (line.size() >= 4 && qstrnicmp(line.data(), "END:", 4) == 0 && depth > 0) {
            --depth;
        }
        pos = end + 1;
    }
    return nullptr;
}

// What tells versions of one event apart: its UID, and for an override the occurrence it names.
QByteArray VersionKey(icalcomponent* event, FileZones& zones)
{
    QByteArray key(icalcomponent_get_uid(event));
    if (key.isEmpty())
        return key;
    if (icalproperty* rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
        const icaltimetype t = WithZone(icalproperty_get_recurrenceid(rid), rid, zones);
        key += t.is_date ? "\nD" : t.zone ? "\nZ" : "\nF";
        key += QByteArray::number(t.is_date || !t.zone ? ToSeconds(t, nullptr) : ToSeconds(t, t.zone));
    }
    return key;
}

} // namespace

std::unique_ptr<ParsedCalendar> ParsedCalendar::Parse(const QByteArray& text, QString* whyNot)
{
    QuietLibical();
    const auto refuse = [whyNot](const char* reason) {
        if (whyNot)
            *whyNot = QString::fromLatin1(reason);
        return nullptr;
    };
    if (const char* why = Unfit(text))
        return refuse(why);
    ComponentPtr root(icalparser_parse_string(text.constData()), &icalcomponent_free);
    if (!root)
        return refuse("no iCalendar object");
    std::vector<icalcomponent*> calendars;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(root.get());
    } else if (icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT) {
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    }
    if (calendars.empty())
        return refuse("no iCalendar object");

    std::unique_ptr<ParsedCalendar> parsed(new ParsedCalendar);
    Impl& d = *parsed->d;
    std::vector<FileZones> zones(calendars.size());                  // one per VCALENDAR, never resized
    std::vector<std::pair<icalcomponent*, FileZones*>> overrides;     // (event, its VCALENDAR's zones)
    QHash<QByteArray, int> seriesByUid;                                // UID -> index into d.items, -1 cancelled

    // Every readable event with its file's zones; of several versions of one event only the newest.
    struct Candidate {
        icalcomponent* event;
        FileZones* zones;
        Lost lost;
    };
    std::vector<Candidate> candidates;
    QHash<QByteArray, std::pair<Version, std::size_t>> newest; // version key -> best version, its candidate
    for (std::size_t c = 0; c < calendars.size(); ++c) {
        zones[c].vcalendar = calendars[c];
        for (icalcomponent* event = icalcomponent_get_first_component(calendars[c], ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(calendars[c], ICAL_VEVENT_COMPONENT)) {
            const Lost lost = LostTimeProperty(event);
            if (lost == Lost::Times)
                continue;
            candidates.push_back({event, &zones[c], lost});
        }
    }
    // Most objects hold one event: nothing to choose from.
    for (std::size_t index = 0; candidates.size() > 1 && index < candidates.size(); ++index) {
        const QByteArray key = VersionKey(candidates[index].event, *candidates[index].zones);
        if (key.isEmpty())
            continue;
        const Version version = VersionOf(candidates[index].event, index);
        auto it = newest.find(key);
        if (it == newest.end())
            newest.insert(key, {version, index});
        else if (it->first < version)
            *it = {version, index};
    }
    std::vector<bool> superseded(candidates.size(), false);
    if (candidates.size() > 1 && static_cast<std::size_t>(newest.size()) != candidates.size()) {
        std::fill(superseded.begin(), superseded.end(), true);
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (QByteArray(icalcomponent_get_uid(candidates[i].event)).isEmpty())
                superseded[i] = false;
        for (const auto& [version, index] : std::as_const(newest))
            superseded[index] = false;
    }

    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (superseded[i])
            continue;
        auto [event, fileZones, lost] = candidates[i];
        if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
            overrides.emplace_back(event, fileZones);
            continue;
        }
        const QByteArray uid(icalcomponent_get_uid(event));
        if (IsCancelled(event)) {
            if (!uid.isEmpty() && !seriesByUid.contains(uid))
                seriesByUid.insert(uid, -1);
            continue;
        }
        Item item;
        icaltimetype dtstart;
        if (!d.readTimes(event, *fileZones, nullptr, item, dtstart))
            continue;
        item.event = event;
        item.details = DetailsOf(event, nullptr, dtstart.is_date != 0);
        item.span = {item.start, item.end, item.floating};
        item.series = lost != Lost::Exceptions
                   && (icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
                       || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY));
        if (item.series) {
            item.dtstart = dtstart;
            item.duration = item.end - item.start;
            d.readRecurrence(event, *fileZones, item);
        }
        if (!uid.isEmpty() && !seriesByUid.contains(uid))
            seriesByUid.insert(uid, static_cast<int>(d.items.size()));
        d.items.push_back(std::move(item));
    }

    // An override replaces the occurrence its RECURRENCE-ID names, wherever its own times put it (on
    // another day, or cancelled and so nowhere). The RECURRENCE-ID names an instant whatever its form
    // (another zone, UTC, a Windows zone name); a date names that day of a timed series, and a time
    // names its date in an all-day series. An override without its series stands alone.
    for (const auto& [event, fileZones] : overrides) {
        const int index = seriesByUid.value(QByteArray(icalcomponent_get_uid(event)), -2);
        if (index == -1)
            continue; // the whole series is cancelled
        icalcomponent* master = index >= 0 ? d.items[index].event : nullptr;
        if (index >= 0 && d.items[index].series) {
            Item& series = d.items[index];
            icalproperty* rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
            icaltimetype t = WithZone(icalproperty_get_recurrenceid(rid), rid, *fileZones);
            if (icaltime_is_null_time(t)) {
                // nothing to replace
            } else if (series.dtstart.is_date) {
                t.is_date = 1;
                t.hour = t.minute = t.second = 0;
                t.zone = nullptr;
                series.overridden.push_back(ToSeconds(t, nullptr));
            } else if (t.is_date) {
                icaltimetype next = t;
                icaltime_adjust(&next, 1, 0, 0, 0);
                series.excluded.emplace_back(ToSeconds(t, series.clock), ToSeconds(next, series.clock));
            } else {
                series.overridden.push_back(ToSeconds(t, series.clock));
            }
        }
        if (IsCancelled(event))
            continue;
        Item item;
        icaltimetype dtstart;
        if (!d.readTimes(event, *fileZones, master, item, dtstart))
            continue;
        item.details = DetailsOf(event, master, dtstart.is_date != 0);
        item.span = {item.start, item.end, item.floating};
        d.items.push_back(std::move(item));
    }

    for (Item& item : d.items) {
        if (item.series)
            d.finishSeries(item);
        item.event = nullptr;
    }
    // A series reads its start time's zone whenever it is expanded. Zones are shared ones or libical's
    // built-in ones, which outlive the tree, so the tree goes; it stays for a series whose zone is the
    // file's own after all (the shared copy could not be made) or whose rule names a calendar scale
    // (RSCALE), which libical keeps as text inside the tree.
    bool keepTree = false;
    for (const Item& item : d.items) {
        if (!item.series)
            continue;
        const auto lasting = [&](const icaltimezone* zone) {
            return std::any_of(zones.begin(), zones.end(), [zone](const FileZones& z) { return z.outlivesTree(zone); });
        };
        if (!lasting(item.dtstart.zone) || !lasting(item.clock)
            || std::any_of(item.rules.begin(), item.rules.end(), [](const Rule& r) { return r.recur->hasScale(); }))
            keepTree = true;
    }
    if (keepTree)
        d.root = std::move(root);
    for (const Item& item : d.items)
        d.widenReach(item.span);
    return parsed;
}

std::size_t ParsedCalendar::SharedZoneCount() { return SharedZones::Instance().size(); }

bool ParsedCalendar::occurrences(std::size_t index, const TimeWindow& window, std::vector<Occurrence>& out) const
{
    const Item& item = d->all()[index];
    const Seconds ws = window.start(item.floating);
    const Seconds we = window.end(item.floating);
    if (!Overlaps(item.span.start, item.span.end, ws, we))
        return true;
    if (!item.series) {
        out.push_back({item.start, item.end, item.floating, &item.details});
        return true;
    }
    const std::size_t first = out.size();
    for (const auto& [s, e] : item.fixed)
        if (Overlaps(s, e, ws, we))
            out.push_back({s, e, item.floating, &item.details});
    bool complete = true;
    for (const Rule& rule : item.rules)
        complete = d->expandRule(item, rule, window, out) && complete;
    // Two rules, or a rule and an RDATE, may name the same instant: it is one occurrence, and the RDATE's
    // (added first, kept first by the stable sort) with its own period, whatever else the window holds.
    const auto begin = out.begin() + static_cast<std::ptrdiff_t>(first);
    std::stable_sort(begin, out.end(), [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    out.erase(std::unique(begin, out.end(), [](const Occurrence& a, const Occurrence& b) { return a.start == b.start; }),
              out.end());
    return complete;
}

bool ParsedCalendar::Impl::expandRule(const Item& item, const Rule& rule, const TimeWindow& window,
                                      std::vector<Occurrence>& out) const
{
    const Seconds ws = window.start(item.floating);
    const Seconds we = window.end(item.floating);
    // An instance starting at `lower` ends exactly at the window's start; earlier ones cannot reach it.
    const Seconds lower = std::max(item.start, ws - item.duration);
    Seconds upper = std::min(we, rule.until == OpenEnd ? OpenEnd : rule.until + 1);
    // Below a day, libical steps a zoned rule across a daylight-saving change in elapsed time but starts
    // it on the local clock, so where a walk starts decides what it finds; only a fresh walk of the
    // window itself gives its answer.
    const bool complete = lower + MaxRulePeriods * rule.period >= upper
                       && (item.clock == nullptr || rule.elapsed || rule.period >= SecondsPerDay);
    upper = std::min(upper, lower + MaxRulePeriods * rule.period);
    if (lower >= upper)
        return complete;

    const bool isDate = item.dtstart.is_date != 0;
    // The UNTIL given to libical is what stops a rule that never matches: its iterator would otherwise
    // search on for centuries inside one call. One period of slack (a day at most) covers rounding to
    // dates; the exact bounds are checked below.
    icalrecurrencetype recur = rule.recur->expand();
    recur.until = UntilValue(upper + std::min(rule.period, SecondsPerDay), item.clock != nullptr, isDate);
    icaltimetype first = item.dtstart;
    if (lower > item.start && rule.elapsed)
        first = FromSeconds(item.start + (lower - item.start) / rule.period * rule.period, item.clock, false);
    IteratorPtr it(icalrecur_iterator_new(recur, first), &icalrecur_iterator_free);
    if (!it)
        return complete;
    if (lower > item.start && !rule.elapsed)
        icalrecur_iterator_set_start(it.get(), FromSeconds(lower, item.clock, isDate));

    int produced = 0;
    for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it.get())) {
        const Seconds s = ToSeconds(t, item.clock);
        if (s >= upper)
            break;
        if (++produced > MaxOccurrencesPerRule)
            return false;
        if (s == item.start || item.skipped(s))
            continue; // DTSTART is among the fixed occurrences already
        if (Overlaps(s, s + item.duration, ws, we))
            out.push_back({s, s + item.duration, item.floating, &item.details});
    }
    return complete;
}

// ---- Kept between runs -----------------------------------------------------------------------------

namespace {

// How a zone is referred to: no zone (floating, all-day), UTC, or an entry of the zone table.
constexpr qint32 NoZone = -1;
constexpr qint32 UtcZone = -2;

enum class ZoneKind : quint8 { System = 1, Defined = 2 };

} // namespace

struct ZoneTable::Impl {
    // Writing: each zone's number, in the order first met.
    QHash<const icaltimezone*, qint32> numbers;
    std::vector<std::pair<ZoneKind, QByteArray>> entries;
    // Reading: the zones again, null where one could not be made.
    std::vector<const icaltimezone*> zones;
    // Reading: the rules met so far, by their text, shared by the calendars of this index.
    QHash<QByteArray, std::shared_ptr<const CompactRecurrence>> rules;

    std::optional<qint32> number(const icaltimezone* zone)
    {
        if (!zone)
            return NoZone;
        if (zone == icaltimezone_get_utc_timezone())
            return UtcZone;
        if (const auto it = numbers.constFind(zone); it != numbers.constEnd())
            return it.value();
        std::pair<ZoneKind, QByteArray> entry {ZoneKind::Defined, SharedZones::Instance().keyOf(zone)};
        if (entry.second.isEmpty()) {
            // One of libical's built-in zones, kept by its name in the system's zone database.
            const char* location = icaltimezone_get_location(const_cast<icaltimezone*>(zone));
            if (!location || SystemZone(QByteArray(location)) != zone)
                return std::nullopt;
            entry = {ZoneKind::System, QByteArray(location)};
        }
        const auto n = static_cast<qint32>(entries.size());
        entries.push_back(std::move(entry));
        numbers.insert(zone, n);
        return n;
    }

    bool zone(qint32 n, const icaltimezone*& out) const
    {
        if (n == NoZone)
            out = nullptr;
        else if (n == UtcZone)
            out = icaltimezone_get_utc_timezone();
        else if (n >= 0 && static_cast<std::size_t>(n) < zones.size() && zones[static_cast<std::size_t>(n)])
            out = zones[static_cast<std::size_t>(n)];
        else
            return false;
        return true;
    }
};

ZoneTable::ZoneTable() : d(std::make_unique<Impl>()) {}
ZoneTable::~ZoneTable() = default;

void ZoneTable::write(IndexWriter& out) const
{
    out << static_cast<qint32>(d->entries.size());
    for (const auto& [kind, text] : d->entries)
        out << static_cast<quint8>(kind) << text;
}

bool ZoneTable::read(IndexReader& in)
{
    QuietLibical();
    qint32 count = 0;
    if (!in.count(5, count))
        return false;
    d->zones.assign(static_cast<std::size_t>(count), nullptr);
    for (qint32 i = 0; i < count; ++i) {
        quint8 kind = 0;
        QByteArray text;
        in >> kind >> text;
        if (!in.ok())
            return false;
        if (kind == static_cast<quint8>(ZoneKind::System))
            d->zones[static_cast<std::size_t>(i)] = SystemZone(text);
        else if (kind == static_cast<quint8>(ZoneKind::Defined))
            d->zones[static_cast<std::size_t>(i)] = SharedZones::Instance().fromKey(text);
        else
            return false;
    }
    return true;
}

QByteArray ParsedCalendar::StateOrigin()
{
    return "libical " + QByteArray::number(ICAL_MAJOR_VERSION) + '.' + QByteArray::number(ICAL_MINOR_VERSION) + '.'
         + QByteArray::number(ICAL_PATCH_VERSION);
}

// Any change to what is written here, or to what Parse() makes of a file, needs a new format version
// of the index (indexfile.cpp), or indexes of the older program would be taken for current.
bool ParsedCalendar::serialise(IndexWriter& out, ZoneTable& zones) const
{
    if (d->root)
        return false;
    d->all();
    // Every zone and rule first, so that nothing is written for a calendar that cannot be kept.
    struct Refs {
        qint32 dtstart = NoZone;
        qint32 clock = NoZone;
        std::vector<QByteArray> rules;
    };
    std::vector<Refs> refs(d->items.size());
    for (std::size_t i = 0; i < d->items.size(); ++i) {
        const Item& item = d->items[i];
        if (!item.series)
            continue;
        const auto start = zones.d->number(item.dtstart.zone);
        const auto clock = zones.d->number(item.clock);
        if (!start || !clock)
            return false;
        refs[i].dtstart = *start;
        refs[i].clock = *clock;
        for (const Rule& rule : item.rules) {
            icalrecurrencetype recur = rule.recur->expand();
            char* text = icalrecurrencetype_as_string_r(&recur);
            if (!text)
                return false;
            refs[i].rules.emplace_back(text);
            icalmemory_free_buffer(text);
        }
    }

    out << static_cast<qint32>(d->items.size());
    for (std::size_t i = 0; i < d->items.size(); ++i) {
        const Item& item = d->items[i];
        const EventDetails& details = item.details;
        out << details.uid << details.subject << details.location << static_cast<qint32>(details.busyStatus)
            << details.allDay;
        out << item.floating << static_cast<qint64>(item.start) << static_cast<qint64>(item.end)
            << static_cast<qint64>(item.span.start) << static_cast<qint64>(item.span.end) << item.span.floating
            << item.series;
        if (!item.series)
            continue;
        const icaltimetype& t = item.dtstart;
        out << qint32(t.year) << qint32(t.month) << qint32(t.day) << qint32(t.hour) << qint32(t.minute)
            << qint32(t.second) << qint32(t.is_date) << qint32(t.is_daylight) << refs[i].dtstart << refs[i].clock
            << static_cast<qint64>(item.duration);
        out << static_cast<qint32>(item.rules.size());
        for (std::size_t r = 0; r < item.rules.size(); ++r) {
            const Rule& rule = item.rules[r];
            out << refs[i].rules[r] << static_cast<qint64>(rule.until) << static_cast<qint64>(rule.period) << rule.elapsed;
        }
        for (const auto* list : {&item.fixed, &item.excluded}) {
            out << static_cast<qint32>(list->size());
            for (const auto& [from, to] : *list)
                out << static_cast<qint64>(from) << static_cast<qint64>(to);
        }
        out << static_cast<qint32>(item.overridden.size());
        for (const Seconds s : item.overridden)
            out << static_cast<qint64>(s);
    }
    return true;
}

template <bool Build>
bool ParsedCalendar::Impl::ReadItems(IndexReader& in, const ZoneTable::Impl& zones, Impl& into)
{
    qint32 count = 0;
    if (!in.count(16, count))
        return false;
    if constexpr (Build)
        into.items.resize(static_cast<std::size_t>(count));
    Item scratch;
    for (qint32 i = 0; i < count; ++i) {
        Item& item = Build ? into.items[static_cast<std::size_t>(i)] : scratch;
        EventDetails& details = item.details;
        qint32 busy = 0;
        qint64 start = 0, end = 0, spanStart = 0, spanEnd = 0;
        if constexpr (Build)
            in >> details.uid >> details.subject >> details.location;
        else
            in.skipText().skipText().skipText();
        in >> busy >> details.allDay;
        in >> item.floating >> start >> end >> spanStart >> spanEnd >> item.span.floating >> item.series;
        // An open series reaches to the end of time.
        if (!in.ok() || busy < BusyFree || busy > BusyOutOfOffice || !PlausibleTimes(start, end) || !PlausibleTime(spanStart)
            || (spanEnd != OpenEnd && !PlausibleTime(spanEnd)))
            return false;
        // A parse makes every item run forwards on one clock, and a single event span just itself; an
        // item that does not would hand out occurrences that end before they start, or lie outside the
        // window asked for.
        if (end < start || spanEnd < spanStart || item.span.floating != item.floating
            || (!item.series && (spanStart != start || spanEnd != end)))
            return false;
        details.busyStatus = busy;
        item.start = start;
        item.end = end;
        item.span.start = spanStart;
        item.span.end = spanEnd;
        if constexpr (!Build)
            into.widenReach(item.span);
        if (!item.series)
            continue;

        qint32 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, isDate = 0, isDaylight = 0;
        qint32 startZone = NoZone, clockZone = NoZone;
        qint64 duration = 0;
        in >> year >> month >> day >> hour >> minute >> second >> isDate >> isDaylight >> startZone >> clockZone >> duration;
        if (!in.ok())
            return false;
        icaltimetype& t = item.dtstart;
        t = icaltime_null_time();
        t.year = year;
        t.month = month;
        t.day = day;
        t.hour = hour;
        t.minute = minute;
        t.second = second;
        t.is_date = isDate != 0;
        t.is_daylight = isDaylight != 0;
        if (!zones.zone(startZone, t.zone) || !zones.zone(clockZone, item.clock) || !icaltime_is_valid_time(t))
            return false;
        if (!PlausibleTimes(0, duration) || duration < 0)
            return false;
        item.duration = duration;

        qint32 rules = 0;
        if (!in.count(21, rules))
            return false;
        item.rules.clear();
        for (qint32 r = 0; r < rules; ++r) {
            quint32 length = 0;
            in >> length;
            const char* text = in.at();
            qint64 until = 0, period = 0;
            Rule rule;
            if (length == 0 || length > static_cast<quint64>(in.left()))
                return false;
            const QByteArray key = QByteArray::fromRawData(text, static_cast<qsizetype>(length));
            in.skipBytes(length);
            in >> until >> period >> rule.elapsed;
            if (!in.ok() || period <= 0)
                return false;
            auto found = zones.rules.constFind(key);
            if (found == zones.rules.constEnd()) {
                if constexpr (Build)
                    return false; // checking brought in every rule
                const QByteArray own(text, static_cast<qsizetype>(length)); // the key outlives the index's bytes
                found = const_cast<ZoneTable::Impl&>(zones).rules.insert(
                    own, std::make_shared<const CompactRecurrence>(icalrecurrencetype_from_string(own.constData())));
            }
            rule.recur = found.value();
            // The step is the rule's own, as parsing works it out; the until an instant or open.
            if (rule.recur->freq() == ICAL_NO_RECURRENCE
                || period != PeriodSeconds(rule.recur->freq()) * std::max<Seconds>(1, rule.recur->interval())
                || (until != OpenEnd && !PlausibleTime(until)))
                return false;
            rule.until = until;
            rule.period = period;
            item.rules.push_back(rule);
        }
        for (auto* list : {&item.fixed, &item.excluded}) {
            qint32 n = 0;
            if (!in.count(16, n))
                return false;
            list->resize(static_cast<std::size_t>(n));
            for (auto& [from, to] : *list) {
                qint64 a = 0, b = 0;
                in >> a >> b;
                if (!PlausibleTimes(a, b) || b < a)
                    return false;
                from = a;
                to = b;
            }
        }
        qint32 n = 0;
        if (!in.count(8, n))
            return false;
        item.overridden.resize(static_cast<std::size_t>(n));
        for (Seconds& s : item.overridden) {
            qint64 v = 0;
            in >> v;
            if (!PlausibleTime(v))
                return false;
            s = v;
        }
        if (!in.ok())
            return false;
    }
    return true;
}

namespace {
std::atomic<std::size_t> keptDecoded {0};
} // namespace

std::size_t ParsedCalendar::KeptCalendarsDecoded() { return keptDecoded.load(); }

void ParsedCalendar::Impl::decodeKept()
{
    if (!keptAt)
        return;
    ++keptDecoded;
    IndexReader in(keptAt, keptSize);
    Impl built;
    // Checked when the index was read, and its bytes have not changed since: this cannot fail.
    if (ReadItems<true>(in, *keptZones->d, built) && in.left() == 0)
        items = std::move(built.items);
    else
        qCritical("A calendar kept in the index could not be decoded again; it is shown empty");
    keptZones.reset();
    keptAt = nullptr;
    keptSize = 0;
}

bool ParsedCalendar::CheckKept(IndexReader& in, const ZoneTable& zones, KeptReach& reach)
{
    QuietLibical();
    Impl checked;
    const char* start = in.at();
    if (!Impl::ReadItems<false>(in, *zones.d, checked) || in.at() - start > std::numeric_limits<std::uint32_t>::max())
        return false;
    for (int clock = 0; clock < 2; ++clock) {
        reach.start[clock] = checked.reachStart[clock];
        reach.end[clock] = checked.reachEnd[clock];
    }
    return true;
}

std::unique_ptr<ParsedCalendar> ParsedCalendar::FromKept(const char* at, std::uint32_t size, const KeptReach& reach,
                                                         std::shared_ptr<const ZoneTable> zones)
{
    std::unique_ptr<ParsedCalendar> parsed(new ParsedCalendar);
    Impl& d = *parsed->d;
    for (int clock = 0; clock < 2; ++clock) {
        d.reachStart[clock] = reach.start[clock];
        d.reachEnd[clock] = reach.end[clock];
    }
    d.keptZones = std::move(zones);
    d.keptAt = at;
    d.keptSize = size;
    return parsed;
}

std::unique_ptr<ParsedCalendar> ParsedCalendar::Deserialise(IndexReader& in, std::shared_ptr<const ZoneTable> zones)
{
    const char* start = in.at();
    KeptReach reach;
    if (!CheckKept(in, *zones, reach))
        return nullptr;
    return FromKept(start, static_cast<std::uint32_t>(in.at() - start), reach, std::move(zones));
}

} // namespace calendar::store
