// The server's XML answers: a document either reads or fails with DavError Parse, nothing else; the
// limits only ever refuse (a document exactly at them reads into the same tree, one step over them is
// refused); and the multistatus and schedule-response readers keep what the tree holds and nothing
// more.
#include "fuzz_check.h"

#include "calendar/dav/davxml.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

using namespace calendar::dav;

namespace {

bool SameTree(const XmlElement& a, const XmlElement& b)
{
    if (a.ns != b.ns || a.name != b.name || a.text != b.text || a.attributes != b.attributes
        || a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!SameTree(a.children[i], b.children[i]))
            return false;
    return true;
}

void Measure(const XmlElement& e, int depth, int& deepest, qsizetype& elements)
{
    ++elements;
    deepest = std::max(deepest, depth);
    for (const XmlElement& c : e.children)
        Measure(c, depth + 1, deepest, elements);
}

// The tree, or nothing when the document is refused; a failure of any other kind is a finding.
template <typename Read>
auto Attempt(Read read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (const DavError& e) {
        FUZZ_CHECK(e.kind() == DavError::Kind::Parse);
    } catch (...) {
        FUZZ_CHECK(false && "only DavError Parse may leave a reader");
    }
    return std::nullopt;
}

bool Refused(const QByteArray& document, const XmlLimits& limits)
{
    return !Attempt([&] { return parseXml(document, limits); });
}

void CheckLimits(const QByteArray& document, const XmlElement& tree)
{
    int depth = 0;
    qsizetype elements = 0;
    Measure(tree, 1, depth, elements);
    FUZZ_CHECK(depth <= XmlLimits().maxDepth);
    FUZZ_CHECK(elements <= XmlLimits().maxElements);

    const XmlLimits exact {document.size(), depth, elements};
    const auto atLimits = Attempt([&] { return parseXml(document, exact); });
    FUZZ_CHECK(atLimits && SameTree(*atLimits, tree));

    XmlLimits shorter = exact;
    --shorter.maxBytes;
    FUZZ_CHECK(Refused(document, shorter));
    XmlLimits shallower = exact;
    --shallower.maxDepth;
    FUZZ_CHECK(Refused(document, shallower));
    XmlLimits fewer = exact;
    --fewer.maxElements;
    FUZZ_CHECK(Refused(document, fewer));
}

// What a multistatus keeps: one entry per non-empty href of a DAV:response, in document order.
void CheckMultistatus(const XmlElement& tree, const Multistatus& ms)
{
    FUZZ_CHECK(tree.is(kDavNs, QLatin1String("multistatus")));
    std::size_t next = 0;
    for (const XmlElement* response : tree.childrenNamed(kDavNs, QLatin1String("response"))) {
        for (const XmlElement* href : response->childrenNamed(kDavNs, QLatin1String("href"))) {
            if (href->text.isEmpty())
                continue;
            FUZZ_CHECK(next < ms.entries.size());
            FUZZ_CHECK(ms.entries[next].href == href->text);
            ++next;
        }
    }
    FUZZ_CHECK(next == ms.entries.size());
    const XmlElement* token = tree.child(kDavNs, QLatin1String("sync-token"));
    FUZZ_CHECK(ms.syncToken == (token ? token->text : QString()));

    static const std::pair<QLatin1String, QLatin1String> hrefProps[] = {
        {kDavNs, QLatin1String("current-user-principal")},
        {kDavNs, QLatin1String("owner")},
        {kDavNs, QLatin1String("principal-collection-set")},
        {kCalDavNs, QLatin1String("calendar-home-set")},
        {kCalDavNs, QLatin1String("calendar-user-address-set")},
        {kCalDavNs, QLatin1String("schedule-outbox-URL")},
        {kCardDavNs, QLatin1String("addressbook-home-set")},
        {kCalendarServerNs, QLatin1String("calendar-proxy-read-for")},
    };
    static const std::pair<QLatin1String, QLatin1String> textProps[] = {
        {kDavNs, QLatin1String("getetag")},
        {kDavNs, QLatin1String("displayname")},
        {kDavNs, QLatin1String("sync-token")},
        {kCalDavNs, QLatin1String("calendar-data")},
        {kCalendarServerNs, QLatin1String("getctag")},
        {kDavNs, QLatin1String("owner")},
    };
    for (const DavEntry& entry : ms.entries) {
        FUZZ_CHECK(!entry.href.isEmpty());
        FUZZ_CHECK(entry.status == 0 || (entry.status >= 100 && entry.status <= 599));
        for (const DavPropStat& ps : entry.propstats)
            FUZZ_CHECK(ps.status == 0 || (ps.status >= 100 && ps.status <= 599));
        for (const auto& [ns, name] : hrefProps) {
            const XmlElement* prop = entry.prop(ns, name);
            FUZZ_CHECK(!prop || prop->is(ns, name));
            const QStringList hrefs = entry.propHrefs(ns, name);
            FUZZ_CHECK(prop || hrefs.isEmpty());
            for (const QString& href : hrefs)
                FUZZ_CHECK(!href.isEmpty());
            FUZZ_CHECK(entry.propText(ns, name) == (prop ? prop->text : QString()));
        }
        // A property comes only from a propstat that says it succeeded.
        for (const auto& [ns, name] : textProps) {
            const XmlElement* prop = entry.prop(ns, name);
            if (!prop)
                continue;
            bool fromSuccess = false;
            for (const DavPropStat& ps : entry.propstats)
                for (const XmlElement& p : ps.props)
                    fromSuccess = fromSuccess || (&p == prop && ps.status >= 200 && ps.status <= 299);
            FUZZ_CHECK(fromSuccess);
        }
    }
}

void CheckScheduleResponse(const XmlElement& tree, const std::vector<ScheduleReply>& replies)
{
    FUZZ_CHECK(tree.is(kCalDavNs, QLatin1String("schedule-response")));
    FUZZ_CHECK(replies.size() <= tree.childrenNamed(kCalDavNs, QLatin1String("response")).size());
    for (const ScheduleReply& reply : replies)
        FUZZ_CHECK(!reply.recipient.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto tree = Attempt([&] { return parseXml(document); });
    const auto multistatus = Attempt([&] { return parseMultistatus(document); });
    const auto replies = Attempt([&] { return parseScheduleResponse(document); });
    // Small limits as a caller might set them: what they let through stays inside them.
    const XmlLimits small {512, 4, 24};
    if (const auto limited = Attempt([&] { return parseXml(document, small); })) {
        FUZZ_CHECK(document.size() <= small.maxBytes);
        int depth = 0;
        qsizetype elements = 0;
        Measure(*limited, 1, depth, elements);
        FUZZ_CHECK(depth <= small.maxDepth && elements <= small.maxElements);
        FUZZ_CHECK(tree && SameTree(*limited, *tree));
    }
    if (!tree) {
        FUZZ_CHECK(!multistatus && !replies);
        return 0;
    }
    CheckLimits(document, *tree);
    FUZZ_CHECK(multistatus.has_value() == tree->is(kDavNs, QLatin1String("multistatus")));
    if (multistatus)
        CheckMultistatus(*tree, *multistatus);
    FUZZ_CHECK(replies.has_value() == tree->is(kCalDavNs, QLatin1String("schedule-response")));
    if (replies)
        CheckScheduleResponse(*tree, *replies);
    return 0;
}
