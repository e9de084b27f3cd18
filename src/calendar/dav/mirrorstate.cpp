/*
 * Converts the mirror state to and from JSON and keeps it in one file per mirror folder. Loading
 * reads the bytes and hands them to ParseMirrorState; saving serializes first and then replaces
 * the file in one step. Calendars and address books share one per-collection format, written by
 * toJson and read by collectionFromJson, so the keys in those two must match. The two directions
 * treat failure differently: loading falls back to an empty state, saving throws.
 */
#include "calendar/dav/mirrorstate.h"

#include "calendar/dav/caldavlog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <stdexcept>

namespace calendar::dav {

namespace {

// Raising this makes ParseMirrorState discard files written with the old number, at the price of a
// full fetch.
constexpr int kStateVersion = 1;

QJsonObject toJson(const MirrorCollectionState& c)
{
    QJsonObject items;
    for (const auto& [name, item] : c.items)
        items.insert(name, QJsonObject{{QStringLiteral("href"), item.href}, {QStringLiteral("etag"), item.etag}});
    return QJsonObject{{QStringLiteral("url"), c.url},
                       {QStringLiteral("syncToken"), c.syncToken},
                       {QStringLiteral("ctag"), c.ctag},
                       {QStringLiteral("owner"), c.owner},
                       {QStringLiteral("sharing"), c.sharing},
                       {QStringLiteral("freeBusySource"), c.freeBusySource},
                       {QStringLiteral("items"), items}};
}

// A key that is absent or of the wrong type reads as an empty string or an empty object. A field
// added here and in toJson therefore reads as empty from older files, without a new version
// number.
MirrorCollectionState collectionFromJson(const QJsonObject& o)
{
    MirrorCollectionState c;
    c.url = o.value(QStringLiteral("url")).toString();
    c.syncToken = o.value(QStringLiteral("syncToken")).toString();
    c.ctag = o.value(QStringLiteral("ctag")).toString();
    c.owner = o.value(QStringLiteral("owner")).toString();
    c.sharing = o.value(QStringLiteral("sharing")).toString();
    c.freeBusySource = o.value(QStringLiteral("freeBusySource")).toString();
    const QJsonObject items = o.value(QStringLiteral("items")).toObject();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QJsonObject item = it.value().toObject();
        c.items[it.key()] = {item.value(QStringLiteral("href")).toString(), item.value(QStringLiteral("etag")).toString()};
    }
    return c;
}

} // namespace

MirrorState ParseMirrorState(const QByteArray& json)
{
    MirrorState state;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    // Bytes that are not JSON give an empty object, whose missing version reads as 0. That differs
    // from kStateVersion, so this one test covers both damage and another version.
    if (root.value(QStringLiteral("version")).toInt() != kStateVersion)
        return state;
    state.userOwner = root.value(QStringLiteral("userOwner")).toString();
    const QJsonObject calendars = root.value(QStringLiteral("calendars")).toObject();
    for (auto it = calendars.begin(); it != calendars.end(); ++it)
        state.calendars[it.key()] = collectionFromJson(it.value().toObject());
    const QJsonObject books = root.value(QStringLiteral("addressBooks")).toObject();
    for (auto it = books.begin(); it != books.end(); ++it)
        state.addressBooks[it.key()] = collectionFromJson(it.value().toObject());
    for (const QJsonValue& v : root.value(QStringLiteral("principalCards")).toArray())
        state.principalCards << v.toString();
    return state;
}

QByteArray SerializeMirrorState(const MirrorState& state)
{
    QJsonObject calendars;
    for (const auto& [name, c] : state.calendars)
        calendars.insert(name, toJson(c));
    QJsonObject books;
    for (const auto& [key, c] : state.addressBooks)
        books.insert(key, toJson(c));
    const QJsonObject root{{QStringLiteral("version"), kStateVersion},
                           {QStringLiteral("userOwner"), state.userOwner},
                           {QStringLiteral("calendars"), calendars},
                           {QStringLiteral("addressBooks"), books},
                           {QStringLiteral("principalCards"), QJsonArray::fromStringList(state.principalCards)}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

MirrorState LoadMirrorState(const QString& folder)
{
    QFile f(folder + QLatin1Char('/') + kMirrorStateFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    MirrorState state = ParseMirrorState(bytes);
    // A file that cannot be opened has returned above, and a zero-length one fails the first test,
    // so neither is logged.
    if (!bytes.isEmpty() && state.calendars.empty() && state.addressBooks.empty() && state.userOwner.isEmpty())
        qCInfo(lcCalDav) << "mirror state unreadable, fetching everything again:" << folder;
    return state;
}

void SaveMirrorState(const QString& folder, const MirrorState& state)
{
    const QByteArray bytes = SerializeMirrorState(state);
    // Until commit() the bytes go to a temporary file. On failure the QSaveFile is destroyed
    // uncommitted, which leaves the previous state file as it was.
    QSaveFile f(folder + QLatin1Char('/') + kMirrorStateFile);
    // The user's alone, as everything in the mirror: it names other people's calendars.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString()).toStdString());
}

} // namespace calendar::dav
