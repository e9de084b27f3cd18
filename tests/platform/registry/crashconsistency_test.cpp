// Writers killed with SIGKILL at random moments: the hive must still parse and hold every write whose
// call returned success before the kill, and what the killed writers leave behind must not pile up.
#include "platform/registry/hivetext.h"
#include "platform/registry/registry.h"

#include "hive_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using HiveTest = hivetest::SeededHiveTest;
using hivetest::Dword;

namespace {

constexpr const char* kKey = "Software\\Crash";
constexpr unsigned kSeed = 20261216;

// A writer process: sets "<prefix><n>" = n for n = first, first + 1, ... and, after each call that
// succeeded, reports n on `fd`. Runs until it is killed.
[[noreturn]] void WriteUntilKilled(int fd, const std::string& prefix, DWORD first)
{
    for (DWORD n = first;; ++n) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            ::_exit(2);
        const std::string name = prefix + std::to_string(n);
        if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) !=
            ERROR_SUCCESS)
            ::_exit(3);
        RegCloseKey(key);
        if (::write(fd, &n, sizeof n) != sizeof n)
            ::_exit(4);
    }
}

struct Writer {
    explicit Writer(std::string valuePrefix) : prefix(std::move(valuePrefix)) {}
    std::string prefix;
    DWORD next = 0; // the first number the next writer of this prefix starts at
    pid_t pid = -1;
    int readFd = -1;
    std::vector<DWORD> acknowledged;
};

void Start(Writer& w)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    w.pid = ::fork();
    ASSERT_GE(w.pid, 0);
    if (w.pid == 0) {
        ::close(fds[0]);
        WriteUntilKilled(fds[1], w.prefix, w.next);
    }
    ::close(fds[1]);
    w.readFd = fds[0];
    // Kills are timed from the writer's first acknowledged write, so each round puts writes at risk.
    DWORD n = 0;
    ASSERT_EQ(::read(w.readFd, &n, sizeof n), static_cast<ssize_t>(sizeof n)) << "the writer failed at once";
    w.acknowledged.push_back(n);
    w.next = n + 1;
}

// Kills the writer and collects what it acknowledged before it died.
void Kill(Writer& w)
{
    ASSERT_EQ(::kill(w.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(w.pid, &status, 0), w.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed on its own: " << status;
    DWORD n = 0;
    while (::read(w.readFd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
        w.acknowledged.push_back(n);
        w.next = n + 1;
    }
    ::close(w.readFd);
}

class CrashTest : public HiveTest {
protected:
    // Runs `rounds` rounds: the writers start together and each is killed after its own random delay.
    void runRounds(std::vector<Writer>& writers, int rounds, int maxDelayMs)
    {
        RegCloseKey(create(HKEY_CURRENT_USER, kKey));
        std::mt19937 random(kSeed);
        std::uniform_int_distribution<int> delay(0, maxDelayMs * 1000);
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(kSeed));
            for (Writer& w : writers)
                Start(w);
            std::vector<std::pair<int, Writer*>> kills;
            for (Writer& w : writers)
                kills.emplace_back(delay(random), &w);
            std::sort(kills.begin(), kills.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            const auto start = std::chrono::steady_clock::now();
            for (const auto& kill : kills) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(kill.first));
                Kill(*kill.second);
            }
            if (!filesIn(dir() + "/config/rostiva").filter(".tmp.").isEmpty())
                ++m_interruptedRounds;
            expectEveryAcknowledgedWrite(writers);
            if (::testing::Test::HasFailure())
                return;
        }
    }

    void expectEveryAcknowledgedWrite(const std::vector<Writer>& writers)
    {
        // Read as a process starting now would: the file itself must parse.
        registry::detail::ParseError err;
        ASSERT_TRUE(registry::detail::ParseRegText(readFile(userPath()), &err))
            << "line " << err.line << ": " << err.message;
        EXPECT_TRUE(filesIn(dir() + "/config/rostiva").filter("corrupt").isEmpty());
        reopen();
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        int missing = 0;
        for (const Writer& w : writers)
            for (const DWORD n : w.acknowledged)
                if (query(key, (w.prefix + std::to_string(n)).c_str()).second != Dword(n))
                    ++missing;
        RegCloseKey(key);
        EXPECT_EQ(missing, 0);
    }

    // Some kill must have landed inside a write (it left its temporary file), and after one more
    // write no temporary file of the killed writers is left.
    void expectNoTemporaryFilesAfterAWrite()
    {
        EXPECT_GT(m_interruptedRounds, 0) << "no kill landed inside a write";
        HKEY key = create(HKEY_CURRENT_USER, kKey);
        setDword(key, "Survivor", 1);
        RegCloseKey(key);
        EXPECT_EQ(filesIn(dir() + "/config/rostiva"), QStringList({"user.reg", "user.reg.lock"}));
    }

private:
    int m_interruptedRounds = 0;
};

TEST_F(CrashTest, AWriterKilledAtRandomMomentsLosesNoAcknowledgedWrite)
{
    std::vector<Writer> writers{Writer("W")};
    runRounds(writers, 30, 30);
    expectNoTemporaryFilesAfterAWrite();
}

TEST_F(CrashTest, TwoWritersKilledAtRandomMomentsLoseNoAcknowledgedWrite)
{
    std::vector<Writer> writers{Writer("A"), Writer("B")};
    runRounds(writers, 20, 30);
    expectNoTemporaryFilesAfterAWrite();
}

} // namespace
