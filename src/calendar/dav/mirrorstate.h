#pragma once
// What a mirror remembers between syncs (its `.state.json`): per collection the sync token, the
// collection tag and, per file, the href and entity tag it came from. Losing or damaging the file only
// costs a full fetch, so reading it never fails: anything unreadable reads as an empty state.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

namespace calendar::dav {

struct MirrorItemState {
    QString href;
    QString etag;
};

struct MirrorCollectionState {
    QString url;
    QString syncToken;
    QString ctag;
    QString owner;
    QString sharing;
    QString freeBusySource;
    std::map<QString, MirrorItemState> items; // file name -> where it came from
};

struct MirrorState {
    QString userOwner;
    std::map<QString, MirrorCollectionState> calendars;    // folder name
    std::map<QString, MirrorCollectionState> addressBooks; // key made from the collection URL
    QStringList principalCards;                            // file names in contacts/
};

inline const QString kMirrorStateFile = QStringLiteral(".state.json");

// The state as the file holds it; an empty state for bytes of another version or no JSON at all.
MirrorState ParseMirrorState(const QByteArray& json);
QByteArray SerializeMirrorState(const MirrorState& state);

MirrorState LoadMirrorState(const QString& folder);
// Written beside the file and renamed over it; throws std::runtime_error when it cannot be written.
void SaveMirrorState(const QString& folder, const MirrorState& state);

} // namespace calendar::dav
