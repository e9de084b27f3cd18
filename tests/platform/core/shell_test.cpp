// Starting programs: where the program is found (an opener registered at a path this system does not
// use is still found on PATH) and how $BROWSER is read, with real processes started.
#include "platform/core/shell.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A folder of fake programs put first on PATH for the test's lifetime; each program writes its
// arguments, one a line, into "<name>.args" in the folder.
class FakePrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedPath = qgetenv("PATH");
        hadBrowser = qEnvironmentVariableIsSet("BROWSER");
        savedBrowser = qgetenv("BROWSER");
        qunsetenv("BROWSER");
        qputenv("PATH", (dir.path() + QStringLiteral("/bin:/usr/bin:/bin")).toLocal8Bit());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        if (hadBrowser)
            qputenv("BROWSER", savedBrowser);
        else
            qunsetenv("BROWSER");
    }

    QString Make(const QString& name, bool executable = true)
    {
        const QString path = dir.path() + QStringLiteral("/bin/") + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
        f.close();
        f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // The arguments the fake program received, once it has run.
    QStringList ArgumentsOf(const QString& program)
    {
        QFile f(program + QStringLiteral(".args"));
        for (int i = 0; i < 300 && !f.exists(); ++i)
            QTest::qWait(10);
        QTest::qWait(20); // the program may still be writing
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<never ran>")};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    QTemporaryDir dir;
    QByteArray savedPath;
    QByteArray savedBrowser;
    bool hadBrowser = false;
};

TEST_F(FakePrograms, ProgramsAreFoundAtTheirPathOrByNameOnPath)
{
    const QString opener = Make(QStringLiteral("xdg-open"));
    const QString plain = Make(QStringLiteral("plain"), false);
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
    QFile::copy(opener, elsewhere + QStringLiteral("/own-opener"));
    QFile::setPermissions(elsewhere + QStringLiteral("/own-opener"), QFile::ReadOwner | QFile::ExeOwner);
    struct Case {
        QString file;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("xdg-open"), opener},
        {QStringLiteral("/usr/bin/no-such-dir/xdg-open"), opener}, // registered where this system has none
        {elsewhere + QStringLiteral("/own-opener"), elsewhere + QStringLiteral("/own-opener")},
        {elsewhere + QStringLiteral("/xdg-open"), opener},
        {QStringLiteral(" xdg-open "), opener},
        {QStringLiteral("no-such-program-anywhere"), QString()},
        {QStringLiteral("/usr/bin/no-such-program-anywhere"), QString()},
        {QStringLiteral("plain"), QString()}, // not executable
        {plain, QString()},
        {dir.path() + QStringLiteral("/bin/"), QString()}, // a folder
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveProgram(c.file), c.expected) << c.file.toStdString();
}

TEST_F(FakePrograms, AnOpenerMissingAtItsRegisteredPathIsStartedFromPath)
{
    const QString opener = Make(QStringLiteral("xdg-open"));
    ASSERT_TRUE(ShellExecute(QStringLiteral("open"), QStringLiteral("/nonexistent/bin/xdg-open"),
                             {QStringLiteral("https://example.org/a b;c")}));
    EXPECT_EQ(ArgumentsOf(opener), QStringList{QStringLiteral("https://example.org/a b;c")});
    EXPECT_FALSE(ShellExecute(QStringLiteral("open"), QStringLiteral("/nonexistent/bin/no-such-opener"), {}));
}

TEST_F(FakePrograms, BrowserVariableIsTriedBeforeTheRegisteredOpener)
{
    const QString opener = Make(QStringLiteral("xdg-open"));
    const QString browser = Make(QStringLiteral("my-browser"));
    const QString address = QStringLiteral("https://example.org/?q=1&r=$(id)");
    qputenv("BROWSER", "no-such-browser:my-browser --new-window %s");
    ASSERT_TRUE(OpenInBrowser(address, QStringLiteral("/nonexistent/bin/xdg-open")));
    EXPECT_EQ(ArgumentsOf(browser), QStringList({QStringLiteral("--new-window"), address}));
    EXPECT_FALSE(QFileInfo::exists(opener + QStringLiteral(".args")));

    // Without a usable browser in the variable the registered opener is taken, found on PATH.
    qputenv("BROWSER", "no-such-browser");
    ASSERT_TRUE(OpenInBrowser(address, QStringLiteral("/nonexistent/bin/xdg-open")));
    EXPECT_EQ(ArgumentsOf(opener), QStringList{address});

    // Nothing that can be started: the caller learns it.
    qputenv("PATH", "/nonexistent");
    EXPECT_FALSE(OpenInBrowser(address, QStringLiteral("/nonexistent/bin/xdg-open")));
    EXPECT_FALSE(OpenInBrowser(address, QString()));
}

} // namespace
