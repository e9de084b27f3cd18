/*
 * Checks how an address book built from vCards orders its entries, finds them by id, resolves
 * typed text to one entry and lists a group's members. Nearly all the tests read the same small
 * book from Book(), whose cards are picked to collide in names, ids and references, so changing
 * one card can alter what several tests expect. Person() and Group() build the cards; the table of
 * ResolveCase rows feeds the parameterized Resolve test.
 */
#include "calendar/store/addressbook.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

using calendar::AddressEntry;
using calendar::EntryKind;
using calendar::StoreError;
using calendar::store::AddressBook;
using calendar::store::VCard;

namespace {

VCard Person(const char* uid, const char* name, QStringList emails)
{
    VCard c;
    c.uid = QString::fromUtf8(uid);
    c.displayName = QString::fromUtf8(name);
    c.emails = std::move(emails);
    return c;
}

// A group is a card like any other with the flag and members added, so it may have addresses of
// its own. Members are raw references, written as ids or mailto: addresses.
VCard Group(const char* uid, const char* name, QStringList members, QStringList emails = {})
{
    VCard c = Person(uid, name, std::move(emails));
    c.group = true;
    c.members = std::move(members);
    return c;
}

// Names chosen so that prefixes collide: "Anna" is a whole name and the start of another.
AddressBook Book()
{
    // Ids are written with and without urn:uuid: and in both cases on purpose: "urn:uuid:p1" and
    // "P1" must count as the same id, as must "urn:uuid:p3" and "P3" in the member list.
    return AddressBook({
        Person("urn:uuid:p1", "Anna", {"anna@example.org"}),
        Person("p2", "Annabel Lee", {"lee@example.org", "annabel@poems.example"}),
        Person("p3", "bob builder", {"bob@example.org"}),
        Person("p4", "Bob Marley", {"marley@example.org"}),
        Person("p5", "Zoë Ångström", {"zoe@example.org"}),
        Group("urn:uuid:g1", "Builders", {"urn:uuid:p3", "mailto:MARLEY@example.org", "urn:uuid:g1", "urn:uuid:nobody",
                                          "P3", "urn:uuid:g2", "lee@example.org"},
              {"builders@example.org"}),
        Group("g2", "Empty list", {}),
        Person("P1", "Anna Duplicate", {"dup@example.org"}), // same UID as the first Anna: ignored
    });
}

TEST(AddressBook, OrdersByDisplayNameIgnoringCaseAndDropsRepeatedUids)
{
    const AddressBook book = Book();
    QStringList names;
    for (const AddressEntry& e : book.entries())
        names << e.displayName;
    // Eight cards give seven entries. Case is ignored, so "bob builder" comes before "Bob Marley";
    // a plain byte order would put the small b after every capital.
    EXPECT_EQ(names, (QStringList {"Anna", "Annabel Lee", "bob builder", "Bob Marley", "Builders", "Empty list",
                                   "Zoë Ångström"}));
    const AddressEntry* lee = book.byId("p2");
    ASSERT_NE(lee, nullptr);
    // The first address on the card is the entry's main one; emails() returns them all in card
    // order.
    EXPECT_EQ(lee->email, QStringLiteral("lee@example.org"));
    EXPECT_EQ(lee->kind, EntryKind::Person);
    EXPECT_EQ(book.emails("p2"), (QStringList {"lee@example.org", "annabel@poems.example"}));
    // An id is found with or without the urn:uuid: prefix and in any case.
    ASSERT_NE(book.byId("P1"), nullptr);
    EXPECT_EQ(book.byId("P1")->displayName, QStringLiteral("Anna"));
    // The lookup ignores the prefix, but the entry keeps the id as its card spells it.
    EXPECT_EQ(book.byId("urn:uuid:p1")->id, QStringLiteral("urn:uuid:p1"));
    EXPECT_EQ(book.byId("nope"), nullptr);
}

struct ResolveCase {
    const char* query;
    const char* expected; // display name, or nullptr when an error is expected
    // Read only when expected is nullptr; the other rows leave it as {}.
    StoreError::Kind error;
};

// googletest finds this by argument lookup and prints the query instead of the raw bytes of the
// struct.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.query; }

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, FindsExactNamesFirstThenUniquePrefixes)
{
    const ResolveCase& c = GetParam();
    const AddressBook book = Book();
    if (c.expected) {
        EXPECT_EQ(book.resolve(QString::fromUtf8(c.query)).displayName, QString::fromUtf8(c.expected));
        return;
    }
    try {
        book.resolve(QString::fromUtf8(c.query));
        // Reached only if resolve() returned; without it a missing error would pass unnoticed.
        ADD_FAILURE() << "no error for " << c.query;
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), c.error) << e.what();
    }
}

// "bob" starts both "bob builder" and "Bob Marley", neither of them exactly, so it is ambiguous.
// Blank text trims to an empty string, which would be a prefix of every name, yet it must give
// NotFound rather than Ambiguous.
INSTANTIATE_TEST_SUITE_P(
    Names, Resolve,
    ::testing::Values(ResolveCase {"anna", "Anna", {}},                  // exact beats the prefix of "Annabel Lee"
                      ResolveCase {"  ANNABEL LEE ", "Annabel Lee", {}}, // trimmed, any case
                      ResolveCase {"Annab", "Annabel Lee", {}},          // unique prefix
                      ResolveCase {"annabel@", "Annabel Lee", {}},       // prefix of a second address
                      ResolveCase {"MARLEY@EXAMPLE.ORG", "Bob Marley", {}},
                      ResolveCase {"zoë", "Zoë Ångström", {}},
                      ResolveCase {"builders", "Builders", {}}, // groups resolve too
                      ResolveCase {"bob", nullptr, StoreError::Kind::Ambiguous},
                      ResolveCase {"b", nullptr, StoreError::Kind::Ambiguous},
                      ResolveCase {"Carl", nullptr, StoreError::Kind::NotFound},
                      ResolveCase {"   ", nullptr, StoreError::Kind::NotFound}));

TEST(AddressBook, ResolvingAPersonPassesOverGroups)
{
    const AddressBook book = Book();
    EXPECT_EQ(book.resolvePerson("bob builder").displayName, QStringLiteral("bob builder"));
    // The same group is reachable through resolve(), as the next line shows with a prefix only it
    // has.
    EXPECT_THROW(book.resolvePerson("Builders"), StoreError);
    EXPECT_EQ(book.resolve("bu").displayName, QStringLiteral("Builders"));
}

TEST(AddressBook, MembersAreOneLevelInOrderWithoutSelfDuplicatesOrDanglingReferences)
{
    const AddressBook book = Book();
    QStringList names;
    for (const AddressEntry& e : book.members("g1"))
        names << e.displayName;
    // p3, Marley by address, (self skipped), (nobody skipped), p3 again skipped, the nested group itself
    // rather than its members, and a bare address.
    EXPECT_EQ(names, (QStringList {"bob builder", "Bob Marley", "Empty list", "Annabel Lee"}));
    // A group without members and a person both give an empty list; only an unknown id is an
    // error.
    EXPECT_TRUE(book.members("g2").empty());
    EXPECT_TRUE(book.members("p3").empty());
    try {
        book.members("nobody");
        ADD_FAILURE() << "no error for an unknown group";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::NotFound);
    }
}

TEST(AddressBook, GroupsThatNameEachOtherDoNotLoop)
{
    const AddressBook book({Group("a", "A", {"urn:uuid:b"}), Group("b", "B", {"urn:uuid:a", "urn:uuid:b"})});
    // Asserted, not just expected, so that a wrong size ends the test before [0] is read. B also
    // names itself, and that reference is dropped, leaving one member on each side.
    ASSERT_EQ(book.members("a").size(), 1u);
    EXPECT_EQ(book.members("a")[0].displayName, QStringLiteral("B"));
    ASSERT_EQ(book.members("b").size(), 1u);
    EXPECT_EQ(book.members("b")[0].displayName, QStringLiteral("A"));
}

} // namespace
