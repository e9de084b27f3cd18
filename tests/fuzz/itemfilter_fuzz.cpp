// The Restrict filter: any text either parses or throws FilterSyntaxError, and a parsed filter can
// be evaluated and bounded.
#include "messaging/servers/itemfilter.h"
#include "platform/core/datetime.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using messaging::FilterSyntaxError;
using messaging::ItemFilter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Invalid UTF-8 becomes replacement characters here, so every input reaches the parser as some
    // text.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const ItemFilter filter = ItemFilter::Parse(text);
        calendar::Appointment item;
        item.uid = QStringLiteral("1");
        // Date-times count in days, so 9:00 adds 0.375 and the one-hour end falls at 10:00.
        item.start = EncodeDate(2026, 12, 14) + EncodeTime(9, 0, 0, 0);
        item.end = item.start + EncodeTime(1, 0, 0, 0);
        item.subject = QStringLiteral("Planning");
        item.location = QStringLiteral("Room 2");
        filter.Matches(item);
        // The same filter meets an all-day item with an empty subject; start and end stay 9:00 and
        // 10:00.
        item.allDay = true;
        item.subject.clear();
        filter.Matches(item);
        // Results are dropped: only a crash or an exception other than FilterSyntaxError ends the
        // run.
        filter.Bounds();
    } catch (const FilterSyntaxError&) {
    }
    return 0;
}
