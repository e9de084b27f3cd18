// rostiva-reg run as a separate program against hives in a temporary folder: reg.exe's output layout,
// its refusals without /f, its error texts and exit codes, import and export.
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Error texts arrive on stderr and kDone on stdout, both compared whole, final newline included.
const QString kNotFound = "ERROR: The system was unable to find the specified registry key or value.\n";
const QString kDone = "The operation completed successfully.\n";

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

class RegToolTest : public ::testing::Test {
protected:
    // If the folder can't be created, path() is empty and the hive would end up under /config.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Each call starts a new process, so one command sees another's work only through the hive
    // file in the temporary folder. `program` can name a copy of the tool elsewhere, whose machine
    // hive then lies beside it.
    Result run(const QStringList& args, const QString& program = testsupport::binDir() + "/rostiva-reg")
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_dir.path() + "/config");
        p.setProcessEnvironment(env);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Runs a command that must succeed; gives its output.
    QString ok(const QStringList& args)
    {
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(r.err, "") << args.join(' ').toStdString();
        return r.out;
    }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QString userHive() const { return path("config/rostiva/user.reg"); }
    // A missing file reads as an empty string, so tests that compare the hive before and after
    // first add a key to have real contents to compare.
    static QString read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // A key holding one value of every kind, added in this order, and one subkey.
    void addSampleKey()
    {
        const QString key = "HKCU\\Software\\Test";
        // Each row is the tail of an `add` command. Without /t the type becomes REG_SZ. 4294967296
        // is 2^32, the first number that no longer fits a REG_DWORD, and \0 in the list is typed
        // as a backslash and a zero to part the strings. The order matters, because a query prints
        // the values in it.
        for (const QStringList& args : std::initializer_list<QStringList>{
                 {"/ve", "/d", "top"},
                 {"/v", "Name", "/d", "hello world"},
                 {"/v", "Width", "/t", "REG_DWORD", "/d", "0x1e"},
                 {"/v", "Big", "/t", "REG_QWORD", "/d", "4294967296"},
                 {"/v", "Blob", "/t", "REG_BINARY", "/d", "0102ff"},
                 {"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%HOME%/x"},
                 {"/v", "List", "/t", "REG_MULTI_SZ", "/d", "Anna\\0Ben"},
             })
            EXPECT_EQ(ok(QStringList{"add", key} + args), kDone);
        // Spelled with the long root name to show that it and HKCU lead to the same key.
        EXPECT_EQ(ok({"add", "HKEY_CURRENT_USER\\Software\\Test\\Sub", "/v", "Deep", "/d", "1"}), kDone);
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(RegToolTest, QueryShowsValuesAndSubkeysInRegLayout)
{
    addSampleKey();
    // The lower-case root and the trailing backslash are accepted, yet the output has the full
    // root name. Values come first, then, after a blank line, the subkey by its path alone: its
    // value Deep needs /s.
    EXPECT_EQ(ok({"query", "hkcu\\Software\\Test\\"}),
              "\n"
              "HKEY_CURRENT_USER\\Software\\Test\n"
              "    (Default)    REG_SZ    top\n"
              "    Name    REG_SZ    hello world\n"
              "    Width    REG_DWORD    0x1e\n"
              "    Big    REG_QWORD    0x100000000\n"
              "    Blob    REG_BINARY    0102FF\n"
              "    Path    REG_EXPAND_SZ    %HOME%/x\n"
              "    List    REG_MULTI_SZ    Anna\\0Ben\n"
              "\n"
              "HKEY_CURRENT_USER\\Software\\Test\\Sub\n"
              "\n");
    // The data as stored, not as printed.
    const QString hive = read(userHive());
    // The typed \0 has turned into one 00 byte between Anna and Ben; the two at the end close Ben
    // and the list. A dword is written as 8 hex digits, here 1e for 30.
    EXPECT_TRUE(hive.contains("\"List\"=hex(7):41,6e,6e,61,00,42,65,6e,00,00\n")) << hive.toStdString();
    EXPECT_TRUE(hive.contains("\"Width\"=dword:0000001e\n"));
}

TEST_F(RegToolTest, QueryOneValueTheDefaultAndRecursively)
{
    addSampleKey();
    // Names are looked up without regard to case, and the output repeats the name as typed, not as
    // stored.
    EXPECT_EQ(ok({"query", "HKCU\\Software\\Test", "/v", "WIDTH"}),
              "\nHKEY_CURRENT_USER\\Software\\Test\n    WIDTH    REG_DWORD    0x1e\n\n");
    // An unset default value is reported as such and counts as success, whereas a named value that
    // is missing is an error.
    EXPECT_EQ(ok({"query", "HKCU\\Software\\Test\\Sub", "/ve"}),
              "\nHKEY_CURRENT_USER\\Software\\Test\\Sub\n    (Default)    REG_SZ    (value not set)\n\n");
    EXPECT_EQ(ok({"query", "HKCU\\Software\\Test", "/s"}),
              "\n"
              "HKEY_CURRENT_USER\\Software\\Test\n"
              "    (Default)    REG_SZ    top\n"
              "    Name    REG_SZ    hello world\n"
              "    Width    REG_DWORD    0x1e\n"
              "    Big    REG_QWORD    0x100000000\n"
              "    Blob    REG_BINARY    0102FF\n"
              "    Path    REG_EXPAND_SZ    %HOME%/x\n"
              "    List    REG_MULTI_SZ    Anna\\0Ben\n"
              "\n"
              "HKEY_CURRENT_USER\\Software\\Test\\Sub\n"
              "    Deep    REG_SZ    1\n"
              "\n");
    // With /v and /s only keys that hold the value are printed, so Software and Test don't appear,
    // and a line with the number of matches follows.
    EXPECT_EQ(ok({"query", "HKCU\\Software", "/v", "Deep", "/s"}),
              "\nHKEY_CURRENT_USER\\Software\\Test\\Sub\n    Deep    REG_SZ    1\n\nEnd of search: 1 match(es) found.\n");
}

TEST_F(RegToolTest, MissingKeysAndValuesFailWithRegsMessage)
{
    ok({"add", "HKCU\\Software\\Test", "/v", "Here", "/d", "1"});
    const QString before = read(userHive());
    // The delete rows carry /f, so they fail because nothing is there and not for want of /f.
    // Deleting an unset default value is an error, though querying it is not.
    const QList<QStringList> commands = {
        {"query", "HKCU\\Software\\Nothing"},
        {"query", "HKCU\\Software\\Test", "/v", "Absent"},
        {"delete", "HKCU\\Software\\Test", "/v", "Absent", "/f"},
        {"delete", "HKCU\\Software\\Test", "/ve", "/f"},
        {"delete", "HKCU\\Software\\Nothing", "/f"},
        {"export", "HKCU\\Software\\Nothing", path("out.reg")},
    };
    for (const auto& args : commands) {
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.err, kNotFound) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, "") << args.join(' ').toStdString();
    }
    EXPECT_EQ(read(userHive()), before);
    EXPECT_FALSE(QFile::exists(path("out.reg")));
}

TEST_F(RegToolTest, BadCommandLinesAreRefusedWithoutChangingAnything)
{
    ok({"add", "HKCU\\Software\\Test"});
    const QString before = read(userHive());
    // Some rows sit on a limit: 4294967296 is one more than a REG_DWORD can hold, 123 has an odd
    // number of hex digits and so no whole bytes, and a\0\0b has an empty string in the middle,
    // which would end a REG_MULTI_SZ early.
    const QList<std::pair<QStringList, QString>> cases = {
        {{}, "ERROR: Invalid syntax."},
        {{"frobnicate"}, "ERROR: Invalid syntax."},
        {{"query"}, "ERROR: Invalid syntax."},
        {{"query", "HKCU\\Software\\Test", "/v", "a", "/ve"}, "ERROR: Invalid syntax."},
        {{"query", "HKCU\\Software\\Test", "/q"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\Test", "/v"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\Test", "/v", "D", "/t", "REG_DWORD", "/d", "12z"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\Test", "/v", "D", "/t", "REG_DWORD", "/d", "4294967296"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\Test", "/v", "B", "/t", "REG_BINARY", "/d", "123"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\Test", "/v", "T", "/t", "REG_FOO"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\Test", "/v", "M", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"}, "ERROR: Invalid syntax."},
        {{"query", "HKXX\\Software"}, "ERROR: Invalid key name."},
        {{"add", "\\\\server\\HKCU\\Software"}, "ERROR: Invalid key name."},
        {{"delete", "HKCU", "/f"}, "ERROR: Invalid key name."},
        {{"export", "HKCU\\Software\\Test"}, "ERROR: Invalid syntax."},
    };
    for (const auto& [args, first] : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        // Only the first line is compared, so the tool may print more below it.
        EXPECT_EQ(r.err.section('\n', 0, 0), first) << args.join(' ').toStdString();
    }
    EXPECT_EQ(read(userHive()), before);
}

TEST_F(RegToolTest, AddOverwritesOnlyWithForce)
{
    ok({"add", "HKCU\\Software\\Test", "/v", "Language", "/d", "English"});
    // The lower-case name refers to the value already there; a case-sensitive lookup would add a
    // second value and succeed.
    const Result refused = run({"add", "HKCU\\Software\\Test", "/v", "language", "/d", "Deutsch"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("/f")) << refused.err.toStdString();
    EXPECT_EQ(ok({"query", "HKCU\\Software\\Test", "/v", "Language"}),
              "\nHKEY_CURRENT_USER\\Software\\Test\n    Language    REG_SZ    English\n\n");
    ok({"add", "HKCU\\Software\\Test", "/v", "language", "/t", "REG_DWORD", "/d", "7", "/f"});
    EXPECT_EQ(ok({"query", "HKCU\\Software\\Test", "/v", "Language"}),
              "\nHKEY_CURRENT_USER\\Software\\Test\n    Language    REG_DWORD    0x7\n\n");
}

TEST_F(RegToolTest, DeleteNeedsForceThenRemovesValuesOrWholeKeys)
{
    addSampleKey();
    // The forms for a whole key, one value and all values are each refused. The deletion of Name
    // below succeeds, so it was still there.
    for (const QStringList& args : QList<QStringList>{{"delete", "HKCU\\Software\\Test"},
                                                       {"delete", "HKCU\\Software\\Test", "/v", "Name"},
                                                       {"delete", "HKCU\\Software\\Test", "/va"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("/f")) << r.err.toStdString();
    }
    EXPECT_EQ(ok({"delete", "HKCU\\Software\\Test", "/v", "Name", "/f"}), kDone);
    EXPECT_FALSE(ok({"query", "HKCU\\Software\\Test"}).contains("hello world"));
    EXPECT_EQ(ok({"delete", "HKCU\\Software\\Test", "/va", "/f"}), kDone);
    // /va empties the key but keeps it and its subkey. With no values left, the query prints the
    // subkey directly under the key, without the blank line between.
    EXPECT_EQ(ok({"query", "HKCU\\Software\\Test"}),
              "\nHKEY_CURRENT_USER\\Software\\Test\nHKEY_CURRENT_USER\\Software\\Test\\Sub\n\n");
    EXPECT_EQ(ok({"delete", "HKCU\\Software\\Test", "/f"}), kDone); // with its subkey
    EXPECT_EQ(run({"query", "HKCU\\Software\\Test"}).err, kNotFound);
}

TEST_F(RegToolTest, ImportThenExportGivesTheSameText)
{
    // Statements take effect in file order: Stale is set and then removed by =-, and the key Gone
    // is created and then removed by the minus in front of its path. Raw is a string type with a
    // NUL inside, which quotes couldn't carry, so it has to stay in hex(1) form.
    const QByteArray script = "REGEDIT4\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva]\n"
                              "\"Language\"=\"Deutsch\"\n"
                              "\"Stale\"=\"x\"\n"
                              "\"CalendarDefaultWidth\"=dword:000000c8\n"
                              "\"RecipientList\"=hex(7):41,6e,6e,61,00,00\n"
                              "\"Raw\"=hex(1):61,00,62\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva\\Gone]\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva]\n"
                              "\"Stale\"=-\n\n"
                              "[-HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva\\Gone]\n";
    write(path("in.reg"), script);
    EXPECT_EQ(ok({"import", path("in.reg")}), kDone);
    EXPECT_EQ(ok({"export", "HKCU\\Software\\Olvander", path("out.reg")}), kDone);
    // Stale and Gone have left no trace, and the other values keep their order. Olvander gets a
    // section of its own, though empty, because the export starts there.
    EXPECT_EQ(read(path("out.reg")), "REGEDIT4\n\n"
                                     "[HKEY_CURRENT_USER\\Software\\Olvander]\n\n"
                                     "[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva]\n"
                                     "\"Language\"=\"Deutsch\"\n"
                                     "\"CalendarDefaultWidth\"=dword:000000c8\n"
                                     "\"RecipientList\"=hex(7):41,6e,6e,61,00,00\n"
                                     "\"Raw\"=hex(1):61,00,62\n\n");

    write(path("out.reg"), "keep me");
    const Result refused = run({"export", "HKCU\\Software\\Olvander", path("out.reg")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("/y")) << refused.err.toStdString();
    EXPECT_EQ(read(path("out.reg")), "keep me");
    EXPECT_EQ(ok({"export", "HKCU\\Software\\Olvander", path("out.reg"), "/y"}), kDone);
    EXPECT_TRUE(read(path("out.reg")).startsWith("REGEDIT4\n"));
}

TEST_F(RegToolTest, ImportOfABadFileChangesNothing)
{
    ok({"add", "HKCU\\Software\\Test", "/v", "Here", "/d", "1"});
    const QString before = read(userHive());
    // The key New and its value A are valid and come before the faulty fifth line. They must not
    // show up in the hive: an import applies the whole script or nothing.
    write(path("bad.reg"), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\New]\n\"A\"=\"1\"\n\"B\"=hex:zz\n");
    Result r = run({"import", path("bad.reg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("ERROR: The specified file is not a registry script.")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("line 5")) << r.err.toStdString();
    r = run({"import", path("absent.reg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: Error opening the file. There may be a disk or file system error.\n");
    EXPECT_EQ(read(userHive()), before);
}

TEST_F(RegToolTest, ImportOfKeysDeeperThan512LevelsIsRefusedAndChangesNothing)
{
    ok({"add", "HKCU\\Software\\Test", "/v", "Here", "/d", "1"});
    const QString before = read(userHive());
    // 10,000 nested keys in about 20 KB: each key's section repeats its full path in the hive, so this
    // would grow into a hive of about 100 MB.
    QByteArray text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\New]\n\"A\"=\"1\"\n\n[HKEY_CURRENT_USER";
    // Every round adds 2 bytes, \k. Written out as sections, the paths alone would take 2 + 4 +
    // ... + 20,000 bytes, about 100 million.
    for (int i = 0; i < 10000; ++i)
        text += "\\k";
    text += "]\n\"Deep\"=\"1\"\n";
    write(path("deep.reg"), text);
    const Result r = run({"import", path("deep.reg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("ERROR: The parameter is incorrect.\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("line 6")) << r.err.toStdString();
    EXPECT_EQ(read(userHive()), before);

    // 512 levels below the root are still allowed.
    QByteArray deepest = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software";
    // Software is the first level and the loop adds 511 more, which makes 512.
    for (int i = 1; i < 512; ++i)
        deepest += "\\k";
    deepest += "]\n\"Deep\"=\"1\"\n";
    write(path("deepest.reg"), deepest);
    EXPECT_EQ(ok({"import", path("deepest.reg")}), kDone);
    EXPECT_TRUE(read(userHive()).contains("\\k]\n\"Deep\"=\"1\"")) << "the 512-level key was not written";
}

TEST_F(RegToolTest, MachineHiveIsReadByAllAndWrittenOnlyByImport)
{
    // Stored quotes are part of the data and are printed as they are. HKCR is read from the
    // machine hive that ships beside the tool, not from the temporary folder.
    EXPECT_EQ(ok({"query", "HKCR\\htmlfile\\shell\\open\\command", "/ve"}),
              "\nHKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command\n"
              "    (Default)    REG_SZ    \"/usr/bin/xdg-open\" \"%1\"\n\n");
    const Result denied = run({"add", "HKLM\\Software\\Olvander", "/v", "X", "/d", "1"});
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_EQ(denied.err, "ERROR: Access is denied.\n");

    // A private copy of the tool with its own machine hive beside it, so the shipped one stays as it is.
    ASSERT_TRUE(QDir().mkpath(path("bin")));
    const QString tool = path("bin/rostiva-reg");
    ASSERT_TRUE(QFile::copy(testsupport::binDir() + "/rostiva-reg", tool));
    ASSERT_TRUE(QFile::copy(testsupport::binDir() + "/machine.reg", path("bin/machine.reg")));
    // QFile::copy also copies permissions. If the source is read-only, so is the copy, and the
    // import couldn't write to it.
    QFile(path("bin/machine.reg")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    write(path("server.reg"), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Test.ImportedServer\\CLSID]\n"
                              "@=\"{11111111-2222-3333-4444-555555555555}\"\n");
    const Result imported = run({"import", path("server.reg")}, tool);
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // The same private copy has to be asked, since the shipped tool reads another machine.reg.
    EXPECT_EQ(run({"query", "HKCR\\Test.ImportedServer\\CLSID", "/ve"}, tool).out,
              "\nHKEY_CLASSES_ROOT\\Test.ImportedServer\\CLSID\n"
              "    (Default)    REG_SZ    {11111111-2222-3333-4444-555555555555}\n\n");
    const QString machine = read(path("bin/machine.reg"));
    EXPECT_TRUE(machine.contains("[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]")) << machine.toStdString();
    EXPECT_FALSE(read(testsupport::binDir() + "/machine.reg").contains("Test.ImportedServer"));
}

} // namespace
