#include "platform/core/heappages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace {

bool LargePagesOffered()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

constexpr bool SanitizedHeap()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || __has_feature(address_sanitizer)                \
    || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
}

struct Mapping {
    std::string name;  // "[heap]", a file, or empty
    std::string flags; // the VmFlags line
};

// The mapping of this process that holds `address`, from /proc/self/smaps.
Mapping MappingOf(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    Mapping found;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream header(line);
        if (header >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
            if (inside) {
                std::string perms, offset, device, inode;
                header >> perms >> offset >> device >> inode;
                std::getline(header >> std::ws, found.name);
            }
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.flags = line;
            return found;
        }
    }
    return found;
}

bool Marked(const Mapping& mapping) { return (mapping.flags + ' ').find(" hg ") != std::string::npos; }

// A block as large as a big window's image, written, and the mapping that holds its middle.
Mapping MappingOfFreshBlock()
{
    constexpr std::size_t Size = 8u << 20;
    auto* block = static_cast<char*>(std::malloc(Size));
    if (!block)
        std::exit(3);
    std::memset(block, 1, Size);
    const Mapping mapping = MappingOf(block + Size / 2);
    std::free(block);
    return mapping;
}

// Marking the heap is for the rest of a process, so each case runs in a child of its own.
TEST(HeapPagesDeathTest, BlocksOfTheProcessAndOfAThreadComeFromHeapsMarkedForLargePages)
{
    const bool expected = LargePagesOffered() && !SanitizedHeap();
    EXPECT_EXIT(
        {
            // A thread's heap is marked only once the process's is.
            bool early = true;
            std::thread([&early] { early = BackThreadHeapWithLargePages(16u << 20); }).join();
            if (early)
                std::exit(2);
            const bool backed = BackHeapWithLargePages(30u << 20);
            if (backed != expected)
                std::exit(2);
            if (!backed)
                std::exit(0);
            // From the heap, not a mapping of its own, and in pages the kernel may make large.
            const Mapping main = MappingOfFreshBlock();
            if (main.name != "[heap]" || !Marked(main))
                std::exit(4);
            // A thread has a heap of its own, which it marks for itself.
            Mapping other;
            bool threadBacked = false;
            std::thread([&] {
                threadBacked = BackThreadHeapWithLargePages(30u << 20);
                other = MappingOfFreshBlock();
            }).join();
            std::exit(threadBacked && other.name.empty() && Marked(other) ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HeapPagesDeathTest, AReserveOfLessThanTwoLargePagesOrMoreThanTheHeapTakesIsRefused)
{
    EXPECT_EXIT(std::exit(BackHeapWithLargePages(4096) || BackHeapWithLargePages(32u << 20) ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

} // namespace
