#pragma once

#include <cstddef>

// The heap of a start in large pages. A warm start touches some tens of megabytes of fresh heap: the
// kept indexes, the folder listings, the window's images. Each first touch of a 4 KB page is a page
// fault, and on a virtual machine a fault costs ten microseconds and more, which made page faults a
// sixth of a warm start's processor time. Where the kernel hands out 2 MB pages on request (transparent
// huge pages set to "always" or "madvise"), the heap is grown once by `reserve` bytes (at most 30 MB)
// and that stretch is marked for them, so the start faults once per 2 MB instead of once per 4 KB.
// Memory is only taken where it is touched, as before; what is freed stays with the heap for its next
// use rather than going back to the system at once.
//
// To be called at the start of main(), before any thread is started. Returns false where the kernel
// offers no such pages or the heap is not the C library's own (a sanitizer's allocator): the heap then
// keeps small pages.
bool BackHeapWithLargePages(std::size_t reserve);
// What the program's main thread reserves: about what a warm start of a large store fills.
inline constexpr std::size_t StartHeapReserve = 30u << 20;

// The same for the heap the C library gives the calling thread, once the process's heap was backed:
// for a thread that fills much memory of its own, called before it allocates anything else.
bool BackThreadHeapWithLargePages(std::size_t reserve);
