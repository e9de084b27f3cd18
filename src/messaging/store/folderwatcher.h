#pragma once
// Tells which files of a folder changed since the last look, so that a warm read of a calendar with
// thousands of item files does not stat every one of them (a stat costs microseconds; thousands of
// them cost more than the day's events). Linux inotify, polled without blocking at each call: no thread
// and no event loop. Folders on network and FUSE file systems are not watched, since inotify misses
// changes made on other machines; nor is anything when the system refuses an inotify instance. Those
// folders are listed in full at every call.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace messaging::store {

class FolderWatcher {
public:
    FolderWatcher();
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // A watch on the folder (the same one again for a folder already watched), or -1 when it cannot be
    // watched. Events from before this call are not reported.
    int watch(const std::string& folder);
    void unwatch(int watch);

    struct Changes {
        bool everything = false;        // the events do not say: list the whole folder
        std::vector<std::string> names; // files created, written, removed, renamed or touched
    };
    // What happened in the watched folder since the last call for it. For -1, everything.
    Changes take(int watch);

    // How many events the watched folders have had since the watcher was made; it only grows. Cheap
    // (one non-blocking read), and it leaves what take() will answer as it was.
    unsigned long long eventCount();

private:
    void drain();

    int m_fd = -1;
    std::unordered_set<int> m_watches;
    std::unordered_map<int, Changes> m_pending;
    unsigned long long m_events = 0;
};

} // namespace messaging::store
