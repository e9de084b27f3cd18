// iCalendar ingestion: parse an item as the store does, then list each event's occurrences on a day
// and over a year, from where the event begins and at a fixed day.
#include "fuzz_check.h"

#include "calendar/store/parsedcalendar.h"
#include "calendar/store/wallclock.h"
#include "platform/core/datetime.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace calendar::store;

namespace {

void Expand(const ParsedCalendar& calendar, std::size_t item, TDateTime from, TDateTime to)
{
    std::vector<Occurrence> out;
    calendar.occurrences(item, TimeWindow::FromLocal(from, to), out);
    for (const Occurrence& o : out)
        FUZZ_CHECK(o.details != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool zoned = [] {
        // Local time as in most of the fixtures, with its summer time changes.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        return true;
    }();
    (void)zoned;
    // A copy, as a file read gives: the reader hands the bytes to libical as a NUL-terminated string.
    const auto calendar =
        ParsedCalendar::Parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!calendar)
        return 0;
    const TDateTime fixedDay = EncodeDate(2026, 12, 14);
    // Years 1900 to 2200 in wall-clock seconds from 1970.
    const Seconds earliest = -2208988800LL, latest = 7258118400LL;
    for (std::size_t item = 0; item < calendar->itemCount(); ++item) {
        calendar->details(item);
        const ItemSpan span = calendar->span(item);
        Expand(*calendar, item, fixedDay, fixedDay + 1);
        if (span.start > earliest && span.start < latest) {
            const TDateTime first = static_cast<double>(static_cast<long long>(DateTimeFromWall(span.start)));
            Expand(*calendar, item, first, first + 1);
            Expand(*calendar, item, first, first + 365);
        }
    }
    return 0;
}
