// Rostiva: one chosen day of several people's calendars side by side.
#include "app/Main.h"
#include "app/application.h"
#include "messaging/dialogs/messagingdialogs.h"
#include "messaging/messaging.h"
#include "platform/vcl/messagebox.h"

#include <QDate>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

const char* const Usage =
    "Usage: rostiva [--date YYYY-MM-DD] [--screenshot FILE]\n"
    "Shows one day of several people's calendars side by side.\n"
    "\n"
    "  --date YYYY-MM-DD   show this day instead of today\n"
    "  --screenshot FILE   save the main window as a PNG file once it is shown and loaded, then quit\n"
    "  --help              show this help\n"
    "  --version           show the version\n";

struct Options {
    bool help = false;
    bool version = false;
    std::optional<QDate> date;
    std::optional<QString> screenshot;
};

// Reads the options; false with a message for anything it does not know.
bool parseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        const auto eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto takeValue = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--date") {
            if (!takeValue()) {
                error = "--date needs a day (YYYY-MM-DD)";
                return false;
            }
            const QDate day = QDate::fromString(QString::fromLocal8Bit(value.c_str()), Qt::ISODate);
            if (!day.isValid()) {
                error = "not a day: " + value;
                return false;
            }
            options.date = day;
        } else if (arg == "--screenshot") {
            if (!takeValue() || value.empty()) {
                error = "--screenshot needs a file name";
                return false;
            }
            options.screenshot = QString::fromLocal8Bit(value.c_str());
        } else {
            error = "unknown option: " + std::string(argv[i]);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "rostiva: %s\n%s", error.c_str(), Usage);
        return 2;
    }
    if (options.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("Rostiva %s\n", ROSTIVA_VERSION);
        return 0;
    }

    messaging::RegisterServers();

    int status = 0;
    {
        // Owns the settings and the catalogue: both exist before any window and outlive the main window.
        TApplication app(argc, argv);
        TApplication::setApplicationDisplayName(QStringLiteral("Rostiva"));

        // A screenshot run has nobody to answer a box: messages go to the error output.
        if (options.screenshot)
            SetMessageBoxHook([](const QString&, const QString& text) {
                QString line = text;
                line.replace(QLatin1String("\r\n"), QLatin1String(" "));
                std::fprintf(stderr, "rostiva: %s\n", line.toLocal8Bit().constData());
            });

        std::unique_ptr<TMainForm> form;
        try {
            form = std::make_unique<TMainForm>();
            form->OnAccounts = [] { messaging::RunAccountsDialog(); };
            if (options.date)
                form->PickDate(*options.date); // as if the user had picked the day
        } catch (const std::exception& e) {
            ShowException(e);
            return 1;
        } catch (...) {
            ShowUnknownException();
            return 1;
        }

        if (options.screenshot) {
            const QString file = *options.screenshot;
            TMainForm* window = form.get();
            QObject::connect(window, &TMainForm::FirstPaintHandled, window, [window, file, &status] {
                // One more turn of the loop, so the load's last changes are painted too.
                QTimer::singleShot(0, window, [window, file, &status] {
                    if (!window->grab().toImage().save(file, "PNG")) {
                        std::fprintf(stderr, "rostiva: cannot write %s\n", file.toLocal8Bit().constData());
                        status = 1;
                    }
                    window->close(); // an ordinary close: the placement is saved as always
                });
            });
            // A window that is never painted still gets its first-paint work done, and so its picture.
            QTimer::singleShot(10000, window, &TMainForm::FormPaint);
        }

        form->show();
        const int loop = app.exec();
        if (status == 0)
            status = loop;
        form.reset();
    }
    return status;
}
