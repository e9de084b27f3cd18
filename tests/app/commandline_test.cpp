// The program as started from the command line: its options, and a screenshot run that ends by
// itself, leaves a picture of the main window and saves the placement like any close.
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = testsupport::binDir() + QStringLiteral("/rostiva");
        if (!QFileInfo::exists(program))
            GTEST_SKIP() << "build the rostiva target to run these";
        ASSERT_TRUE(home.isValid());
    }

    Outcome Start(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Outcome run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "rostiva did not end";
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    QString program;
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
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: rostiva", ""},
        {{QStringLiteral("--version")}, 0, "Rostiva 1.", ""},
        {{QStringLiteral("--bogus")}, 2, "", "unknown option: --bogus"},
        {{QStringLiteral("extra")}, 2, "", "Usage: rostiva"},
        {{QStringLiteral("--date")}, 2, "", "--date needs a day"},
        {{QStringLiteral("--date"), QStringLiteral("2026-02-30")}, 2, "", "not a day: 2026-02-30"},
        {{QStringLiteral("--screenshot")}, 2, "", "--screenshot needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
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
    const QString png = home.path() + QStringLiteral("/window.png");
    const Outcome run = Start({QStringLiteral("--date"), QStringLiteral("2026-03-10"), QStringLiteral("--screenshot"), png});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    // The outer size of the window at its first start.
    EXPECT_GE(image.width(), 860);
    EXPECT_LE(image.width(), 870);
    QFile hive(home.path() + QStringLiteral("/rostiva/user.reg"));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_TRUE(hive.readAll().contains("\"TMainForm\"=hex:2c,00,00,00"));

    // A file that cannot be written is an error, and still no hang.
    const Outcome broken = Start({QStringLiteral("--screenshot"), home.path() + QStringLiteral("/no/such/dir/x.png")});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.err.contains(QStringLiteral("cannot write"))) << broken.err.toStdString();
}

} // namespace
