// A server's free/busy answer turned into a calendar of busy events: nothing, or a calendar that the
// store's own reader reads with exactly the periods reported, each a busy stretch of some length; the
// same answer gives the same bytes, so an unchanged answer leaves the file on disk alone.
#include "fuzz_check.h"

#include "calendar/dav/freebusyevents.h"
#include "calendar/store/parsedcalendar.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

using calendar::dav::EventsFromFreeBusy;
using namespace calendar::store;

namespace {

void CheckEvents(const QByteArray& events, int periods, const QString& prefix)
{
    FUZZ_CHECK(periods >= 0);
    if (events.isEmpty()) {
        FUZZ_CHECK(periods == 0);
        return;
    }
    QString whyNot;
    const auto calendar = ParsedCalendar::Parse(events, &whyNot);
    FUZZ_CHECK(calendar != nullptr);
    FUZZ_CHECK(calendar->itemCount() == static_cast<std::size_t>(periods));
    QSet<QString> uids;
    for (std::size_t item = 0; item < calendar->itemCount(); ++item) {
        const EventDetails& details = calendar->details(item);
        FUZZ_CHECK(details.uid.startsWith(prefix + QLatin1Char('-')));
        uids.insert(details.uid);
        FUZZ_CHECK(details.busyStatus != calendar::BusyFree);
        const ItemSpan span = calendar->span(item);
        FUZZ_CHECK(span.end > span.start);
        // The period is one occurrence, found where its span says.
        std::vector<Occurrence> out;
        const TimeWindow window {span.start, span.end, span.start, span.end};
        FUZZ_CHECK(calendar->occurrences(item, window, out));
        FUZZ_CHECK(out.size() == 1);
        FUZZ_CHECK(out.front().start == span.start && out.front().end == span.end);
    }
    FUZZ_CHECK(static_cast<std::size_t>(uids.size()) == calendar->itemCount());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool zoned = [] {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        return true;
    }();
    (void)zoned;
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString prefix = QStringLiteral("freebusy");
    int periods = -1;
    const QByteArray events = EventsFromFreeBusy(answer, prefix, &periods);
    CheckEvents(events, periods, prefix);

    int again = -1;
    FUZZ_CHECK(EventsFromFreeBusy(answer, prefix, &again) == events);
    FUZZ_CHECK(again == periods);

    // Another prefix changes the names of the events, not how many there are.
    int alsoPeriods = -1;
    const QString alsoPrefix = QStringLiteral("freebusy-also");
    const QByteArray also = EventsFromFreeBusy(answer, alsoPrefix, &alsoPeriods);
    FUZZ_CHECK(alsoPeriods == periods && also.isEmpty() == events.isEmpty());
    CheckEvents(also, alsoPeriods, alsoPrefix);
    return 0;
}
