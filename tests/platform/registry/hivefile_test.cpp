// The hive file under damage and contention: a file that does not parse is kept aside (never
// overwritten) and replaced by a fresh one; writers in several processes and threads lose nothing.
#include "platform/registry/hivetext.h"
#include "platform/registry/registry.h"

#include "hive_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using HiveTest = hivetest::SeededHiveTest;
using hivetest::Dword;

namespace {

using namespace std::string_literals;

constexpr const char* kCalendarKey = "Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Calendar";

const std::string kGoodHive = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva]\n"
                              "\"Language\"=\"Deutsch\"\n\"TMainForm\"=hex:2c,00,00,00,00,00,00,00,01,00,00,00,\\\n"
                              "  ff,ff,ff,ff\n\n";

struct Damage {
    const char* label;
    std::string bytes;
};

class CorruptHiveTest : public HiveTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CorruptHiveTest, IsKeptAsideReportedOnceAndReplacedByTheTemplate)
{
    const std::string damaged = GetParam().bytes;
    writeFile(userPath(), damaged);

    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kCalendarKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, "CalDefStart").second, Dword(480));
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    const std::string err = ::testing::internal::GetCapturedStderr();

    // The damaged bytes survive under a new name, which the one line on stderr gives.
    const QStringList files = filesIn(dir() + "/config/rostiva").filter("user.reg.corrupt-");
    ASSERT_EQ(files.size(), 1);
    const std::string kept = dir() + "/config/rostiva/" + files[0].toStdString();
    EXPECT_EQ(readFile(kept), damaged);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(kept), std::string::npos) << err;
    // The fresh hive parses.
    EXPECT_TRUE(registry::detail::ParseRegText(readFile(userPath()), nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, CorruptHiveTest,
    ::testing::Values(Damage{"TruncatedInHexData", kGoodHive.substr(0, kGoodHive.find("ff,ff"))},
                      Damage{"TruncatedInString", kGoodHive.substr(0, kGoodHive.find("Deutsch") + 3)},
                      Damage{"Binary", "\x1f\x8b\x08\0\0\0\0\0\0\x03"s + std::string(64, '\xee')},
                      Damage{"HandMangledLine", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\nLanguage = Deutsch\n"},
                      Damage{"MissingHeader", kGoodHive.substr(10)},
                      Damage{"ForeignRoot", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n"},
                      Damage{"KeyDeeperThanWindowsAllows", [] {
                                 std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER";
                                 for (int i = 0; i < 513; ++i)
                                     text += "\\k";
                                 return text + "]\n\"Deep\"=\"yes\"\n\n";
                             }()},
                      Damage{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HiveTest, ASecondDamagedHiveNeverClobbersTheFirstKeptOne)
{
    ::testing::internal::CaptureStderr();
    for (const char* damage : {"first damage", "second damage"}) {
        writeFile(userPath(), damage);
        reopen();
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kCalendarKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ::testing::internal::GetCapturedStderr();
    QStringList kept;
    for (const QString& f : filesIn(dir() + "/config/rostiva").filter("user.reg.corrupt-"))
        kept << QString::fromStdString(readFile(dir() + "/config/rostiva/" + f.toStdString()));
    kept.sort();
    EXPECT_EQ(kept, QStringList({"first damage", "second damage"}));
}

TEST_F(HiveTest, AWriteToADamagedHiveKeepsTheOldFileAndStartsAFreshOne)
{
    writeFile(userPath(), kGoodHive + "[HKEY_CURRENT_USER\\Broken\n");
    ::testing::internal::CaptureStderr();
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva");
    setDword(key, "CalendarDefaultWidth", 200);
    RegCloseKey(key);
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    const QStringList kept = filesIn(dir() + "/config/rostiva").filter("user.reg.corrupt-");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(dir() + "/config/rostiva/" + kept[0].toStdString()), kGoodHive + "[HKEY_CURRENT_USER\\Broken\n");
    const std::string fresh = readFile(userPath());
    EXPECT_NE(fresh.find("\"CalendarDefaultWidth\"=dword:000000c8"), std::string::npos);
    EXPECT_NE(fresh.find("\"CalDefStart\"=dword:000001e0"), std::string::npos);
}

TEST_F(HiveTest, ADamagedMachineHiveIsLeftAloneAndNeverWritten)
{
    const std::string damaged = "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\htmlfile]\n@=\"unterminated\n";
    writeFile(machinePath(), damaged);
    useHives(true);
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "htmlfile", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADDB);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(readFile(machinePath()), damaged);
    EXPECT_TRUE(filesIn(dir()).filter("corrupt").isEmpty());
}

// Writes `count` DWORD values named "<prefix>N" under one key, each through its own open/set/close.
int WriteValues(const std::string& prefix, int count)
{
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        const DWORD value = static_cast<DWORD>(i);
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            &disposition) != ERROR_SUCCESS) {
            ++failures;
            continue;
        }
        const std::string name = prefix + std::to_string(i);
        if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
            ++failures;
        RegCloseKey(key);
    }
    return failures;
}

void ExpectAllValues(const std::vector<std::string>& prefixes, int count)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, prefixes.size() * static_cast<std::size_t>(count));
    int missing = 0;
    for (const auto& prefix : prefixes)
        for (int i = 0; i < count; ++i) {
            DWORD v = 0, size = 4;
            if (RegQueryValueExA(key, (prefix + std::to_string(i)).c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
                v != static_cast<DWORD>(i))
                ++missing;
        }
    EXPECT_EQ(missing, 0);
    RegCloseKey(key);
}

TEST_F(HiveTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kCount = 500;
    // Make the hive first so both children start from a file.
    RegCloseKey(create(HKEY_CURRENT_USER, "Software\\Shared"));
    std::vector<pid_t> children;
    for (const char* prefix : {"first", "second"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ::_exit(WriteValues(prefix, kCount) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer reported failures";
    }
    reopen();
    ExpectAllValues({"first", "second"}, kCount);
    EXPECT_TRUE(registry::detail::ParseRegText(readFile(userPath()), nullptr));
}

TEST_F(HiveTest, ThreadsOfOneProcessShareTheHiveSafely)
{
    constexpr int kCount = 60;
    const std::vector<std::string> prefixes{"a", "b", "c", "d"};
    std::vector<std::thread> threads;
    std::vector<int> failures(prefixes.size());
    for (std::size_t t = 0; t < prefixes.size(); ++t)
        threads.emplace_back([&, t] { failures[t] = WriteValues(prefixes[t], kCount); });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(prefixes.size(), 0));
    reopen();
    ExpectAllValues(prefixes, kCount);
}

} // namespace

namespace {

struct LinkCase {
    const char* label;
    std::string target;                  // below the test folder
    std::vector<std::string> linkChain;  // what each link holds, the hive's own link first
    std::string targetBytes;             // empty: the target does not exist yet
};

class LinkedHiveTest : public HiveTest, public ::testing::WithParamInterface<LinkCase> {};

// Dotfile managers link ~/.config/rostiva/user.reg to a file kept elsewhere; a write must reach that
// file and leave the link as it was.
TEST_P(LinkedHiveTest, IsWrittenThroughTheLinkWhichStaysALink)
{
    const LinkCase& c = GetParam();
    const std::string target = dir() + "/" + c.target;
    QDir().mkpath(QString::fromStdString(target.substr(0, target.rfind('/'))));
    QDir().mkpath(QString::fromStdString(dir() + "/config/rostiva"));
    if (!c.targetBytes.empty())
        writeFile(target, c.targetBytes);
    // The hive's link, then any further links it points through (each in the test folder).
    std::vector<std::string> links{userPath()};
    for (std::size_t i = 1; i < c.linkChain.size(); ++i)
        links.push_back(dir() + "/link" + std::to_string(i));
    for (std::size_t i = 0; i < links.size(); ++i)
        ASSERT_EQ(::symlink(c.linkChain[i].c_str(), links[i].c_str()), 0) << links[i];

    HKEY key = create(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva");
    setDword(key, "CalendarDefaultWidth", 200);
    RegCloseKey(key);

    for (std::size_t i = 0; i < links.size(); ++i) {
        struct stat st;
        ASSERT_EQ(::lstat(links[i].c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << links[i] << " was replaced";
        char held[4096] = {};
        ASSERT_GT(::readlink(links[i].c_str(), held, sizeof held - 1), 0);
        EXPECT_EQ(held, c.linkChain[i]);
    }
    const std::string written = readFile(target);
    EXPECT_NE(written.find("\"CalendarDefaultWidth\"=dword:000000c8"), std::string::npos) << written;
    // What the target held is kept, or a target made now starts from the template.
    if (c.targetBytes == kGoodHive)
        EXPECT_NE(written.find("\"Language\"=\"Deutsch\""), std::string::npos) << written;
    else
        EXPECT_NE(written.find("\"CalDefStart\"=dword:000001e0"), std::string::npos) << written;
    // No temporary file is left, beside the link or the target.
    for (const std::string& folder : {dir() + "/config/rostiva", target.substr(0, target.rfind('/'))})
        EXPECT_TRUE(filesIn(folder).filter(".tmp.").isEmpty()) << folder;

    reopen();
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, "CalendarDefaultWidth").second, Dword(200));
    RegCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedHiveTest,
    ::testing::Values(
        LinkCase{"Relative", "dotfiles/rostiva/user.reg", {"../../dotfiles/rostiva/user.reg"}, kGoodHive},
        LinkCase{"ThroughTwoLinks", "dotfiles/user.reg", {"../../link1", "dotfiles/user.reg"}, kGoodHive},
        LinkCase{"ToAFileNotMadeYet", "dotfiles/user.reg", {"../../dotfiles/user.reg"}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HiveTest, ADamagedLinkedHiveIsKeptAsideBesideItsTarget)
{
    const std::string target = dir() + "/dotfiles/user.reg";
    writeFile(target, "damaged");
    QDir().mkpath(QString::fromStdString(dir() + "/config/rostiva"));
    ASSERT_EQ(::symlink(target.c_str(), userPath().c_str()), 0);
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kCalendarKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ::testing::internal::GetCapturedStderr();
    const QStringList kept = filesIn(dir() + "/dotfiles").filter("user.reg.corrupt-");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(dir() + "/dotfiles/" + kept[0].toStdString()), "damaged");
    struct stat st;
    ASSERT_EQ(::lstat(userPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(readFile(target).find("\"CalDefStart\"=dword:000001e0"), std::string::npos);
}

TEST_F(HiveTest, TemporaryFilesOfWritersThatAreGoneAreRemovedAtTheNextWrite)
{
    RegCloseKey(create(HKEY_CURRENT_USER, "Software\\Olvander"));
    // A writer that is gone (exited and reaped) and one that still runs.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string folder = dir() + "/config/rostiva/";
    const std::string goneId = std::to_string(gone), runningId = std::to_string(running);
    const std::string copy = readFile(userPath());
    const std::vector<std::string> stale{"user.reg.tmp." + goneId + ".0", "user.reg.tmp." + goneId + ".17"};
    const std::vector<std::string> kept{"user.reg.tmp." + runningId + ".3", "user.reg.tmp." + goneId,
                                        "user.reg.tmp." + goneId + ".1.bak", "other.reg.tmp." + goneId + ".0",
                                        "user.reg.tmp.x" + goneId + ".0"};
    for (const auto& name : stale)
        writeFile(folder + name, copy);
    for (const auto& name : kept)
        writeFile(folder + name, copy);

    HKEY key = create(HKEY_CURRENT_USER, "Software\\Olvander");
    setDword(key, "Written", 1);
    RegCloseKey(key);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);

    for (const auto& name : stale)
        EXPECT_FALSE(exists(folder + name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(exists(folder + name)) << name;
    EXPECT_NE(readFile(userPath()).find("\"Written\"=dword:00000001"), std::string::npos);
}

} // namespace
