/*
 * Turns one day of a list of people's calendars into text or JSON on standard output. Run sets up
 * the settings, logs a TCDO on, has ReadDay gather a Day from it, renders that with ToText or
 * ToJson and writes the bytes. ReadDay gets its entries through the TCDO's appointment event,
 * which files each one under the person being read. Both renderers take a person's appointments
 * where details were read and the free/busy blocks otherwise.
 */
#include "app/agenda.h"

#include "app/application.h"
#include "dayview/RVCalendar.h"
#include "dayview/daylayout.h"
#include "groupware/RVCDO.h"
#include "i18n/RVLanguage.h"
#include "platform/vcl/messagebox.h"
#include "settings/RVRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>
#include <utility>

namespace agenda {

namespace {

// StatusWord has no word for this one, so ToText drops the times and, in a free/busy line, shows
// the entry's subject instead.
constexpr int NoDataStatus = 9;

// A text on one line and harmless on a terminal: an agenda line stays one line, and a subject from
// somebody's invitation cannot move the cursor, retitle the window or the like. Line breaks and every
// control character (C0, DEL, C1) become spaces.
QString OneLine(QString text)
{
    // The pair goes first so that it becomes one space: the loop alone would turn "a\r\nb" into
    // "a", two spaces, "b".
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

QString IsoLocal(TDateTime value)
{
    // The quoted T is a literal letter. No offset is written, so a reader has to take
    // 2024-03-05T09:30:00 as local time.
    return QDateTimeFromDateTime(value).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

// The busy status in the catalogue's language; the catalogue's own keys with English defaults.
QString StatusWord(int status)
{
    switch (status) {
    case 0: return Translate(QStringLiteral("Free"), QStringLiteral("Free"));
    case 1: return Translate(QStringLiteral("Tentative"), QStringLiteral("Tentative"));
    case 2: return Translate(QStringLiteral("Busy"), QStringLiteral("Busy"));
    case 3: return Translate(QStringLiteral("OutOfOffice"), QStringLiteral("Out of Office"));
    // Empty means "no word": ToText tests for it and falls back on the subject or leaves the
    // brackets out.
    default: return QString();
    }
}

// The time range as the entry's tile shows it: "All day Event" for what fills the day, otherwise
// start and end, each with its date where it lies beyond the shown day.
QString TimeRange(const Entry& entry, TDateTime day, bool pm)
{
    // What counts below is the placement's allDay; the entry's own flag is just one of the inputs
    // to it.
    const daylayout::TilePlacement place = daylayout::PlaceTile(entry.start, entry.end, day, entry.allDay, 0);
    if (place.allDay)
        return Translate(QStringLiteral("AllDayEvent"), QStringLiteral("All day Event"));
    const QString start = place.startWithDate ? TTermin::DateTimeText(pm, entry.start) : TTermin::TimeText(pm, entry.start);
    const QString end = place.endWithDate ? TTermin::DateTimeText(pm, entry.end) : TTermin::TimeText(pm, entry.end);
    return start + QStringLiteral(" - ") + end;
}

QJsonObject TimesJson(const Entry& entry)
{
    QJsonObject object;
    object.insert(QStringLiteral("start"), IsoLocal(entry.start));
    object.insert(QStringLiteral("end"), IsoLocal(entry.end));
    return object;
}

void PrintLine(FILE* stream, const QString& text)
{
    // The text goes in as an argument, not as the format, so a percent sign in a subject is
    // printed as it stands. The converted bytes are a temporary that lives until fprintf returns.
    std::fprintf(stream, "rostiva: %s\n", OneLine(text).toLocal8Bit().constData());
}

} // namespace

// The comparison is exact: "JSON" or an empty name gives nothing, which the option parser reports
// as an error.
std::optional<Format> FormatFromName(const QString& name)
{
    if (name == QLatin1String("text"))
        return Format::Text;
    if (name == QLatin1String("json"))
        return Format::Json;
    return std::nullopt;
}

QString BusyStatusKey(int status)
{
    switch (status) {
    case 0: return QStringLiteral("free");
    case 1: return QStringLiteral("tentative");
    case 2: return QStringLiteral("busy");
    case 3: return QStringLiteral("outOfOffice");
    case NoDataStatus: return QStringLiteral("noData");
    default: return QStringLiteral("unknown");
    }
}

Day ReadDay(TCDO& cdo, const QStringList& people, TDateTime date)
{
    Day day;
    // The same value goes to the TCDO and into the result, so the date shown is the date read.
    day.date = DateOf(date);
    cdo.SetDate(day.date);

    // The handler files entries through this pointer, so it has to point at the current person
    // before ReadCalendar raises the event.
    PersonDay* person = nullptr;
    // The window's handler goes back in place however the reads end.
    struct Restore {
        TCDO& cdo;
        TAppointmentEvent saved;
        // Declared after person, restore is destroyed before it: the handler that refers to person
        // is off the TCDO by the time person goes, also when a read throws.
        ~Restore() { cdo.OnAppointment = std::move(saved); }
    } restore{cdo, std::move(cdo.OnAppointment)};
    cdo.OnAppointment = [&cdo, &person](TObject*, int status, TDateTime start, TDateTime end, const QString& subject,
                                        const QString& location, bool allDay) {
        // Follows the order of Entry's fields, not that of the handler's parameters: status comes
        // first there and last here.
        Entry entry{start, end, allDay, subject, location, status};
        // The event's arguments do not tell the passes apart, so the TCDO is asked which one is
        // running.
        switch (cdo.ReadKind()) {
        case TCDO::TReadKind::FreeBusy: person->freeBusy.push_back(std::move(entry)); break;
        case TCDO::TReadKind::Appointments: person->appointments.push_back(std::move(entry)); break;
        // The same blocks once more: the first pass has them already.
        case TCDO::TReadKind::FreeBusyInstead: break;
        }
    };

    // Spares moving the people already read. The pointer does not depend on it, being taken anew
    // after each push_back.
    day.people.reserve(static_cast<size_t>(people.size()));
    for (const QString& name : people) {
        // A name listed twice gets two records, each filled by its own read.
        day.people.push_back(PersonDay{name, false, {}, {}});
        person = &day.people.back();
        TObject column; // stands where the window passes the person's column
        cdo.ReadCalendar(&column, name);
        // Asked straight after the read, since the same TCDO goes on to the next person.
        person->details = cdo.DetailsRead();
        // Appointments read before the calendar failed are no whole day: the free/busy blocks are.
        if (!person->details)
            person->appointments.clear();
    }
    return day;
}

QByteArray ToJson(const Day& day)
{
    QJsonArray people;
    for (const PersonDay& person : day.people) {
        QJsonObject object;
        object.insert(QStringLiteral("name"), person.name);
        object.insert(QStringLiteral("details"), person.details);
        QJsonArray entries;
        // Just one of the two arrays is written, and details tells a script which. A day without
        // entries gives an empty array, not a missing key.
        if (person.details) {
            for (const Entry& entry : person.appointments) {
                QJsonObject item = TimesJson(entry);
                item.insert(QStringLiteral("allDay"), entry.allDay);
                // Not passed through OneLine: JSON escapes a line break, so the text keeps it.
                item.insert(QStringLiteral("subject"), entry.subject);
                item.insert(QStringLiteral("location"), entry.location);
                item.insert(QStringLiteral("busyStatus"), BusyStatusKey(entry.busyStatus));
                entries.append(item);
            }
            object.insert(QStringLiteral("appointments"), entries);
        } else {
            for (const Entry& entry : person.freeBusy) {
                QJsonObject item = TimesJson(entry);
                // A block's subject is left out here; ToText may show it.
                item.insert(QStringLiteral("busyStatus"), BusyStatusKey(entry.busyStatus));
                entries.append(item);
            }
            object.insert(QStringLiteral("freeBusy"), entries);
        }
        people.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("date"), QDateFromDateTime(day.date).toString(Qt::ISODate));
    root.insert(QStringLiteral("people"), people);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString ToText(const Day& day)
{
    const bool pm = !UserFormatSettings().TimePMString.isEmpty();
    QString out = DateToStr(day.date) + QLatin1Char('\n');
    for (const PersonDay& person : day.people) {
        out += QLatin1Char('\n') + OneLine(person.name);
        if (!person.details)
            out += QStringLiteral("  ") + Translate(QStringLiteral("AgendaFreeBusyOnly"), QStringLiteral("(free/busy times only)"));
        out += QLatin1Char('\n');
        // The same choice as in ToJson; keep the two in step.
        const std::vector<Entry>& entries = person.details ? person.appointments : person.freeBusy;
        if (entries.empty())
            out += QStringLiteral("  ") + Translate(QStringLiteral("AgendaEmpty"), QStringLiteral("No appointments")) + QLatin1Char('\n');
        for (const Entry& entry : entries) {
            // Built up piece by piece: status 2, subject Review and location Room 4 end the line
            // in "Review, Room 4 (Busy)" with the English defaults.
            QString line = QStringLiteral("  ");
            // The block a failed read leaves has no times of its own, as on its tile.
            if (entry.busyStatus != NoDataStatus)
                line += TimeRange(entry, day.date, pm) + QStringLiteral("  ");
            const QString word = StatusWord(entry.busyStatus);
            if (!person.details) {
                // A known status hides the subject of a free/busy block; the no-data block has no
                // word and so shows its subject.
                line += word.isEmpty() ? OneLine(entry.subject) : word;
            } else {
                line += OneLine(entry.subject);
                if (!entry.location.isEmpty())
                    line += QStringLiteral(", ") + OneLine(entry.location);
                if (!word.isEmpty())
                    line += QStringLiteral(" (") + word + QLatin1Char(')');
            }
            out += line + QLatin1Char('\n');
        }
    }
    return out;
}

int Run(std::optional<QDate> date, Format format)
{
    // Nobody is there to answer a box: whatever would show one goes to the error output.
    SetMessageBoxHook([](const QString&, const QString& text) { PrintLine(stderr, text); });
    try {
        // Comes first because the recipient list is read through AppRegistry, and is destroyed
        // last, after the TCDO.
        const TSettingsScope settings;
        QStringList people;
        // An empty list is no failure: the output then has the date and no people, and the exit
        // code is 0.
        AppRegistry->GetRecipientList(people);

        TCDO cdo;
        cdo.SetUnattended(true);
        QString failure;
        QString reason;
        // Makes one handler per kind of logon failure. A handler only stores its two-part message
        // and the reason; they are printed once Logon has returned false. The keys and defaults
        // are kept as bare pointers, so pass string literals, which live as long as the program.
        auto onFailure = [&failure, &reason](const char* key1, const char* default1, const char* key2,
                                             const char* default2) {
            return [&failure, &reason, key1, default1, key2, default2](TObject*, const QString& message) {
                failure = Translate(QLatin1String(key1), QString::fromUtf8(default1)) + QLatin1Char(' ')
                          + Translate(QLatin1String(key2), QString::fromUtf8(default2));
                reason = message;
            };
        };
        cdo.OnNoOutlook = onFailure("NoOutlook1", "Outlook could not be found!", "NoOutlook2",
                                    "You need Outlook on your System to run this Application.");
        cdo.OnNoCDO = onFailure("NoCDO1", "Collaboration Data Objects (CDO) could not be found!", "NoCDO2",
                                "Please install CDO from Microsoft.");
        cdo.OnLogonError = onFailure("LogonError1", "The system can't log you on!", "LogonError2",
                                     "Please check your Outlook Settings.");
        if (!cdo.Logon()) {
            PrintLine(stderr, failure);
            if (!reason.isEmpty())
                PrintLine(stderr, reason);
            return 1;
        }

        const Day day = ReadDay(cdo, people, date ? DateFromQDate(*date) : Date());
        // JSON is UTF-8 whatever the locale; the text follows the locale's codeset, as a terminal wants.
        const QByteArray out = format == Format::Json
                                   ? ToJson(day)
                                   : ToText(day).toLocal8Bit();
        // Output is buffered, so a full disk may show only at the flush: both the count and the
        // flush have to succeed for exit code 0.
        if (std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout) != static_cast<size_t>(out.size())
            || std::fflush(stdout) != 0) {
            PrintLine(stderr, QStringLiteral("cannot write the agenda"));
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        // The settings and the catalogue are already destroyed here, so the message goes out
        // untranslated.
        PrintLine(stderr, QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace agenda
