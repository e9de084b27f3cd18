// The program as started from the command line: its options, and a screenshot run that ends by
// itself, leaves a picture of the main window and saves the placement like any close.
#include "davservers.h"
#include "test_support.h"

#include "platform/registry/registry.h"
#include "settings/RVRegistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The exit code starts at -1, which Start also gives for a crashed or killed run, so a test that
// expects 0, 1 or 2 fails on those too.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the real program as a child process with its settings in a temporary directory. Since
// XDG_CONFIG_HOME is that directory itself, the program's registry hive is home/rostiva/user.reg,
// the file that the tests open directly.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = testsupport::binDir() + QStringLiteral("/rostiva");
        if (!QFileInfo::exists(program))
            GTEST_SKIP() << "build the rostiva target to run these";
        ASSERT_TRUE(home.isValid());
    }

    // The program runs on the tests' own offscreen screen unless `extra` says otherwise.
    Outcome Start(const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A platform already chosen for the tests is passed on; offscreen is the fallback, so that
        // no display is needed.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        // Applied last, so a test can override the platform and the configuration directory set
        // above. A variable can be added or replaced this way but not removed; a run that needs
        // one gone sets up its own process.
        for (const QString& name : extra.keys())
            env.insert(name, extra.value(name));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Outcome run;
        // A run stuck in a dialog or in its event loop would block the tests for good. After a
        // minute it is killed, waited for so that no child is left running, and reported as a
        // failure with exit code -1.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "rostiva did not end";
            return run;
        }
        // QProcess gives no valid exit code for a crashed program, so a crash is marked with -1
        // here.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // A messaging profile for a store of one person and no calendars, so that a run logs on: a
    // screenshot of a window that cannot log on fails. `configHome` is the XDG_CONFIG_HOME of the run.
    void AddProfile(const QString& configHome)
    {
        const QString store = home.path() + QStringLiteral("/store");
        ASSERT_TRUE(QDir().mkpath(store + QStringLiteral("/contacts")));
        QFile card(store + QStringLiteral("/contacts/ann.vcf"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Arbor\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n");
        // Closed before the program starts, so that the card is on disk in full when it is read.
        card.close();
        // The user of the profile has to be the name on the card, since the store knows nobody
        // else.
        AddProfile(configHome, QStringLiteral("vdir"), store, QStringLiteral("Ann Arbor"));
    }

    // Writes the profile through the registry tool, in a process with the same XDG_CONFIG_HOME as
    // the later run, so the values land in the hive which that run reads. For a CalDAV store
    // `path` is the server's address.
    void AddProfile(const QString& configHome, const QString& kind, const QString& path, const QString& user)
    {
        const QString tool = testsupport::binDir() + QStringLiteral("/rostiva-reg");
        ASSERT_TRUE(QFileInfo::exists(tool)) << "build the rostiva-reg target to run this";
        const QString key = QStringLiteral("HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles");
        // The default profile is given by name, "Team", and the other three values go into the
        // subkey of that name. If the two differed, the default would point to a profile that has
        // no store.
        const QList<QStringList> adds = {
            {key, QStringLiteral("/v"), QStringLiteral("DefaultProfile"), QStringLiteral("/d"), QStringLiteral("Team")},
            {key + QStringLiteral("\\Team"), QStringLiteral("/v"), QStringLiteral("Store Kind"), QStringLiteral("/d"), kind},
            {key + QStringLiteral("\\Team"), QStringLiteral("/v"), QStringLiteral("Store Path"), QStringLiteral("/d"), path},
            {key + QStringLiteral("\\Team"), QStringLiteral("/v"), QStringLiteral("User"), QStringLiteral("/d"), user}};
        // One process per value, and the next starts after the last has ended, because they all
        // change the same hive.
        for (const QStringList& add : adds) {
            QProcess reg;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
            reg.setProcessEnvironment(env);
            reg.start(tool, QStringList{QStringLiteral("add")} + add + QStringList{QStringLiteral("/f")});
            ASSERT_TRUE(reg.waitForFinished(30000));
            ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().constData();
        }
    }

    QString program;
    // Made anew for each test and removed with it, so a test begins without settings unless it
    // writes them itself.
    QTemporaryDir home;
};

TEST_F(CommandLine, OptionsAndTheirExitCodes)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* outContains;
        const char* errContains;
    };
    // Help and version end with 0, a wrong command line with 2. Some cases fix finer points: a
    // format may follow an equals sign but must be in lower case, 30 February is refused as a day,
    // and an empty print name is reported before the clash with the agenda. Help appears three
    // times because a case looks for one piece of output.
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: rostiva", ""},
        {{QStringLiteral("--version")}, 0, "Rostiva 1.", ""},
        {{QStringLiteral("--bogus")}, 2, "", "unknown option: --bogus"},
        {{QStringLiteral("extra")}, 2, "", "Usage: rostiva"},
        {{QStringLiteral("--date")}, 2, "", "--date needs a day"},
        {{QStringLiteral("--date"), QStringLiteral("2026-02-30")}, 2, "", "not a day: 2026-02-30"},
        {{QStringLiteral("--screenshot")}, 2, "", "--screenshot needs a file name"},
        {{QStringLiteral("--help")}, 0, "--agenda [--date YYYY-MM-DD] [--format text|json]", ""},
        {{QStringLiteral("--help")}, 0, "--print FILE.pdf", ""},
        {{QStringLiteral("--agenda"), QStringLiteral("--date"), QStringLiteral("10.03.2026")}, 2, "", "not a day: 10.03.2026"},
        {{QStringLiteral("--agenda"), QStringLiteral("--format"), QStringLiteral("xml")}, 2, "", "not a format: xml (text or json)"},
        {{QStringLiteral("--agenda"), QStringLiteral("--format=JSON")}, 2, "", "not a format: JSON"},
        {{QStringLiteral("--agenda"), QStringLiteral("--format")}, 2, "", "--format needs text or json"},
        {{QStringLiteral("--format"), QStringLiteral("json")}, 2, "", "--format goes with --agenda"},
        {{QStringLiteral("--print")}, 2, "", "--print needs a file name"},
        {{QStringLiteral("--print="), QStringLiteral("--agenda")}, 2, "", "--print needs a file name"},
        {{QStringLiteral("--agenda"), QStringLiteral("--print"), QStringLiteral("day.pdf")}, 2, "", "one at a time"},
        {{QStringLiteral("--print"), QStringLiteral("day.pdf"), QStringLiteral("--screenshot"), QStringLiteral("x.png")},
         2, "", "one at a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // The cases run one after another in the same home, so the check after the loop covers
        // them together.
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.out.contains(QLatin1String(c.outContains))) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.errContains))) << run.err.toStdString();
    }
    // Options that only print touch no settings.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/rostiva/user.reg")));
}

TEST_F(CommandLine, ScreenshotRunEndsByItselfAndSavesThePlacement)
{
    AddProfile(home.path());
    const QString png = home.path() + QStringLiteral("/window.png");
    const Outcome run = Start({QStringLiteral("--date"), QStringLiteral("2026-03-10"), QStringLiteral("--screenshot"), png});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The image is null if the file is missing or is no picture, so this shows that the run really
    // wrote one, which the exit code alone would not.
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    // The outer size of the window at its first start.
    EXPECT_GE(image.width(), 860);
    // The width is checked as a range of ten pixels, not as one exact number.
    EXPECT_LE(image.width(), 870);
    QFile hive(home.path() + QStringLiteral("/rostiva/user.reg"));
    // The stored value is a WINDOWPLACEMENT, whose first field is its own length: 2c,00,00,00 is
    // 44 in little-endian order. Finding it shows that the run closed its window in the usual way
    // and saved the placement.
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_TRUE(hive.readAll().contains("\"TMainForm\"=hex:2c,00,00,00"));

    // A file that cannot be written is an error, and still no hang.
    const Outcome broken = Start({QStringLiteral("--screenshot"), home.path() + QStringLiteral("/no/such/dir/x.png")});
    // 1 stands for a run that started and failed, unlike the 2 of a wrong command line.
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.err.contains(QStringLiteral("cannot write"))) << broken.err.toStdString();

    // So is a window that could not log on: the picture is there, the run failed, the reason is said.
    QProcessEnvironment nobody;
    // A configuration directory that holds no profile. It goes in through `extra`, which replaces
    // the one Start sets, so the profile added above stays out of this run.
    nobody.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/nobody"));
    const Outcome loggedOff = Start({QStringLiteral("--screenshot"), png}, nobody);
    EXPECT_EQ(loggedOff.exitCode, 1);
    EXPECT_TRUE(loggedOff.err.contains(QStringLiteral("can't log you on"))) << loggedOff.err.toStdString();
}

// Without a messaging profile there is nobody to log on as: both runs without a window say so on the
// error output, write nothing else and end with 1.
TEST_F(CommandLine, AgendaAndPrintRunsReportAFailedLogon)
{
    const Outcome agenda = Start({QStringLiteral("--agenda"), QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(agenda.exitCode, 1);
    // A script that reads the JSON gets nothing at all and not half a document; the reason goes to
    // the error output alone.
    EXPECT_TRUE(agenda.out.isEmpty()) << agenda.out.toStdString();
    EXPECT_TRUE(agenda.err.contains(QStringLiteral("rostiva: The system can't log you on! Please check your Outlook Settings.")))
        << agenda.err.toStdString();

    const QString pdf = home.path() + QStringLiteral("/day.pdf");
    const Outcome print = Start({QStringLiteral("--print"), pdf});
    EXPECT_EQ(print.exitCode, 1);
    EXPECT_TRUE(print.err.contains(QStringLiteral("can't log you on"))) << print.err.toStdString();
    // The run must give up before it creates the file, or an empty PDF would be left behind.
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// The demo team's day through the program alone: the agenda as text, the day view as a PDF, with no
// display at all (the print run takes the offscreen platform by itself).
TEST_F(CommandLine, DemoDayAsAgendaTextAndAsPdf)
{
    const QString demo = testsupport::binDir() + QStringLiteral("/rostiva-demo");
    if (!QFileInfo::exists(demo))
        GTEST_SKIP() << "build the rostiva-demo target to run this";
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    // German sets the date and the 24-hour clock, while the program's language stays English. That
    // is why the checks below expect "10.03.2026" next to "(free/busy times only)".
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    QProcess setup;
    // The demo tool is another program than the one Start runs, so its process is set up by hand.
    // It gets the same directories, because the later runs need the profile and the store it
    // leaves there.
    QProcessEnvironment setupEnv = QProcessEnvironment::systemEnvironment();
    setupEnv.insert(env);
    setupEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    setup.setProcessEnvironment(setupEnv);
    setup.start(demo, {QStringLiteral("--first-start"), QStringLiteral("--date"), QStringLiteral("2026-03-10")});
    ASSERT_TRUE(setup.waitForFinished(60000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().constData();

    // The user's window, kept from a start on a large screen; a print run on a screen of its own
    // prints at that size and leaves the placement as it was.
    const QString config = home.path() + QStringLiteral("/large-screen.json");
    QFile screen(config);
    ASSERT_TRUE(screen.open(QIODevice::WriteOnly));
    screen.write(R"({"screens": [{"name": "Desk", "x": 0, "y": 0, "width": 2560, "height": 1440}]})");
    screen.close();
    QProcessEnvironment large = env;
    // The offscreen platform takes its screens from the file, so the stored placement comes from a
    // screen of 2560 x 1440 and can be told from one saved on another screen.
    large.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    ASSERT_EQ(Start({QStringLiteral("--screenshot"), home.path() + QStringLiteral("/window.png")}, large).exitCode, 0);
    // Reads the hive afresh at every call. The value holds 44 bytes at about three characters
    // each, so 200 characters take in all of it and a little of what follows. An empty result
    // means that no placement is stored.
    auto placement = [this] {
        QFile hive(home.path() + QStringLiteral("/rostiva/user.reg"));
        EXPECT_TRUE(hive.open(QIODevice::ReadOnly));
        const QByteArray text = hive.readAll();
        const qsizetype at = text.indexOf("\"TMainForm\"=");
        return at < 0 ? QByteArray() : text.mid(at, 200);
    };
    const QByteArray before = placement();
    // Without this, two missing placements would compare as equal after the print run.
    ASSERT_FALSE(before.isEmpty());

    // A second messaging profile: the runs without anybody to ask take the default one, "Demo".
    QFile hive(home.path() + QStringLiteral("/rostiva/user.reg"));
    // Appended after the demo and the screenshot run have written the hive, and closed before the
    // next run reads it. The added profile points to a store that does not exist, so a run that
    // took it instead of the default could not list the team.
    ASSERT_TRUE(hive.open(QIODevice::Append));
    hive.write("\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
               "Subsystem\\Profiles\\Elsewhere]\n\"Store Kind\"=\"vdir\"\n\"Store Path\"=\"/nonexistent\"\n"
               "\"User\"=\"nobody@example.org\"\n");
    hive.close();

    const Outcome agenda = Start({QStringLiteral("--agenda"), QStringLiteral("--date"), QStringLiteral("2026-03-10")}, env);
    ASSERT_EQ(agenda.exitCode, 0) << agenda.err.toStdString();
    const QStringList lines = agenda.out.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("10.03.2026"));
    EXPECT_EQ(lines.value(2), QStringLiteral("Helena Vogt")) << "the logged-on user first, as in the window";
    // 24-hour times, and a person who shares free/busy only.
    static const QRegularExpression time(QStringLiteral("^  \\d\\d:\\d\\d - \\d\\d:\\d\\d  \\S"));
    // Counts the lines with two spaces, a 24-hour range, two more spaces and some text. A clock
    // with AM and PM would not match, and neither would an all-day entry.
    EXPECT_GE(lines.filter(time).size(), 40) << agenda.out.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("(free/busy times only)")).size(), 2) << agenda.out.toStdString();

    const QString pdf = home.path() + QStringLiteral("/day.pdf");
    // Not run through Start, which would put QT_QPA_PLATFORM back. The platform and both display
    // variables are taken out, so the program has to choose a platform by itself.
    QProcess print;
    QProcessEnvironment printEnv = QProcessEnvironment::systemEnvironment();
    printEnv.insert(env);
    printEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    printEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
    printEnv.remove(QStringLiteral("DISPLAY"));
    printEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
    print.setProcessEnvironment(printEnv);
    print.start(program, {QStringLiteral("--print"), pdf, QStringLiteral("--date"), QStringLiteral("2026-03-10")});
    ASSERT_TRUE(print.waitForFinished(60000));
    ASSERT_EQ(print.exitCode(), 0) << print.readAllStandardError().constData();
    // The print run opens no window for the user, so it must not replace the placement kept from
    // the large screen with one of its own.
    EXPECT_EQ(placement().toStdString(), before.toStdString());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    // What the PDF says can be read only with this tool. Without it the test ends here as skipped,
    // after the checks on the agenda, the placement and the file's signature.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed (package poppler-utils)";
    QProcess text;
    text.start(pdftotext, {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    // Words run together where a label wraps; spaces and line ends do not count.
    const QString layer = QString::fromUtf8(text.readAllStandardOutput()).simplified().remove(QLatin1Char(' '));
    // Spaces are taken out of the piece as they were out of the page, so "Helena Vogt" is looked
    // for as "HelenaVogt". The piece is passed by value because remove() changes it.
    auto printed = [&layer](QString piece) { return layer.contains(piece.remove(QLatin1Char(' '))); };
    EXPECT_TRUE(printed(QStringLiteral("Helena Vogt"))) << layer.toStdString();
    EXPECT_TRUE(printed(QStringLiteral("Jonas Berger"))) << layer.toStdString();
    // Helena's first appointment of an hour or more after 07:00, where the view is scrolled to: its
    // tile is tall enough for times and subject.
    static const QRegularExpression entry(QStringLiteral("^  (\\d\\d):(\\d\\d) - (\\d\\d):(\\d\\d)  ([^,(]+)"));
    QString range;
    QString subject;
    // Begins on the line after Helena's name and stops at the blank line that ends her entries, so
    // another person's appointment is never picked. The first fitting range ends the search too.
    for (qsizetype i = 3; i < lines.size() && !lines[i].isEmpty() && range.isEmpty(); ++i) {
        const QRegularExpressionMatch m = entry.match(lines[i]);
        if (!m.hasMatch())
            continue;
        // Times are compared as minutes of the day: 09:30 is 570, and the limit of 07:00 is 420.
        const int start = m.captured(1).toInt() * 60 + m.captured(2).toInt();
        const int end = m.captured(3).toInt() * 60 + m.captured(4).toInt();
        if (start >= 7 * 60 && end - start >= 60) {
            // Skips the indent of two spaces and takes 13 characters, the length of "09:00 -
            // 10:00". The subject in the fifth group stops at a comma or a bracket, so location
            // and status are left out of it.
            range = lines[i].mid(2, 13);
            subject = m.captured(5).trimmed();
        }
    }
    // A demo day without a fitting appointment fails here, since an empty range would be found on
    // whatever page there is.
    ASSERT_FALSE(range.isEmpty()) << agenda.out.toStdString();
    EXPECT_TRUE(printed(range)) << range.toStdString() << "\n" << layer.toStdString();
    EXPECT_TRUE(printed(subject)) << subject.toStdString() << "\n" << layer.toStdString();

    // A file that cannot be written is an error.
    const Outcome broken = Start({QStringLiteral("--print"), home.path() + QStringLiteral("/no/such/dir/day.pdf")}, env);
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.err.contains(QStringLiteral("cannot write"))) << broken.err.toStdString();
}

// At a scale factor of 2 a 1600 x 1000 screen has room for 800 x 500: the window at its first start,
// and the placement kept from a start on a larger screen, are made to fit it.
TEST_F(CommandLine, WindowFitsASmallScreenAtTheFirstStartAndAfterALargerOne)
{
    const QString config = home.path() + QStringLiteral("/small-screen.json");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1600, "height": 1000}]})");
    file.close();
    QProcessEnvironment small;
    // The screen is given in device pixels, and the scale factor halves what the window has to
    // work with.
    small.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    small.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    small.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("1"));

    // Copies the small screen's settings but uses another configuration directory. No placement is
    // stored there, so this run stays a first start and leaves nothing for the third step to find.
    QProcessEnvironment smallFirstStart = small;
    smallFirstStart.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/other-user"));

    struct Step {
        const char* what;
        QProcessEnvironment env;
        bool smallScreen;
    };
    // A first start on the small screen; then a first start on the large test screen, whose design-size
    // placement the next start on the small screen finds stored.
    AddProfile(home.path() + QStringLiteral("/other-user"));
    AddProfile(home.path());
    // The order matters: the second step stores a placement on the large screen in the shared
    // home, and the third step starts from it.
    const Step steps[] = {{"first start on the small screen", smallFirstStart, true},
                          {"a start on a large screen", QProcessEnvironment(), false},
                          {"the placement from the large screen", small, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const QString png = home.path() + QStringLiteral("/fit.png");
        // The steps write to the same name, so an old picture is removed first; otherwise a run
        // that wrote nothing could pass with the one before it.
        QFile::remove(png);
        const Outcome run = Start({QStringLiteral("--screenshot"), png}, step.env);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        if (step.smallScreen) {
            // Device pixels: twice the window's size.
            EXPECT_LE(image.width(), 1600);
            EXPECT_LE(image.height(), 1000);
            // 1500 device pixels are 750 of the 800 available, and 900 in height are 450 of 500.
            // The lower limits catch a window that fits merely because it shrank too far.
            EXPECT_GE(image.width(), 1500) << "the window takes the room there is";
            EXPECT_GE(image.height(), 900);
        } else {
            EXPECT_GE(image.width(), 860);
            EXPECT_LE(image.width(), 870);
        }
    }
}

// A server that refuses the password: a run that nobody watches shows no password dialog, whichever it
// is, but ends with 1 and says why.
TEST_F(CommandLine, EveryRunWithoutAWindowEndsOnARefusedPassword)
{
    // Held until the end of the test, so that the server is there for all three runs and the
    // refusal comes from it and not from a failed connection.
    const std::unique_ptr<testsupport::RadicaleServer> server = testsupport::startRadicaleWithTeam();
    AddProfile(home.path(), QStringLiteral("caldav"), server->address(), QStringLiteral("alice"));
    QProcessEnvironment env;
    // The password comes from the environment, so no dialog is needed to supply it, and it is
    // wrong on purpose.
    env.insert(QStringLiteral("ROSTIVA_CALDAV_PASSWORD"), QStringLiteral("not-alices"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    // Points to a bus that does not exist, so the run cannot reach the services of the session
    // that the tests run in.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    const QList<QStringList> runs = {{QStringLiteral("--agenda")},
                                     {QStringLiteral("--screenshot"), home.path() + QStringLiteral("/x.png")},
                                     {QStringLiteral("--print"), home.path() + QStringLiteral("/x.pdf")}};
    for (const QStringList& arguments : runs) {
        SCOPED_TRACE(arguments.front().toStdString());
        const Outcome run = Start(arguments, env);
        // A run that waited in a password dialog would be killed after a minute and give -1, so
        // the 1 also shows that no dialog held it up.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("refused the password of \"alice\""))) << run.err.toStdString();
        // The message names the user, but the password that was tried must not end up in the
        // output.
        EXPECT_FALSE(run.err.contains(QStringLiteral("not-alices")));
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/x.pdf")));
}

// The team on Cyrus IMAP as the program shows it: the user's and bob's meetings with subjects, carol's
// busy time alone, from the server's scheduling outbox, for the day asked even far from today.
TEST_F(CommandLine, TheAgendaOfATeamOnCyrus)
{
    const testsupport::DavTeam team;
    const std::unique_ptr<testsupport::CyrusServer> server = testsupport::startCyrusWithTeam(team);
    AddProfile(home.path(), QStringLiteral("caldav"), server->address(), team.alice.name);
    // The people to list are taken from the program's own settings, so the recipient list is
    // written before the run. It is a multi-string with \0 between the names, and its order is the
    // order in which the JSON is checked below.
    QProcess reg;
    QProcessEnvironment regEnv = QProcessEnvironment::systemEnvironment();
    regEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    reg.setProcessEnvironment(regEnv);
    reg.start(testsupport::binDir() + QStringLiteral("/rostiva-reg"),
              {QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Olvander\\Rostiva"), QStringLiteral("/v"),
               QStringLiteral("RecipientList"), QStringLiteral("/t"), QStringLiteral("REG_MULTI_SZ"), QStringLiteral("/d"),
               QString::fromUtf8("Alice Ahlberg\\0Bob Brennan\\0Carol Çelik"), QStringLiteral("/f")});
    ASSERT_TRUE(reg.waitForFinished(30000));
    ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().constData();
    QProcessEnvironment env;
    env.insert(QStringLiteral("ROSTIVA_CALDAV_PASSWORD"), team.alice.password);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    // The expected times are local to Berlin. A fixed zone keeps them the same on a machine set to
    // another one.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    const Outcome agenda = Start({QStringLiteral("--agenda"), QStringLiteral("--date"), QStringLiteral("2027-03-02"),
                                  QStringLiteral("--format"), QStringLiteral("json")}, env);
    ASSERT_EQ(agenda.exitCode, 0) << agenda.err.toStdString();
    const QJsonArray people = QJsonDocument::fromJson(agenda.out.toUtf8()).object().value(QStringLiteral("people")).toArray();
    ASSERT_EQ(people.size(), 3) << agenda.out.toStdString();
    // Puts an entry on one short line. Characters 11 to 15 of "2027-03-02T09:15:00" are "09:15",
    // so the first meeting reads "09:15-09:30 busy Standup". The subject is added only if its key
    // is there, which makes a subject among free/busy blocks visible.
    const auto list = [](const QJsonValue& person, const char* what) {
        QStringList items;
        for (const QJsonValue& v : person.toObject().value(QLatin1String(what)).toArray()) {
            const QJsonObject o = v.toObject();
            items << o.value(QStringLiteral("start")).toString().mid(11, 5) + QLatin1Char('-')
                         + o.value(QStringLiteral("end")).toString().mid(11, 5) + QLatin1Char(' ')
                         + o.value(QStringLiteral("busyStatus")).toString()
                         + (o.contains(QStringLiteral("subject")) ? QLatin1Char(' ') + o.value(QStringLiteral("subject")).toString() : QString());
        }
        return items;
    };
    EXPECT_EQ(list(people[0], "appointments"),
              (QStringList{QStringLiteral("09:15-09:30 busy Standup"), QString::fromUtf8("14:00-15:30 busy Design review – Raum Süd")}));
    // The date is cut off, so an event from midnight to the next midnight reads "00:00-00:00".
    EXPECT_EQ(list(people[1], "appointments"),
              (QStringList{QStringLiteral("00:00-00:00 busy Offsite Lyon"), QStringLiteral("15:00-16:00 busy 1:1 with Dana")}));
    EXPECT_FALSE(people[2].toObject().value(QStringLiteral("details")).toBool());
    // The blocks end after the status word: a subject that came through would make the strings
    // longer and fail the comparison. The tentative block shows that the kind of busy time is
    // kept.
    EXPECT_EQ(list(people[2], "freeBusy"), (QStringList{QStringLiteral("09:00-09:30 busy"), QStringLiteral("11:00-12:00 busy"),
                                                        QStringLiteral("14:00-16:00 tentative")}));
}

// A first start and close leaves the program's settings with their defaults, and the registry tool
// reads and edits the same hive that the program then sees.
TEST_F(CommandLine, FirstStartLeavesTheSettingsThatTheRegistryToolEdits)
{
    AddProfile(home.path());
    // One complete run, closing included, has to come first: it writes the hive that the rest of
    // the test reads.
    ASSERT_EQ(Start({QStringLiteral("--screenshot"), home.path() + QStringLiteral("/first.png")}).exitCode, 0);
    const QString hivePath = home.path() + QStringLiteral("/rostiva/user.reg");
    QFile hive(hivePath);
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    const QByteArray text = hive.readAll();
    hive.close();
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva]")) << text.constData();
    EXPECT_TRUE(text.contains("\"Language\"=\"English\"")) << text.constData();
    // hex(7) marks a multi-string, and the single zero byte is a list without names.
    EXPECT_TRUE(text.contains("\"RecipientList\"=hex(7):00\n")) << text.constData();
    EXPECT_TRUE(text.contains("\"LoadLastCalendars\"=dword:00000000")) << text.constData();

    const QString tool = testsupport::binDir() + QStringLiteral("/rostiva-reg");
    if (!QFileInfo::exists(tool))
        GTEST_SKIP() << "build the rostiva-reg target to run the rest";
    // Runs the tool on the same hive as the program and returns what it prints. A failure is
    // recorded, but the test goes on with whatever output there was.
    auto reg = [&](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        process.setProcessEnvironment(env);
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString listing = reg({QStringLiteral("query"), QStringLiteral("HKCU\\Software\\Olvander\\Rostiva")});
    // The tool shows the placement as upper-case digits without commas, so 2C000000 is the
    // 2c,00,00,00 of the hive file.
    for (const char* line : {"Language    REG_SZ    English", "LoadLastCalendars    REG_DWORD    0x0",
                             "RecipientList    REG_MULTI_SZ", "TMainForm    REG_BINARY    2C000000"})
        EXPECT_TRUE(listing.contains(QLatin1String(line))) << line << "\n" << listing.toStdString();
    const qsizetype at = listing.indexOf(QLatin1String("TMainForm    REG_BINARY    "));
    ASSERT_GE(at, 0);
    // From the name on, the fields are separated by four spaces: name, type, data. The data has 88
    // hexadecimal digits, two for each of the 44 bytes announced by the length at its start.
    EXPECT_EQ(listing.mid(at).section(QLatin1Char('\n'), 0, 0).section(QLatin1String("    "), 2).trimmed().size(), 88);

    reg({QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Olvander\\Rostiva"), QStringLiteral("/v"),
         QStringLiteral("Appointments details"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
         QStringLiteral("0"), QStringLiteral("/f")});
    // The hive locations hold for the whole process, so the present ones are kept and put back at
    // the end; tests that run later would otherwise read the hive in this temporary directory.
    const registry::HiveLocations saved = registry::CurrentHiveLocations();
    registry::HiveLocations locations = saved;
    locations.userHive = hivePath.toStdString();
    registry::SetHiveLocations(locations);
    {
        // Made after the location is switched and gone before it is switched back, so the object
        // works on the program's hive for its whole life. It must see the 0 that the tool has just
        // written.
        TRVRegistry settings;
        EXPECT_FALSE(settings.GetAppointmentsDetails());
    }
    registry::SetHiveLocations(saved);
}

} // namespace
