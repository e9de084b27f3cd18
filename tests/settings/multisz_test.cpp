// The free functions of the registry layer: multi-string blocks and relative key paths.
#include "settings/OlvaRegistry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace std::string_literals;

namespace {

struct EncodeCase {
    const char* what;
    QStringList list;
    std::string block;
};

void PrintTo(const EncodeCase& c, std::ostream* os)
{
    *os << c.what;
}

class StringsToMultiSzTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(StringsToMultiSzTest, BuildsBlock)
{
    const EncodeCase& c = GetParam();
    EXPECT_EQ(StringsToMultiSz(&c.list), c.block) << c.what;

    // The heap form carries the same bytes and length.
    char* heap = nullptr;
    const DWORD size = StringsToMultiSz(&c.list, heap);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(std::string(heap, size), c.block) << c.what;
    FreeMultiSz(heap);
    EXPECT_EQ(heap, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, StringsToMultiSzTest,
    ::testing::Values(
        EncodeCase{"empty list", {}, "\0"s},
        EncodeCase{"only empty items", {"", ""}, "\0"s},
        EncodeCase{"one item", {"Anna"}, "Anna\0\0"s},
        EncodeCase{"empty item dropped, order kept", {"Anna", "", "Ben"}, "Anna\0Ben\0\0"s},
        EncodeCase{"leading and trailing empties", {"", "Anna", "Ben", ""}, "Anna\0Ben\0\0"s},
        EncodeCase{"spaces are text", {" ", "A B"}, " \0A B\0\0"s},
        EncodeCase{"non-ASCII as UTF-8", {QString::fromUtf8("Jürgen"), QString::fromUtf8("李")},
                   "J\xC3\xBCrgen\0\xE6\x9D\x8E\0\0"s}));

struct DecodeCase {
    const char* what;
    std::string block;
    QStringList list;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.what;
}

class MultiSzToStringsTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MultiSzToStringsTest, SplitsBlock)
{
    const DecodeCase& c = GetParam();
    QStringList list{"stale", "entries"};
    MultiSzToStrings(&list, c.block.data(), c.block.size());
    EXPECT_EQ(list, c.list) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, MultiSzToStringsTest,
    ::testing::Values(
        DecodeCase{"zero bytes", ""s, {}},
        DecodeCase{"single NUL", "\0"s, {}},
        DecodeCase{"two items", "Anna\0Ben\0\0"s, {"Anna", "Ben"}},
        DecodeCase{"second item empty stops the list", "Anna\0\0Ben\0\0"s, {"Anna"}},
        DecodeCase{"first item empty", "\0Anna\0\0"s, {}},
        DecodeCase{"final NUL missing", "Anna\0Ben\0"s, {"Anna", "Ben"}},
        DecodeCase{"unterminated last item taken whole", "Anna\0Ben"s, {"Anna", "Ben"}},
        DecodeCase{"one unterminated item", "Anna"s, {"Anna"}},
        DecodeCase{"UTF-8", "J\xC3\xBCrgen\0\0"s, {QString::fromUtf8("Jürgen")}}));

TEST(MultiSz, RoundTripDropsOnlyEmptyItems)
{
    const QStringList in{"Anna", "", "Ben", "Anna", "", "Carl Maria"};
    const std::string block = StringsToMultiSz(&in);
    QStringList out;
    MultiSzToStrings(&out, block.data(), block.size());
    EXPECT_EQ(out, (QStringList{"Anna", "Ben", "Anna", "Carl Maria"}));
}

TEST(MultiSz, NullBlockGivesEmptyList)
{
    QStringList list{"x"};
    MultiSzToStrings(&list, nullptr, 10);
    EXPECT_TRUE(list.isEmpty());
}

TEST(MultiSz, FreeingNullIsHarmless)
{
    char* block = nullptr;
    FreeMultiSz(block);
    EXPECT_EQ(block, nullptr);
}

TEST(MultiSz, NullListIsAnAssertionFailure)
{
    const auto expectAssertion = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no assertion failure";
        } catch (const EAssertionFailed& e) {
            EXPECT_STREQ(e.what(), "Assertion failure");
            EXPECT_EQ(e.Source, "OlvaRegistry");
        }
    };
    expectAssertion([] { StringsToMultiSz(nullptr); });
    expectAssertion([] {
        char* block = nullptr;
        StringsToMultiSz(nullptr, block);
    });
    expectAssertion([] { MultiSzToStrings(nullptr, "A\0\0", 3); });
}

TEST(IsRelativePath, Cases)
{
    const struct {
        const char* path;
        bool relative;
    } cases[] = {
        {"", true},
        {"Software", true},
        {"Software\\Olvander", true},
        {"/Software", true},
        {"\\", false},
        {"\\Software\\Olvander", false},
        {"\\\\double", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRelativePath(c.path), c.relative) << '"' << c.path << '"';
}

} // namespace
