/*
 * Feeds small vCard texts to ParseVCards and compares the cards that come back. A table of
 * single-card texts goes through one parameterised test, which checks the five fields of a card.
 * Two plain tests then cover what a table row cannot: a text with several cards, some incomplete,
 * and input that is truncated or junk. The parser gets raw bytes, so line ends, folding and
 * character encoding are part of what is tested.
 */
#include "calendar/store/vcard.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

using calendar::store::ParseVCards;
using calendar::store::VCard;

namespace {

// One input text that must give exactly one card, with the fields expected of it. The expected
// strings are UTF-8, whatever encoding the input uses.
struct CardCase {
    const char* name;
    // Bytes rather than a QString, so that a case can hold Latin-1 text or a UTF-8 character split
    // by a fold.
    QByteArray text;
    const char* uid;
    const char* displayName;
    // In order of preference, not of the file: PREF=2 b, unranked c, PREF=1 a must come back as a,
    // b, c.
    QStringList emails;
    bool group;
    QStringList members;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CardCase. Failures then show the case name instead of the fields.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class VCardRead : public ::testing::TestWithParam<CardCase> {};

TEST_P(VCardRead, ReadsTheFieldsAnAddressBookNeeds)
{
    const CardCase& c = GetParam();
    const std::vector<VCard> cards = ParseVCards(c.text);
    // ASSERT rather than EXPECT, since the lines below index cards[0].
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].uid, QString::fromUtf8(c.uid));
    EXPECT_EQ(cards[0].displayName, QString::fromUtf8(c.displayName));
    EXPECT_EQ(cards[0].emails, c.emails);
    EXPECT_EQ(cards[0].group, c.group);
    EXPECT_EQ(cards[0].members, c.members);
}

// Names fall back from FN to N, then ORG, then the address. N is stored family name first, so
// "Peña;Carla;Maria,Luisa;Dr.;PhD" is put together as prefix, given, additional, family, suffix.
// The folding case cuts the two bytes of ü apart, so lines must be joined before decoding. The
// byte order mark is a literal of its own because the B and E of BEGIN would otherwise be read as
// more hex digits of \xbf.
INSTANTIATE_TEST_SUITE_P(
    Cards, VCardRead,
    ::testing::Values(
        CardCase {"v4_pref_ranks_addresses",
                  "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:1\nFN:Ann\nEMAIL;PREF=2:b@x\nEMAIL:c@x\nEMAIL;PREF=1:a@x\nEND:VCARD\n",
                  "urn:uuid:1", "Ann", {"a@x", "b@x", "c@x"}, false, {}},
        CardCase {"v3_type_pref_and_group_prefix",
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:2\r\nFN:Bo\r\nitem1.EMAIL;TYPE=INTERNET:w@x\r\n"
                  "item2.EMAIL;TYPE=INTERNET;TYPE=pref:h@x\r\nEND:VCARD\r\n",
                  "2", "Bo", {"h@x", "w@x"}, false, {}},
        CardCase {"v21_bare_pref_and_lowercase_names",
                  "begin:vcard\nversion:2.1\nuid:3\nfn:Cy\nEMAIL;INTERNET:o@x\nEMAIL;INTERNET;PREF:p@x\nend:vcard\n",
                  "3", "Cy", {"p@x", "o@x"}, false, {}},
        CardCase {"folding_with_space_tab_and_split_utf8",
                  "BEGIN:VCARD\r\nUID:4\r\nFN:J\xc3\r\n \xbcrgen\r\n\t Sch\r\n mitt\r\nEND:VCARD\r\n",
                  "4", "J\xc3\xbcrgen Schmitt", {}, false, {}},
        CardCase {"escapes_in_values",
                  "BEGIN:VCARD\nUID:5\\,x\nFN:Smith\\, John\\; Jr.\\nline\\\\end\nEND:VCARD\n",
                  "5,x", "Smith, John; Jr.\nline\\end", {}, false, {}},
        CardCase {"name_from_N_when_FN_is_missing",
                  "BEGIN:VCARD\nUID:6\nN:Peña;Carla;Maria,Luisa;Dr.;PhD\nEND:VCARD\n",
                  "6", "Dr. Carla Maria Luisa Peña PhD", {}, false, {}},
        CardCase {"name_from_ORG", "BEGIN:VCARD\nUID:7\nORG:Acme Inc.;Sales\nEMAIL:sales@acme\nEND:VCARD\n",
                  "7", "Acme Inc.", {"sales@acme"}, false, {}},
        CardCase {"name_from_email_last", "BEGIN:VCARD\nUID:8\nEMAIL:mailto:x@y\nEND:VCARD\n", "8", "x@y", {"x@y"}, false, {}},
        CardCase {"latin1_bytes_fall_back",
                  "BEGIN:VCARD\nUID:10\nFN:Fran\xe7ois M\xfcller\nEND:VCARD\n",
                  "10", "Fran\xc3\xa7ois M\xc3\xbcller", {}, false, {}},
        CardCase {"byte_order_mark_and_quoted_parameter_with_colon",
                  "\xef\xbb\xbf" "BEGIN:VCARD\nUID:11\nFN;X-NOTE=\"a:b;c\":Quoted\nX-ODD;;=:value\nEND:VCARD\n",
                  "11", "Quoted", {}, false, {}},
        CardCase {"v4_group_keeps_member_order",
                  "BEGIN:VCARD\nVERSION:4.0\nKIND:Group\nUID:g1\nFN:Team\nMEMBER:urn:uuid:b\nMEMBER:mailto:a@x\nEND:VCARD\n",
                  "g1", "Team", {}, true, {"urn:uuid:b", "mailto:a@x"}},
        CardCase {"apple_group",
                  "BEGIN:VCARD\nVERSION:3.0\nX-ADDRESSBOOKSERVER-KIND:group\nUID:g2\nFN:Friends\n"
                  "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:c\nEND:VCARD\n",
                  "g2", "Friends", {}, true, {"urn:uuid:c"}},
        CardCase {"nested_card_does_not_leak_into_its_parent",
                  "BEGIN:VCARD\nVERSION:2.1\nUID:12\nFN:Boss\nAGENT:\nBEGIN:VCARD\nUID:13\nFN:Agent\nEMAIL:agent@x\nEND:VCARD\n"
                  "EMAIL:boss@x\nEND:VCARD\n",
                  "12", "Boss", {"boss@x"}, false, {}}),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

TEST(VCardRead, KeepsEveryCompleteCardOfAFileAndDropsTheIncompleteOnes)
{
    // Of five cards, two survive: the second has no UID, the third has nothing to take a name
    // from, and the last never reaches its END line.
    const QByteArray text = "BEGIN:VCARD\nUID:a\nFN:First\nEND:VCARD\n"
                            "BEGIN:VCARD\nFN:No uid\nEND:VCARD\n"
                            "BEGIN:VCARD\nUID:b\nEND:VCARD\n"
                            "stray line outside any card\n"
                            "BEGIN:VCARD\nUID:c\nFN:Second\nEND:VCARD\n"
                            "BEGIN:VCARD\nUID:d\nFN:Cut off";
    const std::vector<VCard> cards = ParseVCards(text);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].displayName, QStringLiteral("First"));
    EXPECT_EQ(cards[1].displayName, QStringLiteral("Second"));
}

// Every prefix of a card is a possible cut-off file, and junk is what a damaged disk gives: none of it may
// crash, and nothing cut off before END:VCARD may come back as a card.
TEST(VCardRead, SurvivesEveryTruncationAndJunk)
{
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:x\r\nFN:Zo\xc3\xab\r\n Q\r\nEMAIL;PREF=1:z@x\r\n"
                            "MEMBER:urn:uuid:y\r\nEND:VCARD\r\n";
    // The longest prefix tried ends in "END:VCAR". One byte more would complete the end marker and
    // lack just the line break, a case this loop leaves out.
    for (qsizetype n = 0; n < card.size() - 2; ++n)
        EXPECT_TRUE(ParseVCards(card.left(n)).empty()) << n;
    EXPECT_EQ(ParseVCards(card).size(), 1u);

    QByteArray junk;
    // 131 is odd, so the bytes run through all 256 values before repeating, and the junk is the
    // same on each run.
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 131 + 7) % 256));
    EXPECT_TRUE(ParseVCards(junk).empty());
    EXPECT_TRUE(ParseVCards(QByteArray()).empty());
    // The length is given because a QByteArray built from the bare literal would stop at the first
    // NUL.
    EXPECT_TRUE(ParseVCards(QByteArray("\0\0\0", 3)).empty());
    EXPECT_TRUE(ParseVCards(QByteArray(100000, ' ')).empty());
}

} // namespace
