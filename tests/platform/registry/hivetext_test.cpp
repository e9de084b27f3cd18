// The REGEDIT4 text form: how each kind of value is written, that it reads back byte for byte, and
// which texts are refused as malformed.
#include "platform/registry/hivetext.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace registry::detail;

namespace {

using namespace std::string_literals;

struct ValueCase {
    const char* label;
    std::string name;
    DWORD type;
    std::string data;
    std::string line;
};

class ValueTextTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTextTest, WritesRegeditFormAndReadsBackExactly)
{
    const ValueCase& c = GetParam();
    const Value v{c.name, FoldName(c.name), c.type, c.data};
    EXPECT_EQ(ValueText(v), c.line);

    ParseError err;
    const auto sections = ParseRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n" + c.line + "\n", &err);
    ASSERT_TRUE(sections) << err.line << ": " << err.message;
    ASSERT_EQ(sections->size(), 1u);
    ASSERT_EQ((*sections)[0].values.size(), 1u);
    const ScriptValue& back = (*sections)[0].values[0];
    EXPECT_EQ(back.name, c.name);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.data, c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ValueTextTest,
    ::testing::Values(
        ValueCase{"PlainString", "Language", REG_SZ, "English\0"s, "\"Language\"=\"English\""},
        ValueCase{"EscapedString", "Path \"q\"", REG_SZ, "C:\\dir \"x\"\0"s, R"("Path \"q\""="C:\\dir \"x\"")"},
        ValueCase{"EmptyString", "E", REG_SZ, "\0"s, "\"E\"=\"\""},
        ValueCase{"Utf8String", "Name", REG_SZ, "Grüße\0"s, "\"Name\"=\"Grüße\""},
        ValueCase{"DefaultValue", "", REG_SZ, "x\0"s, "@=\"x\""},
        ValueCase{"EmbeddedNul", "S", REG_SZ, "a\0b\0"s, "\"S\"=hex(1):61,00,62,00"},
        ValueCase{"NoTerminator", "S", REG_SZ, "abc"s, "\"S\"=hex(1):61,62,63"},
        ValueCase{"NotUtf8", "S", REG_SZ, "\xff\0"s, "\"S\"=hex(1):ff,00"},
        ValueCase{"LineBreakInside", "S", REG_SZ, "a\nb\0"s, "\"S\"=hex(1):61,0a,62,00"},
        ValueCase{"ZeroBytesString", "S", REG_SZ, ""s, "\"S\"=hex(1):"},
        ValueCase{"Dword", "Width", REG_DWORD, "\x1e\0\0\0"s, "\"Width\"=dword:0000001e"},
        ValueCase{"DwordHighBit", "W", REG_DWORD, "\xff\xff\xff\xff"s, "\"W\"=dword:ffffffff"},
        ValueCase{"ShortDword", "W", REG_DWORD, "\x01\x02\x03"s, "\"W\"=hex(4):01,02,03"},
        ValueCase{"Binary", "B", REG_BINARY, "\x01\x02\xfe"s, "\"B\"=hex:01,02,fe"},
        ValueCase{"EmptyBinary", "B", REG_BINARY, ""s, "\"B\"=hex:"},
        ValueCase{"ExpandString", "P", REG_EXPAND_SZ, "%T%\0"s, "\"P\"=hex(2):25,54,25,00"},
        ValueCase{"MultiString", "M", REG_MULTI_SZ, "a\0b\0\0"s, "\"M\"=hex(7):61,00,62,00,00"},
        ValueCase{"OtherType", "Q", 0x20, "\x07"s, "\"Q\"=hex(20):07"},
        ValueCase{"NameWithBackslash", "a\\b", REG_NONE, ""s, R"("a\\b"=hex(0):)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HiveText, LongHexDataIsContinuedWithinEightyColumnsAndReadsBack)
{
    std::string data;
    for (int i = 0; i < 300; ++i)
        data += static_cast<char>(i);
    const Value v{"Placement", FoldName("Placement"), REG_BINARY, data};
    const std::string text = ValueText(v);

    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        if (count++ > 0) {
            EXPECT_EQ(line.substr(0, 2), "  ");
        }
        if (lines.peek() != EOF) {
            EXPECT_EQ(line.back(), '\\');
        }
    }
    EXPECT_GT(count, 10);

    const auto sections = ParseRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n" + text + "\n\"After\"=dword:00000001\n", nullptr);
    ASSERT_TRUE(sections);
    ASSERT_EQ((*sections)[0].values.size(), 2u);
    EXPECT_EQ((*sections)[0].values[0].data, data);
    EXPECT_EQ((*sections)[0].values[1].name, "After");
}

struct BadText {
    const char* label;
    std::string text;
    int line;
};

class MalformedTextTest : public ::testing::TestWithParam<BadText> {};

TEST_P(MalformedTextTest, IsRefusedNamingTheLine)
{
    ParseError err;
    EXPECT_FALSE(ParseRegText(GetParam().text, &err));
    EXPECT_EQ(err.line, GetParam().line) << err.message;
    EXPECT_FALSE(err.message.empty());
}

const std::string kHead = "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n"; // a value line after it is line 4

INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedTextTest,
    ::testing::Values(
        BadText{"EmptyFile", "", 1},
        BadText{"MissingHeader", "[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\"\n", 1},
        BadText{"TruncatedHeader", "REGED", 1},
        BadText{"BinaryBytes", "REGEDIT4\n\n\x7f" "ELF\x02\x01\x01\0\0\0"s, 3},
        BadText{"NotUtf8", kHead + "\"x\"=\"\xe9t\xe9\"\n", 4},
        BadText{"ValueOutsideKey", "REGEDIT4\n\n\"x\"=\"y\"\n", 3},
        BadText{"UnterminatedString", kHead + "\"x\"=\"abc\n", 4},
        BadText{"TruncatedName", kHead + "\"Na", 4},
        BadText{"UnknownEscape", kHead + "\"x\"=\"a\\nb\"\n", 4},
        BadText{"TextAfterString", kHead + "\"x\"=\"a\" junk\n", 4},
        BadText{"MissingEquals", kHead + "\"x\" \"a\"\n", 4},
        BadText{"HexNotHex", kHead + "\"x\"=hex:0g\n", 4},
        BadText{"HexOneDigit", kHead + "\"x\"=hex:01,2\n", 4},
        BadText{"HexEmptyItem", kHead + "\"x\"=hex:01,,02\n", 4},
        BadText{"HexCutAfterContinuation", kHead + "\"x\"=hex:01,02,\\\n", 4},
        BadText{"HexBadType", kHead + "\"x\"=hex(z):01\n", 4},
        BadText{"DwordTooShort", kHead + "\"x\"=dword:1e\n", 4},
        BadText{"DwordNotHex", kHead + "\"x\"=dword:0000001g\n", 4},
        BadText{"UnknownRoot", "REGEDIT4\n\n[HKEY_USERS\\x]\n", 3},
        BadText{"UnclosedKeyLine", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A\n", 3},
        BadText{"EmptyKeyName", "REGEDIT4\n\n[HKEY_CURRENT_USER\\\\A]\n", 3},
        BadText{"GarbageLine", kHead + "\"x\"=\"y\"\nthis is not a value\n", 5},
        BadText{"ValueUnderDeletedKey", "REGEDIT4\n\n[-HKEY_CURRENT_USER\\A]\n\"x\"=\"y\"\n", 4},
        BadText{"KeyDeeperThanWindowsAllows", kHead + "\"x\"=\"y\"\n[HKEY_CURRENT_USER" + [] {
            std::string levels;
            for (int i = 0; i < 513; ++i)
                levels += "\\k";
            return levels;
        }() + "]\n", 5}),
    [](const auto& info) { return std::string(info.param.label); });

// A section heading naming a key `levels` below HKEY_CURRENT_USER.
std::string DeepSection(std::size_t levels, bool remove = false)
{
    std::string text = remove ? "REGEDIT4\n\n[-HKEY_CURRENT_USER" : "REGEDIT4\n\n[HKEY_CURRENT_USER";
    for (std::size_t i = 0; i < levels; ++i)
        text += "\\Level" + std::to_string(i);
    return text + "]\n";
}

TEST(HiveText, KeysMoreThan512LevelsBelowTheirRootAreRefusedAsTooDeep)
{
    ParseError err;
    const auto deepest = ParseRegText(DeepSection(512), &err);
    ASSERT_TRUE(deepest) << err.message;
    EXPECT_EQ(deepest->front().path.size(), 513u);
    for (const bool remove : {false, true}) {
        for (const std::size_t levels : {513u, 10000u}) {
            err = {};
            EXPECT_FALSE(ParseRegText(DeepSection(levels, remove), &err)) << levels;
            EXPECT_TRUE(err.tooDeep) << levels;
            EXPECT_EQ(err.line, 3);
            EXPECT_NE(err.message.find("512 levels"), std::string::npos) << err.message;
        }
    }
    // Other faults are not taken for depth.
    err = {};
    EXPECT_FALSE(ParseRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\\\A]\n", &err));
    EXPECT_FALSE(err.tooDeep);
}

TEST(HiveText, ScriptsDeleteMergeAndKeepFirstSpelling)
{
    Key top;
    top.ensureSubkey(kCurrentUser);
    const std::string first = "\xEF\xBB\xBFREGEDIT4\r\n\r\n; a comment\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Olvander]\r\n\"Keep\"=\"1\"\r\n\"Drop\"=\"2\"\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Olvander\\Gone\\Deeper]\r\n\"x\"=dword:00000001\r\n";
    const std::string second = "REGEDIT4\n\n[hkey_current_user\\SOFTWARE\\olvander]\n\"DROP\"=-\n\"keep\"=\"3\"\n"
                               "[-HKEY_CURRENT_USER\\Software\\Olvander\\Gone]\n";
    for (const auto& text : {first, second}) {
        const auto sections = ParseRegText(text, nullptr);
        ASSERT_TRUE(sections);
        ASSERT_TRUE(ApplySections(*sections, top, nullptr));
    }
    const Key* key = top.findSubkey(kCurrentUser)->findSubkey("software")->findSubkey("OLVANDER");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name(), "Olvander");
    ASSERT_EQ(key->values().size(), 1u);
    EXPECT_EQ(key->values()[0].name, "Keep");
    EXPECT_EQ(key->values()[0].data, "3\0"s);
    EXPECT_TRUE(key->subkeys().empty());
}

TEST(HiveText, DeletingARootKeyIsRefusedAndChangesNothing)
{
    Key top;
    top.ensureSubkey(kCurrentUser).ensureSubkey("Software");
    const auto sections = ParseRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\New]\n[-HKEY_CURRENT_USER]\n", nullptr);
    ASSERT_TRUE(sections);
    std::string error;
    EXPECT_FALSE(ApplySections(*sections, top, &error));
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
    EXPECT_EQ(top.findSubkey(kCurrentUser)->findSubkey("New"), nullptr);
    EXPECT_NE(top.findSubkey(kCurrentUser)->findSubkey("Software"), nullptr);
}

TEST(HiveText, HiveIsWrittenWithKeysInWindowsOrderAndValuesInCreationOrder)
{
    Key top;
    Key& user = top.ensureSubkey(kCurrentUser);
    Key& soft = user.ensureSubkey("Software");
    soft.ensureSubkey("zeta").setValue("B", REG_DWORD, "\x01\0\0\0"s);
    Key& alpha = soft.ensureSubkey("Alpha");
    alpha.setValue("Second", REG_SZ, "2\0"s);
    alpha.setValue("First", REG_SZ, "1\0"s);
    soft.ensureSubkey("_under"); // '_' sorts after letters when compared upper-cased, as Windows lists it
    EXPECT_EQ(HiveText(top), "REGEDIT4\n\n"
                             "[HKEY_CURRENT_USER]\n\n"
                             "[HKEY_CURRENT_USER\\Software]\n\n"
                             "[HKEY_CURRENT_USER\\Software\\Alpha]\n\"Second\"=\"2\"\n\"First\"=\"1\"\n\n"
                             "[HKEY_CURRENT_USER\\Software\\zeta]\n\"B\"=dword:00000001\n\n"
                             "[HKEY_CURRENT_USER\\Software\\_under]\n\n");
}

TEST(HiveText, NamesCompareWithoutCaseIncludingNonAsciiLetters)
{
    EXPECT_EQ(FoldName("Software\\Ölvander"), FoldName("SOFTWARE\\ölVANDER"));
    EXPECT_NE(FoldName("straße"), FoldName("STRASSE")); // one character at a time, as Windows compares
    EXPECT_NE(FoldName("a"), FoldName("b"));
}

} // namespace
