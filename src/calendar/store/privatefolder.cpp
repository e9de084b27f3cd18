/*
 * Walks a directory tree depth first and resets permission bits that differ from the private
 * modes. KeepTreePrivate opens the top folder and checks its owner, then keepPrivate recurses,
 * handing each level an open descriptor and whether that folder's mode had differed. An entry that
 * cannot be opened or changed is passed over, so the returned count holds only changes that
 * succeeded.
 */
#include "calendar/store/privatefolder.h"

#include "calendar/store/storelog.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace calendar::store {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// Deeper than any tree the program makes; a deeper one is not ours to walk.
constexpr int kMaxDepth = 8;

// The folder open as `fd` (owned by the caller); `widened` when the folder itself had wider rights.
int keepPrivate(int fd, const std::string& shown, bool widened, int depth)
{
    // closedir also closes the descriptor under the stream, so the stream gets a duplicate and the
    // caller's fd stays open.
    DIR* dir = fdopendir(dup(fd));
    if (!dir) {
        qCInfo(lcStore) << "cache folder not walked:" << QString::fromStdString(shown) << std::strerror(errno);
        return 0;
    }
    int changed = 0;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid())
            continue;
        if (S_ISDIR(st.st_mode) && depth < kMaxDepth) {
            const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                continue;
            // Any difference counts, not only extra rights: 0755, 0500 and 02700 all become 0700.
            const bool wide = (st.st_mode & 07777) != kFolderMode;
            if (wide && fchmod(child, kFolderMode) == 0)
                ++changed;
            changed += keepPrivate(child, shown + '/' + name, wide, depth + 1);
            close(child);
        } else if (S_ISREG(st.st_mode) && widened && (st.st_mode & 0077) != 0) {
            // Only group or other bits lead here: 0644 becomes 0600, while 0700 stays.
            if (fchmodat(fd, name, kFileMode, 0) == 0)
                ++changed;
        }
    }
    closedir(dir);
    return changed;
}

} // namespace

int KeepTreePrivate(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    const std::string path = QFile::encodeName(folder).toStdString();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    int changed = 0;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
        // Uses the mode from before fchmod; afterwards the walk could not tell that the files had
        // been exposed.
        const bool wide = (st.st_mode & 07777) != kFolderMode;
        if (wide && fchmod(fd, kFolderMode) == 0)
            ++changed;
        changed += keepPrivate(fd, path, wide, 0);
    }
    close(fd);
    if (changed > 0)
        qCInfo(lcStore) << "cache folder" << folder << "made the user's alone again:" << changed << "entries";
    return changed;
}

} // namespace calendar::store
