/*
 * Builds a sorted, indexed list from vCards once, in the constructor, and answers lookups from it.
 * Entries and their extra data sit in two vectors with the same order, and both hashes map a key
 * to a position in them, so adding, removing or sorting entries later would break the lookups.
 * Lookups by id go through IdKey, as the stored keys did. Name lookups scan the entries in tiers,
 * from exact to prefix.
 */
#include "calendar/store/addressbook.h"

#include <algorithm>
#include <set>

namespace calendar::store {

QString AddressBook::IdKey(const QString& uid)
{
    // Trimming comes first so that leading blanks do not hide the prefix, which is 9 characters
    // long: " URN:UUID:AB-12 " becomes "ab-12".
    QStringView key = QStringView(uid).trimmed();
    if (key.startsWith(QLatin1String("urn:uuid:"), Qt::CaseInsensitive))
        key = key.mid(9);
    return key.toString().toLower();
}

AddressBook::AddressBook(const std::vector<VCard>& cards)
{
    std::vector<const VCard*> unique;
    QHash<QString, bool> seen;
    for (const VCard& card : cards) {
        const QString key = IdKey(card.uid);
        // A card without a usable UID is left out altogether, since nothing could refer to it by
        // id.
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key, true);
        unique.push_back(&card);
    }
    // Equal names are ordered by UID, so the result does not depend on the order in which the
    // cards came.
    std::stable_sort(unique.begin(), unique.end(), [](const VCard* a, const VCard* b) {
        const int c = a->displayName.compare(b->displayName, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a->uid < b->uid;
    });

    m_entries.reserve(unique.size());
    m_extra.reserve(unique.size());
    for (const VCard* card : unique) {
        AddressEntry entry;
        entry.kind = card->group ? EntryKind::Group : EntryKind::Person;
        entry.id = card->uid;
        entry.displayName = card->displayName;
        // value(0) gives an empty string for a card without addresses, where an index would be out
        // of range.
        entry.email = card->emails.value(0);
        // The size before the push is the index the new entry is about to get.
        m_byKey.insert(IdKey(card->uid), static_cast<int>(m_entries.size()));
        m_entries.push_back(entry);
        m_extra.push_back({card->emails, card->members});
    }
    // A mailto: member should find the person even when a list carries the same address.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
            // Pass 0 takes persons and pass 1 everything else. The first entry to claim an address
            // keeps it, so among persons who share one, the first in sorted order wins.
            if ((m_entries[i].kind == EntryKind::Person) != (pass == 0))
                continue;
            for (const QString& address : m_extra[i].emails)
                if (!m_byEmail.contains(address.toLower()))
                    m_byEmail.insert(address.toLower(), i);
        }
}

// The pointer leads into m_entries and holds as long as the book itself is neither destroyed nor
// assigned to.
const AddressEntry* AddressBook::byId(const QString& id) const
{
    const auto it = m_byKey.constFind(IdKey(id));
    return it == m_byKey.constEnd() ? nullptr : &m_entries[*it];
}

QStringList AddressBook::emails(const QString& id) const
{
    const auto it = m_byKey.constFind(IdKey(id));
    return it == m_byKey.constEnd() ? QStringList() : m_extra[*it].emails;
}

std::vector<AddressEntry> AddressBook::members(const QString& groupId) const
{
    const auto it = m_byKey.constFind(IdKey(groupId));
    if (it == m_byKey.constEnd())
        throw StoreError(StoreError::Kind::NotFound, QStringLiteral("No address book entry has the id \"%1\".").arg(groupId));
    const int self = *it;
    std::vector<AddressEntry> out;
    std::set<int> listed;
    for (const QString& reference : m_extra[self].members) {
        int target = -1;
        const QString lower = reference.trimmed().toLower();
        if (lower.startsWith(QLatin1String("mailto:"))) {
            target = m_byEmail.value(lower.mid(7), -1);
        } else {
            target = m_byKey.value(IdKey(reference), -1);
            // A reference that is no known id but contains an @ gets a second try as a bare
            // address.
            if (target < 0 && lower.contains(QLatin1Char('@')))
                target = m_byEmail.value(lower, -1);
        }
        // The set holds positions, not references, so a person named once by UID and once by
        // address is listed once. The test for -1 comes first and keeps unresolved references out
        // of the set.
        if (target < 0 || target == self || !listed.insert(target).second)
            continue;
        out.push_back(m_entries[target]);
    }
    return out;
}

AddressEntry AddressBook::resolve(const QString& name) const { return resolveAmong(name, false); }

AddressEntry AddressBook::resolvePerson(const QString& name) const { return resolveAmong(name, true); }

AddressEntry AddressBook::resolveAmong(const QString& name, bool personsOnly) const
{
    const QString wanted = name.trimmed();
    // An empty name has to stop here, because every display name starts with an empty string and
    // the prefix tier would match them all.
    if (wanted.isEmpty())
        throw StoreError(StoreError::Kind::NotFound, QStringLiteral("No name was given to look up in the address book."));

    // Filtering by kind happens before matching, so with personsOnly a group of the same name
    // neither wins nor makes the answer ambiguous.
    const auto candidates = [&](auto matches) {
        std::vector<int> found;
        for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
            if ((!personsOnly || m_entries[i].kind == EntryKind::Person) && matches(i))
                found.push_back(i);
        return found;
    };
    const auto anyEmail = [&](int i, auto test) {
        return std::any_of(m_extra[i].emails.begin(), m_extra[i].emails.end(), test);
    };

    std::vector<int> found = candidates([&](int i) {
        return m_entries[i].displayName.compare(wanted, Qt::CaseInsensitive) == 0;
    });
    // A later tier runs only when the earlier ones found nothing: with "Ann" and "Annette" in the
    // book, "Ann" resolves to the first instead of being ambiguous.
    if (found.empty())
        found = candidates([&](int i) {
            return anyEmail(i, [&](const QString& a) { return a.compare(wanted, Qt::CaseInsensitive) == 0; });
        });
    if (found.empty())
        found = candidates([&](int i) {
            // Name and address are tested together for one entry, so an entry that matches by both
            // still counts once.
            return m_entries[i].displayName.startsWith(wanted, Qt::CaseInsensitive)
                || anyEmail(i, [&](const QString& a) { return a.startsWith(wanted, Qt::CaseInsensitive); });
        });

    if (found.empty())
        throw StoreError(StoreError::Kind::NotFound, QStringLiteral("No address book entry matches \"%1\".").arg(wanted));
    // This applies to every tier: two entries with the same exact name are ambiguous too, and the
    // message lists them in sorted order.
    if (found.size() > 1) {
        QStringList names;
        for (int i : found)
            names << m_entries[i].displayName;
        throw StoreError(StoreError::Kind::Ambiguous,
                         QStringLiteral("\"%1\" matches several address book entries: %2.").arg(wanted, names.join(QStringLiteral(", "))));
    }
    return m_entries[found.front()];
}

} // namespace calendar::store
