// rostiva-demo: writes a demo team's address book and calendars as a vdir store, and on a fresh
// installation sets Rostiva up to show them.
#include "demostore.h"
#include "firststart.h"

#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

namespace {

const char* const kUsage =
    "Usage: rostiva-demo [--date YYYY-MM-DD] DIR\n"
    "       rostiva-demo [--date YYYY-MM-DD] --first-start\n"
    "\n"
    "Writes a demo team of twelve colleagues in two groups, with their calendars around today, as a\n"
    "vdir store (contacts/*.vcf, one folder of *.ics per person).\n"
    "\n"
    "  DIR            write the store into DIR, which must be new, empty, or an earlier demo store\n"
    "  --first-start  when no messaging profile exists yet: write the store to\n"
    "                 $XDG_DATA_HOME/rostiva/demo, register it as the default messaging profile \"Demo\"\n"
    "                 and make the team Rostiva's calendar list, loaded at start; otherwise change nothing\n"
    "  --date DATE    lay the calendars out around DATE instead of today\n"
    "  --help         show this text\n";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    QDate today = QDate::currentDate();
    bool firstStart = false;
    QString dir;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << kUsage;
            return 0;
        }
        if (a == QLatin1String("--first-start")) {
            firstStart = true;
        } else if (a == QLatin1String("--date") && i + 1 < args.size()) {
            today = QDate::fromString(args[++i], Qt::ISODate);
            if (!today.isValid()) {
                err << "rostiva-demo: not a date (YYYY-MM-DD): " << args[i] << '\n';
                return 2;
            }
        } else if (!a.startsWith(QLatin1String("--")) && dir.isEmpty()) {
            dir = a;
        } else {
            err << "rostiva-demo: unexpected argument " << a << "\n\n" << kUsage;
            return 2;
        }
    }
    if (firstStart == !dir.isEmpty()) {
        err << kUsage;
        return 2;
    }

    if (firstStart) {
        QString report;
        const bool ok = demo::RunFirstStart(today, report);
        (ok ? out : err) << report;
        return ok ? 0 : 1;
    }
    QString message;
    if (!demo::WriteDemoStore(dir, today, message)) {
        err << "rostiva-demo: " << message << '\n';
        return 1;
    }
    out << "Wrote the demo team's address book and calendars for " << today.toString(Qt::ISODate) << " to " << dir
        << ".\n";
    return 0;
}
