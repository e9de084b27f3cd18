#pragma once
// A calendar collection's parsed item files kept on disk between runs, so that a start parses only the
// files that are new or changed since the last run. One file per collection, in a folder per store under
// the user's cache folder (never in the store, which stays read-only):
//
//   <cache>/rostiva/vdir-<hash of the store's canonical path>/<hash of the collection's folder name>.index
//
// The file begins with a magic word, a format version, the payload's length and its checksum; a file
// that is missing, cut off, damaged, of another version or written for another folder is not trusted:
// it reads as empty, and the collection is parsed and written again. It is written whole to a temporary file
// beside it and renamed over it, so a reader sees the old file or the new, never half of one. Files and
// folder are the user's alone (0600, 0700): they hold the subjects of other people's appointments.
// What crashes and stores gone from use leave behind is removed (RemoveAbandonedWrites,
// RemoveStaleIndexes); nothing else in the cache folder is ever touched.
#include "calendar/store/parsedcalendar.h"

#include <QString>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace calendar::store {

// What tells a file's contents apart without reading them: an edit in place changes size or times, a
// replacement by rename (vdirsyncer's way) the inode.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    static FileStamp Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec
            && modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec
            && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The default cache folder: $XDG_CACHE_HOME/rostiva (~/.cache/rostiva); empty when there is none.
QString DefaultIndexFolder();

// The folder of one store's index files under `cacheFolder`, from the store's canonical path.
QString IndexFolderFor(const QString& cacheFolder, const std::string& storeRoot);
// The index file of one collection (by its folder name) in a store's index folder.
QString IndexFileFor(const QString& storeIndexFolder, const std::string& collection);

struct IndexedFile {
    std::string name;   // the item file's name in its collection folder
    FileStamp stamp;
    QString whySkipped; // not empty for a file that is no calendar item
    std::unique_ptr<ParsedCalendar> parsed;
};

// What the file holds, when it is an index of this version written for `identity` (the collection's
// folder); nothing otherwise. Item files whose state could not be restored are left out, so they are
// parsed again.
std::vector<IndexedFile> ReadIndexFile(const QString& path, const std::string& identity);

// The same, left where it lies: the file stays mapped, every calendar is checked as ReadIndexFile checks
// it, and a calendar object is made only when asked for. A start reads tens of thousands of entries and
// needs objects for those near the day shown.
class KeptIndex {
public:
    struct File {
        std::string_view name; // into the mapped file
        FileStamp stamp;
        QString whySkipped;
        const char* calendar = nullptr; // the kept calendar's bytes; null for a skipped file
        std::uint32_t size = 0;
        KeptReach reach;
    };
    KeptIndex();
    ~KeptIndex();
    KeptIndex(const KeptIndex&) = delete;
    KeptIndex& operator=(const KeptIndex&) = delete;

    const std::vector<File>& files() const { return m_files; }
    // The calendar of a file kept parsed; it keeps the index's bytes for as long as it needs them, but
    // not the list of files.
    std::unique_ptr<ParsedCalendar> calendar(const File& file) const;

private:
    friend std::shared_ptr<const KeptIndex> ReadKeptIndex(const QString& path, const std::string& identity);
    struct Bytes;
    std::shared_ptr<Bytes> m_bytes; // the mapped file and the zones it names
    std::vector<File> m_files;
};

// Null when ReadIndexFile would read nothing.
std::shared_ptr<const KeptIndex> ReadKeptIndex(const QString& path, const std::string& identity);

struct IndexEntry {
    const std::string* name;
    FileStamp stamp;
    QString whySkipped;
    const ParsedCalendar* parsed; // null for a skipped file
};

// Writes the index atomically; false (logged) when it cannot. Calendars that cannot be kept without
// their parse tree are left out and parsed at the next start. Temporary files that an earlier write left
// beside it (a crash, a full disk) go with it, once nobody can still be writing them.
bool WriteIndexFile(const QString& path, const std::string& identity, const std::vector<IndexEntry>& entries);

// A temporary file untouched for this long is taken for a write that will never finish.
constexpr std::chrono::seconds AbandonedWriteAge {60};
// Removes the leftovers of unfinished writes from a store's index folder: our temporary files only,
// regular ones of ours untouched for AbandonedWriteAge at `now`.
void RemoveAbandonedWrites(const QString& storeIndexFolder, std::time_t now);

// A store whose index nobody has read or written for this long is taken for one that is gone.
constexpr std::chrono::hours StaleIndexAge {60 * 24};
// Removes from `cacheFolder` the index folders of stores no one has opened for `maxAge` at `now`: only
// folders that are ours in every detail (a vdir-<hash> folder, no link, our own, holding nothing but
// index files with our magic word and leftovers of our writes, all older than that). Reading an index
// renews its time, so a store in use is never taken for gone; anything else in the cache folder stays.
// Returns how many folders went.
int RemoveStaleIndexes(const QString& cacheFolder, std::time_t now, std::chrono::seconds maxAge = StaleIndexAge);

} // namespace calendar::store
