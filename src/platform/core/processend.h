#pragma once

#include <functional>

// The end of the process. Once the program's event loop has ended and everything worth keeping is
// written, large in-memory tables need not be freed piece by piece: the system takes the whole address
// space back at once, and freeing tens of thousands of parsed items one by one only delays the exit.

// Called by the program when its last event loop returned.
void MarkProcessEnding();
bool ProcessEnding();

// Hands `release` (which frees some large table) to the end of the process: called at once while the
// process is not ending, else kept, with what it owns still reachable, until the system ends the process.
void ReleaseAtProcessEnd(std::function<void()> release);
