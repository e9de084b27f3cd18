// An installed tree: `cmake --install` into a temporary prefix gives the programs, the data where the
// programs look for it (../share/rostiva, nothing beside the executables) and the desktop files, and
// the installed program finds its data, starts headless and renders the demo day.
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QString AppId = QStringLiteral("example.olvander.Rostiva");

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class InstalledTree : public ::testing::Test {
protected:
    // One installation per test binary run; each test gets a fresh home.
    static QTemporaryDir& Prefix()
    {
        static QTemporaryDir prefix;
        return prefix;
    }

    static void SetUpTestSuite()
    {
        static bool installed = false;
        if (installed)
            return;
        ASSERT_TRUE(Prefix().isValid());
        QProcess install;
        install.start(QStringLiteral(ROSTIVA_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(ROSTIVA_BUILD_DIR), QStringLiteral("--prefix"),
                       Prefix().path()});
        ASSERT_TRUE(install.waitForFinished(300000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
        installed = true;
    }

    void SetUp() override
    {
        if (!QFileInfo::exists(Prefix().path() + QStringLiteral("/bin/rostiva")))
            FAIL() << "the installation did not happen";
        ASSERT_TRUE(home.isValid());
    }

    QString installed(const QString& relative) const { return Prefix().path() + QLatin1Char('/') + relative; }

    // A program of the installed tree, run headless with a home of its own and no system data
    // folders, so an installation elsewhere on the machine cannot stand in for this one.
    Outcome Run(const QString& program, const QStringList& arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), home.path() + QStringLiteral("/no-system-data"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(installed(QStringLiteral("bin/")) + program, arguments);
        Outcome run;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << program.toStdString() << " did not end";
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    QTemporaryDir home;
};

TEST_F(InstalledTree, HoldsTheProgramsTheirDataAndTheDesktopFiles)
{
    const QStringList programs{QStringLiteral("rostiva"), QStringLiteral("rostiva-account"),
                               QStringLiteral("rostiva-demo"), QStringLiteral("rostiva-reg")};
    EXPECT_EQ(QDir(installed(QStringLiteral("bin"))).entryList(QDir::Files, QDir::Name), programs);
    for (const QString& program : programs)
        EXPECT_TRUE(QFileInfo(installed(QStringLiteral("bin/")) + program).isExecutable()) << program.toStdString();
    EXPECT_EQ(QDir(installed(QStringLiteral("share/rostiva"))).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Language.cfg"), QStringLiteral("default-user.reg"), QStringLiteral("machine.reg")}));
    for (const QString& file : {QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"),
                                QStringLiteral("share/icons/hicolor/scalable/apps/") + AppId + QStringLiteral(".svg"),
                                QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml")})
        EXPECT_TRUE(QFileInfo(installed(file)).isFile()) << file.toStdString();
    // The shipped files are installed as they are in the source tree.
    QFile shipped(testsupport::fixturesDir() + QStringLiteral("/../data/Language.cfg"));
    QFile copy(installed(QStringLiteral("share/rostiva/Language.cfg")));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), shipped.readAll());
    // The metainfo names the web page the build was configured with, not a placeholder.
    QFile metainfo(installed(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml")));
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    EXPECT_FALSE(metainfo.readAll().contains('@'));
}

TEST_F(InstalledTree, TheToolsReadTheInstalledMachineHive)
{
    const Outcome query = Run(QStringLiteral("rostiva-reg"),
                              {QStringLiteral("query"), QStringLiteral("HKCR\\Outlook.Application\\CLSID")});
    EXPECT_EQ(query.exitCode, 0) << query.err.toStdString();
    EXPECT_TRUE(query.out.contains(QStringLiteral("REG_SZ"))) << query.out.toStdString();
}

TEST_F(InstalledTree, InstalledProgramRendersTheDemoDay)
{
    const Outcome firstStart = Run(QStringLiteral("rostiva-demo"), {QStringLiteral("--first-start")});
    ASSERT_EQ(firstStart.exitCode, 0) << firstStart.err.toStdString();

    // The demo's weekly meetings fall on today's weekday, or on Mondays when today is a weekend day.
    QDate day = QDate::currentDate();
    while (day.dayOfWeek() > 5)
        day = day.addDays(1);
    const QString png = home.path() + QStringLiteral("/demo-day.png");
    const Outcome run = Run(QStringLiteral("rostiva"),
                            {QStringLiteral("--date"), day.toString(Qt::ISODate), QStringLiteral("--screenshot"), png});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Every message box of a screenshot run goes to the error output: "not installed" and the like.
    EXPECT_FALSE(run.err.contains(QStringLiteral("rostiva:"))) << run.err.toStdString();

    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    int busy = 0;
    int noData = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(line[x] & 0xFFFFFF);
            busy += (line[x] & 0xFFFFFF) == 0x0000FF;
            noData += (line[x] & 0xFFFFFF) == 0xFF0000;
        }
    }
    EXPECT_GT(colours.size(), 16) << "a blank picture";
    // Busy tiles carry a blue strip; a day that could not be read would be red.
    EXPECT_GT(busy, 100);
    EXPECT_EQ(noData, 0);
}

TEST_F(InstalledTree, DesktopEntryValidates)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    QProcess process;
    process.start(validator, {installed(QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"))});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.constData();
}

TEST_F(InstalledTree, MetainfoValidates)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (validator.isEmpty())
        GTEST_SKIP() << "appstreamcli is not installed (package appstream)";
    QProcess process;
    process.start(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                              installed(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"))});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << (process.readAllStandardOutput() + process.readAllStandardError()).constData();
}

} // namespace
