/*
 * Collects inotify events from one shared queue and sorts them by watch descriptor into pending
 * changes, which take() hands out and clears. Both take() and eventCount() first drain the queue,
 * so events read on behalf of one folder wait in m_pending until that folder is asked for.
 * m_watches decides which descriptors count: events for others are dropped, and take() answers
 * "everything" for them.
 */
#include "calendar/store/folderwatcher.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace calendar::store {

namespace {

constexpr unsigned WatchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                 | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose contents can change without this machine's kernel seeing it.
bool SharedFileSystem(const std::string& folder)
{
    struct statfs fs {};
    // A folder that cannot be examined counts as shared, so watch() refuses it and the caller
    // lists it in full.
    if (statfs(folder.c_str(), &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE (sshfs, rclone, ...)
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
    case 0x6A656A63: // virtiofs
    case 0x73757245: // Coda
        return true;
    default:
        return false;
    }
}

} // namespace

FolderWatcher::FolderWatcher() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatcher::~FolderWatcher()
{
    if (m_fd >= 0)
        close(m_fd);
}

int FolderWatcher::watch(const std::string& folder)
{
    if (m_fd < 0 || SharedFileSystem(folder))
        return -1;
    // Older events must leave the queue before the erase below, or a folder watched already, which
    // gets the same descriptor back, would report them later.
    drain(Read::Always);
    const int wd = inotify_add_watch(m_fd, folder.c_str(), WatchedEvents);
    if (wd < 0)
        return -1;
    m_watches.insert(wd);
    m_pending.erase(wd);
    return wd;
}

void FolderWatcher::unwatch(int watch)
{
    if (watch < 0 || !m_watches.erase(watch))
        return;
    // Removing a watch queues a final IN_IGNORED event; drain() skips it because the descriptor
    // has already left m_watches.
    inotify_rm_watch(m_fd, watch);
    m_pending.erase(watch);
}

FolderWatcher::Changes FolderWatcher::take(int watch)
{
    if (watch < 0 || !m_watches.count(watch))
        return {true, {}};
    drain(Read::OncePerBatch);
    Changes changes;
    if (auto it = m_pending.find(watch); it != m_pending.end()) {
        changes = std::move(it->second);
        m_pending.erase(it);
    }
    // One write can raise several events, such as create, modify and close, so a name may be
    // pending more than once.
    std::sort(changes.names.begin(), changes.names.end());
    changes.names.erase(std::unique(changes.names.begin(), changes.names.end()), changes.names.end());
    return changes;
}

unsigned long long FolderWatcher::eventCount()
{
    drain(Read::OncePerBatch);
    return m_events;
}

void FolderWatcher::drain(Read when)
{
    if (m_fd < 0 || (when == Read::OncePerBatch && m_drainedInBatch))
        return;
    // Stays false outside a batch, so each call there reads the queue again.
    m_drainedInBatch = m_batches > 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The usual way out: a non-blocking read of an empty queue fails with EAGAIN.
        if (n <= 0)
            return;
        // Records vary in length: a 16-byte header with len 32 moves pos by 48. The name is padded
        // with nulls, which strnlen cuts off.
        for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + pos, sizeof event);
            const char* name = buffer + pos + sizeof event;
            pos += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                ++m_events;
                // Events were lost: no watched folder can trust what it was told.
                for (int wd : m_watches)
                    m_pending[wd].everything = true;
                continue;
            }
            if (!m_watches.count(event.wd))
                continue;
            ++m_events;
            Changes& changes = m_pending[event.wd];
            if (event.mask & IN_IGNORED) {
                // The folder is gone or unmounted; the kernel dropped the watch.
                m_watches.erase(event.wd);
                // This invalidates the reference held in changes, so nothing below may run for
                // this event.
                m_pending.erase(event.wd);
                continue;
            }
            if (event.len == 0 || (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)))
                changes.everything = true;
            else
                changes.names.emplace_back(name, strnlen(name, event.len));
        }
    }
}

} // namespace calendar::store
