// The Win32 registry calls over the hive files. Handles are numbers in a table; each names a hive and
// a key path, so a hive re-read after another process changed it keeps every handle valid, and a
// handle whose key has gone answers ERROR_KEY_DELETED.
#include "platform/registry/registry.h"

#include "platform/core/appdir.h"
#include "platform/registry/hivetext.h"
#include "platform/registry/registry_state.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace registry::detail {

namespace {

// Predefined keys are used without being opened, so no requested rights exist for them. They get
// these, and the hive's writable flag still decides whether a change is possible.
constexpr REGSAM kRootAccess = KEY_ALL_ACCESS;
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;

const std::vector<std::string>& RootPath(const char* root)
{
    // Built once and kept for the life of the program, because Target::path points straight at
    // them.
    static const std::vector<std::string> classes{FoldName(kClassesRoot)};
    static const std::vector<std::string> user{FoldName(kCurrentUser)};
    static const std::vector<std::string> machine{FoldName(kLocalMachine)};
    // Compares the pointer and not the text, so `root` must be one of the three constants
    // themselves. Anything but the first two ends at the machine root.
    if (root == kClassesRoot)
        return classes;
    return root == kCurrentUser ? user : machine;
}

// A shipped data file, found where the program's data lies, as a path for the C library.
std::string DataFile(const char* name)
{
    return QFile::encodeName(DataFilePath(QString::fromLatin1(name))).toStdString();
}

std::string ConfigHome()
{
    // The XDG rules: only an absolute $XDG_CONFIG_HOME counts; otherwise ~/.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset. The password entry comes next, and a user without one ends up
    // with /tmp/.config.
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    return std::string(home) + "/.config";
}

// Fills in just the fields left empty. The environment is read at each call, so the result can
// differ if it changes in between.
HiveLocations Resolve(const HiveLocations& configured)
{
    HiveLocations r = configured;
    if (r.userHive.empty())
        r.userHive = ConfigHome() + "/rostiva/user.reg";
    if (r.userTemplate.empty())
        r.userTemplate = DataFile("default-user.reg");
    if (r.machineHive.empty())
        r.machineHive = DataFile("machine.reg");
    return r;
}

// `path` must be folded part by part, since lookups and MarkDeleted compare folded names. `access`
// is recorded as asked for and tested by later calls in HandleCall::lookup.
HKEY NewHandle(RegistryState& s, bool userHive, std::vector<std::string> path, REGSAM access)
{
    std::uintptr_t id = s.nextHandle;
    // Numbers go up and are not handed out again after RegCloseKey, so a stale handle is refused
    // and does not reach some newer key. The number after 0x7FFFFFFC is 0x80001000.
    s.nextHandle += 4;
    // Stay clear of the predefined keys' numbers.
    if (s.nextHandle >= 0x80000000u && s.nextHandle < 0x80001000u)
        s.nextHandle = 0x80001000u;
    s.handles.emplace(id, OpenKeyHandle{userHive, std::move(path), access, false});
    return reinterpret_cast<HKEY>(id);
}

// Writes name.size() + 1 bytes without a check of its own; the callers compare the buffer size
// first.
void CopyName(const std::string& name, LPSTR out)
{
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
}

// A value's type and data into the caller's buffers, as RegQueryValueExA and RegEnumValueA hand them out.
LONG CopyValue(const Value& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    // The type is handed out even when the data turns out not to fit.
    if (lpType)
        *lpType = v.type;
    // lpData requires lpcbData, which the callers check beforehand. Without lpData the call is a
    // size query: it succeeds and reports the length.
    const auto size = static_cast<DWORD>(v.data.size());
    if (lpData) {
        // Nothing is copied when the buffer is too small. For 6 bytes of data and a buffer of 4
        // the caller gets 6 and ERROR_MORE_DATA, and can come back with enough room.
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpData, v.data.data(), size);
    }
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

// Keys here carry no class string, so a caller asking for one gets it empty.
void NoClassName(LPSTR lpClass, LPDWORD lpcchClass)
{
    // The capacity has to be read before it is overwritten with the length 0 below.
    if (lpClass && lpcchClass && *lpcchClass > 0)
        lpClass[0] = '\0';
    if (lpcchClass)
        *lpcchClass = 0;
}

} // namespace

// C++ makes the first construction thread-safe, but not the use of what is inside: hives and
// handles are to be touched with the state's mutex held.
RegistryState& State()
{
    static RegistryState state;
    return state;
}

HiveFile& UserHive(RegistryState& s)
{
    if (!s.user) {
        // The locations are resolved on first use, so they can still be set before any registry
        // call. After SetHiveLocations has dropped the object, the next call builds it from the
        // new paths.
        const HiveLocations r = Resolve(s.configured);
        s.user = std::make_unique<HiveFile>(HiveFile::Options{r.userHive, r.userTemplate, {kCurrentUser}, true, true});
    }
    return *s.user;
}

HiveFile& MachineHive(RegistryState& s)
{
    if (!s.machine) {
        const HiveLocations r = Resolve(s.configured);
        // One file holds both machine roots. It has no template to start from and is writable only
        // when the configuration says so.
        s.machine = std::make_unique<HiveFile>(
            HiveFile::Options{r.machineHive, {}, {kClassesRoot, kLocalMachine}, false, r.machineWritable});
    }
    return *s.machine;
}

// Finds out what a handle stands for without reading a file. For an opened handle t.path and
// t.handle point into its table entry, so they are good only until that handle is closed.
LONG LookupHandle(RegistryState& s, HKEY hKey, Target& t)
{
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_LOCAL_MACHINE) {
        const bool user = hKey == HKEY_CURRENT_USER;
        t.hive = user ? &UserHive(s) : &MachineHive(s);
        t.userHive = user;
        t.path = &RootPath(user ? kCurrentUser : hKey == HKEY_CLASSES_ROOT ? kClassesRoot : kLocalMachine);
        t.access = kRootAccess;
        // A null handle marks a predefined key; later code tests this to tell the two kinds apart.
        t.handle = nullptr;
        return ERROR_SUCCESS;
    }
    const auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(hKey));
    if (it == s.handles.end())
        return ERROR_INVALID_HANDLE;
    OpenKeyHandle& h = it->second;
    t.hive = h.userHive ? &UserHive(s) : &MachineHive(s);
    t.userHive = h.userHive;
    t.path = &h.path;
    t.access = h.access;
    t.handle = &h;
    return ERROR_SUCCESS;
}

// Needs an up-to-date tree, so it is called after refresh() or inside modify(). The key it finds
// belongs to that tree and must be looked up again once the hive has been re-read.
LONG ResolveKey(Target& t, Key*& key)
{
    // The mark is permanent: a key made later at the same path does not bring an old handle back
    // to life.
    if (t.handle && t.handle->deleted)
        return ERROR_KEY_DELETED;
    key = FindPath(t.hive->top(), *t.path);
    if (!key) {
        if (t.handle)
            t.handle->deleted = true;
        return ERROR_KEY_DELETED;
    }
    return ERROR_SUCCESS;
}

// Null or empty gives no parts and ERROR_SUCCESS, which callers take as the handle's own key.
LONG SplitSubKey(LPCSTR subKey, std::vector<std::string>& parts)
{
    parts.clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::string_view s(subKey);
    if (s.front() == '\\')
        return ERROR_BAD_PATHNAME;
    // One trailing backslash is forgiven. A leading or a doubled one is a bad path.
    if (s.back() == '\\')
        s.remove_suffix(1);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t slash = s.find('\\', pos);
        const std::string_view part = s.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            return ERROR_SUCCESS;
        pos = slash + 1;
    }
}

// Marks the handles of one hive that lie below `foldedPath`, and with `includeSelf` those on the
// key itself. Without this a handle could come alive again when somebody recreates the key.
void MarkDeleted(RegistryState& s, bool userHive, const std::vector<std::string>& foldedPath, bool includeSelf)
{
    for (auto& [id, h] : s.handles) {
        // Dropping shorter paths also keeps std::equal below from running past the end of h.path.
        if (h.userHive != userHive || h.path.size() < foldedPath.size())
            continue;
        if (!includeSelf && h.path.size() == foldedPath.size())
            continue;
        // Compares whole names, so a key AB is not taken for something below A.
        if (std::equal(foldedPath.begin(), foldedPath.end(), h.path.begin()))
            h.deleted = true;
    }
}

// Fixes the order of errors: a bad handle comes first, then the caller's argument error, then
// missing rights. That is why callers work out `argumentError` beforehand and pass it in.
LONG HandleCall::lookup(HKEY hKey, LONG argumentError, REGSAM needs)
{
    if (LONG rc = LookupHandle(state, hKey, target); rc != ERROR_SUCCESS)
        return rc;
    if (argumentError != ERROR_SUCCESS)
        return argumentError;
    // All the bits of `needs` must be present; with none asked for the test passes.
    if ((target.access & needs) != needs)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The refresh comes first, so that a change by another process is seen and the key is looked up in
// the current tree.
LONG HandleCall::readKey()
{
    if (LONG rc = target.hive->refresh(); rc != ERROR_SUCCESS)
        return rc;
    return ResolveKey(target, key);
}

// The way in for reading. RegSetValueExA, RegDeleteValueA and DeleteKey use lookup and
// checkWritable instead, because modify reads the tree again under its lock.
LONG HandleCall::openKey(HKEY hKey, LONG argumentError, REGSAM needs)
{
    if (LONG rc = lookup(hKey, argumentError, needs); rc != ERROR_SUCCESS)
        return rc;
    return readKey();
}

// Refuses early, before the file lock is taken. A handle already marked deleted answers so even on
// a read-only hive.
LONG HandleCall::checkWritable() const
{
    if (target.handle && target.handle->deleted)
        return ERROR_KEY_DELETED;
    if (!target.hive->writable())
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

} // namespace registry::detail

using namespace registry::detail;

namespace registry {

void SetHiveLocations(const HiveLocations& locations)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.configured = locations;
    // Open handles stay in the table: they name a hive and a path, so the next call looks them up
    // in the new file.
    s.user.reset();
    s.machine.reset();
}

HiveLocations CurrentHiveLocations()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return Resolve(s.configured);
}

} // namespace registry

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    HandleCall call;
    std::vector<std::string> parts;
    if (LONG rc = call.openKey(hKey, SplitSubKey(lpSubKey, parts)); rc != ERROR_SUCCESS)
        return rc;
    // The handle's path is copied and extended by folded parts. With no parts the loop does
    // nothing and the caller gets a second handle on the same key.
    std::vector<std::string> path = *call.target.path;
    Key* key = call.key;
    for (const auto& part : parts) {
        path.push_back(FoldName(part));
        key = key->findFolded(path.back());
        if (!key)
            return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewHandle(call.state, call.target.userHive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/, DWORD /*dwOptions*/,
                     REGSAM samDesired, const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                     LPDWORD lpdwDisposition)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    HandleCall call;
    std::vector<std::string> parts;
    if (LONG rc = call.openKey(hKey, SplitSubKey(lpSubKey, parts)); rc != ERROR_SUCCESS)
        return rc;

    // The root is the first element of the path and does not count towards the depth: {root, A}
    // and two more parts make 2 - 1 + 2 = 3.
    Target& t = call.target;
    // Windows refuses a key below its tree's depth limit, existing or not, before looking at the rest.
    if (t.path->size() - 1 + parts.size() > kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string> path = *t.path;
    Key* key = call.key;
    bool exists = true;
    // Goes on after the first missing key, because `path` must be complete for the new handle.
    // `exists` ends up telling about the last part, and stays true when there are none.
    for (const auto& part : parts) {
        path.push_back(FoldName(part));
        key = key ? key->findFolded(path.back()) : nullptr;
        exists = key != nullptr;
    }
    bool created = false;
    // A key that is already there is opened without lock, write or create right, so this also
    // works on a read-only hive.
    if (!exists) {
        if (!(t.access & KEY_CREATE_SUB_KEY) || !t.hive->writable())
            return ERROR_ACCESS_DENIED;
        // All names are checked before the first key is made, as a failing change must leave the
        // tree untouched.
        for (const auto& part : parts)
            if (!IsValidName(part, kMaxKeyNameChars, true))
                return ERROR_INVALID_PARAMETER;
        const LONG rc = t.hive->modify([&](Key& top, bool& changed) -> LONG {
            // Looked up again, because modify works on a freshly read tree and another process may
            // have removed the key since the first look.
            Key* k = FindPath(top, *t.path);
            if (!k) {
                if (t.handle)
                    t.handle->deleted = true;
                return ERROR_KEY_DELETED;
            }
            // Another process may have made the keys in the meantime. Then `created` stays false,
            // nothing is written and the caller is told the key existed.
            for (const auto& part : parts) {
                bool made = false;
                k = &k->ensureSubkey(part, &made);
                created = created || made;
            }
            changed = created;
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = NewHandle(call.state, t.userHive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey)
{
    // Predefined keys are not in the table, so closing one succeeds and does nothing.
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Erasing gives the number of entries removed, so closing a handle twice answers
    // ERROR_INVALID_HANDLE.
    return s.handles.erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData)
{
    const bool badArguments = lpReserved || (lpData && !lpcbData);
    HandleCall call;
    if (LONG rc = call.openKey(hKey, badArguments ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS, KEY_QUERY_VALUE);
        rc != ERROR_SUCCESS)
        return rc;
    // A null name means the default value, just like an empty one.
    const Value* v = call.key->findValue(lpValueName ? lpValueName : "");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    return CopyValue(*v, lpType, lpData, lpcbData);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                    DWORD cbData)
{
    HandleCall call;
    if (LONG rc = call.lookup(hKey, ERROR_SUCCESS, KEY_SET_VALUE); rc != ERROR_SUCCESS)
        return rc;
    const std::string name = lpValueName ? lpValueName : "";
    // Null data is accepted with a count of zero and stores an empty value.
    if ((!lpData && cbData) || !IsValidName(name, kMaxValueNameChars, false))
        return ERROR_INVALID_PARAMETER;
    if (LONG rc = call.checkWritable(); rc != ERROR_SUCCESS)
        return rc;
    // The bytes are kept exactly as given: no terminator is added to a string that lacks one.
    std::string data = lpData ? std::string(reinterpret_cast<const char*>(lpData), cbData) : std::string();
    return call.target.hive->modify([&](Key&, bool& changed) -> LONG {
        Key* key = nullptr;
        // Resolved inside the change, so the key comes from the tree read under the lock.
        if (LONG rc = ResolveKey(call.target, key); rc != ERROR_SUCCESS)
            return rc;
        // The result of setValue decides whether the hive file is written at all.
        changed = key->setValue(name, dwType, std::move(data));
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    HandleCall call;
    if (LONG rc = call.lookup(hKey, ERROR_SUCCESS, KEY_SET_VALUE); rc != ERROR_SUCCESS)
        return rc;
    if (LONG rc = call.checkWritable(); rc != ERROR_SUCCESS)
        return rc;
    const std::string name = lpValueName ? lpValueName : "";
    return call.target.hive->modify([&](Key&, bool& changed) -> LONG {
        Key* key = nullptr;
        if (LONG rc = ResolveKey(call.target, key); rc != ERROR_SUCCESS)
            return rc;
        // Failing here also means that modify does not write the file.
        if (!key->removeValue(name))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// RegDeleteKeyA and RegDeleteTreeA: remove the key `parts` below the handle's key (the handle's key
// itself when `parts` is empty), either only when it has no subkeys or with everything below it.
LONG DeleteKey(HKEY hKey, LPCSTR lpSubKey, bool wholeTree)
{
    HandleCall call;
    std::vector<std::string> parts;
    if (LONG rc = call.lookup(hKey, SplitSubKey(lpSubKey, parts)); rc != ERROR_SUCCESS)
        return rc;
    Target& t = call.target;
    if (wholeTree) {
        // The three rights are required together on the handle, whether or not a subkey is named.
        constexpr REGSAM needed = kDeleteAccess | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
        if ((t.access & needed) != needed)
            return ERROR_ACCESS_DENIED;
    } else if (parts.empty()) {
        // Deleting the handle's own key needs the DELETE right on it; a root key cannot go.
        if (!t.handle || !(t.access & kDeleteAccess))
            return ERROR_ACCESS_DENIED;
    }
    if (LONG rc = call.checkWritable(); rc != ERROR_SUCCESS)
        return rc;

    // The full folded path of the key to delete, also used at the end to find the handles it
    // affects.
    std::vector<std::string> target = *t.path;
    for (const auto& part : parts)
        target.push_back(FoldName(part));
    // RegDeleteTreeA without a subkey empties the handle's key but keeps the key itself, which is
    // why it is allowed on a root.
    const bool emptyOnly = wholeTree && parts.empty();
    if (target.size() == 1 && !emptyOnly)
        return ERROR_ACCESS_DENIED; // a root key itself, also through a handle opened on it
    const LONG rc = t.hive->modify([&](Key& top, bool& changed) -> LONG {
        // The handle's key is resolved first even when the target lies deeper, so a vanished base
        // answers ERROR_KEY_DELETED and a missing subkey ERROR_FILE_NOT_FOUND.
        Key* base = nullptr;
        if (LONG rc = ResolveKey(t, base); rc != ERROR_SUCCESS)
            return rc;
        if (emptyOnly) {
            changed = base->clear();
            return ERROR_SUCCESS;
        }
        // `target` has at least two elements here, since a lone root was turned away above, so the
        // parent path is never empty.
        Key* parent = FindPath(top, std::vector<std::string>(target.begin(), target.end() - 1));
        Key* key = parent ? parent->findFolded(target.back()) : nullptr;
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        // Values do not stand in the way of a plain delete; subkeys do.
        if (!wholeTree && !key->subkeys().empty())
            return ERROR_ACCESS_DENIED;
        parent->removeSubkey(key->name());
        changed = true;
        return ERROR_SUCCESS;
    });
    // Handles are marked only once the change has succeeded. After mere emptying, those on the key
    // itself stay valid.
    if (rc == ERROR_SUCCESS)
        MarkDeleted(call.state, t.userHive, target, !emptyOnly);
    return rc;
}

} // namespace

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
{
    // Null is refused here, while an empty string names the handle's own key. RegDeleteTreeA takes
    // both as that key.
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKey(hKey, lpSubKey, false);
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey)
{
    return DeleteKey(hKey, lpSubKey, true);
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD /*lpReserved*/,
                   LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    const bool badArguments = !lpName || !lpcchName;
    HandleCall call;
    if (LONG rc = call.openKey(hKey, badArguments ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS, KEY_ENUMERATE_SUB_KEYS);
        rc != ERROR_SUCCESS)
        return rc;
    const auto& subkeys = call.key->subkeys();
    // The index is a position in the tree as it is at this call, so keys added or removed between
    // calls can shift the ones that follow.
    if (dwIndex >= subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    const std::string& name = std::next(subkeys.begin(), dwIndex)->second->name();
    // The room must include the NUL, but the length handed back does not: a name of 5 needs 6 and
    // reports 5. When it is too small, *lpcchName stays unchanged.
    if (*lpcchName < name.size() + 1)
        return ERROR_MORE_DATA;
    CopyName(name, lpName);
    *lpcchName = static_cast<DWORD>(name.size());
    NoClassName(lpClass, lpcchClass);
    // Keys have no time of their own; the time of the hive file stands in, so all keys of one hive
    // report the same.
    if (lpftLastWriteTime)
        *lpftLastWriteTime = call.target.hive->lastWriteTime();
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    // The name buffer is required, the data buffer optional; data without a size has no known
    // limit and is refused.
    const bool badArguments = !lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData);
    HandleCall call;
    if (LONG rc = call.openKey(hKey, badArguments ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS, KEY_QUERY_VALUE);
        rc != ERROR_SUCCESS)
        return rc;
    if (dwIndex >= call.key->values().size())
        return ERROR_NO_MORE_ITEMS;
    const Value& v = call.key->values()[dwIndex];
    if (*lpcchValueName < v.name.size() + 1)
        return ERROR_MORE_DATA;
    // The name is handed out before the data, so it is already filled in when CopyValue answers
    // ERROR_MORE_DATA.
    CopyName(v.name, lpValueName);
    *lpcchValueName = static_cast<DWORD>(v.name.size());
    return CopyValue(v, lpType, lpData, lpcbData);
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      FILETIME* lpftLastWriteTime)
{
    HandleCall call;
    if (LONG rc = call.openKey(hKey, lpReserved ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS, KEY_QUERY_VALUE);
        rc != ERROR_SUCCESS)
        return rc;
    const Key* key = call.key;
    // Name lengths are in bytes without the NUL, so a caller adds one for its buffer. Data lengths
    // are the stored bytes, including any terminator in them. All three stay 0 for an empty key.
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    for (const auto& [folded, sub] : key->subkeys())
        maxSub = std::max(maxSub, static_cast<DWORD>(sub->name().size()));
    for (const auto& v : key->values()) {
        maxName = std::max(maxName, static_cast<DWORD>(v.name.size()));
        maxData = std::max(maxData, static_cast<DWORD>(v.data.size()));
    }
    NoClassName(lpClass, lpcchClass);
    // Each result is optional: a null pointer means the caller does not want it.
    if (lpcSubKeys)
        *lpcSubKeys = static_cast<DWORD>(key->subkeys().size());
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = static_cast<DWORD>(key->values().size());
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = call.target.hive->lastWriteTime();
    return ERROR_SUCCESS;
}
