#include "calendar/store/vdirstore.h"

#include "calendar/store/addressbook.h"
#include "calendar/store/calendarindex.h"
#include "calendar/store/folderwatcher.h"
#include "calendar/store/indexfile.h"
#include "calendar/store/lenienttext.h"
#include "calendar/store/parsedcalendar.h"
#include "calendar/store/privatefolder.h"
#include "calendar/store/storelog.h"
#include "calendar/store/vcard.h"
#include "platform/core/datetime.h"
#include "platform/core/heappages.h"
#include "platform/core/processend.h"
#include "platform/core/progress.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace calendar {

using namespace calendar::store;

namespace {

constexpr const char* ContactsFolder = "contacts";
constexpr long long MaxMetadataBytes = 4096;

QString Native(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

bool Hidden(const char* name) { return name[0] == '.'; }

bool EndsWithNoCase(std::string_view name, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return name.size() > n && strcasecmp(name.data() + name.size() - n, suffix) == 0;
}

// Lets the file table be searched with the names readdir gives, without making a string of each.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view> {}(name); }
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Why an item file is no item: the entry cannot be looked at (a link in a loop or to nowhere, no
// permission) or is no regular file.
QString StatFailure(int error, const struct stat* st)
{
    if (st)
        return QStringLiteral("not a regular file");
    if (error == ELOOP)
        return QStringLiteral("symbolic links in a loop");
    return QString::fromLocal8Bit(std::strerror(error));
}

// Calls visit(name, stamp) for each entry of a folder, in the order the folder gives them; false when
// the folder cannot be opened (errno tells why). Links are followed, as vdir allows, and reported
// through `links`; only regular files (or only folders) count. Item files (with the suffix) that cannot
// be looked at or are no regular file go to refuse(name, why).
template <typename Visit>
bool VisitFolder(const std::string& folder, bool wantFolders, const char* suffix, Visit visit, bool* links = nullptr,
                 const std::function<void(std::string_view, const QString&)>& refuse = {})
{
    DirPtr dir(opendir(folder.c_str()));
    if (!dir)
        return false;
    const int fd = dirfd(dir.get());
    while (dirent* entry = readdir(dir.get())) {
        if (Hidden(entry->d_name))
            continue;
        const std::string_view name(entry->d_name);
        if (suffix && !EndsWithNoCase(name, suffix))
            continue;
        struct stat st {};
        if (links && !*links) {
            if (entry->d_type == DT_LNK)
                *links = true;
            else if (entry->d_type == DT_UNKNOWN && fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                *links = true;
        }
        if (fstatat(fd, entry->d_name, &st, 0) != 0) {
            if (refuse && suffix && errno != ENOENT)
                refuse(name, StatFailure(errno, nullptr));
            continue;
        }
        if (wantFolders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
            if (refuse && suffix)
                refuse(name, StatFailure(0, &st));
            continue;
        }
        visit(name, FileStamp::Of(st));
    }
    return true;
}

struct ListedItem {
    std::size_t name;  // where its name begins in the listing's names
    FileStamp stamp;
    QString refused;   // why the entry cannot be an item, when it cannot
    bool gone = false; // removed between the listing and the look at it
};

// A folder's item files as ListItems() found them. Names sit one after another in one buffer, each
// ended by a NUL: a start lists tens of thousands, and a string of its own for each cost more than the
// listing. Kept from one listing to the next for the same reason.
struct Listing {
    std::string names;
    std::vector<ListedItem> items;
    std::vector<unsigned char> types;

    const char* name(const ListedItem& item) const { return names.c_str() + item.name; }
};

// The item files of a folder (names with `suffix`) and their stamps, or why one is no item, as
// VisitFolder finds them; false when the folder cannot be opened (errno tells why). In a large folder
// two threads look at the files, each look being a path lookup of its own in the kernel, unless
// `oneThread`.
bool ListItems(const std::string& folder, const char* suffix, bool& links, Listing& out, bool oneThread = false)
{
    constexpr std::size_t EnoughForTwoThreads = 512;
    out.names.clear();
    out.items.clear();
    out.types.clear();
    DirPtr dir(opendir(folder.c_str()));
    if (!dir)
        return false;
    const int fd = dirfd(dir.get());
    while (dirent* entry = readdir(dir.get())) {
        if (Hidden(entry->d_name) || !EndsWithNoCase(entry->d_name, suffix))
            continue;
        out.items.push_back({out.names.size(), {}, {}, false});
        out.names.append(entry->d_name);
        out.names.push_back('\0');
        out.types.push_back(entry->d_type);
    }
    std::atomic<bool> sawLink {false};
    const auto look = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            ListedItem& item = out.items[i];
            const char* name = out.name(item);
            struct stat st {};
            if (!sawLink.load(std::memory_order_relaxed)
                && (out.types[i] == DT_LNK
                    || (out.types[i] == DT_UNKNOWN && fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))))
                sawLink = true;
            if (fstatat(fd, name, &st, 0) != 0) {
                if (errno == ENOENT)
                    item.gone = true;
                else
                    item.refused = StatFailure(errno, nullptr);
            } else if (!S_ISREG(st.st_mode)) {
                item.refused = StatFailure(0, &st);
            } else {
                item.stamp = FileStamp::Of(st);
            }
        }
    };
    const std::size_t count = out.items.size();
    const std::size_t half = count / 2;
    std::thread other;
    if (!oneThread && count >= EnoughForTwoThreads && std::thread::hardware_concurrency() > 1) {
        try {
            other = std::thread(look, half, count);
        } catch (const std::system_error&) {
            // No second thread: this one looks at them all.
        }
    }
    look(0, other.joinable() ? half : count);
    if (other.joinable())
        other.join();
    links = links || sawLink;
    return true;
}

// A regular file's bytes and the stamp they were read under; nothing for anything else (a FIFO that
// would block, a folder, a file over the limit, one that cannot be opened).
std::optional<std::pair<QByteArray, FileStamp>> ReadFile(const std::string& path, long long maxBytes,
                                                         QString* whyNot = nullptr)
{
    const auto fail = [whyNot](const QString& why) {
        if (whyNot)
            *whyNot = why;
        return std::nullopt;
    };
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(StatFailure(errno, nullptr));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        const int error = errno;
        const bool stated = fstat(fd, &st) == 0;
        close(fd);
        if (!stated)
            return fail(StatFailure(error, nullptr));
        if (!S_ISREG(st.st_mode))
            return fail(StatFailure(0, &st));
        return fail(QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024)));
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(st.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return fail(StatFailure(error, nullptr));
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        if (bytes.size() > maxBytes) {
            close(fd);
            return fail(QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024)));
        }
    }
    close(fd);
    return std::make_pair(bytes, FileStamp::Of(st));
}

struct ContactFile {
    FileStamp stamp;
    unsigned listed = 0; // the listing that last saw the file
    bool skipped = false; // could not be read
    QString why;          // why it was skipped
    std::vector<VCard> cards;
};

struct CalendarFile {
    FileStamp stamp;
    unsigned listed = 0;
    bool skipped = false;                   // could not be read, or is no calendar item
    QString why;
    std::unique_ptr<ParsedCalendar> parsed; // null for a skipped file
};

using CalendarFiles = std::unordered_map<std::string, CalendarFile, NameHash, std::equal_to<>>;

// Every skipped item is logged once, when it is first seen or has changed, so that a missing meeting
// can be traced to its file.
void LogSkipped(const std::string& path, const QString& why)
{
    qCWarning(lcStore).noquote() << "Skipped" << QFile::decodeName(QByteArray::fromStdString(path)) << "-" << why;
}

// A folder of item files as the store keeps it: each file's stamp and what was read from it.
template <typename Entry>
struct ItemFolder {
    std::string path;
    int watch = -1;      // -1: listed in full at every call
    bool listed = false; // a full listing has been made
    bool links = false;  // holds symbolic links; a change to their targets raises no event here
    unsigned listing = 0;
    // Changes someone else took from the watch on this folder for it (a collection's folder is watched
    // once, for its metadata files and its items alike).
    FolderWatcher::Changes pending;
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> files;
};

enum class SyncResult { Unchanged, Changed, Unreadable };

// How far the reading of new and changed files has got, summed over the collections read one after
// another in one load (the team's calendars at a start), for core::ReportProgress.
struct LoadProgress {
    qint64 done = 0;
    qint64 total = 0;
    std::chrono::steady_clock::time_point lastEnd;

    void begin(std::size_t count)
    {
        // A load is over once a second passes without reading.
        if (std::chrono::steady_clock::now() - lastEnd > std::chrono::seconds(1))
            done = total = 0;
        total += static_cast<qint64>(count);
        core::ReportProgress(done, total);
    }
    void end(std::size_t count)
    {
        done += static_cast<qint64>(count);
        lastEnd = std::chrono::steady_clock::now();
        core::ReportProgress(done, total);
    }
};

// Runs work(0) ... work(count - 1). With enough of it and more than one core, on worker threads, one per
// core, while the calling thread waits and reports how far they got; else on the calling thread. `work`
// must then be safe to run side by side and must not throw.
void RunAll(std::size_t count, const std::function<void(std::size_t)>& work, LoadProgress& progress)
{
    constexpr std::size_t FewEnoughForOneThread = 32;
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    progress.begin(count);
    if (count < FewEnoughForOneThread || cores < 2) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
            core::ReportProgress(progress.done + static_cast<qint64>(i) + 1, progress.total);
        }
        progress.end(count);
        return;
    }
    std::atomic<std::size_t> next {0};
    std::atomic<std::size_t> finished {0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t running = cores;
    const auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
            ++finished;
        }
        std::lock_guard lock(mutex);
        if (--running == 0)
            allDone.notify_one();
    };
    std::vector<std::thread> threads;
    threads.reserve(cores);
    try {
        for (std::size_t t = 0; t < cores; ++t)
            threads.emplace_back(worker);
    } catch (const std::system_error&) {
        // No more threads to be had: those that started do the work, or this one alone.
        std::lock_guard lock(mutex);
        running -= cores - threads.size();
    }
    if (threads.empty()) {
        running = 1; // this thread stands in for the workers
        worker();
    }
    {
        std::unique_lock lock(mutex);
        while (!allDone.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; })) {
            lock.unlock();
            core::ReportProgress(progress.done + static_cast<qint64>(finished.load()), progress.total);
            lock.lock();
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    progress.end(count);
}

// Reads the named files of a folder (new or changed, their entries reset) with `load(entry, bytes,
// why)`, side by side when `parallel` (load must then be thread-safe). Each file read counts in
// `parsed`; one that cannot be read or loaded is marked skipped and logged.
template <typename Entry, typename Load>
void ReadFiles(ItemFolder<Entry>& folder, const std::vector<std::string>& names, Load load, int& parsed,
               bool parallel, LoadProgress& progress)
{
    struct Job {
        Entry* entry;
        std::string path;
        QString why;
        bool read = false;
    };
    std::vector<Job> jobs;
    jobs.reserve(names.size());
    for (const std::string& name : names)
        if (auto it = folder.files.find(name); it != folder.files.end())
            jobs.push_back({&it->second, folder.path + '/' + name, {}, false});
    if (jobs.empty())
        return;
    const auto work = [&jobs, &load](std::size_t i) {
        Job& job = jobs[i];
        try {
            if (auto read = ReadFile(job.path, VdirStore::MaxItemBytes, &job.why)) {
                job.entry->stamp = read->second;
                job.read = true;
                load(*job.entry, read->first, job.why);
            }
        } catch (const std::exception& e) {
            job.why = QString::fromLocal8Bit(e.what());
        }
    };
    if (parallel) {
        RunAll(jobs.size(), work, progress);
    } else {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            work(i);
    }
    for (Job& job : jobs) {
        parsed += job.read ? 1 : 0;
        job.entry->skipped = !job.why.isEmpty();
        if (job.entry->skipped) {
            job.entry->why = job.why;
            LogSkipped(job.path, job.why);
        }
    }
}

// Brings a folder's table up to date: in full when there is no trustworthy watch, else only for the
// files `take()` names (what the watcher has for the folder). New and changed files are read with
// `load` once the table is settled (see ReadFiles); an unreadable one keeps an empty entry, so junk is
// not read again until it changes.
// `settle`, when given, is called once before the table is looked at, after a full listing has looked at
// every file: what it does to the table (bringing in what the last run kept) overlaps the listing.
// `listedAhead`, when given, may stand in for a full listing with one made earlier: it fills the listing
// and names the files that changed since it was made, and is called once the folder's own watch is set,
// so that what it names and what the watch reports leave no change unseen. It may also find that the
// folder holds what its caller keeps elsewhere, which leaves the table as it is.
enum class AheadListing { None, Listed, AsKept };
using ListedAhead = std::function<AheadListing(Listing& listing, bool& links, std::vector<std::string>& changedSince)>;
template <typename Entry, typename Take, typename Load>
SyncResult Sync(FolderWatcher* watcher, ItemFolder<Entry>& folder, const char* suffix, int& fullListings, Take take,
                Load load, int& parsed, bool parallel, LoadProgress& progress, const std::function<void()>& settle = {},
                const ListedAhead& listedAhead = {})
{
    bool changed = false;
    std::vector<std::string> toRead;
    const auto update = [&](std::string_view name, const FileStamp& stamp) {
        auto it = folder.files.find(name);
        if (it != folder.files.end() && it->second.stamp == stamp) {
            it->second.listed = folder.listing;
            return;
        }
        if (it == folder.files.end())
            it = folder.files.emplace(std::string(name), Entry {}).first;
        changed = true;
        Entry& entry = it->second;
        entry = Entry {};
        entry.stamp = stamp;
        entry.listed = folder.listing;
        toRead.push_back(it->first);
    };
    // An entry that cannot be looked at has no stamp: it is kept as skipped, and logged only when it
    // first shows up as such.
    const auto refuse = [&](std::string_view name, const QString& why) {
        auto it = folder.files.find(name);
        if (it != folder.files.end() && it->second.skipped && it->second.stamp == FileStamp {}) {
            it->second.listed = folder.listing;
            return;
        }
        if (it == folder.files.end())
            it = folder.files.emplace(std::string(name), Entry {}).first;
        changed = true;
        it->second = Entry {};
        it->second.listed = folder.listing;
        it->second.skipped = true;
        it->second.why = why;
        LogSkipped(folder.path + '/' + it->first, why);
    };

    // A file named by the watcher is looked at again: changed, gone, or no item any more.
    const auto lookAgain = [&](const std::string& name) {
        if (Hidden(name.c_str()) || !EndsWithNoCase(name, suffix))
            return;
        struct stat st {};
        const std::string path = folder.path + '/' + name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            update(name, FileStamp::Of(st));
        else if (lstat(path.c_str(), &st) == 0)
            refuse(name, stat(path.c_str(), &st) == 0 ? StatFailure(0, &st) : StatFailure(errno, nullptr));
        else if (folder.files.erase(name))
            changed = true;
    };

    FolderWatcher::Changes changes {true, {}};
    if (watcher && folder.listed && folder.watch >= 0 && !folder.links)
        changes = take();
    folder.pending = {};
    if (!changes.everything) {
        if (settle)
            settle();
        for (const std::string& name : changes.names)
            lookAgain(name);
        ReadFiles(folder, toRead, load, parsed, parallel, progress);
        return changed ? SyncResult::Changed : SyncResult::Unchanged;
    }

    // The watch comes first, so a change made while listing is reported at the next call.
    if (watcher) {
        folder.watch = watcher->watch(folder.path);
        watcher->take(folder.watch);
    }
    ++fullListings;
    const unsigned listing = ++folder.listing;
    bool links = false;
    static thread_local Listing listed;
    std::vector<std::string> changedSince;
    const AheadListing ahead = listedAhead ? listedAhead(listed, links, changedSince) : AheadListing::None;
    if (ahead == AheadListing::AsKept) {
        folder.listed = true;
        folder.links = false;
        return SyncResult::Unchanged;
    }
    const bool readable = ahead == AheadListing::Listed || ListItems(folder.path, suffix, links, listed);
    const int error = errno;
    if (settle)
        settle();
    if (!readable) {
        errno = error;
        return SyncResult::Unreadable;
    }
    for (const ListedItem& entry : listed.items) {
        if (entry.gone)
            continue;
        if (entry.refused.isEmpty())
            update(listed.name(entry), entry.stamp);
        else
            refuse(listed.name(entry), entry.refused);
    }
    for (auto it = folder.files.begin(); it != folder.files.end();) {
        if (it->second.listed == listing) {
            ++it;
            continue;
        }
        it = folder.files.erase(it);
        changed = true;
    }
    if (!changedSince.empty()) {
        for (const std::string& name : changedSince)
            lookAgain(name);
        // A file changed again after it was listed ahead is read once.
        std::sort(toRead.begin(), toRead.end());
        toRead.erase(std::unique(toRead.begin(), toRead.end()), toRead.end());
    }
    ReadFiles(folder, toRead, load, parsed, parallel, progress);
    folder.listed = true;
    folder.links = links;
    return changed ? SyncResult::Changed : SyncResult::Unchanged;
}

// A collection served from its kept index as it lies on disk, while the folder holds exactly the files
// the index names, with the stamps it kept: no table of files, and a calendar object only for a file
// whose items a query reaches. A start of a large team needs objects for the files near the day shown,
// not for all of them.
class KeptCalendars final : public CalendarSource {
public:
    explicit KeptCalendars(std::shared_ptr<const KeptIndex> index) : m_index(std::move(index))
    {
        const std::vector<KeptIndex::File>& files = m_index->files();
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].calendar)
                m_parsed.push_back(static_cast<std::uint32_t>(i));
            else
                ++m_skipped;
        }
        m_made.resize(m_parsed.size());
    }

    std::size_t size() const override { return m_parsed.size(); }
    std::optional<ItemSpan> reach(std::size_t calendar, bool floating) const override
    {
        return file(calendar).reach.on(floating);
    }
    const ParsedCalendar& calendar(std::size_t calendar) const override
    {
        std::unique_ptr<ParsedCalendar>& made = m_made[calendar];
        if (!made)
            made = m_index->calendar(file(calendar));
        return *made;
    }
    int skipped() const { return m_skipped; }

    // The table of files a listing that found them all would leave, with the calendars made so far.
    CalendarFiles table(unsigned listing)
    {
        CalendarFiles files;
        files.reserve(m_index->files().size());
        std::size_t calendar = 0; // m_parsed is in file order
        for (const KeptIndex::File& kept : m_index->files()) {
            CalendarFile& entry = files.try_emplace(std::string(kept.name)).first->second;
            entry.stamp = kept.stamp;
            entry.listed = listing;
            entry.skipped = !kept.whySkipped.isEmpty();
            entry.why = kept.whySkipped;
            if (kept.calendar) {
                std::unique_ptr<ParsedCalendar>& made = m_made[calendar++];
                entry.parsed = made ? std::move(made) : m_index->calendar(kept);
            }
        }
        return files;
    }

private:
    const KeptIndex::File& file(std::size_t calendar) const { return m_index->files()[m_parsed[calendar]]; }

    std::shared_ptr<const KeptIndex> m_index;
    std::vector<std::uint32_t> m_parsed; // the files kept parsed, by calendar number
    mutable std::vector<std::unique_ptr<ParsedCalendar>> m_made;
    int m_skipped = 0;
};

// The whole local day, as a day's free/busy question asks it.
TimeWindow DayWindow(TDateTime day)
{
    const TDateTime from = DateOf(day);
    return TimeWindow::FromLocal(from, from + 1);
}

// Whether a listing found exactly the files a kept index names, each with the stamp the index kept.
bool ListingMatches(const Listing& listing, const KeptIndex& kept)
{
    const std::vector<KeptIndex::File>& files = kept.files();
    if (listing.items.size() != files.size())
        return false;
    // The kept names by hash, open addressing: a table of 60,000 strings costs more than the listing.
    constexpr std::uint32_t Empty = std::numeric_limits<std::uint32_t>::max();
    std::size_t places = 16;
    while (places < files.size() * 2)
        places *= 2;
    const std::size_t mask = places - 1;
    std::vector<std::uint32_t> table(places, Empty);
    const NameHash hash;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::size_t at = hash(files[i].name) & mask;
        for (; table[at] != Empty; at = (at + 1) & mask)
            if (files[table[at]].name == files[i].name)
                return false; // a name twice: no listing finds that
        table[at] = static_cast<std::uint32_t>(i);
    }
    // As many names, all different, each listed: the same files.
    for (const ListedItem& item : listing.items) {
        if (item.gone || !item.refused.isEmpty())
            return false;
        const std::string_view name = listing.name(item);
        std::size_t at = hash(name) & mask;
        for (;; at = (at + 1) & mask) {
            if (table[at] == Empty)
                return false;
            if (files[table[at]].name == name)
                break;
        }
        if (!(files[table[at]].stamp == item.stamp))
            return false;
    }
    return true;
}

struct MetadataFile {
    FileStamp stamp;
    QString value;
};

struct Collection {
    std::optional<QString> owner;
    QString sharing;
    bool metadataStale = true; // read `owner` and `sharing` again at the next call
    bool metadataLinks = false; // a metadata file is a symbolic link: its target changes raise no event here
    bool watched = false;       // items.watch was set before the metadata was last read
    unsigned seen = 0;          // the root listing that last saw the collection
    ItemFolder<CalendarFile> items;
    // Set while the folder holds what its kept index names: `items.files` is then empty, and `index`
    // reaches the calendars through it. The first change to the folder makes the table from it.
    std::unique_ptr<KeptCalendars> inPlace;
    CalendarIndex index;
    int skipped = 0; // item files the last read could not use
    bool indexRead = false;     // the index kept on disk was looked at
    bool fromDisk = false;      // items came from it that `index` does not hold yet
};

// Reads the index the last runs kept of the collections looked at lately, and lists their folders, one
// after another in folder order, on a thread of its own: at a start the calling thread meanwhile sets up
// the window, reads the address book and looks at other people's files, so that most of that work costs
// no waiting. A collection asked for before the thread got to it is read and listed by the one who asks.
// Only collections whose index was read or written within RecentSeconds (reading renews an index's time
// once a day) and no more than MaxBytes of index, so a store of many calendars of which few are looked
// at does not hold them all.
//
// A listing made ahead is only as good as what happened to the folder afterwards: the thread sets a
// watch of its own on the folder before it lists it, and whoever takes the listing takes what that watch
// saw as well, once the folder's own watch is set. Without a watch (no inotify, a network file system)
// nothing is listed ahead.
class IndexPrefetch {
public:
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;
    static constexpr time_t RecentSeconds = 7 * 24 * 60 * 60;
    static constexpr std::size_t HeapReserve = 16u << 20;

    // What the thread made of one collection.
    struct Ahead {
        std::shared_ptr<const KeptIndex> kept; // the index the last run kept; null when none or not trusted
        bool listed = false;  // the folder's item files are in `listing`...
        int watch = -1;       // ...listed after this watch (the thread's own) was set
        bool links = false;
        Listing listing;
        // Where the listing found exactly the files `kept` names and a first day was given: the
        // calendars over the index and their table filled for that day, which serving the collection
        // in place then takes over.
        std::unique_ptr<KeptCalendars> calendars;
        std::optional<CalendarIndex> index;
    };

    IndexPrefetch(std::string root, QString indexFolder, std::string canonicalRoot, std::optional<TimeWindow> window)
        : m_root(std::move(root)), m_indexFolder(std::move(indexFolder)), m_canonicalRoot(std::move(canonicalRoot)),
          m_window(window)
    {
        try {
            m_thread = std::thread([this] {
                // The listings and the kept indexes are most of what a warm start allocates.
                BackThreadHeapWithLargePages(HeapReserve);
                try {
                    run();
                } catch (const std::exception& e) {
                    // What is not read ahead is read when asked for.
                    qCInfo(lcStore) << "Indexes no longer read ahead:" << e.what();
                    {
                        std::lock_guard lock(m_mutex);
                        m_listed = true;
                        for (auto& [name, slot] : m_slots)
                            if (slot.state == State::Reading)
                                slot.state = State::Pending;
                    }
                    m_changed.notify_all();
                }
                m_working = false;
            });
        } catch (const std::system_error& e) {
            m_working = false;
            qCInfo(lcStore) << "Indexes read as asked for, not ahead:" << e.what();
            std::lock_guard lock(m_mutex);
            m_listed = true;
        }
    }
    ~IndexPrefetch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    IndexPrefetch(const IndexPrefetch&) = delete;
    IndexPrefetch& operator=(const IndexPrefetch&) = delete;

    // The collection's kept index (nothing when there is none, it is not trusted, or it was taken), and
    // its listing when the thread made one.
    Ahead take(const std::string& collection)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_listed; });
        auto it = m_slots.find(collection);
        if (it == m_slots.end())
            it = m_slots.emplace(collection, Slot {}).first;
        m_changed.wait(lock, [&it] { return it->second.state != State::Reading; });
        Slot& slot = it->second;
        if (slot.state == State::Taken)
            return {};
        const State was = std::exchange(slot.state, State::Taken);
        if (was == State::Done)
            return std::move(slot.ahead);
        lock.unlock();
        // Listed here as the thread would have, so that the asker can be served from the index alone; on
        // one thread while the thread is at work, on two once the cores are free.
        Ahead ahead;
        listAhead(m_root + '/' + collection, ahead, m_working.load());
        ahead.kept = read(collection);
        return ahead;
    }

    // The window a start asks each person for first: collections read ahead from now on that match
    // their index come with their occurrence table filled for it.
    void prepare(const TimeWindow& window)
    {
        std::lock_guard lock(m_mutex);
        m_window = window;
    }

    // The files that changed in a folder since it was listed ahead, and the end of the watch that saw
    // them; nothing when the watch cannot tell (its events were lost, the folder was moved or removed).
    // To be asked once the folder's own watch is set.
    std::optional<std::vector<std::string>> changedSince(int watch)
    {
        std::lock_guard lock(m_watchMutex);
        FolderWatcher::Changes changes = m_watcher.take(watch);
        m_watcher.unwatch(watch);
        if (changes.everything)
            return std::nullopt;
        return std::move(changes.names);
    }

private:
    enum class State { Pending, Reading, Done, Taken };
    struct Slot {
        State state = State::Pending;
        Ahead ahead;
    };

    // The folder's item files, listed after a watch of the thread's own was set on it.
    void listAhead(const std::string& folder, Ahead& ahead, bool oneThread)
    {
        {
            std::lock_guard lock(m_watchMutex);
            ahead.watch = m_watcher.watch(folder);
        }
        if (ahead.watch < 0)
            return;
        ahead.listed = ListItems(folder, ".ics", ahead.links, ahead.listing, oneThread);
        if (!ahead.listed) {
            std::lock_guard lock(m_watchMutex);
            m_watcher.unwatch(std::exchange(ahead.watch, -1));
        }
    }

    // The index the last run kept of the collection, read and checked here so that the one who asks
    // merely takes it over.
    std::shared_ptr<const KeptIndex> read(const std::string& collection) const
    {
        try {
            std::shared_ptr<const KeptIndex> kept = ReadKeptIndex(IndexFileFor(m_indexFolder, collection), m_canonicalRoot + '/' + collection);
            if (kept) {
                for (const KeptIndex::File& file : kept->files())
                    if (!file.whySkipped.isEmpty())
                        LogSkipped(m_root + '/' + collection + '/' + std::string(file.name), file.whySkipped);
            }
            return kept;
        } catch (const std::exception& e) {
            qCInfo(lcStore).noquote() << "Index of" << Native(collection) << "not used:" << e.what();
            return nullptr;
        }
    }

    // The table the first question of the prepared window fills, made here while the asker is busy
    // with other people. What fails here is left to the asker, who meets it again.
    void prepareTable(Ahead& ahead)
    {
        std::optional<TimeWindow> window;
        {
            std::lock_guard lock(m_mutex);
            window = m_window;
        }
        if (!window || !ahead.listed || !ahead.kept || ahead.links || !ListingMatches(ahead.listing, *ahead.kept))
            return;
        try {
            auto calendars = std::make_unique<KeptCalendars>(ahead.kept);
            CalendarIndex index;
            index.rebuild(*calendars);
            index.occurrences(*window);
            ahead.calendars = std::move(calendars);
            ahead.index = std::move(index);
        } catch (const std::exception& e) {
            qCInfo(lcStore) << "Occurrences not read ahead:" << e.what();
        }
    }

    void run()
    {
        std::vector<std::string> names;
        VisitFolder(m_root, true, nullptr, [&names](std::string_view name, const FileStamp&) {
            if (name != ContactsFolder)
                names.emplace_back(name);
        });
        std::sort(names.begin(), names.end());
        {
            std::lock_guard lock(m_mutex);
            for (const std::string& name : names)
                m_slots.try_emplace(name);
            m_listed = true;
        }
        m_changed.notify_all();
        qint64 bytes = 0;
        const time_t recent = time(nullptr) - RecentSeconds;
        for (const std::string& name : names) {
            struct stat st {};
            if (stat(QFile::encodeName(IndexFileFor(m_indexFolder, name)).constData(), &st) != 0 || st.st_mtim.tv_sec < recent)
                continue;
            bytes += st.st_size;
            if (bytes > MaxBytes)
                break;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop)
                    return;
                Slot& slot = m_slots[name];
                if (slot.state != State::Pending)
                    continue;
                slot.state = State::Reading;
            }
            Ahead ahead;
            listAhead(m_root + '/' + name, ahead, true);
            ahead.kept = read(name);
            prepareTable(ahead);
            {
                std::lock_guard lock(m_mutex);
                Slot& slot = m_slots[name];
                slot.ahead = std::move(ahead);
                slot.state = State::Done;
            }
            m_changed.notify_all();
        }
    }

    const std::string m_root;
    const QString m_indexFolder;
    const std::string m_canonicalRoot;
    std::optional<TimeWindow> m_window; // guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Slot> m_slots;
    bool m_listed = false;
    bool m_stop = false;
    std::atomic<bool> m_working {true}; // the thread has not ended
    std::mutex m_watchMutex;
    FolderWatcher m_watcher; // its own inotify queue, for the listings made ahead
    std::thread m_thread; // last, so that it starts once everything above is there
};

} // namespace

struct VdirStore::Impl {
    // One call into the store: its lock, and one read of the watcher's queue for all the folders the
    // call looks at.
    struct Call {
        explicit Call(Impl& impl) : lock(impl.mutex), batch(impl.watcher.get()) { impl.rootChecked = false; }
        std::lock_guard<std::mutex> lock;
        FolderWatcher::Batch batch;
    };

    std::string root;
    QString rootShown;
    QString user;
    std::mutex mutex;
    Stats stats;
    std::unique_ptr<FolderWatcher> watcher; // none when folders are listed at every call

    ItemFolder<ContactFile> contacts;
    bool bookBuilt = false;
    AddressBook book;

    std::map<std::string, Collection> collections; // by folder name, so the first owner match is stable
    unsigned rootListing = 0;
    int rootWatch = -1;     // -1: the root is listed at every call
    bool rootListed = false; // a listing of the root succeeded since the watch was set
    bool rootLinks = false;  // the root holds symbolic links: every call lists it and reads all metadata
    std::map<std::string, MetadataFile> metadata;  // by path
    std::string canonicalRoot;
    QString indexFolder; // this store's index files; empty: none
    QString cacheFolder; // where the index folders of all stores are
    bool cacheSwept = false;
    bool rootChecked = false; // within the current call
    LoadProgress progress;
    // Last, so that its thread is stopped before anything else goes.
    std::unique_ptr<IndexPrefetch> prefetch;

    [[noreturn]] void unavailable(const QString& what) const
    {
        throw StoreError(StoreError::Kind::Unavailable, what);
    }

    // Once per call: the address book and the collections both need the folder.
    void checkRoot()
    {
        if (rootChecked)
            return;
        struct stat st {};
        if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            unavailable(QStringLiteral("The calendar store folder \"%1\" does not exist.").arg(rootShown));
        rootChecked = true;
    }

    void refreshContacts();
    void refreshCollections();
    void refreshMetadata(Collection& collection);
    std::optional<QString> readMetadata(const std::string& path, bool& link);
    Collection* calendarOf(const AddressEntry& person);
    void refreshItems(Collection& collection, const AddressEntry& person);
    bool serveInPlace(Collection& collection, IndexPrefetch::Ahead& ahead, bool& indexMade);
    void thaw(Collection& collection);
    void adoptIndex(Collection& collection, const std::shared_ptr<const KeptIndex>& kept);
    // Once per store: index folders of stores gone from use leave, and the cache is the user's alone.
    void sweepCache() const
    {
        RemoveStaleIndexes(cacheFolder, time(nullptr));
        KeepTreePrivate(cacheFolder);
    }
    void writeIndex(const Collection& collection, const std::string& name) const;
    bool isCurrentUser(const AddressEntry& person) const;
    const AddressEntry& requireEntry(const QString& id) const;
    Collection& requireCalendar(const QString& personId, AddressEntry& person);
    std::vector<Appointment> read(const QString& personId, TDateTime from, TDateTime to);
};

void VdirStore::Impl::refreshContacts()
{
    checkRoot();
    struct stat st {};
    SyncResult result = SyncResult::Unchanged;
    if (stat(contacts.path.c_str(), &st) == 0) {
        result = Sync(watcher.get(), contacts, ".vcf", stats.folderListings,
                      [this] { return watcher->take(contacts.watch); },
                      [](ContactFile& file, const QByteArray& bytes, QString&) { file.cards = ParseVCards(bytes); },
                      stats.contactFilesParsed, false, progress);
    } else if (!contacts.files.empty()) {
        // No address book folder (any more): an empty address book.
        contacts.files.clear();
        result = SyncResult::Changed;
    }
    if (result == SyncResult::Unreadable)
        unavailable(QStringLiteral("The address book folder \"%1\" cannot be read: %2.")
                        .arg(Native(contacts.path), QString::fromLocal8Bit(std::strerror(errno))));
    if (result == SyncResult::Unchanged && bookBuilt)
        return;
    // The first file by name wins a UID that several files claim.
    std::vector<const std::string*> names;
    for (const auto& [name, file] : contacts.files)
        names.push_back(&name);
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::vector<VCard> cards;
    for (const std::string* name : names) {
        const ContactFile& file = contacts.files.find(*name)->second;
        cards.insert(cards.end(), file.cards.begin(), file.cards.end());
    }
    book = AddressBook(cards);
    bookBuilt = true;
}

// The first line of a small metadata file, trimmed; nothing when there is no such file. `link` is set
// when the path is a symbolic link.
std::optional<QString> VdirStore::Impl::readMetadata(const std::string& path, bool& link)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        link = true;
        if (stat(path.c_str(), &st) != 0)
            st = {};
    }
    if (st.st_mode == 0 || !S_ISREG(st.st_mode)) {
        metadata.erase(path);
        return std::nullopt;
    }
    const FileStamp stamp = FileStamp::Of(st);
    if (auto it = metadata.find(path); it != metadata.end() && it->second.stamp == stamp)
        return it->second.value;
    const auto read = ReadFile(path, MaxMetadataBytes);
    if (!read)
        return std::nullopt;
    QString value = DecodeLenient(read->first);
    value = value.section(QLatin1Char('\n'), 0, 0).trimmed();
    metadata[path] = {read->second, value};
    return value;
}

// Which collections there are comes from a listing of the root, and whose they are and how they are
// shared from their metadata files. Both are kept and looked at again only when the watcher tells of a
// change: a folder created, removed or renamed in the root, a metadata file written, created, removed or
// renamed in a collection. Without a trustworthy watch (no inotify, a network file system, symbolic
// links) every call lists the root and stats each collection's metadata files.
void VdirStore::Impl::refreshCollections()
{
    checkRoot();
    bool relist = true;
    if (watcher && rootListed && rootWatch >= 0 && !rootLinks) {
        const FolderWatcher::Changes changes = watcher->take(rootWatch);
        relist = changes.everything || std::any_of(changes.names.begin(), changes.names.end(), [](const std::string& name) {
                     return !Hidden(name.c_str()) && name != ContactsFolder;
                 });
    }
    if (relist) {
        // The watch comes first, so a change made while listing is reported at the next call.
        rootListed = false;
        if (watcher) {
            const int old = rootWatch;
            rootWatch = watcher->watch(root);
            if (old >= 0 && old != rootWatch)
                watcher->unwatch(old);
            watcher->take(rootWatch);
        }
        ++stats.rootListings;
        const unsigned listing = ++rootListing;
        bool links = false;
        const bool ok = VisitFolder(root, true, nullptr, [&](std::string_view name, const FileStamp&) {
            if (name == ContactsFolder)
                return;
            auto it = collections.find(std::string(name));
            if (it == collections.end()) {
                it = collections.emplace(std::string(name), Collection {}).first;
                it->second.items.path = root + '/' + it->first;
            }
            it->second.seen = listing;
        }, &links);
        if (!ok)
            unavailable(QStringLiteral("The calendar store folder \"%1\" cannot be read: %2.")
                            .arg(rootShown, QString::fromLocal8Bit(std::strerror(errno))));
        for (auto it = collections.begin(); it != collections.end();) {
            if (it->second.seen == listing) {
                ++it;
                continue;
            }
            if (watcher)
                watcher->unwatch(it->second.items.watch);
            it = collections.erase(it);
        }
        rootLinks = links;
        rootListed = true;
    }
    for (auto& [name, collection] : collections)
        refreshMetadata(collection);
}

// Takes what the watcher has for a collection's folder: metadata file names mark the metadata for
// reading, the rest is kept for the items' next sync. A lost or missing watch is set again and both are
// read in full.
void VdirStore::Impl::refreshMetadata(Collection& collection)
{
    if (watcher) {
        FolderWatcher::Changes changes {true, {}};
        if (collection.watched && collection.items.watch >= 0)
            changes = watcher->take(collection.items.watch);
        if (changes.everything) {
            // A folder moved away keeps its old watch, which must not go on gathering events.
            const int old = collection.items.watch;
            collection.items.watch = watcher->watch(collection.items.path);
            if (old >= 0 && old != collection.items.watch)
                watcher->unwatch(old);
            watcher->take(collection.items.watch);
            collection.watched = collection.items.watch >= 0;
            collection.items.pending = {true, {}};
            collection.metadataStale = true;
        } else {
            FolderWatcher::Changes& pending = collection.items.pending;
            for (std::string& name : changes.names) {
                if (name == "owner" || name == "sharing")
                    collection.metadataStale = true;
                else if (collection.items.listed && !pending.everything)
                    pending.names.push_back(std::move(name)); // unlisted items are listed in full anyway
            }
            if (pending.names.size() > 4096) {
                // Items nobody has read for a long time: a full listing costs less than the names.
                pending = {true, {}};
            }
        }
    }
    if (watcher && collection.watched && !collection.metadataStale && !collection.metadataLinks && !rootLinks)
        return;
    bool links = false;
    collection.owner = readMetadata(collection.items.path + "/owner", links);
    collection.sharing = readMetadata(collection.items.path + "/sharing", links).value_or(QString());
    collection.metadataLinks = links;
    collection.metadataStale = false;
}

Collection* VdirStore::Impl::calendarOf(const AddressEntry& person)
{
    if (person.kind != EntryKind::Person)
        return nullptr;
    refreshCollections();
    const QStringList emails = book.emails(person.id);
    for (auto& [name, collection] : collections) {
        if (!collection.owner || collection.owner->isEmpty())
            continue;
        QString owner = *collection.owner;
        if (owner.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            owner = owner.mid(7).trimmed();
        const bool matches = owner.startsWith(QLatin1String("urn:uuid:"), Qt::CaseInsensitive)
                                 ? AddressBook::IdKey(owner) == AddressBook::IdKey(person.id)
                                 : emails.contains(owner, Qt::CaseInsensitive);
        if (matches)
            return &collection;
    }
    return nullptr;
}

void VdirStore::Impl::refreshItems(Collection& collection, const AddressEntry& person)
{
    if (collection.inPlace) {
        // Nothing in the folder has changed since it was found to hold what its index names.
        const FolderWatcher::Changes& pending = collection.items.pending;
        if (watcher && collection.items.watch >= 0 && !pending.everything && pending.names.empty())
            return;
        thaw(collection);
    }
    const std::string name = collection.items.path.substr(root.size() + 1);
    // What the last run kept comes from the prefetch, brought in once this thread has looked at the files,
    // or with a listing the prefetch made.
    std::function<void()> settle;
    ListedAhead listedAhead;
    std::optional<IndexPrefetch::Ahead> ahead;
    bool indexMade = false; // served in place with the table the read-ahead filled
    if (!collection.indexRead && !collection.items.listed) {
        collection.indexRead = true;
        if (prefetch) {
            settle = [this, &collection, &name, &ahead] {
                if (!ahead)
                    ahead = prefetch->take(name);
                adoptIndex(collection, ahead->kept);
            };
            listedAhead = [this, &collection, &name, &ahead, &indexMade](Listing& listing, bool& links,
                                                                         std::vector<std::string>& changedSince) {
                ahead = prefetch->take(name);
                if (!ahead->listed)
                    return AheadListing::None;
                std::optional<std::vector<std::string>> since = prefetch->changedSince(ahead->watch);
                if (!since)
                    return AheadListing::None;
                ++stats.listingsAhead;
                if (since->empty() && serveInPlace(collection, *ahead, indexMade))
                    return AheadListing::AsKept;
                changedSince = std::move(*since);
                std::swap(listing, ahead->listing);
                links = ahead->links;
                return AheadListing::Listed;
            };
        }
    }
    // The collection's watch is taken from by refreshMetadata() alone, which keeps the item files'
    // changes in `pending`; a full listing sets the watch again, which drops what it had, so the metadata
    // is read again at the next call.
    const int listingsBefore = stats.folderListings;
    const SyncResult result = Sync(watcher.get(), collection.items, ".ics", stats.folderListings,
                                   [&collection] { return std::exchange(collection.items.pending, {}); },
                                   [](CalendarFile& file, const QByteArray& bytes, QString& why) {
                                       file.parsed = ParsedCalendar::Parse(bytes, &why);
                                   },
                                   stats.calendarFilesParsed, true, progress, settle, listedAhead);
    if (stats.folderListings != listingsBefore)
        collection.metadataStale = true;
    if (collection.inPlace) {
        ++stats.servedFromIndex;
        if (!std::exchange(cacheSwept, true))
            sweepCache();
        collection.skipped = collection.inPlace->skipped();
        collection.fromDisk = false;
        if (indexMade)
            ++stats.tablesReadAhead;
        else
            collection.index.rebuild(*collection.inPlace);
        return;
    }
    if (result == SyncResult::Unreadable)
        unavailable(QStringLiteral("The calendar of %1 (\"%2\") cannot be read: %3.")
                        .arg(person.displayName, Native(collection.items.path), QString::fromLocal8Bit(std::strerror(errno))));
    if (result == SyncResult::Unchanged && !collection.fromDisk)
        return;
    collection.fromDisk = false;
    std::vector<const ParsedCalendar*> parsed;
    parsed.reserve(collection.items.files.size());
    collection.skipped = 0;
    for (const auto& [file, item] : collection.items.files) {
        if (item.parsed)
            parsed.push_back(item.parsed.get());
        collection.skipped += item.skipped ? 1 : 0;
    }
    collection.index.rebuild(parsed);
    if (result == SyncResult::Changed)
        writeIndex(collection, name);
}

// Serves a collection from the index the last run kept, when the folder listed ahead holds exactly the
// files the index names with the stamps it kept and nothing changed since (the sync asks once the
// folder's own watch is set). Only with a watch: a change later has to be told.
bool VdirStore::Impl::serveInPlace(Collection& collection, IndexPrefetch::Ahead& ahead, bool& indexMade)
{
    if (!watcher || collection.items.watch < 0 || !ahead.kept || ahead.links || !collection.items.files.empty())
        return false;
    if (ahead.calendars && ahead.index) {
        // Matched and its table filled by the read-ahead.
        collection.inPlace = std::move(ahead.calendars);
        collection.index = std::move(*ahead.index);
        indexMade = true;
        return true;
    }
    if (!ListingMatches(ahead.listing, *ahead.kept))
        return false;
    collection.inPlace = std::make_unique<KeptCalendars>(std::move(ahead.kept));
    return true;
}

// The table of files a collection served in place stands for, made when its folder changes; the index
// is made again after the sync that follows.
void VdirStore::Impl::thaw(Collection& collection)
{
    collection.index.rebuild(std::vector<const ParsedCalendar*> {}); // it reaches into what goes now
    collection.items.files = collection.inPlace->table(collection.items.listing);
    collection.inPlace.reset();
    collection.fromDisk = true;
}

// What the last run kept of the collection: entries as if a listing had found them, which the first
// listing then checks against the files. Items that no longer match their file are read again.
void VdirStore::Impl::adoptIndex(Collection& collection, const std::shared_ptr<const KeptIndex>& kept)
{
    // After the read, which renews this store's own index.
    if (!std::exchange(cacheSwept, true))
        sweepCache();
    if (!kept || kept->files().empty()) {
        collection.fromDisk = false;
        return;
    }
    collection.fromDisk = true;
    CalendarFiles files = KeptCalendars(kept).table(0);
    if (collection.items.files.empty()) {
        collection.items.files.swap(files);
    } else {
        for (auto& [name, entry] : files)
            collection.items.files.try_emplace(name, std::move(entry));
    }
}

void VdirStore::Impl::writeIndex(const Collection& collection, const std::string& name) const
{
    if (indexFolder.isEmpty())
        return;
    std::vector<IndexEntry> entries;
    entries.reserve(collection.items.files.size());
    for (const auto& [file, item] : collection.items.files)
        if (!(item.stamp == FileStamp {})) // what could not even be looked at is looked at again
            entries.push_back({&file, item.stamp, item.why, item.parsed.get()});
    WriteIndexFile(IndexFileFor(indexFolder, name), canonicalRoot + '/' + name, entries);
}

bool VdirStore::Impl::isCurrentUser(const AddressEntry& person) const
{
    try {
        return AddressBook::IdKey(book.resolvePerson(user).id) == AddressBook::IdKey(person.id);
    } catch (const StoreError&) {
        return false;
    }
}

const AddressEntry& VdirStore::Impl::requireEntry(const QString& id) const
{
    const AddressEntry* entry = book.byId(id);
    if (!entry)
        throw StoreError(StoreError::Kind::NotFound, QStringLiteral("No address book entry has the id \"%1\".").arg(id));
    return *entry;
}

Collection& VdirStore::Impl::requireCalendar(const QString& personId, AddressEntry& person)
{
    refreshContacts();
    person = requireEntry(personId);
    Collection* collection = calendarOf(person);
    if (!collection)
        throw StoreError(StoreError::Kind::NoCalendar,
                         person.kind == EntryKind::Group
                             ? QStringLiteral("%1 is a group; groups have no calendar.").arg(person.displayName)
                             : QStringLiteral("%1 has no calendar in this store.").arg(person.displayName));
    refreshItems(*collection, person);
    return *collection;
}

std::vector<Appointment> VdirStore::Impl::read(const QString& personId, TDateTime from, TDateTime to)
{
    AddressEntry person;
    Collection& collection = requireCalendar(personId, person);
    if (!(to > from))
        return {};
    return ToAppointments(collection.index.occurrences(TimeWindow::FromLocal(from, to)));
}

VdirStore::VdirStore(const QString& folder, const QString& user, Options options) : d(std::make_unique<Impl>())
{
    if (options.watchFolders)
        d->watcher = std::make_unique<FolderWatcher>();
    d->rootShown = folder;
    d->user = user.trimmed();
    if (folder.trimmed().isEmpty())
        d->unavailable(QStringLiteral("No calendar store folder was given."));
    d->root = QFile::encodeName(folder).toStdString();
    while (d->root.size() > 1 && d->root.back() == '/')
        d->root.pop_back();
    d->contacts.path = d->root + '/' + ContactsFolder;
    d->checkRoot();
    char canonical[PATH_MAX];
    d->canonicalRoot = realpath(d->root.c_str(), canonical) ? std::string(canonical) : d->root;
    d->indexFolder = IndexFolderFor(options.indexFolder, d->canonicalRoot);
    d->cacheFolder = options.indexFolder;
    DirPtr probe(opendir(d->root.c_str()));
    if (!probe)
        d->unavailable(QStringLiteral("The calendar store folder \"%1\" cannot be read: %2.")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (!d->indexFolder.isEmpty())
        d->prefetch = std::make_unique<IndexPrefetch>(d->root, d->indexFolder, d->canonicalRoot,
                                                      options.firstDay ? std::optional(DayWindow(*options.firstDay))
                                                                       : std::nullopt);
}

VdirStore::~VdirStore()
{
    if (!d)
        return;
    // The read-ahead thread ends as always; only the parsed items of a large store may be left to the
    // end of the process, where freeing them one by one is time the user waits for nothing.
    d->prefetch.reset();
    ReleaseAtProcessEnd([impl = std::shared_ptr<Impl>(std::move(d))]() mutable { impl.reset(); });
}

QString VdirStore::DefaultIndexFolder() { return store::DefaultIndexFolder(); }

void VdirStore::prepareDay(TDateTime day)
{
    if (d->prefetch)
        d->prefetch->prepare(DayWindow(day));
}

VdirStore::Stats VdirStore::stats() const
{
    std::lock_guard lock(d->mutex);
    return d->stats;
}

std::vector<AddressEntry> VdirStore::addressBook()
{
    const Impl::Call call(*d);
    d->refreshContacts();
    return d->book.entries();
}

std::optional<AddressEntry> VdirStore::entryById(const QString& id)
{
    const Impl::Call call(*d);
    d->refreshContacts();
    if (const AddressEntry* entry = d->book.byId(id))
        return *entry;
    return std::nullopt;
}

std::vector<AddressEntry> VdirStore::members(const QString& groupId)
{
    const Impl::Call call(*d);
    d->refreshContacts();
    return d->book.members(groupId);
}

AddressEntry VdirStore::resolve(const QString& name)
{
    const Impl::Call call(*d);
    d->refreshContacts();
    return d->book.resolve(name);
}

AddressEntry VdirStore::currentUser()
{
    const Impl::Call call(*d);
    d->refreshContacts();
    try {
        return d->book.resolvePerson(d->user);
    } catch (const StoreError& e) {
        // Logging on needs exactly one person; several matches are as good as none.
        if (e.kind() == StoreError::Kind::Ambiguous)
            throw StoreError(StoreError::Kind::NotFound, QString::fromStdString(e.what()));
        throw;
    }
}

bool VdirStore::hasCalendar(const QString& personId)
{
    const Impl::Call call(*d);
    d->refreshContacts();
    return d->calendarOf(d->requireEntry(personId)) != nullptr;
}

bool VdirStore::detailsShared(const QString& personId)
{
    const Impl::Call call(*d);
    d->refreshContacts();
    const AddressEntry& person = d->requireEntry(personId);
    const Collection* collection = d->calendarOf(person);
    if (!collection)
        return false;
    if (d->isCurrentUser(person))
        return true;
    // Only an explicit word shares details; a word we do not know keeps them private.
    return collection->sharing.isEmpty() || collection->sharing.compare(QLatin1String("details"), Qt::CaseInsensitive) == 0;
}

std::vector<Appointment> VdirStore::appointments(const QString& personId, TDateTime from, TDateTime to)
{
    const Impl::Call call(*d);
    return d->read(personId, from, to);
}

int VdirStore::skippedItems(const QString& personId)
{
    const Impl::Call call(*d);
    d->refreshContacts();
    const AddressEntry* person = d->book.byId(personId);
    const Collection* collection = person ? d->calendarOf(*person) : nullptr;
    return collection ? collection->skipped : 0;
}

unsigned long long VdirStore::changeCounter()
{
    const Impl::Call call(*d);
    return d->watcher ? d->watcher->eventCount() : 0;
}

QString VdirStore::freeBusy(const QString& personId, TDateTime from, int minutesPerSlot, int slotCount)
{
    if (minutesPerSlot < 1)
        throw std::invalid_argument("A free/busy slot lasts at least one minute.");
    const Impl::Call call(*d);
    const int count = std::max(0, slotCount);
    const TDateTime to = from + static_cast<double>(minutesPerSlot) * count / 1440.0;
    return FreeBusySlots(d->read(personId, from, to), from, minutesPerSlot, count);
}

} // namespace calendar
