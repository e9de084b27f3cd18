// The registry layer: TNTRegistry's key opening, typed values with written-back defaults, string lists.
#include "settings/OlvaRegistry.h"

#include "hive_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

using namespace std::string_literals;
using namespace hivetest;

namespace {

const std::string TestKey = "Software\\Olvander\\Test";

class OlvaRegistryTest : public HiveTest {
protected:
    void SetUp() override
    {
        HiveTest::SetUp();
        reg.KeyPath = "\\" + TestKey;
    }

    Stored StoredValue(const std::string& name) const { return Get(HKEY_CURRENT_USER, TestKey, name); }

    TOlvaRegistry reg;
};

// ----- TNTRegistry::OpenKey

TEST_F(OlvaRegistryTest, OpenKeyFollowsAbsoluteAndRelativePaths)
{
    ASSERT_TRUE(MakeKey(HKEY_CURRENT_USER, "Software\\A\\B"));

    // Relative with no key open: from the root. The stored path never has the leading backslash.
    ASSERT_TRUE(reg.OpenKey("Software", false));
    EXPECT_EQ(reg.CurrentPath(), "Software");
    // Relative with a key open: below it, and the path grows.
    ASSERT_TRUE(reg.OpenKey("A", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\A");
    ASSERT_TRUE(reg.OpenKey("B", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");
    // Absolute: from the root whatever is open.
    ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\A");
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentKey(), nullptr);
}

TEST_F(OlvaRegistryTest, OpenKeyFailureKeepsPreviousKeyOpen)
{
    ASSERT_TRUE(MakeKey(HKEY_CURRENT_USER, "Software\\A"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
    const HKEY before = reg.CurrentKey();
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
    EXPECT_FALSE(reg.OpenKey("Missing", false));
    EXPECT_EQ(reg.CurrentKey(), before);
    EXPECT_EQ(reg.CurrentPath(), "Software\\A");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Missing"));
    reg.CloseKey();
}

TEST_F(OlvaRegistryTest, OpenKeyCreatesWholePath)
{
    ASSERT_TRUE(reg.OpenKey("\\Software\\X\\Y\\Z", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\X\\Y\\Z");
    reg.CloseKey();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\X\\Y\\Z"));
}

// The key is opened with read, set-value and create-subkey rights only: unlike a key opened with full
// access it holds no right to delete itself.
TEST_F(OlvaRegistryTest, OpenKeyAsksForReducedAccess)
{
    ASSERT_TRUE(MakeKey(HKEY_CURRENT_USER, "Software\\A"));
    EXPECT_EQ(TNTRegistry::OpenKeyAccess, 0x2001Fu);
    ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
    EXPECT_EQ(RegDeleteKeyA(reg.CurrentKey(), ""), ERROR_ACCESS_DENIED);
    // but it may write values and create subkeys
    EXPECT_EQ(RegSetValueExA(reg.CurrentKey(), "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_SUCCESS);
    ASSERT_TRUE(reg.OpenKey("Sub", true));
    reg.CloseKey();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\A\\Sub"));
}

// ----- typed reads

struct ReadCase {
    const char* what;
    // Reads with its default and checks the result.
    std::function<void(TOlvaRegistry&)> read;
    DWORD storedType;        // what the default is written back as
    std::string storedBytes; // ...with these bytes
};

const std::array<std::uint8_t, 6> BinaryDefault{1, 2, 3, 4, 5, 6};

std::vector<ReadCase> DefaultReads()
{
    return {
        {"string", [](TOlvaRegistry& r) { EXPECT_EQ(r.GetStringValue("V", QString::fromUtf8("Grüße")), QString::fromUtf8("Grüße")); },
         REG_SZ, "Gr\xC3\xBC\xC3\x9F" "e\0"s},
        {"empty string", [](TOlvaRegistry& r) { EXPECT_EQ(r.GetStringValue("V", ""), ""); }, REG_SZ, "\0"s},
        {"integer", [](TOlvaRegistry& r) { EXPECT_EQ(r.GetIntegerValue("V", -2), -2); }, REG_DWORD, Dword(0xFFFFFFFE)},
        {"bool true", [](TOlvaRegistry& r) { EXPECT_TRUE(r.GetBoolValue("V", true)); }, REG_DWORD, Dword(1)},
        {"bool false", [](TOlvaRegistry& r) { EXPECT_FALSE(r.GetBoolValue("V", false)); }, REG_DWORD, Dword(0)},
        {"binary",
         [](TOlvaRegistry& r) {
             auto buffer = BinaryDefault;
             EXPECT_EQ(r.GetBinaryValue("V", buffer.data(), buffer.size()), buffer.size());
             EXPECT_EQ(buffer, BinaryDefault);
         },
         REG_BINARY, "\x01\x02\x03\x04\x05\x06"s},
        {"string list",
         [](TOlvaRegistry& r) {
             QStringList list{"Anna", "", "Ben"};
             r.GetStringListValue("V", list);
             EXPECT_EQ(list, (QStringList{"Anna", "", "Ben"}));
         },
         REG_MULTI_SZ, "Anna\0Ben\0\0"s},
    };
}

TEST_F(OlvaRegistryTest, ReadUnderMissingKeyGivesDefaultAndStoresIt)
{
    for (const ReadCase& c : DefaultReads()) {
        SCOPED_TRACE(c.what);
        useHives(false, c.what);
        ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, TestKey));
        c.read(reg);
        EXPECT_EQ(reg.CurrentKey(), nullptr);
        const Stored s = StoredValue("V");
        ASSERT_TRUE(s.exists);
        EXPECT_EQ(s.type, c.storedType);
        EXPECT_EQ(s.data, c.storedBytes);
    }
}

TEST_F(OlvaRegistryTest, ReadWithoutWriteDefaultsLeavesRegistryAlone)
{
    reg.WriteDefaults = false;
    for (const ReadCase& c : DefaultReads()) {
        SCOPED_TRACE(c.what);
        c.read(reg);
    }
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, TestKey));

    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "V", REG_EXPAND_SZ, Sz("%HOME%")));
    EXPECT_EQ(reg.GetIntegerValue("V", 7), 7);
    // the value of another type is still removed; only the write-back is skipped
    EXPECT_FALSE(StoredValue("V").exists);
}

struct WrongTypeCase {
    const char* what;
    DWORD plantedType;
    std::string plantedBytes;
    std::function<void(TOlvaRegistry&)> read; // checks that the default came back
    DWORD storedType;
    std::string storedBytes;
};

TEST_F(OlvaRegistryTest, ValueOfAnotherTypeIsReplacedByDefault)
{
    const WrongTypeCase cases[] = {
        {"REG_EXPAND_SZ read as string", REG_EXPAND_SZ, Sz("%HOME%\\x"),
         [](TOlvaRegistry& r) { EXPECT_EQ(r.GetStringValue("V", "English"), "English"); }, REG_SZ, Sz("English")},
        {"REG_MULTI_SZ read as string", REG_MULTI_SZ, "a\0\0"s,
         [](TOlvaRegistry& r) { EXPECT_EQ(r.GetStringValue("V", "d"), "d"); }, REG_SZ, Sz("d")},
        {"REG_SZ digits read as integer", REG_SZ, Sz("200"),
         [](TOlvaRegistry& r) { EXPECT_EQ(r.GetIntegerValue("V", 150), 150); }, REG_DWORD, Dword(150)},
        {"REG_BINARY read as bool", REG_BINARY, "\x01\x00\x00\x00"s,
         [](TOlvaRegistry& r) { EXPECT_FALSE(r.GetBoolValue("V", false)); }, REG_DWORD, Dword(0)},
        {"REG_DWORD read as binary", REG_DWORD, Dword(9),
         [](TOlvaRegistry& r) {
             std::array<std::uint8_t, 3> b{7, 8, 9};
             EXPECT_EQ(r.GetBinaryValue("V", b.data(), 3), 3u);
             EXPECT_EQ(b, (std::array<std::uint8_t, 3>{7, 8, 9}));
         },
         REG_BINARY, "\x07\x08\x09"s},
        {"REG_SZ read as string list", REG_SZ, Sz("Anna"),
         [](TOlvaRegistry& r) {
             QStringList l{"Ben"};
             r.GetStringListValue("V", l);
             EXPECT_EQ(l, QStringList{"Ben"});
         },
         REG_MULTI_SZ, "Ben\0\0"s},
    };
    for (const WrongTypeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "V", c.plantedType, c.plantedBytes));
        c.read(reg);
        EXPECT_EQ(reg.CurrentKey(), nullptr);
        const Stored s = StoredValue("V");
        EXPECT_EQ(s.type, c.storedType);
        EXPECT_EQ(s.data, c.storedBytes);
    }
}

TEST_F(OlvaRegistryTest, StoredValuesAreReadAndLeftAlone)
{
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Text", REG_SZ, "abc\0def\0"s));
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Unterminated", REG_SZ, "abc"s));
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Empty", REG_SZ, ""s));
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Utf8", REG_SZ, Sz("J\xC3\xBCrgen")));
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Negative", REG_DWORD, Dword(0xFFFFFFFB)));
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "", REG_SZ, Sz("default value")));

    EXPECT_EQ(reg.GetStringValue("Text", "x"), "abc");
    EXPECT_EQ(reg.GetStringValue("Unterminated", "x"), "abc");
    EXPECT_EQ(reg.GetStringValue("Empty", "x"), "");
    EXPECT_EQ(reg.GetStringValue("Utf8", "x"), QString::fromUtf8("Jürgen"));
    EXPECT_EQ(reg.GetIntegerValue("Negative", 0), -5);
    EXPECT_EQ(reg.GetStringValue("", "x"), "default value");
    EXPECT_EQ(reg.CurrentKey(), nullptr);

    EXPECT_EQ(StoredValue("Text").data, "abc\0def\0"s);
    EXPECT_EQ(StoredValue("Empty").data, ""s);
}

TEST_F(OlvaRegistryTest, BoolIsAnyNonZeroDword)
{
    const struct {
        std::uint32_t stored;
        bool expected;
    } cases[] = {{0, false}, {1, true}, {2, true}, {0xFFFFFFFF, true}, {0x100, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Flag", REG_DWORD, Dword(c.stored)));
        EXPECT_EQ(reg.GetBoolValue("Flag", !c.expected), c.expected) << c.stored;
        EXPECT_EQ(StoredValue("Flag").data, Dword(c.stored)) << "a stored flag is not normalised";
    }
}

// ----- typed writes

TEST_F(OlvaRegistryTest, WritesStoreTypeAndBytes)
{
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Bool", REG_SZ, Sz("was text")));
    reg.SetStringValue("Text", QString::fromUtf8("Grüße"));
    reg.SetStringValue("EmptyText", "");
    reg.SetIntegerValue("Int", -2);
    reg.SetBoolValue("Bool", true);
    reg.SetBoolValue("False", false);
    const char blob[] = {'\0', '\x7F', '\xFF'};
    reg.SetBinaryValue("Blob", blob, sizeof blob);
    EXPECT_EQ(reg.CurrentKey(), nullptr);

    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
    } expected[] = {
        {"Text", REG_SZ, "Gr\xC3\xBC\xC3\x9F" "e\0"s},
        {"EmptyText", REG_SZ, "\0"s},
        {"Int", REG_DWORD, "\xFE\xFF\xFF\xFF"s},
        {"Bool", REG_DWORD, "\x01\x00\x00\x00"s},
        {"False", REG_DWORD, "\x00\x00\x00\x00"s},
        {"Blob", REG_BINARY, "\x00\x7F\xFF"s},
    };
    for (const auto& e : expected) {
        const Stored s = StoredValue(e.name);
        EXPECT_TRUE(s.exists) << e.name;
        EXPECT_EQ(s.type, e.type) << e.name;
        EXPECT_EQ(s.data, e.bytes) << e.name;
    }
}

// A key that can be neither opened nor created is skipped silently; an existing key that refuses the
// value raises the registry error.
TEST_F(OlvaRegistryTest, WritesToUnwritableKeys)
{
    useHives(true);
    ASSERT_TRUE(MakeKey(HKEY_CLASSES_ROOT, "Existing"));
    useHives(false);
    reg.SetRootKey(HKEY_CLASSES_ROOT);

    reg.KeyPath = "\\Missing\\Key";
    EXPECT_NO_THROW(reg.SetStringValue("Name", "x"));
    EXPECT_NO_THROW(reg.SetIntegerValue("Name", 1));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Missing"));

    reg.KeyPath = "\\Existing";
    try {
        reg.SetIntegerValue("Width", 1);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Width'");
    }
    EXPECT_EQ(reg.CurrentKey(), nullptr);
}

// ----- binary values

TEST_F(OlvaRegistryTest, ShortBinaryValueFillsOnlyTheStartOfTheBuffer)
{
    std::string stored(20, '\0');
    for (int i = 0; i < 20; ++i)
        stored[i] = static_cast<char>(0xA0 + i);
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Blob", REG_BINARY, stored));

    std::array<std::uint8_t, 44> buffer;
    buffer.fill(0x11);
    EXPECT_EQ(reg.GetBinaryValue("Blob", buffer.data(), 44), 20u);
    for (int i = 0; i < 44; ++i) {
        EXPECT_EQ(buffer[i], i < 20 ? 0xA0 + i : 0x11) << "byte " << i;
    }
    EXPECT_EQ(StoredValue("Blob").data, stored) << "a short value is not padded in the registry";
}

TEST_F(OlvaRegistryTest, BinaryValueLargerThanBufferIsAnError)
{
    const std::string stored(48, '\x5A');
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "Blob", REG_BINARY, stored));
    std::array<std::uint8_t, 44> buffer;
    buffer.fill(0x11);
    try {
        reg.GetBinaryValue("Blob", buffer.data(), 44);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Blob'");
    }
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(StoredValue("Blob").data, stored);
}

// ----- string lists

TEST_F(OlvaRegistryTest, StringListRoundTrip)
{
    const struct {
        const char* what;
        QStringList stored;
        std::string bytes;
        QStringList readBack;
    } cases[] = {
        {"empty list", {}, "\0"s, {}},
        {"empty items dropped", {"Anna", "", "Ben", ""}, "Anna\0Ben\0\0"s, {"Anna", "Ben"}},
        {"duplicates kept", {"Ben", "Anna", "Ben"}, "Ben\0Anna\0Ben\0\0"s, {"Ben", "Anna", "Ben"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reg.SetStringListValue("List", c.stored);
        const Stored s = StoredValue("List");
        EXPECT_EQ(s.type, REG_MULTI_SZ);
        EXPECT_EQ(s.data, c.bytes);
        QStringList list{"default"};
        reg.GetStringListValue("List", list);
        EXPECT_EQ(list, c.readBack);
        EXPECT_EQ(StoredValue("List").data, c.bytes) << "a stored list is not rewritten by reading";
    }
}

TEST_F(OlvaRegistryTest, StoredMultiSzBlocksAreRead)
{
    const struct {
        const char* what;
        std::string bytes;
        QStringList expected;
    } cases[] = {
        {"second item empty", "Anna\0\0Ben\0Carl\0\0"s, {"Anna"}},
        {"zero bytes", ""s, {}},
        {"unterminated last item", "Anna\0Ben"s, {"Anna", "Ben"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Put(HKEY_CURRENT_USER, TestKey, "List", REG_MULTI_SZ, c.bytes));
        QStringList list{"default"};
        reg.GetStringListValue("List", list);
        EXPECT_EQ(list, c.expected);
        EXPECT_EQ(reg.CurrentKey(), nullptr);
    }
}

// The list gets a key handle of its own, from the root, whatever the object has open.
TEST_F(OlvaRegistryTest, SetStringListValueLeavesOpenKeyAlone)
{
    ASSERT_TRUE(MakeKey(HKEY_CURRENT_USER, "Software\\Other"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Other", false));
    const HKEY open = reg.CurrentKey();
    reg.KeyPath = "Software\\Lists"; // relative, yet taken from the root
    reg.SetStringListValue("List", {"Anna"});
    EXPECT_EQ(reg.CurrentKey(), open);
    EXPECT_EQ(reg.CurrentPath(), "Software\\Other");
    reg.CloseKey();
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Lists", "List").data, "Anna\0\0"s);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Other\\Software"));
}

TEST_F(OlvaRegistryTest, StringListFailureRaisesSystemError)
{
    useHives(true);
    ASSERT_TRUE(MakeKey(HKEY_CLASSES_ROOT, "Existing"));
    useHives(false);
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    const char* const expected = "Win32 Error.  Code: 5.\nAccess is denied.";

    // a key that cannot be created, and an existing key that refuses the value
    for (const char* path : {"\\Missing\\Key", "\\Existing"}) {
        SCOPED_TRACE(path);
        reg.KeyPath = path;
        try {
            reg.SetStringListValue("List", {"Anna"});
            FAIL() << "no error";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.ErrorCode, ERROR_ACCESS_DENIED);
            EXPECT_STREQ(e.what(), expected);
        }
        // the write-back of a read fails the same way
        QStringList list{"Anna"};
        try {
            reg.GetStringListValue("List", list);
            FAIL() << "no error";
        } catch (const EOSError& e) {
            EXPECT_STREQ(e.what(), expected);
        }
        EXPECT_EQ(reg.CurrentKey(), nullptr);
    }
}

} // namespace
