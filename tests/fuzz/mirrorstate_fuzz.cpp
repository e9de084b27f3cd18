// The mirror's `.state.json`: any bytes read without an exception, and whatever state they give is
// written and read back unchanged, so a sync never loses what the last one remembered.
#include "fuzz_check.h"

#include "messaging/caldav/mirrorstate.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <map>

using namespace messaging::caldav;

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MirrorState state = Parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QByteArray written = SerializeMirrorState(state);
    const MirrorState again = Parse(written);
    FUZZ_CHECK(Same(state, again));
    FUZZ_CHECK(SerializeMirrorState(again) == written);
    return 0;
}
