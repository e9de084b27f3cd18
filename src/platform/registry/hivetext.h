#pragma once
// The REGEDIT4 text form used for the hive files and for import and export:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Olvander]
//   "Name"="text"             REG_SZ (\\ and \" escaped)
//   @="text"                  the key's default value
//   "Width"=dword:00000096    REG_DWORD
//   "Data"=hex:01,02,\        REG_BINARY, continued lines as regedit writes them
//     03
//   "Path"=hex(2):...         REG_EXPAND_SZ; hex(7): REG_MULTI_SZ; hex(N): any other type
//   "Old"=-                   deletes the value (import)
//   [-HKEY_CURRENT_USER\X]    deletes the key and everything below it (import)
//
// Values are byte-exact: a REG_SZ whose bytes cannot be written as a plain string (embedded or missing
// NUL, bytes that are not UTF-8, control characters) is written as hex(1): so nothing is lost.
#include "platform/registry/hive.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry::detail {

inline constexpr const char* kClassesRoot = "HKEY_CLASSES_ROOT";
inline constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";
inline constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";

// The canonical spelling of a root key's full name, or empty when `name` is none.
std::string CanonicalRootName(std::string_view name);

struct ScriptValue {
    std::string name; // empty: the default value
    bool remove = false;
    DWORD type = REG_NONE;
    std::string data;
};

struct ScriptSection {
    std::vector<std::string> path; // the root's canonical name first
    bool remove = false;
    std::vector<ScriptValue> values;
    int line = 0;
};

struct ParseError {
    int line = 0; // 1-based; 0 for the file as a whole
    std::string message;
    bool tooDeep = false; // a key lies more than kMaxKeyDepth levels below its root
};

// Parses a whole REGEDIT4 text; nothing is returned when any part of it is malformed.
std::optional<std::vector<ScriptSection>> ParseRegText(std::string_view text, ParseError* error);

// Applies parsed sections to a tree whose top holds the root keys. Roots must have been checked by
// the caller; deleting a root key itself is refused (returns false, tree untouched).
bool ApplySections(const std::vector<ScriptSection>& sections, Key& top, std::string* error);

// One value as its line (or continued lines) in the file, without the final line break.
std::string ValueText(const Value& value);
// A key and everything below it, each key as a section headed by its full name.
void AppendKeyText(std::string& out, const Key& key, const std::string& fullName);
// A whole hive: the header, then every root key present in `top`.
std::string HiveText(const Key& top);

} // namespace registry::detail
