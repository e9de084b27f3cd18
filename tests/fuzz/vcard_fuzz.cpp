// The vCard reader and the address book built from what it reads: every entry can be found by its id,
// and group members and name resolution fail only in the ways they document.
#include "fuzz_check.h"

#include "calendar/store/addressbook.h"
#include "calendar/store/vcard.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using calendar::store::AddressBook;
using calendar::AddressEntry;
using calendar::EntryKind;
using calendar::StoreError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto cards =
        calendar::store::ParseVCards(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const AddressBook book(cards);
    FUZZ_CHECK(book.entries().size() <= cards.size());
    for (const AddressEntry& entry : book.entries()) {
        FUZZ_CHECK(book.byId(entry.id) != nullptr);
        book.emails(entry.id);
        try {
            if (entry.kind == EntryKind::Group)
                book.members(entry.id);
            book.resolve(entry.displayName);
            book.resolvePerson(entry.displayName.left(2));
        } catch (const StoreError&) {
        }
    }
    return 0;
}
