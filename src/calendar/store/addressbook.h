#pragma once
// The address book every store kind builds from its vCards: persons and groups ordered by display name,
// lookups by id and e-mail address, name resolution and one level of group members.
#include "calendar/store/calendarstore.h"
#include "calendar/store/vcard.h"

#include <QHash>

#include <vector>

namespace calendar::store {

class AddressBook {
public:
    AddressBook() = default;
    // Cards in the order the store met them; a UID met a second time is ignored.
    explicit AddressBook(const std::vector<VCard>& cards);

    const std::vector<AddressEntry>& entries() const { return m_entries; }
    const AddressEntry* byId(const QString& id) const;
    // Every e-mail address of the entry, the preferred one first.
    QStringList emails(const QString& id) const;

    // One level deep, in the group's order. A member that points nowhere, at the group itself or at an
    // entry already listed is left out. Throws StoreError NotFound for an unknown id; a person has none.
    std::vector<AddressEntry> members(const QString& groupId) const;

    // Exact display name (case-insensitive), else exact e-mail address, else a unique prefix of a display
    // name or an e-mail address. Throws StoreError NotFound or Ambiguous.
    AddressEntry resolve(const QString& name) const;
    // The same rules among persons only.
    AddressEntry resolvePerson(const QString& name) const;

    // UIDs compare without a "urn:uuid:" prefix and without regard to case, as MEMBER values need.
    static QString IdKey(const QString& uid);

private:
    AddressEntry resolveAmong(const QString& name, bool personsOnly) const;

    struct Extra {
        QStringList emails;
        QStringList members;
    };
    std::vector<AddressEntry> m_entries; // sorted by display name
    std::vector<Extra> m_extra;          // beside m_entries
    QHash<QString, int> m_byKey;         // IdKey(uid) -> index
    QHash<QString, int> m_byEmail;       // lower-case address -> index, persons before groups
};

} // namespace calendar::store
