#include "messaging/store/indexfile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace messaging::store {

namespace {

Q_LOGGING_CATEGORY(lcIndex, "rostiva.store")

constexpr char Magic[8] = {'R', 'S', 'T', 'V', 'I', 'D', 'X', '\n'};
// Raised whenever what is written changes, or what a parse makes of a file, so that an older or newer
// program's index is parsed afresh.
constexpr quint32 FormatVersion = 1;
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

void Prepare(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_6_0);
    stream.setByteOrder(QDataStream::LittleEndian);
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

void WriteStamp(QDataStream& out, const FileStamp& s)
{
    out << quint64(s.device) << quint64(s.inode) << qint64(s.size) << qint64(s.modified.tv_sec)
        << qint64(s.modified.tv_nsec) << qint64(s.changed.tv_sec) << qint64(s.changed.tv_nsec);
}

FileStamp ReadStamp(QDataStream& in)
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

// The whole file, when it is a regular one of a sane size.
bool ReadWhole(const QString& path, QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < HeaderBytes || st.st_size > MaxIndexBytes) {
        close(fd);
        return false;
    }
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    close(fd);
    bytes.truncate(done);
    return done == st.st_size;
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

} // namespace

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

std::vector<IndexedFile> ReadIndexFile(const QString& path, const std::string& identity)
{
    QByteArray bytes;
    if (!ReadWhole(path, bytes))
        return {};
    const auto distrust = [&path](const char* why) {
        qCInfo(lcIndex).noquote() << "Index" << path << "not used:" << why;
        return std::vector<IndexedFile> {};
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

    QDataStream in(payload);
    Prepare(in);
    QByteArray writtenFor;
    QByteArray origin;
    in >> writtenFor >> origin;
    if (writtenFor != QByteArray::fromStdString(identity))
        return distrust("written for another folder");
    if (origin != ParsedCalendar::StateOrigin())
        return distrust("made with another iCalendar library");
    ZoneTable zones;
    if (!zones.read(in))
        return distrust("damaged zones");
    std::vector<IndexedFile> files;
    for (;;) {
        quint8 marker = 0;
        in >> marker;
        if (in.status() != QDataStream::Ok || marker > 2)
            return distrust("damaged");
        if (marker == 0)
            break;
        IndexedFile file;
        QByteArray name;
        in >> name;
        file.stamp = ReadStamp(in);
        in >> file.whySkipped;
        if (in.status() != QDataStream::Ok || name.isEmpty())
            return distrust("damaged");
        file.name = name.toStdString();
        if (marker == 2) {
            file.parsed = ParsedCalendar::Deserialise(in, zones);
            if (!file.parsed)
                return distrust("damaged item");
        }
        files.push_back(std::move(file));
    }
    return files;
}

bool WriteIndexFile(const QString& path, const std::string& identity, const std::vector<IndexEntry>& entries)
{
    // The calendars first, as they name the zones the table must hold.
    ZoneTable zones;
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        Prepare(out);
        QByteArray calendar;
        for (const IndexEntry& entry : entries) {
            calendar.clear();
            if (entry.parsed) {
                QDataStream one(&calendar, QIODevice::WriteOnly);
                Prepare(one);
                if (!entry.parsed->serialise(one, zones))
                    continue; // parsed again at the next start
            }
            out << quint8(entry.parsed ? 2 : 1) << QByteArray::fromStdString(*entry.name);
            WriteStamp(out, entry.stamp);
            out << entry.whySkipped;
            out.writeRawData(calendar.constData(), static_cast<int>(calendar.size()));
        }
        out << quint8(0);
    }
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        Prepare(out);
        out << QByteArray::fromStdString(identity) << ParsedCalendar::StateOrigin();
        zones.write(out);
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
        qCInfo(lcIndex).noquote() << "Index" << path << "not written:" << what << "-" << std::strerror(errno);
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
    return true;
}

} // namespace messaging::store
