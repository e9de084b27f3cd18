#include "messaging/store/vdirstore.h"

#include "messaging/store/addressbook.h"
#include "messaging/store/calendarindex.h"
#include "messaging/store/lenienttext.h"
#include "messaging/store/parsedcalendar.h"
#include "messaging/store/vcard.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace messaging {

using namespace messaging::store;

namespace {

constexpr const char* ContactsFolder = "contacts";
constexpr long long MaxMetadataBytes = 4096;

// What tells a file's contents apart without reading them: an edit in place changes size or times, a
// replacement by rename (vdirsyncer's way) the inode.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    static FileStamp Of(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec
            && modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec
            && changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct ListedFile {
    std::string name;
    FileStamp stamp;
};

QString Native(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

bool Hidden(const char* name) { return name[0] == '.'; }

bool EndsWithNoCase(const std::string& name, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Entries of a folder, sorted by name; false when the folder cannot be opened (errno tells why).
// Links are followed, as vdir allows; only regular files and folders count.
bool ListFolder(const std::string& folder, bool wantFolders, const char* suffix, std::vector<ListedFile>& out)
{
    out.clear();
    DirPtr dir(opendir(folder.c_str()));
    if (!dir)
        return false;
    const int fd = dirfd(dir.get());
    while (dirent* entry = readdir(dir.get())) {
        if (Hidden(entry->d_name))
            continue;
        const std::string name = entry->d_name;
        if (suffix && !EndsWithNoCase(name, suffix))
            continue;
        struct stat st {};
        if (fstatat(fd, entry->d_name, &st, 0) != 0)
            continue;
        if (wantFolders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            continue;
        out.push_back({name, FileStamp::Of(st)});
    }
    std::sort(out.begin(), out.end(), [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    return true;
}

// A regular file's bytes and the stamp they were read under; nothing for anything else (a FIFO that
// would block, a folder, a file over the limit, one that cannot be opened).
std::optional<std::pair<QByteArray, FileStamp>> ReadFile(const std::string& path, long long maxBytes)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(st.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
        if (bytes.size() > maxBytes) {
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return std::make_pair(bytes, FileStamp::Of(st));
}

struct ContactFile {
    FileStamp stamp;
    std::vector<VCard> cards;
};

struct CalendarFile {
    FileStamp stamp;
    std::unique_ptr<ParsedCalendar> parsed; // null for a file that is no calendar item
};

struct MetadataFile {
    FileStamp stamp;
    QString value;
};

struct Collection {
    std::string path;
    std::optional<QString> owner;
    QString sharing;
    std::map<std::string, CalendarFile> files;
    CalendarIndex index;
};

} // namespace

struct VdirStore::Impl {
    std::string root;
    QString rootShown;
    QString user;
    std::mutex mutex;
    Stats stats;

    std::map<std::string, ContactFile> contactFiles;
    bool bookBuilt = false;
    AddressBook book;

    std::map<std::string, Collection> collections; // by folder name
    std::map<std::string, MetadataFile> metadata;  // by path

    [[noreturn]] void unavailable(const QString& what) const
    {
        throw StoreError(StoreError::Kind::Unavailable, what);
    }

    void checkRoot() const
    {
        struct stat st {};
        if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            unavailable(QStringLiteral("The calendar store folder \"%1\" does not exist.").arg(rootShown));
    }

    void refreshContacts();
    void refreshCollections();
    std::optional<QString> readMetadata(const std::string& path);
    Collection* calendarOf(const AddressEntry& person);
    void refreshItems(Collection& collection, const AddressEntry& person);
    bool isCurrentUser(const AddressEntry& person) const;
    const AddressEntry& requireEntry(const QString& id) const;
    Collection& requireCalendar(const QString& personId, AddressEntry& person);
    std::vector<Appointment> read(const QString& personId, TDateTime from, TDateTime to);
};

void VdirStore::Impl::refreshContacts()
{
    checkRoot();
    const std::string folder = root + '/' + ContactsFolder;
    std::vector<ListedFile> listed;
    if (!ListFolder(folder, false, ".vcf", listed) && errno != ENOENT)
        unavailable(QStringLiteral("The address book folder \"%1\" cannot be read: %2.")
                        .arg(Native(folder), QString::fromLocal8Bit(std::strerror(errno))));

    bool changed = !bookBuilt || listed.size() != contactFiles.size();
    std::map<std::string, ContactFile> next;
    for (const ListedFile& file : listed) {
        auto known = contactFiles.find(file.name);
        if (known != contactFiles.end() && known->second.stamp == file.stamp) {
            next.emplace(file.name, std::move(known->second));
            continue;
        }
        changed = true;
        ContactFile entry {file.stamp, {}};
        if (auto read = ReadFile(folder + '/' + file.name, MaxItemBytes)) {
            entry.stamp = read->second;
            entry.cards = ParseVCards(read->first);
            ++stats.contactFilesParsed;
        }
        next.emplace(file.name, std::move(entry));
    }
    contactFiles = std::move(next);
    if (!changed)
        return;
    std::vector<VCard> cards;
    for (const auto& [name, file] : contactFiles)
        cards.insert(cards.end(), file.cards.begin(), file.cards.end());
    book = AddressBook(cards);
    bookBuilt = true;
}

// The first line of a small metadata file, trimmed; nothing when there is no such file.
std::optional<QString> VdirStore::Impl::readMetadata(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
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

void VdirStore::Impl::refreshCollections()
{
    checkRoot();
    std::vector<ListedFile> folders;
    if (!ListFolder(root, true, nullptr, folders))
        unavailable(QStringLiteral("The calendar store folder \"%1\" cannot be read: %2.")
                        .arg(rootShown, QString::fromLocal8Bit(std::strerror(errno))));
    std::map<std::string, Collection> next;
    for (const ListedFile& folder : folders) {
        if (folder.name == ContactsFolder)
            continue;
        auto known = collections.find(folder.name);
        Collection collection;
        if (known != collections.end())
            collection = std::move(known->second);
        collection.path = root + '/' + folder.name;
        collection.owner = readMetadata(collection.path + "/owner");
        collection.sharing = readMetadata(collection.path + "/sharing").value_or(QString());
        next.emplace(folder.name, std::move(collection));
    }
    collections = std::move(next);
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
    std::vector<ListedFile> listed;
    if (!ListFolder(collection.path, false, ".ics", listed))
        unavailable(QStringLiteral("The calendar of %1 (\"%2\") cannot be read: %3.")
                        .arg(person.displayName, Native(collection.path), QString::fromLocal8Bit(std::strerror(errno))));

    bool changed = listed.size() != collection.files.size();
    std::map<std::string, CalendarFile> next;
    for (const ListedFile& file : listed) {
        auto known = collection.files.find(file.name);
        if (known != collection.files.end() && known->second.stamp == file.stamp) {
            next.emplace(file.name, std::move(known->second));
            continue;
        }
        changed = true;
        CalendarFile entry {file.stamp, nullptr};
        if (auto read = ReadFile(collection.path + '/' + file.name, MaxItemBytes)) {
            entry.stamp = read->second;
            entry.parsed = ParsedCalendar::Parse(read->first);
            ++stats.calendarFilesParsed;
        }
        next.emplace(file.name, std::move(entry));
    }
    // Unchanged entries moved over keep their parsed objects where they were, so the index stays valid.
    collection.files.swap(next);
    if (!changed)
        return;
    std::vector<const ParsedCalendar*> parsed;
    for (const auto& [name, file] : collection.files)
        if (file.parsed)
            parsed.push_back(file.parsed.get());
    collection.index.rebuild(parsed);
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

VdirStore::VdirStore(const QString& folder, const QString& user) : d(std::make_unique<Impl>())
{
    d->rootShown = folder;
    d->user = user.trimmed();
    if (folder.trimmed().isEmpty())
        d->unavailable(QStringLiteral("No calendar store folder was given."));
    d->root = QFile::encodeName(folder).toStdString();
    while (d->root.size() > 1 && d->root.back() == '/')
        d->root.pop_back();
    d->checkRoot();
    DirPtr probe(opendir(d->root.c_str()));
    if (!probe)
        d->unavailable(QStringLiteral("The calendar store folder \"%1\" cannot be read: %2.")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
}

VdirStore::~VdirStore() = default;

VdirStore::Stats VdirStore::stats() const
{
    std::lock_guard lock(d->mutex);
    return d->stats;
}

std::vector<AddressEntry> VdirStore::addressBook()
{
    std::lock_guard lock(d->mutex);
    d->refreshContacts();
    return d->book.entries();
}

std::optional<AddressEntry> VdirStore::entryById(const QString& id)
{
    std::lock_guard lock(d->mutex);
    d->refreshContacts();
    if (const AddressEntry* entry = d->book.byId(id))
        return *entry;
    return std::nullopt;
}

std::vector<AddressEntry> VdirStore::members(const QString& groupId)
{
    std::lock_guard lock(d->mutex);
    d->refreshContacts();
    return d->book.members(groupId);
}

AddressEntry VdirStore::resolve(const QString& name)
{
    std::lock_guard lock(d->mutex);
    d->refreshContacts();
    return d->book.resolve(name);
}

AddressEntry VdirStore::currentUser()
{
    std::lock_guard lock(d->mutex);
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
    std::lock_guard lock(d->mutex);
    d->refreshContacts();
    return d->calendarOf(d->requireEntry(personId)) != nullptr;
}

bool VdirStore::detailsShared(const QString& personId)
{
    std::lock_guard lock(d->mutex);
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
    std::lock_guard lock(d->mutex);
    return d->read(personId, from, to);
}

QString VdirStore::freeBusy(const QString& personId, TDateTime from, int minutesPerSlot, int slotCount)
{
    if (minutesPerSlot < 1)
        throw std::invalid_argument("A free/busy slot lasts at least one minute.");
    std::lock_guard lock(d->mutex);
    const int count = std::max(0, slotCount);
    const TDateTime to = from + static_cast<double>(minutesPerSlot) * count / 1440.0;
    return FreeBusySlots(d->read(personId, from, to), from, minutesPerSlot, count);
}

} // namespace messaging
