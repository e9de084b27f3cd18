#include "platform/core/heappages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uintptr_t LargePage = 2u << 20;
// Blocks up to this size come from the heap, and so from its large pages, rather than from mappings of
// their own: the window's images and the listings of big folders among them. The C library's bound.
constexpr std::size_t MaxHeapBlock = 32u << 20;
// A reserve is one block below that bound, so that it never gets a mapping of its own.
constexpr std::size_t MaxReserve = MaxHeapBlock - LargePage;

std::atomic<bool> heapBacked {false};

// Whether the kernel hands out transparent huge pages to a region marked for them.
bool LargePagesOnRequest()
{
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (!f)
        return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && (std::strstr(line, "[always]") || std::strstr(line, "[madvise]"));
}

// Takes `reserve` bytes from the calling thread's heap, marks the large pages inside them and gives the
// block back: it stays with the heap as free space (the trim threshold keeps it), and what the thread
// allocates next comes from it. Only the block's header and the one after it are touched before the
// mark, and both lie outside the marked pages.
bool MarkReserve(std::size_t reserve)
{
    void* block = std::malloc(reserve);
    if (!block)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (start + LargePage - 1) & ~(LargePage - 1);
    const std::uintptr_t to = (start + reserve) & ~(LargePage - 1);
    const bool marked = to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
    std::free(block);
    return marked;
}

} // namespace

bool BackHeapWithLargePages(std::size_t reserve)
{
    if (reserve < 2 * LargePage || reserve > MaxReserve || !LargePagesOnRequest())
        return false;
    // Only the C library's heap grows by moving the program break; a sanitizer's allocator maps its own.
    void* small = std::malloc(1);
    const bool brkHeap = small && static_cast<char*>(small) < static_cast<char*>(sbrk(0));
    std::free(small);
    if (!brkHeap)
        return false;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(MaxHeapBlock));
    // What is freed stays for the next use instead of going back and being faulted in again.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * MaxHeapBlock));
    const bool marked = MarkReserve(reserve);
    heapBacked = marked;
    return marked;
}

bool BackThreadHeapWithLargePages(std::size_t reserve)
{
    return heapBacked && reserve >= 2 * LargePage && reserve <= MaxReserve && MarkReserve(reserve);
}
