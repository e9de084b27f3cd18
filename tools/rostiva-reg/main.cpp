// rostiva-reg: reg.exe's verbs over Rostiva's hives, with reg.exe's arguments and output layout.
//
//   rostiva-reg query  KEY [/v NAME | /ve] [/s]
//   rostiva-reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   rostiva-reg delete KEY [/v NAME | /ve | /va] [/f]
//   rostiva-reg import FILE
//   rostiva-reg export KEY FILE [/y]
//
// Where reg.exe would ask a question (overwrite a value, delete, replace a file) there may be no
// terminal to answer it, so the tool refuses unless /f (or /y) says yes beforehand.
#include "platform/registry/regkey.h"
#include "platform/registry/registry.h"
#include "platform/registry/regscript.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct Failure {
    std::string message;
};

[[noreturn]] void Fail(std::string message)
{
    throw Failure{std::move(message)};
}

[[noreturn]] void InvalidSyntax(const std::string& verb)
{
    Fail("ERROR: Invalid syntax.\nType \"REG " + Upper(verb) + " /?\" for usage.");
}

[[noreturn]] void FailCode(LONG rc)
{
    if (rc == ERROR_FILE_NOT_FOUND)
        Fail(kNotFound);
    Fail("ERROR: " + SysErrorMessage(rc));
}

struct KeyName {
    HKEY root = nullptr;
    std::string sub;     // below the root, no leading or trailing backslash
    std::string display; // "HKEY_CURRENT_USER\Software\..."
};

std::optional<KeyName> ParseKeyName(const std::string& arg)
{
    const auto slash = arg.find('\\');
    const std::string root = Upper(arg.substr(0, slash));
    KeyName k;
    std::string rootName;
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
        k.root = HKEY_CURRENT_USER;
        rootName = "HKEY_CURRENT_USER";
    } else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") {
        k.root = HKEY_CLASSES_ROOT;
        rootName = "HKEY_CLASSES_ROOT";
    } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
        k.root = HKEY_LOCAL_MACHINE;
        rootName = "HKEY_LOCAL_MACHINE";
    } else {
        return std::nullopt;
    }
    if (slash != std::string::npos)
        k.sub = arg.substr(slash + 1);
    while (!k.sub.empty() && k.sub.back() == '\\')
        k.sub.pop_back();
    k.display = k.sub.empty() ? rootName : rootName + "\\" + k.sub;
    return k;
}

KeyName RequireKeyName(const std::string& verb, const std::string& arg)
{
    auto k = ParseKeyName(arg);
    if (!k)
        Fail("ERROR: Invalid key name.\nType \"REG " + Upper(verb) + " /?\" for usage.");
    return *k;
}

// The switches of one command line: "/v name", "/ve", ... ('-' works as well as '/').
struct Switches {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values; // switch -> its argument ("" for flags)

    bool has(const std::string& s) const { return values.count(s) > 0; }
    std::string get(const std::string& s) const
    {
        const auto it = values.find(s);
        return it == values.end() ? std::string() : it->second;
    }
};

Switches ParseSwitches(const std::string& verb, int argc, char** argv, const std::map<std::string, bool>& known)
{
    Switches sw;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only the verb's own switches count as switches: "/home/me/x.reg" is a file name.
        const auto it = arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') ? known.find(Upper(arg.substr(1)))
                                                                              : known.end();
        if (it != known.end()) {
            const std::string& name = it->first;
            if (sw.has(name))
                InvalidSyntax(verb);
            if (it->second) {
                if (i + 1 >= argc)
                    InvalidSyntax(verb);
                sw.values[name] = argv[++i];
            } else {
                sw.values[name] = "";
            }
        } else {
            sw.positional.push_back(arg);
        }
    }
    return sw;
}

std::string TypeName(DWORD type)
{
    static const char* const names[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD",
                                        "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ", "REG_RESOURCE_LIST",
                                        "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST",
                                        "REG_QWORD"};
    return type < std::size(names) ? names[type] : "REG_UNKNOWN";
}

std::optional<DWORD> TypeFromName(const std::string& name)
{
    const std::string n = Upper(name);
    for (DWORD t : {REG_SZ, REG_MULTI_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE})
        if (TypeName(t) == n)
            return t;
    return std::nullopt;
}

std::string HexDigits(const std::string& data)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : data) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::string DataText(DWORD type, const std::string& data)
{
    char buf[32];
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case 6: // REG_LINK
        return data.substr(0, data.find('\0'));
    case REG_DWORD:
    case 5: { // REG_DWORD_BIG_ENDIAN
        if (data.size() != 4)
            break;
        DWORD v = 0;
        for (int i = 0; i < 4; ++i) {
            const int at = type == REG_DWORD ? 3 - i : i;
            v = (v << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(at)]);
        }
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return buf;
    }
    case REG_QWORD: {
        if (data.size() != 8)
            break;
        unsigned long long v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
        std::snprintf(buf, sizeof buf, "0x%llx", v);
        return buf;
    }
    case REG_MULTI_SZ: {
        std::string out;
        std::size_t pos = 0;
        while (pos < data.size()) {
            const std::size_t nul = data.find('\0', pos);
            const std::string item = data.substr(pos, nul == std::string::npos ? std::string::npos : nul - pos);
            if (item.empty())
                break; // the list ends at an empty item
            if (!out.empty())
                out += "\\0";
            out += item;
            if (nul == std::string::npos)
                break;
            pos = nul + 1;
        }
        return out;
    }
    default:
        break;
    }
    return HexDigits(data);
}

void PrintValue(const std::string& name, DWORD type, const std::string& data)
{
    std::cout << "    " << (name.empty() ? "(Default)" : name) << "    " << TypeName(type) << "    "
              << DataText(type, data) << "\n";
}

struct ValueData {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

std::vector<ValueData> Values(HKEY key)
{
    std::vector<ValueData> out;
    DWORD count = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return out;
    std::string name(maxName + 1, '\0'), data(maxData + 1, '\0');
    for (DWORD i = 0; i < count; ++i) {
        DWORD nameLen = maxName + 1, dataLen = maxData + 1, type = 0;
        if (RegEnumValueA(key, i, name.data(), &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &dataLen) == ERROR_SUCCESS)
            out.push_back({name.substr(0, nameLen), type, data.substr(0, dataLen)});
    }
    return out;
}

std::vector<std::string> SubkeyNames(HKEY key)
{
    std::vector<std::string> out;
    DWORD count = 0, maxLen = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &maxLen, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return out;
    std::string name(maxLen + 1, '\0');
    for (DWORD i = 0; i < count; ++i) {
        DWORD len = maxLen + 1;
        if (RegEnumKeyExA(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            out.push_back(name.substr(0, len));
    }
    return out;
}

void QueryAll(HKEY key, const std::string& path, bool recurse)
{
    std::cout << path << "\n";
    const auto values = Values(key);
    for (const auto& v : values)
        PrintValue(v.name, v.type, v.data);
    if (!values.empty() || recurse)
        std::cout << "\n";
    const auto subkeys = SubkeyNames(key);
    for (const auto& name : subkeys) {
        if (recurse) {
            RegKey sub;
            if (sub.open(key, name, KEY_READ) == ERROR_SUCCESS)
                QueryAll(sub.get(), path + "\\" + name, true);
        } else {
            std::cout << path << "\\" << name << "\n";
        }
    }
    if (!subkeys.empty() && !recurse)
        std::cout << "\n";
}

// Looks for one value in a key and, with `recurse`, below it; prints each match.
int FindValue(HKEY key, const std::string& path, const std::string& name, bool recurse)
{
    int found = 0;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        std::cout << path << "\n";
        PrintValue(name, type, data.substr(0, size));
        std::cout << "\n";
        ++found;
    }
    if (recurse) {
        for (const auto& sub : SubkeyNames(key)) {
            RegKey k;
            if (k.open(key, sub, KEY_READ) == ERROR_SUCCESS)
                found += FindValue(k.get(), path + "\\" + sub, name, true);
        }
    }
    return found;
}

int Query(int argc, char** argv)
{
    const Switches sw = ParseSwitches("query", argc, argv, {{"V", true}, {"VE", false}, {"S", false}});
    if (sw.positional.size() != 1 || (sw.has("V") && sw.has("VE")))
        InvalidSyntax("query");
    const KeyName k = RequireKeyName("query", sw.positional[0]);
    RegKey key;
    if (const LONG rc = key.open(k.root, k.sub, KEY_READ); rc != ERROR_SUCCESS)
        FailCode(rc);
    const bool recurse = sw.has("S");
    if (!sw.has("V") && !sw.has("VE")) {
        std::cout << "\n";
        QueryAll(key.get(), k.display, recurse);
        return 0;
    }
    const std::string name = sw.get("V");
    if (recurse) {
        std::cout << "\n";
        const int found = FindValue(key.get(), k.display, name, true);
        std::cout << "End of search: " << found << " match(es) found.\n";
        return 0;
    }
    DWORD type = 0, size = 0;
    const LONG rc = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND && name.empty()) {
        // An unset default value is shown rather than reported missing.
        std::cout << "\n" << k.display << "\n    (Default)    REG_SZ    (value not set)\n\n";
        return 0;
    }
    if (rc != ERROR_SUCCESS)
        FailCode(rc);
    std::cout << "\n";
    FindValue(key.get(), k.display, name, false);
    return 0;
}

std::optional<std::string> ParseNumber(const std::string& text, int bytes)
{
    if (text.empty())
        return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long long v = 0;
    for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        const unsigned base = hex ? 16 : 10;
        if (v > (~0ULL - static_cast<unsigned>(d)) / base)
            return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
    }
    if (bytes == 4 && v > 0xFFFFFFFFULL)
        return std::nullopt;
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::optional<std::string> ParseHex(const std::string& text)
{
    if (text.size() % 2)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        out += static_cast<char>(v);
    }
    return out;
}

std::optional<std::string> ValueBytes(DWORD type, const std::string& text, const std::string& separator)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return text + '\0';
    case REG_DWORD:
        return text.empty() ? std::string(4, '\0') : ParseNumber(text, 4);
    case REG_QWORD:
        return text.empty() ? std::string(8, '\0') : ParseNumber(text, 8);
    case REG_MULTI_SZ: {
        std::string out;
        std::size_t pos = 0;
        while (!text.empty()) {
            const std::size_t at = text.find(separator, pos);
            const std::string item = text.substr(pos, at == std::string::npos ? std::string::npos : at - pos);
            if (item.empty())
                return std::nullopt; // reg.exe refuses empty items
            out += item;
            out += '\0';
            if (at == std::string::npos)
                break;
            pos = at + separator.size();
        }
        out += '\0';
        return out;
    }
    default:
        return ParseHex(text);
    }
}

int Add(int argc, char** argv)
{
    const Switches sw = ParseSwitches(
        "add", argc, argv, {{"V", true}, {"VE", false}, {"T", true}, {"S", true}, {"D", true}, {"F", false}});
    if (sw.positional.size() != 1 || (sw.has("V") && sw.has("VE")))
        InvalidSyntax("add");
    const KeyName k = RequireKeyName("add", sw.positional[0]);
    const bool setsValue = sw.has("V") || sw.has("VE") || sw.has("T") || sw.has("D");
    DWORD type = REG_SZ;
    if (sw.has("T")) {
        const auto t = TypeFromName(sw.get("T"));
        if (!t)
            InvalidSyntax("add");
        type = *t;
    }
    std::string separator = "\\0";
    if (sw.has("S")) {
        separator = sw.get("S");
        if (type != REG_MULTI_SZ || separator.size() != 1)
            InvalidSyntax("add");
    }
    const auto bytes = ValueBytes(type, sw.get("D"), separator);
    if (!bytes)
        InvalidSyntax("add");

    RegKey key;
    if (const LONG rc = key.create(k.root, k.sub, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
        rc != ERROR_SUCCESS)
        FailCode(rc);
    if (setsValue) {
        const std::string name = sw.get("V");
        if (!sw.has("F") && RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            Fail("ERROR: Value " + (name.empty() ? std::string("(Default)") : name) +
                 " exists. There is no prompt to confirm overwriting it: add /f.");
        if (const LONG rc = RegSetValueExA(key.get(), name.c_str(), 0, type,
                                           reinterpret_cast<const BYTE*>(bytes->data()),
                                           static_cast<DWORD>(bytes->size()));
            rc != ERROR_SUCCESS)
            FailCode(rc);
    }
    std::cout << kDone << "\n";
    return 0;
}

int Delete(int argc, char** argv)
{
    const Switches sw =
        ParseSwitches("delete", argc, argv, {{"V", true}, {"VE", false}, {"VA", false}, {"F", false}});
    if (sw.positional.size() != 1 || sw.has("V") + sw.has("VE") + sw.has("VA") > 1)
        InvalidSyntax("delete");
    const KeyName k = RequireKeyName("delete", sw.positional[0]);
    const bool wholeKey = !sw.has("V") && !sw.has("VE") && !sw.has("VA");
    if (wholeKey && k.sub.empty())
        Fail("ERROR: Invalid key name.\nType \"REG DELETE /?\" for usage.");
    if (!sw.has("F")) {
        const std::string what = wholeKey   ? "the registry key " + k.display
                                 : sw.has("VA") ? "all values under the registry key " + k.display
                                                : "the registry value " + (sw.has("VE") ? std::string("(Default)") : sw.get("V"));
        Fail("ERROR: There is no prompt to confirm deleting " + what + ": add /f.");
    }
    if (wholeKey) {
        if (const LONG rc = RegDeleteTreeA(k.root, k.sub.c_str()); rc != ERROR_SUCCESS)
            FailCode(rc);
        std::cout << kDone << "\n";
        return 0;
    }
    RegKey key;
    if (const LONG rc = key.open(k.root, k.sub, KEY_QUERY_VALUE | KEY_SET_VALUE); rc != ERROR_SUCCESS)
        FailCode(rc);
    if (sw.has("VA")) {
        for (const auto& v : Values(key.get()))
            if (const LONG rc = RegDeleteValueA(key.get(), v.name.c_str()); rc != ERROR_SUCCESS)
                FailCode(rc);
    } else if (const LONG rc = RegDeleteValueA(key.get(), sw.get("V").c_str()); rc != ERROR_SUCCESS) {
        FailCode(rc);
    }
    std::cout << kDone << "\n";
    return 0;
}

int Import(int argc, char** argv)
{
    const Switches sw = ParseSwitches("import", argc, argv, {});
    if (sw.positional.size() != 1)
        InvalidSyntax("import");
    std::ifstream in(sw.positional[0], std::ios::binary);
    if (!in)
        Fail("ERROR: Error opening the file. There may be a disk or file system error.");
    std::stringstream text;
    text << in.rdbuf();
    // An import is how the machine hive's registrations get written.
    auto locations = registry::CurrentHiveLocations();
    locations.machineWritable = true;
    registry::SetHiveLocations(locations);
    std::string error;
    const LONG rc = registry::ImportRegText(text.str(), &error);
    if (rc == ERROR_INVALID_DATA)
        Fail("ERROR: The specified file is not a registry script. You can only import binary registry files from "
             "within the registry editor.\n(" + sw.positional[0] + ", " + error + ")");
    if (rc == ERROR_INVALID_PARAMETER)
        Fail("ERROR: " + SysErrorMessage(rc) + "\n(" + sw.positional[0] + ", " + error + ")");
    if (rc != ERROR_SUCCESS)
        FailCode(rc);
    std::cout << kDone << "\n";
    return 0;
}

int Export(int argc, char** argv)
{
    const Switches sw = ParseSwitches("export", argc, argv, {{"Y", false}});
    if (sw.positional.size() != 2)
        InvalidSyntax("export");
    const KeyName k = RequireKeyName("export", sw.positional[0]);
    const std::string& file = sw.positional[1];
    std::string text;
    if (const LONG rc = registry::ExportRegText(k.root, k.sub.c_str(), text); rc != ERROR_SUCCESS)
        FailCode(rc);
    if (!sw.has("Y") && std::ifstream(file).good())
        Fail("ERROR: File " + file + " already exists. There is no prompt to confirm overwriting it: add /y.");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        Fail("ERROR: Error opening the file. There may be a disk or file system error.");
    std::cout << kDone << "\n";
    return 0;
}

void Usage()
{
    std::cout << "REG Operation [Parameter List]\n\n"
                 "  Operation  [ QUERY | ADD | DELETE | IMPORT | EXPORT ]\n\n"
                 "  REG QUERY  KeyName [/v ValueName | /ve] [/s]\n"
                 "  REG ADD    KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]\n"
                 "  REG DELETE KeyName [/v ValueName | /ve | /va] [/f]\n"
                 "  REG IMPORT FileName\n"
                 "  REG EXPORT KeyName FileName [/y]\n\n"
                 "  KeyName    ROOTKEY\\SubKey, ROOTKEY one of [ HKCU | HKCR | HKLM ] or the full names\n"
                 "  Type       [ REG_SZ | REG_MULTI_SZ | REG_EXPAND_SZ | REG_DWORD | REG_QWORD | REG_BINARY | REG_NONE ]\n"
                 "  REG_MULTI_SZ items are separated by \\0 unless /s names another character.\n\n"
                 "  HKEY_CURRENT_USER is $XDG_CONFIG_HOME/rostiva/user.reg; HKEY_CLASSES_ROOT and\n"
                 "  HKEY_LOCAL_MACHINE are machine.reg beside this program or in ../share/rostiva\n"
                 "  (written only by IMPORT).\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n";
        return 1;
    }
    const std::string verb = Upper(argv[1]);
    try {
        if (verb == "/?" || verb == "-?" || verb == "/H" || verb == "--HELP" ||
            (argc == 3 && (std::string(argv[2]) == "/?" || std::string(argv[2]) == "-?"))) {
            Usage();
            return 0;
        }
        if (verb == "QUERY")
            return Query(argc, argv);
        if (verb == "ADD")
            return Add(argc, argv);
        if (verb == "DELETE")
            return Delete(argc, argv);
        if (verb == "IMPORT")
            return Import(argc, argv);
        if (verb == "EXPORT")
            return Export(argc, argv);
        Fail("ERROR: Invalid syntax.\nType \"REG /?\" for usage.");
    } catch (const Failure& f) {
        std::cout.flush();
        std::cerr << f.message << "\n";
        return 1;
    }
}
