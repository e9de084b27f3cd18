/*
 * Walks the working days and, on each, the half-hour starts whose meeting still ends within
 * working hours, and sorts the people into free and busy from their digit strings. Indexes into
 * those strings count half hours from midnight, so starts must stay on multiples of 30 minutes.
 * The candidates are gathered in time order first; only then is it decided whether to keep just
 * those with nobody busy or to rank them all.
 */
#include "app/slotfinder.h"

#include <QTime>

#include <algorithm>
#include <tuple>

namespace findtime {

namespace {

constexpr int kStepMinutes = 30;
constexpr int kDayMinutes = 24 * 60;

// Qt numbers Monday 1 to Sunday 7. An invalid date gives 0 and would pass, so the caller checks
// validity first.
bool isWorkingDay(const QDate& day) { return day.dayOfWeek() <= 5; }

// Free for the meeting at the half hours [first, last]: free, or tentative where that is not busy.
bool freeAt(const QString& digits, int first, int last, bool tentativeIsBusy)
{
    // A full day has 48 digits, indexes 0 to 47. With 18 digits, known up to 09:00, a meeting from
    // 08:30 to 09:30 needs index 18 and is refused.
    if (last >= digits.size())
        return false; // the calendar could not tell
    for (int i = first; i <= last; ++i) {
        const QChar c = digits.at(i);
        if (c == QLatin1Char('0') || (c == QLatin1Char('1') && !tentativeIsBusy))
            continue;
        return false;
    }
    return true;
}

// The local time of a wall-clock minute of a day; invalid where the clock skips it (a summer-time gap).
QDateTime localAt(const QDate& day, int minutes)
{
    // An end at 24:00 is minute 1440, which QTime cannot hold, so it becomes 00:00 of the next
    // day.
    if (minutes >= kDayMinutes)
        return QDateTime(day.addDays(1), QTime(0, 0)).addSecs(qint64(minutes - kDayMinutes) * 60);
    const QTime wall(minutes / 60, minutes % 60);
    const QDateTime at(day, wall);
    return at.isValid() && at.time() == wall ? at : QDateTime();
}

} // namespace

std::vector<QDate> DaysLookedAt(const Question& question)
{
    std::vector<QDate> days;
    for (QDate day = question.firstDay; day.isValid() && int(days.size()) < question.workingDays; day = day.addDays(1))
        if (isWorkingDay(day))
            days.push_back(day);
    return days;
}

std::vector<Slot> FindSlots(const Question& question, const std::vector<PersonTime>& people)
{
    std::vector<Slot> found;
    if (question.durationMinutes <= 0 || question.workStartMinutes < 0 || question.workEndMinutes > kDayMinutes)
        return found;
    // The half-hour steps a meeting covers: a 45-minute one starting at 09:00 needs 09:00 and 09:30.
    const int steps = (question.durationMinutes + kStepMinutes - 1) / kStepMinutes;
    // Rounds up to the grid: 08:10 is 490, which gives 17 * 30 = 510, or 08:30.
    const int firstStart = (question.workStartMinutes + kStepMinutes - 1) / kStepMinutes * kStepMinutes;
    for (const QDate& day : DaysLookedAt(question)) {
        for (int start = firstStart; start + question.durationMinutes <= question.workEndMinutes; start += kStepMinutes) {
            const QDateTime from = localAt(day, start);
            const QDateTime to = localAt(day, start + question.durationMinutes);
            if (!from.isValid() || !to.isValid() || (question.now.isValid() && from < question.now))
                continue;
            Slot slot{from, to, {}, {}};
            const int first = start / kStepMinutes;
            for (const PersonTime& person : people) {
                const auto it = person.days.find(day);
                const bool free = it != person.days.end()
                    && freeAt(it->second, first, first + steps - 1, question.tentativeIsBusy);
                (free ? slot.free : slot.busy) << person.name;
            }
            found.push_back(std::move(slot));
        }
    }
    // With no people given, no slot has a busy name, so all of them are kept.
    const bool someoneFreeForAll = std::any_of(found.begin(), found.end(), [](const Slot& s) { return s.busy.isEmpty(); });
    if (someoneFreeForAll) {
        std::erase_if(found, [](const Slot& s) { return !s.busy.isEmpty(); });
        return found;
    }
    std::stable_sort(found.begin(), found.end(), [](const Slot& a, const Slot& b) {
        return std::tuple(a.busy.size(), a.start) < std::tuple(b.busy.size(), b.start);
    });
    return found;
}

} // namespace findtime
