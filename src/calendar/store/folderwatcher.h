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

namespace calendar::store {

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

    // While a batch lasts, the queue is read once, at the first take() or eventCount(): one call into a
    // store looks at dozens of watched folders, and a read per folder that finds nothing is a system
    // call each for every person of a day switch. What happens during a batch is reported after it.
    // Setting a watch still reads the queue first, so its "from now on" holds.
    class Batch {
    public:
        explicit Batch(FolderWatcher* watcher) : m_watcher(watcher)
        {
            if (m_watcher)
                ++m_watcher->m_batches;
        }
        ~Batch()
        {
            if (m_watcher && --m_watcher->m_batches == 0)
                m_watcher->m_drainedInBatch = false;
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        FolderWatcher* m_watcher;
    };

private:
    enum class Read { OncePerBatch, Always };
    void drain(Read when);

    int m_fd = -1;
    std::unordered_set<int> m_watches;
    std::unordered_map<int, Changes> m_pending;
    unsigned long long m_events = 0;
    int m_batches = 0;
    bool m_drainedInBatch = false;
};

} // namespace calendar::store
