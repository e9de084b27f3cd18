// The Win32 registry calls over file hives: values kept byte for byte, buffers, access masks, handles,
// deletion, enumeration, the read-only machine hive and Windows' error codes and texts.
#include "platform/registry/hivetext.h"
#include "platform/registry/registry.h"

#include "hive_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

using HiveTest = hivetest::SeededHiveTest;
using hivetest::Dword;

namespace {

using namespace std::string_literals;

constexpr const char* kCalendarKey = "Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Calendar";

TEST_F(HiveTest, FirstUseMakesTheUserHiveFromTheTemplateWithItsFolders)
{
    ASSERT_FALSE(exists(userPath()));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kCalendarKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, "CalDefStart"), std::make_pair(REG_DWORD, Dword(480)));
    EXPECT_EQ(query(key, "CalDefEnd"), std::make_pair(REG_DWORD, Dword(1020)));
    RegCloseKey(key);
    EXPECT_NE(readFile(userPath()).find("\"CalDefStart\"=dword:000001e0"), std::string::npos);
}

TEST_F(HiveTest, EveryChangeIsInTheFileWhenTheCallReturns)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva");
    auto fileHolds = [&](const std::string& text) { return readFile(userPath()).find(text) != std::string::npos; };
    EXPECT_TRUE(fileHolds("[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva]"));
    setDword(key, "CalendarDefaultWidth", 150);
    EXPECT_TRUE(fileHolds("\"CalendarDefaultWidth\"=dword:00000096"));
    ASSERT_EQ(RegDeleteValueA(key, "CalendarDefaultWidth"), ERROR_SUCCESS);
    EXPECT_FALSE(fileHolds("CalendarDefaultWidth"));
    RegCloseKey(key);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva"), ERROR_SUCCESS);
    EXPECT_FALSE(fileHolds("Rostiva"));
    // Only the hive and its lock file: no temporary file is left behind.
    EXPECT_EQ(filesIn(dir() + "/config/rostiva"), QStringList({"user.reg", "user.reg.lock"}));
}

struct StoredValue {
    const char* label;
    DWORD type;
    std::string data;
};

class ByteExactTest : public HiveTest, public ::testing::WithParamInterface<StoredValue> {};

TEST_P(ByteExactTest, ValueReadsBackFromTheFileUnchanged)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva");
    const auto& p = GetParam();
    ASSERT_EQ(RegSetValueExA(key, "V", 0, p.type, reinterpret_cast<const BYTE*>(p.data.data()),
                             static_cast<DWORD>(p.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    reopen();
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, "V"), std::make_pair(p.type, p.data));
    RegCloseKey(key);
}

std::string AllBytes()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>(i);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Types, ByteExactTest,
    ::testing::Values(StoredValue{"String", REG_SZ, "English\0"s}, StoredValue{"StringEmbeddedNul", REG_SZ, "a\0b\0"s},
                      StoredValue{"StringWithoutNul", REG_SZ, "abc"s}, StoredValue{"StringNotUtf8", REG_SZ, "\xe9t\xe9\0"s},
                      StoredValue{"StringZeroBytes", REG_SZ, ""s}, StoredValue{"ExpandString", REG_EXPAND_SZ, "%HOME%/x\0"s},
                      StoredValue{"Dword", REG_DWORD, "\x96\0\0\0"s}, StoredValue{"BinaryAllBytes", REG_BINARY, AllBytes()},
                      StoredValue{"MultiString", REG_MULTI_SZ, "Anna\0Ben\0\0"s}, StoredValue{"MultiStringOneNul", REG_MULTI_SZ, "\0"s},
                      StoredValue{"UnnamedType", 0x1234, "\x01\x02"s}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HiveTest, QueryReportsSizeAndTypeAndRefusesShortBuffers)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva");
    const std::string placement(44, '\x07');
    ASSERT_EQ(RegSetValueExA(key, "TMainForm", 0, REG_BINARY, reinterpret_cast<const BYTE*>(placement.data()), 44),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "TMainForm", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 44u);

    BYTE small[20];
    std::fill(std::begin(small), std::end(small), 0xAB);
    size = sizeof small;
    type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "TMainForm", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 44u);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(small[0], 0xAB); // nothing copied

    BYTE exact[44];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueExA(key, "TMainForm", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exact), 44), placement);

    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, small, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "TMainForm", nullptr, nullptr, exact, nullptr), ERROR_INVALID_PARAMETER);
    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nobody", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(HiveTest, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva");
    setDword(key, "LoadLastCalendars", 0);
    setDword(key, "LOADLASTCALENDARS", 1);
    RegCloseKey(key);

    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\olvander\\ROSTIVA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(query(key, "loadlastcalendars"), std::make_pair(REG_DWORD, Dword(1)));
    char name[64];
    DWORD len = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "LoadLastCalendars");
    EXPECT_EQ(RegEnumValueA(key, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    EXPECT_NE(readFile(userPath()).find("[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva]"), std::string::npos);
}

// One operation through a handle, by the access right it needs.
struct AccessCase {
    const char* label;
    REGSAM needed;
    std::function<LONG(HKEY)> op;
};

class AccessMaskTest : public HiveTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessMaskTest, NeedsItsRightAndNothingElse)
{
    HKEY setup = create(HKEY_CURRENT_USER, "Software\\A");
    setDword(setup, "Existing", 1);
    RegCloseKey(create(setup, "Sub"));
    RegCloseKey(setup);

    const auto& c = GetParam();
    HKEY without = nullptr, with = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_ALL_ACCESS & ~c.needed, &without), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, c.needed, &with), ERROR_SUCCESS);
    const std::string before = readFile(userPath());
    EXPECT_EQ(c.op(without), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readFile(userPath()), before);
    EXPECT_EQ(c.op(with), ERROR_SUCCESS);
    RegCloseKey(without);
    RegCloseKey(with);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, AccessMaskTest,
    ::testing::Values(
        AccessCase{"SetValue", KEY_SET_VALUE,
                   [](HKEY k) {
                       const DWORD v = 7;
                       return RegSetValueExA(k, "New", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
                   }},
        AccessCase{"DeleteValue", KEY_SET_VALUE, [](HKEY k) { return RegDeleteValueA(k, "Existing"); }},
        AccessCase{"CreateSubkey", KEY_CREATE_SUB_KEY,
                   [](HKEY k) {
                       HKEY sub = nullptr;
                       const LONG rc = RegCreateKeyExA(k, "NewSub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
                       RegCloseKey(sub);
                       return rc;
                   }},
        AccessCase{"QueryValue", KEY_QUERY_VALUE,
                   [](HKEY k) { return RegQueryValueExA(k, "Existing", nullptr, nullptr, nullptr, nullptr); }},
        AccessCase{"EnumValues", KEY_QUERY_VALUE,
                   [](HKEY k) {
                       char name[32];
                       DWORD len = sizeof name;
                       return RegEnumValueA(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr);
                   }},
        AccessCase{"QueryInfo", KEY_QUERY_VALUE,
                   [](HKEY k) {
                       DWORD n = 0;
                       return RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
                   }},
        AccessCase{"EnumSubkeys", KEY_ENUMERATE_SUB_KEYS,
                   [](HKEY k) {
                       char name[32];
                       DWORD len = sizeof name;
                       return RegEnumKeyExA(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr);
                   }}),
    [](const auto& info) { return std::string(info.param.label); });

// Every call that takes a handle, with a handle that is not (or no longer) open.
std::vector<std::pair<const char*, std::function<LONG(HKEY)>>> HandleCalls()
{
    return {
        {"Open", [](HKEY k) { HKEY r; return RegOpenKeyExA(k, "", 0, KEY_READ, &r); }},
        {"Create", [](HKEY k) { HKEY r; return RegCreateKeyExA(k, "X", 0, nullptr, 0, KEY_READ, nullptr, &r, nullptr); }},
        {"Query", [](HKEY k) { return RegQueryValueExA(k, "V", nullptr, nullptr, nullptr, nullptr); }},
        {"Set", [](HKEY k) { return RegSetValueExA(k, "V", 0, REG_BINARY, nullptr, 0); }},
        {"DeleteValue", [](HKEY k) { return RegDeleteValueA(k, "V"); }},
        {"DeleteKey", [](HKEY k) { return RegDeleteKeyA(k, "X"); }},
        {"DeleteTree", [](HKEY k) { return RegDeleteTreeA(k, nullptr); }},
        {"EnumKey", [](HKEY k) { char n[8]; DWORD l = 8; return RegEnumKeyExA(k, 0, n, &l, nullptr, nullptr, nullptr, nullptr); }},
        {"EnumValue", [](HKEY k) { char n[8]; DWORD l = 8; return RegEnumValueA(k, 0, n, &l, nullptr, nullptr, nullptr, nullptr); }},
        {"QueryInfo", [](HKEY k) { return RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"Close", [](HKEY k) { return RegCloseKey(k); }},
    };
}

TEST_F(HiveTest, ClosedOrMadeUpHandlesAreInvalid)
{
    HKEY closed = create(HKEY_CURRENT_USER, "Software\\A");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    const HKEY madeUp = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x12345678));
    for (const auto& [label, call] : HandleCalls()) {
        EXPECT_EQ(call(closed), ERROR_INVALID_HANDLE) << label << " on a closed handle";
        EXPECT_EQ(call(madeUp), ERROR_INVALID_HANDLE) << label << " on a made-up handle";
    }
    // Opening again gives a new handle; the old one stays dead.
    HKEY again = create(HKEY_CURRENT_USER, "Software\\A");
    EXPECT_NE(again, closed);
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
}

TEST_F(HiveTest, HandleToADeletedKeyReportsKeyDeletedEvenAfterTheKeyIsRemade)
{
    HKEY held = create(HKEY_CURRENT_USER, "Software\\A\\B");
    setDword(held, "V", 1);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\A"), ERROR_SUCCESS);
    for (const auto& [label, call] : HandleCalls()) {
        if (std::string(label) != "Close") {
            EXPECT_EQ(call(held), ERROR_KEY_DELETED) << label;
        }
    }
    RegCloseKey(create(HKEY_CURRENT_USER, "Software\\A\\B"));
    EXPECT_EQ(RegQueryValueExA(held, "V", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(held), ERROR_SUCCESS);
}

TEST_F(HiveTest, KeyDeletedByAnotherProcessIsSeenThroughAnOpenHandle)
{
    HKEY held = create(HKEY_CURRENT_USER, "Software\\A");
    setDword(held, "V", 1);
    // Another process rewrites the hive without the key.
    writeFile(userPath() + ".new", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n");
    ASSERT_EQ(::rename((userPath() + ".new").c_str(), userPath().c_str()), 0);
    EXPECT_EQ(query(held, "V").second, "<missing>");
    EXPECT_EQ(RegQueryValueExA(held, "V", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(held);
}

TEST_F(HiveTest, ValueWrittenByAnotherProcessIsSeenAndAnUnchangedFileIsNotReadAgain)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\A");
    setDword(key, "V", 1);
    struct stat before;
    ASSERT_EQ(::stat(userPath().c_str(), &before), 0);

    // Same size, same inode and, once restored, the same mtime: looks unchanged, so it is not parsed.
    std::string text = readFile(userPath());
    const auto at = text.find("dword:00000001");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 14, "dword:00000002");
    writeFile(userPath(), text);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, userPath().c_str(), times, 0), 0);
    EXPECT_EQ(query(key, "V").second, Dword(1));

    // One nanosecond later it counts as changed.
    timespec later[2] = {before.st_atim, before.st_mtim};
    later[1].tv_nsec = (later[1].tv_nsec + 1) % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, userPath().c_str(), later, 0), 0);
    EXPECT_EQ(query(key, "V").second, Dword(2));
    RegCloseKey(key);
}

TEST_F(HiveTest, DeletingKeysFollowsWindowsRules)
{
    RegCloseKey(create(HKEY_CURRENT_USER, "Software\\A\\B"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\A"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED); // a root key stays
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(root, ""), ERROR_ACCESS_DENIED);
    RegCloseKey(root);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "software\\a\\b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\A"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);

    // A key deletes itself through its own handle when that has the DELETE right.
    HKEY self = create(HKEY_CURRENT_USER, "Software\\Self", KEY_READ);
    EXPECT_EQ(RegDeleteKeyA(self, ""), ERROR_ACCESS_DENIED);
    RegCloseKey(self);
    self = create(HKEY_CURRENT_USER, "Software\\Self");
    EXPECT_EQ(RegDeleteKeyA(self, ""), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(self, "", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(self);
}

TEST_F(HiveTest, DeleteTreeWithoutSubkeyEmptiesTheKeyButKeepsIt)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\A");
    setDword(key, "V", 1);
    HKEY sub = create(key, "B\\C");
    EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(RegQueryValueExA(sub, "", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(sub);
    RegCloseKey(key);
}

TEST_F(HiveTest, EnumerationListsInWindowsOrderAndStopsCleanly)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Profiles");
    for (const char* name : {"beta", "Alpha", "Gamma-Long-Name"})
        RegCloseKey(create(key, name));
    setDword(key, "Zulu", 1);
    setDword(key, "alpha", 2);

    std::vector<std::string> keys;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        const LONG rc = RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(len, std::strlen(name));
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "Gamma-Long-Name"}));

    DWORD len = 15; // "Gamma-Long-Name" needs 16 with its NUL
    EXPECT_EQ(RegEnumKeyExA(key, 2, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    len = 4;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA); // "alpha"

    // Values come in creation order; data too small for the buffer reports the size.
    DWORD type = 0, size = 2;
    BYTE data[4];
    len = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_STREQ(name, "Zulu");
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegEnumValueA(key, 2, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData,
                               nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(std::make_tuple(subKeys, maxSub, values, maxName, maxData), std::make_tuple(3u, 15u, 2u, 5u, 4u));
    EXPECT_NE(written.dwHighDateTime, 0u);
    RegCloseKey(key);
}

TEST_F(HiveTest, MalformedPathsAndArgumentsAreRefused)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\\\A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Soft\nware", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    // A trailing backslash names the same key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// `levels` key names joined by backslashes: "p0\p1\...".
std::string NestedPath(std::size_t levels, const std::string& prefix = "L")
{
    std::string path;
    for (std::size_t i = 0; i < levels; ++i)
        path += (i ? "\\" : "") + prefix + std::to_string(i);
    return path;
}

TEST_F(HiveTest, KeysMoreThan512LevelsBelowTheRootAreRefusedAsWindowsRefusesThem)
{
    HKEY deepest = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, NestedPath(512).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &deepest, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    HKEY middle = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, NestedPath(256).c_str(), 0, KEY_ALL_ACCESS, &middle), ERROR_SUCCESS);
    const std::string before = readFile(userPath());

    // The limit counts from the root whatever handle the path starts at.
    struct Case {
        const char* label;
        HKEY parent;
        std::string subKey;
    };
    const std::vector<Case> tooDeep{
        {"513 levels from the root", HKEY_CURRENT_USER, NestedPath(513)},
        {"10,000 levels from the root", HKEY_CURRENT_USER, NestedPath(10000)},
        {"one below the deepest key", deepest, "More"},
        {"257 below a key 256 deep", middle, NestedPath(257, "M")},
    };
    for (const Case& c : tooDeep) {
        HKEY key = nullptr;
        disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(c.parent, c.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  &disposition),
                  ERROR_INVALID_PARAMETER)
            << c.label;
        EXPECT_EQ(key, nullptr) << c.label;
        EXPECT_EQ(disposition, 0u) << c.label;
    }
    EXPECT_EQ(readFile(userPath()), before);

    HKEY sibling = nullptr;
    EXPECT_EQ(RegCreateKeyExA(middle, NestedPath(256, "M").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sibling,
                              nullptr),
              ERROR_SUCCESS);
    for (HKEY key : {deepest, middle, sibling})
        RegCloseKey(key);
}

TEST_F(HiveTest, MachineHiveIsReadOnlyUnlessMadeWritable)
{
    HKEY cmd = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", 0, 0x2001F, &cmd), ERROR_SUCCESS);
    EXPECT_EQ(query(cmd, ""), std::make_pair(REG_SZ, "\"/usr/bin/xdg-open\" \"%1\"\0"s));
    const std::string before = readFile(machinePath());
    EXPECT_EQ(RegSetValueExA(cmd, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(cmd, ""), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(cmd, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command"), ERROR_ACCESS_DENIED);
    // Opening an existing key through the create call is not a write.
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "htmlfile", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(sub);
    RegCloseKey(cmd);
    EXPECT_EQ(readFile(machinePath()), before);
    // The two roots live apart in one file.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "htmlfile", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);

    useHives(true);
    HKEY clsid = create(HKEY_CLASSES_ROOT, "Outlook.Application\\CLSID");
    ASSERT_EQ(RegSetValueExA(clsid, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("{0006F03A}"), 11), ERROR_SUCCESS);
    RegCloseKey(clsid);
    const std::string after = readFile(machinePath());
    EXPECT_NE(after.find("[HKEY_CLASSES_ROOT\\Outlook.Application\\CLSID]\n@=\"{0006F03A}\""), std::string::npos);
    EXPECT_NE(after.find("[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]"), std::string::npos);
}

TEST(SysErrorMessage, GivesWindowsTexts)
{
    const std::pair<LONG, const char*> texts[] = {
        {0, "The operation completed successfully."},
        {2, "The system cannot find the file specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {29, "The system cannot write to the specified device."},
        {87, "The parameter is incorrect."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {1009, "The configuration registry database is corrupt."},
        {1010, "The configuration registry key is invalid."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(SysErrorMessage(code), text) << code;
    EXPECT_EQ(SysErrorMessage(4242), "Unknown error 4242.");
}

} // namespace
