#pragma once
// Outlook-style item filters, as Items.Restrict takes them: comparisons "[Property] op 'value'" with
// =, <>, <, <=, >, >=, joined by and, or, not and parentheses. Properties: Start, End, Subject,
// Location, AllDayEvent, BusyStatus. Dates are written in the user's short date format with an
// optional time; texts compare without regard to case.
//
// A date with a two-digit year is read in the 100 years from 50 before to 49 after the year of one day
// (ExpandTwoDigitYear): the first date of the filter whose year is written in full, else the day the
// caller says the filter is about, else today. The program's day filter names its day with the same
// two-digit year in both bounds, so only the caller's day tells its century.
#include "messaging/calendartypes.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace messaging {

enum class ItemProperty { Start, End, Subject, Location, AllDayEvent, BusyStatus };

// The property of a name written with or without brackets, without regard to case.
std::optional<ItemProperty> ItemPropertyByName(const QString& name);

// Orders two items by one property: negative, zero or positive.
int CompareItems(const Appointment& a, const Appointment& b, ItemProperty property);

class FilterSyntaxError : public std::runtime_error {
public:
    explicit FilterSyntaxError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class ItemFilter {
public:
    // Matches every item and bounds nothing.
    ItemFilter() = default;
    // Throws FilterSyntaxError with a message that names the problem and where it is. `day` is the day
    // the filter is about, for the century of two-digit years.
    static ItemFilter Parse(const QString& text, std::optional<TDateTime> day = std::nullopt);
    // An item must pass both.
    static ItemFilter Both(const ItemFilter& first, const ItemFilter& second);

    bool Matches(const Appointment& item) const;

    // What the filter says about time, read conservatively: every matching item ends at or after
    // earliestEnd and starts at or before latestStart. A side the filter leaves open is nullopt.
    struct TimeBounds {
        std::optional<TDateTime> earliestEnd;
        std::optional<TDateTime> latestStart;
    };
    TimeBounds Bounds() const;

    struct Node;

private:
    std::shared_ptr<const Node> m_root;
};

} // namespace messaging
