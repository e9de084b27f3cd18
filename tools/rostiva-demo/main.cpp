// rostiva-demo: writes a demo team's address book and calendars as a vdir store, and on a fresh
// installation sets Rostiva up to show them.
#include "demoserver.h"
#include "demostore.h"
#include "firststart.h"

#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

namespace {

const char* const kUsage =
    "Usage: rostiva-demo [--date YYYY-MM-DD] DIR\n"
    "       rostiva-demo [--date YYYY-MM-DD] --first-start\n"
    "       rostiva-demo [--date YYYY-MM-DD] [--port PORT] --server\n"
    "\n"
    "Writes a demo team of twelve colleagues in two groups, with their calendars around today, as a\n"
    "vdir store (contacts/*.vcf, one folder of *.ics per person).\n"
    "\n"
    "  DIR            write the store into DIR, which must be new, empty, or an earlier demo store\n"
    "  --first-start  when no messaging profile exists yet: write the store to\n"
    "                 $XDG_DATA_HOME/rostiva/demo, register it as the default messaging profile \"Demo\"\n"
    "                 and make the team Rostiva's calendar list, loaded at start; otherwise change nothing\n"
    "  --server       start a Radicale calendar server on 127.0.0.1 (port 5232 when free) holding the\n"
    "                 team, one login per colleague (password \"demo\"), register the default messaging\n"
    "                 profile \"Demo Server\" of kind caldav for it, and serve until stopped\n"
    "  --port PORT    the port for --server\n"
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
    bool server = false;
    quint16 port = 0;
    QString dir;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << kUsage;
            return 0;
        }
        if (a == QLatin1String("--first-start")) {
            firstStart = true;
        } else if (a == QLatin1String("--server")) {
            server = true;
        } else if (a == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            port = args[++i].toUShort(&ok);
            if (!ok || !port) {
                err << "rostiva-demo: not a port: " << args[i] << '\n';
                return 2;
            }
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
    if (int(firstStart) + int(server) + int(!dir.isEmpty()) != 1) {
        err << kUsage;
        return 2;
    }

    if (server) {
        QString report;
        const int rc = demo::RunDemoServer(today, port, report);
        (rc == 0 ? out : err) << report;
        return rc;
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
