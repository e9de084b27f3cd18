// Where the shipped data files are found: beside the executable in a build tree, in ../share/rostiva
// in an installed tree, then in the XDG data folders; the first place that has a file wins.
#include "platform/core/appdir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.toUtf8().constData(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString path(const QString& relative) const { return root.path() + QLatin1Char('/') + relative; }
    void put(const QString& relative)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\n");
    }

    QTemporaryDir root;
    ScopedEnv dataHome{"XDG_DATA_HOME", root.path() + QStringLiteral("/home-data")};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", root.path() + QStringLiteral("/sys1:") + root.path() + QStringLiteral("/sys2")};
};

TEST_F(DataFileTest, SearchOrder)
{
    EXPECT_EQ(DataDirs(path("prefix/bin")),
              (QStringList{path("prefix/bin"), path("prefix/share/rostiva"), path("home-data/rostiva"),
                           path("sys1/rostiva"), path("sys2/rostiva")}));
}

TEST_F(DataFileTest, FirstPlaceThatHasTheFileWins)
{
    struct Case {
        const char* name;
        QStringList present;   // files created under the temporary root
        const char* expected;  // relative to the root
    };
    const Case cases[] = {
        {"build tree: beside the executable", {"prefix/bin/machine.reg", "prefix/share/rostiva/machine.reg"},
         "prefix/bin/machine.reg"},
        {"installed tree", {"prefix/share/rostiva/machine.reg", "home-data/rostiva/machine.reg"},
         "prefix/share/rostiva/machine.reg"},
        {"the user's data folder", {"home-data/rostiva/machine.reg", "sys1/rostiva/machine.reg"},
         "home-data/rostiva/machine.reg"},
        {"a system data folder, in XDG_DATA_DIRS order", {"sys2/rostiva/machine.reg", "sys1/rostiva/machine.reg"},
         "sys1/rostiva/machine.reg"},
        {"a folder of the file's name is no file", {"prefix/bin/machine.reg/x", "sys2/rostiva/machine.reg"},
         "sys2/rostiva/machine.reg"},
        {"nowhere: the place beside the executable", {"prefix/share/rostiva/other.reg"}, "prefix/bin/machine.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* sub : {"prefix", "home-data", "sys1", "sys2"})
            QDir(path(QString::fromLatin1(sub))).removeRecursively();
        QDir().mkpath(path("prefix/bin"));
        for (const QString& f : c.present)
            put(f);
        EXPECT_EQ(FindDataFile(QStringLiteral("machine.reg"), path("prefix/bin")), path(QString::fromLatin1(c.expected)));
    }
}

TEST_F(DataFileTest, TheRunningProgramsOwnFolderComesFirst)
{
    // The test binaries sit beside the copied data files, as the program does in a build tree.
    EXPECT_EQ(DataFilePath(QStringLiteral("Language.cfg")), ExecutableDir() + QStringLiteral("/Language.cfg"));
    EXPECT_TRUE(QFile::exists(DataFilePath(QStringLiteral("Language.cfg"))));
}

} // namespace
