// Rostiva: one chosen day of several people's calendars side by side.
#include "app/Main.h"
#include "app/agenda.h"
#include "app/application.h"
#include "app/pdfprint.h"
#include "groupware/RVCDO.h"
#include "messaging/dialogs/messagingdialogs.h"
#include "messaging/messaging.h"
#include "settings/RVRegistry.h"
#include "platform/core/datetime.h"
#include "platform/core/heappages.h"
#include "platform/core/processend.h"
#include "platform/vcl/messagebox.h"

#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace {

const char* const Usage =
    "Usage: rostiva [--date YYYY-MM-DD] [--screenshot FILE]\n"
    "       rostiva --agenda [--date YYYY-MM-DD] [--format text|json]\n"
    "       rostiva --print FILE.pdf [--date YYYY-MM-DD]\n"
    "Shows one day of several people's calendars side by side.\n"
    "\n"
    "  --date YYYY-MM-DD   show this day instead of today\n"
    "  --screenshot FILE   save the main window as a PNG file once it is shown and loaded, then quit\n"
    "  --agenda            write the day of each stored person to standard output, without a window:\n"
    "                      times, subject, location and busy status, or the free/busy times of\n"
    "                      a person who does not share details\n"
    "  --format text|json  the agenda as text in the user's language and time format (the default)\n"
    "                      or as JSON with ISO 8601 local times\n"
    "  --print FILE.pdf    print the day view of the stored people to a PDF file, without a dialog,\n"
    "                      then quit\n"
    "  --help              show this help\n"
    "  --version           show the version\n";

struct Options {
    bool help = false;
    bool version = false;
    std::optional<QDate> date;
    std::optional<QString> screenshot;
    bool agenda = false;
    std::optional<agenda::Format> format;
    std::optional<QString> print;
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
        } else if (arg == "--agenda") {
            options.agenda = true;
        } else if (arg == "--format") {
            if (!takeValue()) {
                error = "--format needs text or json";
                return false;
            }
            options.format = agenda::FormatFromName(QString::fromLocal8Bit(value.c_str()));
            if (!options.format) {
                error = "not a format: " + value + " (text or json)";
                return false;
            }
        } else if (arg == "--print") {
            if (!takeValue() || value.empty()) {
                error = "--print needs a file name";
                return false;
            }
            options.print = QString::fromLocal8Bit(value.c_str());
        } else {
            error = "unknown option: " + std::string(argv[i]);
            return false;
        }
    }
    // One run does one thing.
    const int runs = int(options.agenda) + int(options.print.has_value()) + int(options.screenshot.has_value());
    if (runs > 1) {
        error = "--agenda, --print and --screenshot go one at a time";
        return false;
    }
    if (options.format && !options.agenda) {
        error = "--format goes with --agenda";
        return false;
    }
    return true;
}

// A run without a window that could not log on says why, beside the error box's two lines.
void ReportLogonFailure(const TMainForm& window)
{
    QString reason = window.LogonFailure();
    if (reason.isEmpty())
        return;
    reason.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "rostiva: %s\n", reason.toLocal8Bit().constData());
}

// Qt maps a PNG's quality to zlib's level (80: level 1): a window's flat colours pack as small at the
// fastest level as at the default one, in three quarters of the time.
constexpr int ScreenshotPngQuality = 80;

// Saves the picture as a PNG on a thread of its own where one can be had, else at once.
std::future<bool> WritePicture(QImage image, QString file)
{
    const auto write = [image = std::move(image), file = std::move(file)] { return image.save(file, "PNG", ScreenshotPngQuality); };
    try {
        return std::async(std::launch::async, write);
    } catch (const std::system_error&) {
        std::promise<bool> written;
        written.set_value(write());
        return written.get_future();
    }
}

// The sides a printed window may have, whatever the stored placement says: a usable view, and no more
// than the widest column could make it.
constexpr int MinPrintSide = 200;
constexpr int MaxPrintSide = 8192;

// The print run: the stored people of the day, loaded as at a start, printed to a PDF file. The window
// is laid out but never appears on the screen. Logon failures are reported through the message hook.
int PrintRun(TApplication& app, const Options& options)
{
    std::unique_ptr<TMainForm> form;
    try {
        form = std::make_unique<TMainForm>(nullptr, true);
        if (options.date)
            form->PickDate(*options.date);
    } catch (const std::exception& e) {
        ShowException(e);
        return 1;
    } catch (...) {
        ShowUnknownException();
        return 1;
    }
    TMainForm* window = form.get();

    // The page shows the view at the size of the user's window: its stored normal size, not the one it
    // was fitted to on this run's screen (without a display, a small one of its own). Nobody saw the
    // window of this run, so its placement is not kept.
    const std::string formName = window->metaObject()->className();
    WINDOWPLACEMENT stored{};
    stored.length = sizeof stored;
    AppRegistry->ReadFormData(formName, stored);
    const RECT& normal = stored.rcNormalPosition;
    auto side = [](std::int32_t from, std::int32_t to) {
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t(to) - from, MinPrintSide, MaxPrintSide));
    };
    window->setWindowState(Qt::WindowNoState);
    window->resize(side(normal.left, normal.right), side(normal.top, normal.bottom));

    int status = 0;
    const QString file = *options.print;
    QTimer::singleShot(0, window, [window, file, &status] {
        if (!window->CDO()->LoggedOn()) {
            ReportLogonFailure(*window);
            status = 1;
            window->close();
            return;
        }
        window->FormPaint();
        // The stored people, whether or not the window would load them at its start.
        if (!window->CalendarsLoaded())
            window->RefreshCalendars();
        // One more turn of the loop, so the columns and tiles have their places.
        QTimer::singleShot(0, window, [window, file, &status] {
            try {
                PrintDayViewToPdf(*window, file);
            } catch (const std::exception&) {
                std::fprintf(stderr, "rostiva: cannot write %s\n", file.toLocal8Bit().constData());
                status = 1;
            }
            window->close();
        });
    });
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    const int loop = app.exec();
    MarkProcessEnding();
    form.reset();
    AppRegistry->WriteFormData(formName, stored);
    return status != 0 ? status : loop;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything fills the heap, and before any thread: a start of a large store is mostly fresh
    // memory touched once.
    BackHeapWithLargePages(StartHeapReserve);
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
    // Nobody answers a dialog in a run that ends by itself.
    messaging::SetUnattended(options.agenda || options.screenshot || options.print);
    if (options.date)
        messaging::SetFirstDay(DateFromQDate(*options.date));

    if (options.agenda) {
        // No window: no display needed either.
        QCoreApplication app(argc, argv);
        return agenda::Run(options.date, options.format.value_or(agenda::Format::Text));
    }

    // A print run lays the window out without showing it, so it needs no display: unless told
    // otherwise it takes the platform that has none.
    if (options.print && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int status = 0;
    {
        // Owns the settings and the catalogue: both exist before any window and outlive the main window.
        TApplication app(argc, argv);
        TApplication::setApplicationDisplayName(QStringLiteral("Rostiva"));

        // A screenshot or print run has nobody to answer a box: messages go to the error output.
        if (options.screenshot || options.print)
            SetMessageBoxHook([](const QString&, const QString& text) {
                QString line = text;
                line.replace(QLatin1String("\r\n"), QLatin1String(" "));
                std::fprintf(stderr, "rostiva: %s\n", line.toLocal8Bit().constData());
            });

        // The store the window logs on to opens now and reads its calendars while the window is built;
        // the window's own logon finds it open.
        const bool unattended = options.screenshot || options.print;
        std::shared_ptr<const void> storeAhead =
            messaging::OpenStoreAhead(TCDO::QuietLogonProfile(unattended).value_or(QString()),
                                      options.date ? DateFromQDate(*options.date) : Date());

        if (options.print)
            return PrintRun(app, options);

        std::future<bool> picture; // the screenshot being written
        std::unique_ptr<TMainForm> form;
        try {
            // A screenshot run has nobody to choose a profile either: it logs on to the default one.
            form = std::make_unique<TMainForm>(nullptr, options.screenshot.has_value());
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

        // Once the window has loaded, the store stays open only while its logon holds it.
        QObject::connect(form.get(), &TMainForm::FirstPaintHandled, form.get(), [&storeAhead] { storeAhead.reset(); });

        if (options.screenshot) {
            const QString file = *options.screenshot;
            TMainForm* window = form.get();
            QObject::connect(window, &TMainForm::FirstPaintHandled, window, [window, file, &picture] {
                // One more turn of the loop, so the load's last changes are painted too.
                QTimer::singleShot(0, window, [window, file, &picture] {
                    // Packed and written while the window closes and saves what it keeps.
                    picture = WritePicture(window->grab().toImage(), file);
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
        // A picture of a window that could not log on is no picture of the day: the run failed, and the
        // logon's message went to the error output.
        if (options.screenshot && status == 0 && !form->CDO()->LoggedOn()) {
            ReportLogonFailure(*form);
            status = 1;
        }
        // The window still saves what it keeps; the calendars it read need not be freed item by item.
        MarkProcessEnding();
        form.reset();
        if (picture.valid() && !picture.get()) {
            std::fprintf(stderr, "rostiva: cannot write %s\n", options.screenshot->toLocal8Bit().constData());
            status = 1;
        }
    }
    return status;
}
