#pragma once
// The in-memory form of a hive: a tree of keys holding values. Names compare without regard to case,
// as Windows compares them, and keep the spelling they were first created with.
#include "platform/registry/registry.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace registry::detail {

// The comparison form of a key or value name: each character upper-cased on its own (no "ß" -> "SS"),
// which is also the order in which Windows lists subkeys.
std::string FoldName(std::string_view name);

bool IsValidUtf8(std::string_view s);

// How many levels of keys a hive may hold below a root key, as Windows limits a registry tree. Without
// a limit a small file of nested keys becomes a huge hive, since every key's section repeats its path.
inline constexpr std::size_t kMaxKeyDepth = 512;

// Number of characters in a UTF-8 name (for Windows' length limits, which count characters).
std::size_t NameLength(std::string_view name);

// Whether a name can be stored: valid UTF-8, no control characters (they could not be written to
// the text file), within `maxChars`. Key names additionally may not contain a backslash.
bool IsValidName(std::string_view name, std::size_t maxChars, bool isKeyName);

struct Value {
    std::string name;
    std::string folded;
    DWORD type = REG_NONE;
    std::string data; // the bytes exactly as stored
};

class Key {
public:
    explicit Key(std::string name = {}) : m_name(std::move(name)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const std::string& name() const { return m_name; }
    // Subkeys ordered by their comparison form.
    const std::map<std::string, std::unique_ptr<Key>>& subkeys() const { return m_subkeys; }
    // Values in the order they were created.
    const std::vector<Value>& values() const { return m_values; }

    Key* findSubkey(std::string_view name) const;
    Key* findFolded(const std::string& folded) const;
    // Finds or creates; `created` tells which.
    Key& ensureSubkey(std::string_view name, bool* created = nullptr);
    bool removeSubkey(std::string_view name);

    const Value* findValue(std::string_view name) const;
    // False when the value already held exactly this type and data.
    bool setValue(std::string_view name, DWORD type, std::string data);
    bool removeValue(std::string_view name);
    // Removes all values and subkeys; false when there was nothing to remove.
    bool clear();

private:
    std::string m_name;
    std::map<std::string, std::unique_ptr<Key>> m_subkeys;
    std::vector<Value> m_values;
};

// Follows already folded path components from `from`; null when one is missing.
Key* FindPath(const Key& from, const std::vector<std::string>& foldedPath);

} // namespace registry::detail
