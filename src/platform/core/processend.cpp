#include "platform/core/processend.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> g_ending {false};

// Never destroyed: what it holds stays reachable to leak checkers and is gone with the process.
std::vector<std::function<void()>>& kept()
{
    static auto* const held = new std::vector<std::function<void()>>;
    return *held;
}

std::mutex& keptMutex()
{
    static auto* const mutex = new std::mutex;
    return *mutex;
}

} // namespace

void MarkProcessEnding() { g_ending.store(true, std::memory_order_release); }

bool ProcessEnding() { return g_ending.load(std::memory_order_acquire); }

void ReleaseAtProcessEnd(std::function<void()> release)
{
    if (!release)
        return;
    if (!ProcessEnding()) {
        release();
        return;
    }
    std::lock_guard lock(keptMutex());
    kept().push_back(std::move(release));
}
