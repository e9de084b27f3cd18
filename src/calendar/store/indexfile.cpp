#include "calendar/store/indexfile.h"

#include "calendar/store/indexcodec.h"
#include "calendar/store/storelog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace calendar::store {

namespace {

constexpr char Magic[8] = {'R', 'S', 'T', 'V', 'I', 'D', 'X', '\n'};
// Raised whenever what is written changes, or what a parse makes of a file, so that an older or newer
// program's index is parsed afresh.
constexpr quint32 FormatVersion = 2;
constexpr qsizetype HeaderBytes = sizeof Magic + 4 + 8 + 8;
// An index of a collection far larger than anyone keeps is taken for damage rather than read.
constexpr qint64 MaxIndexBytes = qint64(1) << 31;

QByteArray Hash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(24);
}

// A check against damage, not against anyone: eight bytes a step, each step a bijection, so any one
// changed word changes the sum; several times faster than MD5 over the megabytes a large team holds.
quint64 Checksum(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    quint64 h = 0xcbf29ce484222325ULL;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        h = (h ^ word) * 0x100000001b3ULL;
        h ^= h >> 29;
    }
    for (; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ULL;
    return h ^ (h >> 32);
}

template <typename T>
void PutRaw(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T GetRaw(const char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void WriteStamp(IndexWriter& out, const FileStamp& s)
{
    out << quint64(s.device) << quint64(s.inode) << qint64(s.size) << qint64(s.modified.tv_sec)
        << qint64(s.modified.tv_nsec) << qint64(s.changed.tv_sec) << qint64(s.changed.tv_nsec);
}

FileStamp ReadStamp(IndexReader& in)
{
    quint64 device = 0, inode = 0;
    qint64 size = 0, mSec = 0, mNsec = 0, cSec = 0, cNsec = 0;
    in >> device >> inode >> size >> mSec >> mNsec >> cSec >> cNsec;
    FileStamp s;
    s.device = static_cast<dev_t>(device);
    s.inode = static_cast<ino_t>(inode);
    s.size = static_cast<off_t>(size);
    s.modified = {static_cast<time_t>(mSec), static_cast<long>(mNsec)};
    s.changed = {static_cast<time_t>(cSec), static_cast<long>(cNsec)};
    return s;
}

// An index read is an index in use: its time is renewed (at most once a day), so that its store's
// folder is not taken for that of a store nobody opens any more.
constexpr time_t RenewAfter = 24 * 60 * 60;

// An index file's bytes, mapped from the page cache rather than copied: a start reads tens of megabytes
// of index, and a copy costs a page fault per page on top of the copying. The mapping is private and
// read-only, and its pages are brought in at once. It lasts as long as calendars read from it have not
// decoded their items. Index files are only ever replaced by renaming a new one over them, never cut
// short in place, so the mapped file keeps its size for as long as it is mapped.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { release(); }

    bool map(int fd, qsizetype size)
    {
        release();
        void* data = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (data == MAP_FAILED)
            return false;
        m_data = static_cast<const char*>(data);
        m_size = size;
        return true;
    }
    const char* constData() const { return m_data; }
    qsizetype size() const { return m_size; }

private:
    void release()
    {
        if (m_data)
            munmap(const_cast<char*>(m_data), static_cast<size_t>(m_size));
        m_data = nullptr;
        m_size = 0;
    }
    const char* m_data = nullptr;
    qsizetype m_size = 0;
};

// The whole file, when it is a regular one of a sane size.
bool ReadWhole(const QString& path, FileBytes& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool mapped = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= HeaderBytes
                     && st.st_size <= MaxIndexBytes && bytes.map(fd, static_cast<qsizetype>(st.st_size));
    if (mapped && st.st_mtim.tv_sec + RenewAfter < time(nullptr) && futimens(fd, nullptr) != 0)
        qCInfo(lcStore).noquote() << "Index" << path << "keeps its old time:" << std::strerror(errno);
    close(fd);
    return mapped;
}

bool WriteWhole(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

constexpr std::string_view IndexSuffix = ".index";
constexpr std::size_t HashChars = 24;
constexpr std::size_t IndexNameChars = HashChars + IndexSuffix.size();
constexpr std::size_t TemporaryChars = 6; // what mkostemp puts for XXXXXX

bool Hex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// <hash>.index, as IndexFileFor() names them.
bool IsIndexName(std::string_view name)
{
    return name.size() == IndexNameChars && name.substr(HashChars) == IndexSuffix && Hex(name.substr(0, HashChars));
}

// <hash>.index.XXXXXX, as WriteIndexFile() names its temporary files.
bool IsTemporaryName(std::string_view name)
{
    if (name.size() != IndexNameChars + 1 + TemporaryChars || !IsIndexName(name.substr(0, IndexNameChars))
        || name[IndexNameChars] != '.')
        return false;
    const std::string_view random = name.substr(IndexNameChars + 1);
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// vdir-<hash>, as IndexFolderFor() names them.
bool IsStoreFolderName(std::string_view name)
{
    constexpr std::string_view Prefix = "vdir-";
    return name.size() == Prefix.size() + HashChars && name.substr(0, Prefix.size()) == Prefix
        && Hex(name.substr(Prefix.size()));
}

// A regular file of ours (no link, whatever it points to), untouched since `before`.
bool OursAndOlder(int folder, const char* name, time_t before)
{
    struct stat st {};
    return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()
        && st.st_mtim.tv_sec < before;
}

bool HasMagic(int folder, const char* name)
{
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    char head[sizeof Magic];
    const bool ours = read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) && std::memcmp(head, Magic, sizeof Magic) == 0;
    close(fd);
    return ours;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// A folder opened without following a link at its last step; `at` as for openat().
DirPtr OpenFolder(int at, const char* path)
{
    const int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DirPtr dir(fdopendir(fd));
    if (!dir)
        close(fd);
    return dir;
}

std::vector<std::string> Names(DIR* dir)
{
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    return names;
}

} // namespace

void RemoveAbandonedWrites(const QString& storeIndexFolder, std::time_t now)
{
    const DirPtr dir = OpenFolder(AT_FDCWD, QFile::encodeName(storeIndexFolder).constData());
    if (!dir)
        return;
    const int fd = dirfd(dir.get());
    const time_t before = now - static_cast<time_t>(AbandonedWriteAge.count());
    for (const std::string& name : Names(dir.get())) {
        if (!IsTemporaryName(name) || !OursAndOlder(fd, name.c_str(), before))
            continue;
        if (unlinkat(fd, name.c_str(), 0) == 0)
            qCInfo(lcStore).noquote() << "Removed an unfinished index write:" << storeIndexFolder + QLatin1Char('/') + QFile::decodeName(name.c_str());
    }
}

int RemoveStaleIndexes(const QString& cacheFolder, std::time_t now, std::chrono::seconds maxAge)
{
    if (cacheFolder.isEmpty())
        return 0;
    const DirPtr cache = OpenFolder(AT_FDCWD, QFile::encodeName(cacheFolder).constData());
    if (!cache)
        return 0;
    const int cacheFd = dirfd(cache.get());
    const time_t before = now - static_cast<time_t>(maxAge.count());
    int removed = 0;
    for (const std::string& store : Names(cache.get())) {
        if (!IsStoreFolderName(store))
            continue;
        // Everything relative to the opened folders, so that nothing renamed or linked meanwhile can
        // lead outside them.
        struct stat st {};
        if (fstatat(cacheFd, store.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        const DirPtr folder = OpenFolder(cacheFd, store.c_str());
        if (!folder)
            continue;
        const int fd = dirfd(folder.get());
        const std::vector<std::string> files = Names(folder.get());
        int indexes = 0;
        const bool allStale = std::all_of(files.begin(), files.end(), [&](const std::string& name) {
            if (!OursAndOlder(fd, name.c_str(), before))
                return false;
            if (IsTemporaryName(name))
                return true;
            if (!IsIndexName(name) || !HasMagic(fd, name.c_str()))
                return false;
            ++indexes;
            return true;
        });
        if (!allStale || indexes == 0)
            continue;
        for (const std::string& name : files)
            unlinkat(fd, name.c_str(), 0);
        if (unlinkat(cacheFd, store.c_str(), AT_REMOVEDIR) == 0) {
            ++removed;
            qCInfo(lcStore).noquote() << "Removed the index of a store not opened for" << maxAge.count() / 86400 << "days:"
                                      << cacheFolder + QLatin1Char('/') + QFile::decodeName(store.c_str());
        } else {
            qCInfo(lcStore).noquote() << "Index folder" << cacheFolder + QLatin1Char('/') + QFile::decodeName(store.c_str())
                                      << "not removed:" << std::strerror(errno);
        }
    }
    return removed;
}

QString DefaultIndexFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/rostiva");
}

QString IndexFolderFor(const QString& cacheFolder, const std::string& storeRoot)
{
    if (cacheFolder.isEmpty())
        return {};
    // The same store reached through another spelling of its path (a link, "..") shares its index.
    char resolved[PATH_MAX];
    const QByteArray canonical = realpath(storeRoot.c_str(), resolved) ? QByteArray(resolved) : QByteArray::fromStdString(storeRoot);
    return cacheFolder + QStringLiteral("/vdir-") + QString::fromLatin1(Hash(canonical));
}

QString IndexFileFor(const QString& storeIndexFolder, const std::string& collection)
{
    return storeIndexFolder + QLatin1Char('/') + QString::fromLatin1(Hash(QByteArray::fromStdString(collection)))
         + QStringLiteral(".index");
}

struct KeptIndex::Bytes {
    FileBytes file;
    ZoneTable zones;
};

KeptIndex::KeptIndex() : m_bytes(std::make_shared<Bytes>()) {}
KeptIndex::~KeptIndex() = default;

std::unique_ptr<ParsedCalendar> KeptIndex::calendar(const File& file) const
{
    if (!file.calendar)
        return nullptr;
    return ParsedCalendar::FromKept(file.calendar, file.size, file.reach, std::shared_ptr<const ZoneTable>(m_bytes, &m_bytes->zones));
}

std::shared_ptr<const KeptIndex> ReadKeptIndex(const QString& path, const std::string& identity)
{
    const auto kept = std::make_shared<KeptIndex>();
    const FileBytes& bytes = kept->m_bytes->file;
    if (!ReadWhole(path, kept->m_bytes->file))
        return nullptr;
    const auto distrust = [&path](const char* why) {
        qCInfo(lcStore).noquote() << "Index" << path << "not used:" << why;
        return nullptr;
    };
    if (std::memcmp(bytes.constData(), Magic, sizeof Magic) != 0)
        return distrust("no index file");
    if (GetRaw<quint32>(bytes.constData() + sizeof Magic) != FormatVersion)
        return distrust("another version");
    const auto length = GetRaw<quint64>(bytes.constData() + sizeof Magic + 4);
    if (length != static_cast<quint64>(bytes.size() - HeaderBytes))
        return distrust("cut off");
    const QByteArray payload = QByteArray::fromRawData(bytes.constData() + HeaderBytes, bytes.size() - HeaderBytes);
    if (Checksum(payload) != GetRaw<quint64>(bytes.constData() + HeaderBytes - 8))
        return distrust("damaged");

    IndexReader in(payload.constData(), payload.size());
    QByteArray writtenFor;
    QByteArray origin;
    in >> writtenFor >> origin;
    if (writtenFor != QByteArray::fromStdString(identity))
        return distrust("written for another folder");
    if (origin != ParsedCalendar::StateOrigin())
        return distrust("made with another iCalendar library");
    ZoneTable& zones = kept->m_bytes->zones;
    if (!zones.read(in))
        return distrust("damaged zones");
    qint32 count = 0;
    // A record holds at least its marker, the name's length and the stamp.
    if (!in.count(1 + 4 + 7 * 8, count))
        return distrust("damaged");
    std::vector<KeptIndex::File>& files = kept->m_files;
    files.resize(static_cast<std::size_t>(count));
    for (KeptIndex::File& file : files) {
        quint8 marker = 0;
        in >> marker;
        if (!in.ok() || marker < 1 || marker > 2)
            return distrust("damaged");
        in >> file.name;
        file.stamp = ReadStamp(in);
        in >> file.whySkipped;
        if (!in.ok() || file.name.empty())
            return distrust("damaged");
        if (marker == 2) {
            file.calendar = in.at();
            if (!ParsedCalendar::CheckKept(in, zones, file.reach))
                return distrust("damaged item");
            file.size = static_cast<std::uint32_t>(in.at() - file.calendar);
        }
    }
    if (in.left() != 0)
        return distrust("damaged");
    return kept;
}

std::vector<IndexedFile> ReadIndexFile(const QString& path, const std::string& identity)
{
    const std::shared_ptr<const KeptIndex> kept = ReadKeptIndex(path, identity);
    if (!kept)
        return {};
    std::vector<IndexedFile> files;
    files.reserve(kept->files().size());
    for (const KeptIndex::File& file : kept->files())
        files.push_back({std::string(file.name), file.stamp, file.whySkipped, kept->calendar(file)});
    return files;
}

bool WriteIndexFile(const QString& path, const std::string& identity, const std::vector<IndexEntry>& entries)
{
    // The calendars first, as they name the zones the table must hold.
    ZoneTable zones;
    QByteArray body;
    qint32 count = 0;
    {
        IndexWriter out(body);
        for (const IndexEntry& entry : entries) {
            const qsizetype before = out.size();
            out << quint8(entry.parsed ? 2 : 1) << QByteArray::fromStdString(*entry.name);
            WriteStamp(out, entry.stamp);
            out << entry.whySkipped;
            if (entry.parsed && !entry.parsed->serialise(out, zones)) {
                out.truncate(before); // parsed again at the next start
                continue;
            }
            ++count;
        }
    }
    QByteArray payload;
    {
        IndexWriter out(payload);
        out << QByteArray::fromStdString(identity) << ParsedCalendar::StateOrigin();
        zones.write(out);
        out << count;
    }
    payload += body;

    QByteArray file;
    file.reserve(HeaderBytes + payload.size());
    file.append(Magic, sizeof Magic);
    PutRaw<quint32>(file, FormatVersion);
    PutRaw<quint64>(file, static_cast<quint64>(payload.size()));
    PutRaw<quint64>(file, Checksum(payload));
    file += payload;

    const auto fail = [&path](const char* what) {
        qCInfo(lcStore).noquote() << "Index" << path << "not written:" << what << "-" << std::strerror(errno);
        return false;
    };
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return fail("no folder");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC); // 0600
    if (fd < 0)
        return fail("no temporary file");
    const bool written = WriteWhole(fd, file);
    if (close(fd) != 0 || !written) {
        unlink(temporary.constData());
        return fail("write failed");
    }
    // No fsync: after a crash a damaged index is found out by its checksum and rebuilt.
    if (rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        unlink(temporary.constData());
        errno = error;
        return fail("cannot replace the old index");
    }
    RemoveAbandonedWrites(folder, time(nullptr));
    return true;
}

} // namespace calendar::store
