#include "platform/registry/hivefile.h"

#include "platform/registry/hivetext.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace registry::detail {

namespace {

LONG ErrorFromErrno(int e, LONG fallback)
{
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return fallback;
    }
}

std::string DirName(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a hive's bytes really live in. A hive that is a symbolic link (a dotfile set-up) is written
// through the link: the new file must be renamed over the link's target, never over the link. A link
// to a file not made yet resolves to that file's path. Returns an errno value, 0 on success.
int ResolveLinks(const std::string& path, std::string& file)
{
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            file = p;
            return 0;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) >= target.size())
            return ENAMETOOLONG;
        target.resize(static_cast<std::size_t>(n));
        p = target.front() == '/' ? target : DirName(p) + "/" + target;
    }
    return ELOOP;
}

// Each write that was killed before its rename leaves a temporary file holding a whole hive. Under the
// hive's lock no write is under way, so those whose writer is gone (or is this process) can go.
void RemoveStaleTemporaries(const std::string& file)
{
    const std::string dir = DirName(file);
    const std::string prefix = BaseName(file) + ".tmp.";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        // "<hive>.tmp.<pid>.<counter>" and nothing else.
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        long pid = 0;
        unsigned long counter = 0;
        auto r = std::from_chars(first, last, pid);
        if (r.ec != std::errc() || r.ptr == first || r.ptr == last || *r.ptr != '.' || pid <= 0)
            continue;
        const char* counterStart = r.ptr + 1;
        r = std::from_chars(counterStart, last, counter);
        if (r.ec != std::errc() || r.ptr == counterStart || r.ptr != last)
            continue;
        const bool gone = static_cast<pid_t>(pid) == ::getpid() ||
                          (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
        if (gone)
            stale.emplace_back(name);
    }
    ::closedir(d);
    for (const auto& name : stale)
        ::unlink((dir + "/" + name).c_str());
}

int MakeDirs(const std::string& dir)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = DirName(dir);
    if (parent != dir) {
        if (const int e = MakeDirs(parent))
            return e;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

void SyncDir(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool ReadAll(int fd, std::string& out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// An exclusive lock on the hive's lock file, held for the lifetime of the object.
class FileLock {
public:
    explicit FileLock(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return m_fd >= 0; }
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

std::unique_ptr<Key> EmptyTop(const std::vector<std::string>& roots)
{
    auto top = std::make_unique<Key>();
    for (const auto& root : roots)
        top->ensureSubkey(root);
    return top;
}

// Parses a hive's text into a tree holding exactly the given roots.
std::unique_ptr<Key> ParseHive(const std::string& text, const std::vector<std::string>& roots, std::string& why)
{
    ParseError err;
    const auto sections = ParseRegText(text, &err);
    if (!sections) {
        why = "line " + std::to_string(err.line) + ": " + err.message;
        return nullptr;
    }
    for (const auto& s : *sections) {
        if (std::find(roots.begin(), roots.end(), s.path.front()) == roots.end()) {
            why = "line " + std::to_string(s.line) + ": " + s.path.front() + " does not belong in this file";
            return nullptr;
        }
    }
    auto top = EmptyTop(roots);
    if (!ApplySections(*sections, *top, &why))
        return nullptr;
    return top;
}

std::atomic<unsigned> g_tempCounter{0};

} // namespace

HiveFile::HiveFile(Options options) : m_opt(std::move(options)), m_top(EmptyTop(m_opt.roots)) {}

bool HiveFile::holdsRoot(const std::string& canonicalRoot) const
{
    return std::find(m_opt.roots.begin(), m_opt.roots.end(), canonicalRoot) != m_opt.roots.end();
}

void HiveFile::resetTree()
{
    m_top = EmptyTop(m_opt.roots);
}

LONG HiveFile::refresh()
{
    return refreshImpl(false);
}

LONG HiveFile::refreshImpl(bool haveLock)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (::stat(m_opt.path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return ErrorFromErrno(errno, ERROR_CANTREAD);
            if (!m_opt.isUserHive) {
                // No machine hive: nothing is registered.
                if (!(m_loaded && m_id == FileId{})) {
                    resetTree();
                    m_unusable = false;
                    m_id = FileId{};
                    m_loaded = true;
                }
                return ERROR_SUCCESS;
            }
            if (!haveLock) {
                if (const int e = MakeDirs(DirName(m_opt.path)))
                    return ErrorFromErrno(e, ERROR_CANTWRITE);
                FileLock lock(m_opt.path + ".lock");
                if (!lock.ok())
                    return ErrorFromErrno(lock.error(), ERROR_CANTWRITE);
                return refreshImpl(true);
            }
            return makeFromTemplate();
        }
        FileId id{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
        if (m_loaded && id == m_id)
            return ERROR_SUCCESS;

        const int fd = ::open(m_opt.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // replaced between stat and open: look again
            return ErrorFromErrno(errno, ERROR_CANTREAD);
        }
        std::string text;
        const bool read = ReadAll(fd, text) && ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!read)
            return ERROR_CANTREAD;
        id = FileId{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};

        std::string why;
        if (auto top = ParseHive(text, m_opt.roots, why)) {
            m_top = std::move(top);
            m_id = id;
            m_loaded = true;
            m_unusable = false;
            return ERROR_SUCCESS;
        }
        if (!m_opt.isUserHive) {
            // The shipped machine hive is not ours to move: read it as empty and never write it.
            if (!(m_loaded && m_unusable && m_id == id))
                std::fprintf(stderr, "rostiva: the registry file %s does not parse (%s); it is ignored\n",
                             m_opt.path.c_str(), why.c_str());
            resetTree();
            m_unusable = true;
            m_id = id;
            m_loaded = true;
            return ERROR_SUCCESS;
        }
        if (!haveLock) {
            // Decide under the lock: another process may be replacing the file right now.
            FileLock lock(m_opt.path + ".lock");
            if (!lock.ok())
                return ErrorFromErrno(lock.error(), ERROR_CANTWRITE);
            return refreshImpl(true);
        }
        if (const LONG rc = keepAside(why))
            return rc;
        return makeFromTemplate();
    }
    return ERROR_CANTREAD;
}

LONG HiveFile::makeFromTemplate()
{
    std::unique_ptr<Key> top;
    if (!m_opt.templatePath.empty()) {
        const int fd = ::open(m_opt.templatePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string text, why;
            const bool read = ReadAll(fd, text);
            ::close(fd);
            if (read)
                top = ParseHive(text, m_opt.roots, why);
            if (!top)
                std::fprintf(stderr, "rostiva: the registry template %s does not parse (%s); starting empty\n",
                             m_opt.templatePath.c_str(), why.c_str());
        }
    }
    m_top = top ? std::move(top) : EmptyTop(m_opt.roots);
    m_unusable = false;
    FileId id;
    if (const LONG rc = writeTree(id)) {
        m_loaded = false;
        return rc;
    }
    m_id = id;
    m_loaded = true;
    return ERROR_SUCCESS;
}

LONG HiveFile::keepAside(const std::string& reason)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // A linked hive keeps its link: the damaged file is moved aside at the link's target.
    std::string file;
    if (ResolveLinks(m_opt.path, file) != 0)
        file = m_opt.path;
    const std::string base = file + ".corrupt-" + stamp;
    for (int n = 0; n < 1000; ++n) {
        const std::string kept = n == 0 ? base : base + "-" + std::to_string(n);
        int rc = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without no-replace renames: a hard link refuses to clobber as well.
            rc = ::link(file.c_str(), kept.c_str());
            if (rc == 0)
                ::unlink(file.c_str());
        }
        if (rc == 0) {
            SyncDir(DirName(file));
            std::fprintf(stderr,
                         "rostiva: the registry file %s does not parse (%s); it was kept as %s and a fresh one was made\n",
                         m_opt.path.c_str(), reason.c_str(), kept.c_str());
            return ERROR_SUCCESS;
        }
        if (errno != EEXIST)
            break;
    }
    std::fprintf(stderr, "rostiva: the registry file %s does not parse (%s) and could not be kept aside; it is left as it is\n",
                 m_opt.path.c_str(), reason.c_str());
    m_loaded = false;
    return ERROR_BADDB;
}

LONG HiveFile::writeTree(FileId& written)
{
    const std::string text = HiveText(*m_top);
    std::string file;
    if (const int e = ResolveLinks(m_opt.path, file))
        return ErrorFromErrno(e, ERROR_CANTWRITE);
    const std::string dir = DirName(file);
    if (m_opt.isUserHive) {
        if (const int e = MakeDirs(dir))
            return ErrorFromErrno(e, ERROR_CANTWRITE);
    }
    mode_t mode = m_opt.isUserHive ? 0600 : 0644;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    RemoveStaleTemporaries(file);

    // Beside the file itself, so the rename stays within one file system and replaces the file.
    const std::string tmp = file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(g_tempCounter++);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return ErrorFromErrno(errno, ERROR_CANTWRITE);
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return ERROR_CANTWRITE;
    }
    SyncDir(dir);
    written = FileId{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
    return ERROR_SUCCESS;
}

LONG HiveFile::modify(const std::function<LONG(Key& top, bool& changed)>& change)
{
    if (!m_opt.writable)
        return ERROR_ACCESS_DENIED;
    if (m_opt.isUserHive) {
        if (const int e = MakeDirs(DirName(m_opt.path)))
            return ErrorFromErrno(e, ERROR_CANTWRITE);
    }
    FileLock lock(m_opt.path + ".lock");
    if (!lock.ok())
        return ErrorFromErrno(lock.error(), ERROR_CANTWRITE);
    if (const LONG rc = refreshImpl(true))
        return rc;
    if (m_unusable)
        return ERROR_BADDB;
    bool changed = false;
    if (const LONG rc = change(*m_top, changed))
        return rc;
    if (!changed)
        return ERROR_SUCCESS;
    FileId id;
    if (const LONG rc = writeTree(id)) {
        m_loaded = false; // the tree holds a change the file does not: read the file again next time
        return rc;
    }
    m_id = id;
    return ERROR_SUCCESS;
}

FILETIME HiveFile::lastWriteTime() const
{
    if (m_id.size < 0)
        return FILETIME{0, 0};
    // 100-nanosecond steps since 1601-01-01.
    const unsigned long long t = (static_cast<unsigned long long>(m_id.mtimeSec) + 11644473600ULL) * 10000000ULL +
                                 static_cast<unsigned long long>(m_id.mtimeNsec) / 100;
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

} // namespace registry::detail
