#pragma once
// A small vCard reader for the address book: persons (FN, N, EMAIL, UID) and groups (vCard 4.0 KIND:group
// with MEMBER, Apple's X-ADDRESSBOOKSERVER-KIND:group with X-ADDRESSBOOKSERVER-MEMBER) from vCard 3.0
// and 4.0 text; 2.1 cards are read as far as they share that syntax. libical 3.0 reads no vCard.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace calendar::store {

struct VCard {
    QString uid;
    QString displayName; // FN, else built from N, else ORG, else the first e-mail address
    QStringList emails;  // the preferred address first, then in the card's order
    bool group = false;
    QStringList members; // member references as written: urn:uuid:..., mailto:..., or a bare UID
};

// Every complete card in the bytes, in order. A card cut off before END:VCARD, or one without UID or
// any name, is left out; unknown properties and parameters are ignored.
std::vector<VCard> ParseVCards(const QByteArray& bytes);

} // namespace calendar::store
