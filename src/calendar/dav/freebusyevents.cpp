#include "calendar/dav/freebusyevents.h"

#include <QHash>
#include <QStringList>

#include <libical/ical.h>

#include <memory>
#include <utility>
#include <vector>

namespace calendar::dav {

QByteArray EventsFromFreeBusy(const QByteArray& calendar, const QString& uidPrefix, int* periods)
{
    *periods = 0;
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(calendar.constData()),
                                                                   icalcomponent_free);
    if (!root)
        return {};
    std::vector<icalcomponent*> blocks;
    if (icalcomponent_isa(root.get()) == ICAL_VFREEBUSY_COMPONENT)
        blocks.push_back(root.get());
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VFREEBUSY_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VFREEBUSY_COMPONENT))
        blocks.push_back(c);
    if (blocks.empty())
        return {};
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Olvander//Rostiva//EN")};
    // The same period named twice (once per busy type, or in two blocks) is one event: two would share
    // a UID, and the store keeps one of them. The busier type wins.
    static const char* const busyByRank[] = {"TENTATIVE", "BUSY", "OOF"};
    QHash<QString, std::pair<qsizetype, int>> written; // UID -> its busy status line, its rank
    for (icalcomponent* block : blocks) {
        for (icalproperty* p = icalcomponent_get_first_property(block, ICAL_FREEBUSY_PROPERTY); p;
             p = icalcomponent_get_next_property(block, ICAL_FREEBUSY_PROPERTY)) {
            const icalperiodtype period = icalproperty_get_freebusy(p);
            if (icaltime_is_null_time(period.start))
                continue;
            // libical takes a month 56 or an hour 25 as written; normalised, the time compared is the
            // time written, and the one the store reads back.
            icaltimetype start = icaltime_normalize(icaltime_convert_to_zone(period.start, icaltimezone_get_utc_timezone()));
            icaltimetype end = icaltime_is_null_time(period.end) ? icaltime_add(period.start, period.duration) : period.end;
            end = icaltime_normalize(icaltime_convert_to_zone(end, icaltimezone_get_utc_timezone()));
            if (icaltime_compare(end, start) <= 0)
                continue;
            // An iCalendar year has four digits: a period that runs past 9999 would be written as a
            // time no reader reads, and its event lost.
            if (end.year > 9999)
                continue;
            int rank = 1;
            if (icalparameter* type = icalproperty_get_first_parameter(p, ICAL_FBTYPE_PARAMETER)) {
                const icalparameter_fbtype fb = icalparameter_get_fbtype(type);
                if (fb == ICAL_FBTYPE_FREE)
                    continue;
                if (fb == ICAL_FBTYPE_BUSYTENTATIVE)
                    rank = 0;
                else if (fb == ICAL_FBTYPE_BUSYUNAVAILABLE)
                    rank = 2;
            }
            const QString status = QStringLiteral("X-MICROSOFT-CDO-BUSYSTATUS:") + QLatin1String(busyByRank[rank]);
            const QString from = QString::fromLatin1(icaltime_as_ical_string(start));
            const QString to = QString::fromLatin1(icaltime_as_ical_string(end));
            const QString uid = QStringLiteral("UID:%1-%2-%3").arg(uidPrefix, from, to);
            if (const auto seen = written.find(uid); seen != written.end()) {
                if (rank > seen->second) {
                    seen->second = rank;
                    lines[seen->first] = status;
                }
                continue;
            }
            lines << QStringLiteral("BEGIN:VEVENT")
                  << uid
                  << QStringLiteral("DTSTAMP:") + from
                  << QStringLiteral("DTSTART:") + from
                  << QStringLiteral("DTEND:") + to
                  << QStringLiteral("TRANSP:OPAQUE")
                  << status
                  << QStringLiteral("END:VEVENT");
            written.insert(uid, {lines.size() - 2, rank});
            ++*periods;
        }
    }
    lines << QStringLiteral("END:VCALENDAR");
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

} // namespace calendar::dav
