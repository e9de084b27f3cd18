#pragma once
// One hive file on disk and its parsed tree. Reads look at the file's identity (inode, size, mtime to
// the nanosecond) on every call and parse it again only when another process replaced it. Changes
// are made under an exclusive lock on "<hive>.lock", on a freshly read tree, and written through a
// temporary file that is synced and renamed over the hive, so a change is on disk when it returns
// and a reader never sees half a file. A hive that is a symbolic link is written through it (the
// temporary file sits beside the link's target), and temporary files left by killed writers are
// removed under the lock. A hive that does not parse is renamed aside, never overwritten.
#include "platform/registry/hive.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace registry::detail {

class HiveFile {
public:
    struct Options {
        std::string path;
        std::string templatePath;        // user hive: what a new or replaced hive starts from
        std::vector<std::string> roots;  // the root keys this hive holds (canonical names)
        bool isUserHive = false;         // made on first use; a corrupt one is kept aside and remade
        bool writable = false;
    };
    explicit HiveFile(Options options);

    const std::string& path() const { return m_opt.path; }
    bool writable() const { return m_opt.writable; }
    bool holdsRoot(const std::string& canonicalRoot) const;

    // Brings the tree up to date with the file.
    LONG refresh();
    const Key& top() const { return *m_top; }

    // Runs `change` under the file lock on the tree as it is on disk now, then writes the hive if
    // `change` succeeded and set `changed`. `change` must leave the tree untouched when it fails.
    LONG modify(const std::function<LONG(Key& top, bool& changed)>& change);

    // The file's modification time as a Windows FILETIME (zero when there is no file).
    FILETIME lastWriteTime() const;

private:
    struct FileId {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        long long mtimeSec = 0;
        long mtimeNsec = 0;
        bool operator==(const FileId&) const = default;
    };

    LONG refreshImpl(bool haveLock);
    void resetTree();
    LONG makeFromTemplate();
    LONG keepAside(const std::string& reason);
    LONG writeTree(FileId& written);

    Options m_opt;
    std::unique_ptr<Key> m_top;
    bool m_loaded = false;
    bool m_unusable = false; // a machine hive that does not parse: read as empty, never written
    FileId m_id;
};

} // namespace registry::detail
