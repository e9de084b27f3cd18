// TRegistry with the VCL's rules: relative and absolute paths, the open key and its path, the access
// mask, ChangeKey for derived classes, and the typed reads and writes with the VCL's error texts.
#include "platform/registry/tregistry.h"

#include "hive_fixture.h"

using HiveTest = hivetest::SeededHiveTest;

namespace {

using namespace std::string_literals;

// Drives TRegistry against a seeded hive and checks both its results and the state it carries
// between calls: root, access mask, open key and current path. Many steps build on that state, so
// their order matters: a relative path starts at the open key, and a new mask is followed by a
// reopen before its effect is tested. Tables cover path handling and read errors, raw handles show
// when a key was closed, and a small derived class exercises the protected hooks. Failures surface
// in two ways, as a false result or as an ERegistryException with a fixed text.
struct OpenStep {
    std::string path;
    bool canCreate;
    bool opens;
    std::string currentPath; // afterwards
};

TEST_F(HiveTest, OpenKeyFollowsRelativeAndAbsolutePaths)
{
    // The steps share one object, so each starts from the path the one before left. "Rostiva"
    // lands below "Software\Olvander" only because the first step opened that key; reordering the
    // rows changes the expected paths.
    const std::vector<OpenStep> steps = {
        {"Software\\Olvander", true, true, "Software\\Olvander"},
        {"Rostiva", true, true, "Software\\Olvander\\Rostiva"},  // below the open key
        {"Missing", false, false, "Software\\Olvander\\Rostiva"}, // failure keeps the open key
        {"\\Software\\Microsoft", false, true, "Software\\Microsoft"}, // from the root
        {"\\Software\\New\\Deep", true, true, "Software\\New\\Deep"},
        {"", false, true, "Software\\New\\Deep\\"}, // reopens the open key itself, as the VCL does
    };
    TRegistry reg;
    for (const auto& step : steps) {
        EXPECT_EQ(reg.OpenKey(step.path, step.canCreate), step.opens) << step.path;
        EXPECT_EQ(reg.CurrentPath(), step.currentPath) << step.path;
        EXPECT_NE(reg.CurrentKey(), nullptr);
    }
    // A fresh object has no open key, so its relative paths start at the root.
    TRegistry other;
    EXPECT_TRUE(other.KeyExists("\\Software\\New\\Deep"));
    EXPECT_TRUE(other.KeyExists("Software\\Olvander\\Rostiva"));
    EXPECT_FALSE(other.KeyExists("Software\\Olvander\\Missing"));
}

TEST_F(HiveTest, OpenKeyUsesTheAccessMaskAndReadOnlyReplacesIt)
{
    TRegistry reg;
    EXPECT_EQ(reg.Access(), KEY_ALL_ACCESS);
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software\\A", true));
    reg.WriteInteger("Width", 150);

    // A handle keeps the rights it was opened with, so the key is opened again after the mask
    // changes.
    reg.SetAccess(KEY_READ);
    ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
    EXPECT_EQ(reg.ReadInteger("Width"), 150);
    EXPECT_THROW(reg.WriteInteger("Width", 1), ERegistryException);
    // A refused delete is reported as false, whereas the refused write above raises.
    EXPECT_FALSE(reg.DeleteValue("Width"));

    TRegistry ro;
    ASSERT_TRUE(ro.OpenKeyReadOnly("Software\\A"));
    EXPECT_EQ(ro.Access(), KEY_READ);
    try {
        ro.WriteString("Language", "English");
        ADD_FAILURE() << "a read-only key took a write";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Language'");
    }
    // A failed read-only open also leaves the earlier key and path in place.
    EXPECT_FALSE(ro.OpenKeyReadOnly("Software\\Missing"));
    EXPECT_EQ(ro.CurrentPath(), "Software\\A");
}

TEST_F(HiveTest, KeyExistsLeavesTheOpenKeyAndAccessAlone)
{
    TRegistry reg(KEY_SET_VALUE); // a mask that could not even look at keys
    ASSERT_TRUE(reg.OpenKey("Software\\A\\B", true));
    const HKEY open = reg.CurrentKey();
    EXPECT_TRUE(reg.KeyExists("\\Software\\A"));
    // "C" is looked up below the open key, as "Software\A\B\C".
    EXPECT_FALSE(reg.KeyExists("C"));
    EXPECT_EQ(reg.CurrentKey(), open);
    EXPECT_EQ(reg.Access(), KEY_SET_VALUE);
}

TEST_F(HiveTest, ValueInfoExistsAndDelete)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\A", true));
    reg.WriteString("Language", "English");
    DWORD type = 99, size = 99;
    EXPECT_TRUE(reg.GetDataInfo("language", type, size));
    EXPECT_EQ(type, REG_SZ);
    // Seven letters of "English" plus the terminating null.
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(reg.ValueExists("LANGUAGE"));
    EXPECT_TRUE(reg.DeleteValue("Language"));
    EXPECT_FALSE(reg.DeleteValue("Language"));
    EXPECT_FALSE(reg.ValueExists("Language"));
    // type and size still hold REG_SZ and 8 from the successful call, so the zeros below prove
    // that a failing call clears both.
    EXPECT_FALSE(reg.GetDataInfo("Language", type, size));
    EXPECT_EQ(std::make_pair(type, size), std::make_pair(DWORD{0}, DWORD{0}));
    EXPECT_EQ(reg.GetDataSize("Language"), -1);
}

TEST_F(HiveTest, ClosingRulesForRootChangesAndDestruction)
{
    HKEY held = nullptr;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\A", true));
        reg.SetRootKey(HKEY_CURRENT_USER); // the same root keeps the key open
        EXPECT_NE(reg.CurrentKey(), nullptr);
        // The open key belongs to the old root, so a different root drops both the key and its
        // path.
        reg.SetRootKey(HKEY_CLASSES_ROOT);
        EXPECT_EQ(reg.CurrentKey(), nullptr);
        EXPECT_EQ(reg.CurrentPath(), "");
        ASSERT_TRUE(reg.OpenKey("htmlfile\\shell\\open\\command", false));
        EXPECT_EQ(reg.ReadString(""), "\"/usr/bin/xdg-open\" \"%1\"");
        held = reg.CurrentKey();
        reg.CloseKey();
        EXPECT_EQ(RegCloseKey(held), ERROR_INVALID_HANDLE);
        // This opens only because CloseKey ended the relative base; otherwise the name would be
        // sought below "htmlfile\shell\open\command".
        ASSERT_TRUE(reg.OpenKey("htmlfile", false));
        held = reg.CurrentKey();
    }
    EXPECT_EQ(RegCloseKey(held), ERROR_INVALID_HANDLE); // the destructor closed it
}

// A derived class opens keys its own way and hands them over, as the settings classes do.
class TNarrowRegistry : public TRegistry {
public:
    // Returns false before ChangeKey when the open fails, so the key held until then stays in use.
    // An absolute path loses its leading backslash, "\Software\A" becoming "Software\A", because
    // the API expects a subkey name without one.
    bool OpenNarrow(const std::string& path)
    {
        const bool relative = IsRelative(path);
        const std::string s = relative ? path : path.substr(1);
        HKEY key = nullptr;
        if (RegOpenKeyExA(GetBaseKey(relative), s.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        // Hands the handle over; OpenNarrow must not close it afterwards.
        ChangeKey(key, s);
        return true;
    }
};

TEST_F(HiveTest, ChangeKeyClosesThePreviousKeyAndAdoptsTheNewOne)
{
    TNarrowRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\A", true));
    reg.WriteBool("Flag", true);
    // Copied before the switch, since CurrentKey returns the new handle afterwards.
    const HKEY previous = reg.CurrentKey();
    ASSERT_TRUE(reg.OpenNarrow("\\Software\\A"));
    EXPECT_EQ(RegCloseKey(previous), ERROR_INVALID_HANDLE);
    EXPECT_NE(reg.CurrentKey(), previous);
    EXPECT_EQ(reg.CurrentPath(), "Software\\A");
    EXPECT_TRUE(reg.ReadBool("Flag"));
    EXPECT_THROW(reg.WriteBool("Flag", false), ERegistryException); // the narrow handle has no write right
}

TEST_F(HiveTest, TypedReadsAndWritesRoundTrip)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\A", true));
    reg.WriteString("S", "Grüße");
    reg.WriteExpandString("E", "%HOME%");
    // Stored as the DWORD 0xFFFFFFFF, which must come back as a signed -1.
    reg.WriteInteger("I", -1);
    reg.WriteBool("B", false);
    const unsigned char blob[5] = {1, 2, 3, 4, 5};
    reg.WriteBinaryData("Blob", blob, sizeof blob);

    reopen();
    TRegistry again;
    ASSERT_TRUE(again.OpenKeyReadOnly("Software\\A"));
    EXPECT_EQ(again.ReadString("S"), "Grüße");
    // The variable comes back unexpanded.
    EXPECT_EQ(again.ReadString("E"), "%HOME%");
    // A missing string reads as empty without raising, unlike a missing integer.
    EXPECT_EQ(again.ReadString("Missing"), "");
    EXPECT_EQ(again.ReadInteger("I"), -1);
    EXPECT_FALSE(again.ReadBool("B"));
    // Filled with 9s so that overruns show: the five blob bytes replace the first five, and the
    // last three must survive.
    unsigned char buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(again.ReadBinaryData("Blob", buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, buffer + 8), std::string("\1\2\3\4\5\x09\x09\x09"));
    EXPECT_EQ(again.ReadBinaryData("Missing", buffer, sizeof buffer), 0);
    // Values are listed in the order they were written, not sorted.
    EXPECT_EQ(again.GetValueNames(), (std::vector<std::string>{"S", "E", "I", "B", "Blob"}));
}

struct ReadError {
    const char* label;
    std::function<void(TRegistry&)> read;
    const char* message;
};

TEST_F(HiveTest, TypedReadsRaiseTheVclErrors)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\A", true));
    // With its null, "200" takes four bytes, as many as a DWORD, so a size check alone would not
    // reject it as an integer.
    reg.WriteString("Text", "200");
    reg.WriteInteger("Number", 200);
    // 44 bytes do not fit the 20-byte buffer used below, and the read must raise instead of
    // cutting the data short.
    const std::string placement(44, '\x01');
    reg.WriteBinaryData("TMainForm", placement.data(), 44);

    const std::vector<ReadError> cases = {
        {"IntegerFromText", [](TRegistry& r) { r.ReadInteger("Text"); }, "Invalid data type for 'Text'"},
        {"StringFromNumber", [](TRegistry& r) { r.ReadString("Number"); }, "Invalid data type for 'Number'"},
        {"MissingInteger", [](TRegistry& r) { r.ReadInteger("Nothing"); }, "Failed to get data for 'Nothing'"},
        {"BinaryLargerThanBuffer",
         [](TRegistry& r) {
             char small[20];
             r.ReadBinaryData("TMainForm", small, sizeof small);
         },
         "Invalid data type for 'TMainForm'"},
        {"BinaryFromText",
         [](TRegistry& r) {
             char buf[64];
             r.ReadBinaryData("Text", buf, sizeof buf);
         },
         "Invalid data type for 'Text'"},
    };
    // ADD_FAILURE does not end the test, so the remaining cases still run after one fails.
    for (const auto& c : cases) {
        try {
            c.read(reg);
            ADD_FAILURE() << c.label << " did not raise";
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.label;
        }
    }
}

TEST_F(HiveTest, KeysAreCreatedListedAndDeletedWithEverythingBelow)
{
    TRegistry reg;
    EXPECT_TRUE(reg.CreateKey("Software\\Profiles\\Work\\Sub"));
    EXPECT_TRUE(reg.CreateKey("Software\\Profiles\\home"));
    EXPECT_EQ(reg.CurrentKey(), nullptr); // CreateKey does not open
    ASSERT_TRUE(reg.OpenKey("Software\\Profiles", false));
    EXPECT_TRUE(reg.HasSubKeys());
    // Work was created first, and by byte value 'W' sorts before 'h', so this order shows a sort
    // that ignores case.
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"home", "Work"}));

    reg.SetAccess(0x2001F); // no DELETE right on the open key: deleting below it still works
    ASSERT_TRUE(reg.OpenKey("\\Software\\Profiles", false));
    // Work still contains Sub, which a plain RegDeleteKey would refuse to delete.
    EXPECT_TRUE(reg.DeleteKey("Work"));
    EXPECT_FALSE(reg.KeyExists("Work"));
    EXPECT_FALSE(reg.DeleteKey("Work"));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"home"}));

    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // CreateKey raises when it fails, where OpenKey returns false.
    EXPECT_THROW(reg.CreateKey("Software\\X"), ERegistryException); // the machine hive is read-only
}

} // namespace
