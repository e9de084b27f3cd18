#pragma once
// The agenda: each shown person's day as text or JSON on standard output, for scripts and wall
// displays. It reads through TCDO as the window does (logon, then per person free/busy and, where
// details are wanted and shared, the appointments), only without a window and without asking anybody:
// with several messaging profiles it logs on to the default one.
#include "platform/core/datetime.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TCDO;

namespace agenda {

enum class Format { Text, Json };

// The name a --format value stands for; nothing for a name it does not know.
std::optional<Format> FormatFromName(const QString& name);

// One appointment or free/busy block as TCDO reports it, in local wall-clock time.
struct Entry {
    TDateTime start = 0;
    TDateTime end = 0;
    bool allDay = false;
    QString subject;
    QString location;
    int busyStatus = 0;
};

struct PersonDay {
    QString name;
    // The appointments were read; otherwise the free/busy blocks are all the person shares.
    bool details = false;
    std::vector<Entry> appointments; // in the order the calendar gave them, by start
    std::vector<Entry> freeBusy;     // the free/busy pass the window makes first, always read
};

struct Day {
    TDateTime date = 0;
    std::vector<PersonDay> people;
};

// Reads the given day of each person through a logged-on TCDO, in list order, with the reads the
// window makes. The TCDO keeps the day as its date; its appointment event is given back as it was.
Day ReadDay(TCDO& cdo, const QStringList& people, TDateTime date);

// The language-free word of a busy status: "free", "tentative", "busy", "outOfOffice", "noData"
// (the block a failed read leaves), else "unknown".
QString BusyStatusKey(int status);

// {"date", "people": [{"name", "details", "appointments": [...]} or {..., "freeBusy": [...]}]},
// times as ISO 8601 local date-times; UTF-8.
QByteArray ToJson(const Day& day);
// The day's date, then one block per person: times as the day view's tiles show them (on the 12-hour
// clock where the user's locale has a PM designator, as the hour scale decides), subject, location and
// the busy status in the catalogue's language.
QString ToText(const Day& day);

// The whole run: settings, logon, the stored people's day, output. Exit code 0, or 1 when the logon or
// the read fails (the reason on standard error). Needs a QCoreApplication.
int Run(std::optional<QDate> date, Format format);

} // namespace agenda
