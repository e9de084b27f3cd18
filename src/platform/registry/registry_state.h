#pragma once
// The process-wide registry state behind the Win32 calls: the two hives and the table of open
// handles, all guarded by one mutex.
#include "platform/registry/hivefile.h"
#include "platform/registry/registry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace registry::detail {

// Windows' DELETE standard right, which RegDeleteKey and RegDeleteTree ask for.
inline constexpr REGSAM kDeleteAccess = 0x00010000;

struct OpenKeyHandle {
    bool userHive = true;
    std::vector<std::string> path; // folded names, the root's first
    REGSAM access = 0;
    bool deleted = false; // the key went away while the handle was open; sticky
};

struct RegistryState {
    std::mutex mutex;
    HiveLocations configured;
    std::unique_ptr<HiveFile> user;
    std::unique_ptr<HiveFile> machine;
    std::unordered_map<std::uintptr_t, OpenKeyHandle> handles;
    std::uintptr_t nextHandle = 0x1000;
};

RegistryState& State();
HiveFile& UserHive(RegistryState& state);
HiveFile& MachineHive(RegistryState& state);

// What a key handle stands for, looked up under the state's mutex.
struct Target {
    HiveFile* hive = nullptr;
    bool userHive = true;
    const std::vector<std::string>* path = nullptr;
    REGSAM access = 0;
    OpenKeyHandle* handle = nullptr; // null for the predefined root keys
};
LONG LookupHandle(RegistryState& state, HKEY hKey, Target& target);
// The key a target names in its hive's current tree (the hive must have been refreshed).
LONG ResolveKey(Target& target, Key*& key);
// Splits a subkey path; a leading backslash or an empty name in between is a bad path.
LONG SplitSubKey(LPCSTR subKey, std::vector<std::string>& parts);
// Marks every open handle on `foldedPath` (and, when `includeSelf` is false, only those below it).
void MarkDeleted(RegistryState& state, bool userHive, const std::vector<std::string>& foldedPath, bool includeSelf);

// One call on a key handle: holds the state's lock for as long as it lives, and what the handle names.
struct HandleCall {
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock{state.mutex};
    Target target;
    Key* key = nullptr; // set by readKey

    // Looks up the handle, then checks `argumentError` (the verdict on the call's other arguments) and
    // that the handle grants all of `needs`, in that order, so each call keeps Windows' order of errors.
    LONG lookup(HKEY hKey, LONG argumentError = ERROR_SUCCESS, REGSAM needs = 0);
    // Re-reads the hive (another process may have changed it) and finds the handle's key in it.
    LONG readKey();
    // lookup, then readKey.
    LONG openKey(HKEY hKey, LONG argumentError = ERROR_SUCCESS, REGSAM needs = 0);
    // Before a change: the handle's key must not have gone, and its hive must be writable.
    LONG checkWritable() const;
};

} // namespace registry::detail
