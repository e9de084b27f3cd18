// The mirror's `.state.json`: any bytes read without an exception, and whatever state they give is
// written and read back unchanged; so is a state made from the input's texts, so a sync never loses
// what the last one remembered.
#include "fuzz_check.h"

#include "calendar/dav/mirrorstate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <map>

using namespace calendar::dav;

namespace {

bool Same(const MirrorItemState& a, const MirrorItemState& b)
{
    return a.href == b.href && a.etag == b.etag;
}

bool Same(const MirrorCollectionState& a, const MirrorCollectionState& b)
{
    if (a.url != b.url || a.syncToken != b.syncToken || a.ctag != b.ctag || a.owner != b.owner
        || a.sharing != b.sharing || a.freeBusySource != b.freeBusySource || a.items.size() != b.items.size())
        return false;
    for (auto i = a.items.begin(), j = b.items.begin(); i != a.items.end(); ++i, ++j)
        if (i->first != j->first || !Same(i->second, j->second))
            return false;
    return true;
}

bool Same(const std::map<QString, MirrorCollectionState>& a, const std::map<QString, MirrorCollectionState>& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !Same(i->second, j->second))
            return false;
    return true;
}

bool Same(const MirrorState& a, const MirrorState& b)
{
    return a.userOwner == b.userOwner && Same(a.calendars, b.calendars) && Same(a.addressBooks, b.addressBooks)
        && a.principalCards == b.principalCards;
}

MirrorState Parse(const QByteArray& bytes)
{
    try {
        return ParseMirrorState(bytes);
    } catch (...) {
        FUZZ_CHECK(false && "reading a mirror state never throws");
    }
    return {};
}

// A state as a sync leaves it, its texts (URLs, tokens, file names, entity tags) the input's lines.
MirrorState StateFrom(const QByteArray& bytes)
{
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    qsizetype next = 0;
    const auto take = [&] { return next < lines.size() ? lines[next++] : QString(); };
    MirrorState state;
    state.userOwner = take();
    for (bool book = false; next < lines.size(); book = !book) {
        MirrorCollectionState& c = (book ? state.addressBooks : state.calendars)[take()];
        c.url = take();
        c.syncToken = take();
        c.ctag = take();
        c.owner = take();
        c.sharing = take();
        c.freeBusySource = take();
        const QString name = take();
        c.items[name] = {take(), take()};
        state.principalCards << take();
    }
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MirrorState state = Parse(bytes);
    const QByteArray written = SerializeMirrorState(state);
    const MirrorState again = Parse(written);
    FUZZ_CHECK(Same(state, again));
    FUZZ_CHECK(SerializeMirrorState(again) == written);

    // What a sync remembers, whatever the servers named, is what the next one reads.
    const MirrorState remembered = StateFrom(bytes);
    FUZZ_CHECK(Same(Parse(SerializeMirrorState(remembered)), remembered));
    return 0;
}
