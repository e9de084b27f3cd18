// The persistent index, read back. Every input is tried twice: as the file itself, and framed as the
// writer frames a file (magic word, version, length, checksum) around the input's payload with this
// library's origin put in, since random bytes never pass the checksum and the payload decoder is where
// the work is. Whatever is read, both readers list the same files; every kept calendar decodes (a check
// passed at reading time promises that) and answers for its items; and what was read, written again,
// reads back the same.
#include "fuzz_check.h"

#include "calendar/store/indexcodec.h"
#include "calendar/store/indexfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace calendar::store;

namespace {

// The file's frame as indexfile.cpp writes it; SelfCheck() finds out when the two part ways.
constexpr char Magic[8] = {'R', 'S', 'T', 'V', 'I', 'D', 'X', '\n'};
constexpr quint32 FormatVersion = 2;
constexpr qsizetype HeaderBytes = sizeof Magic + 4 + 8 + 8;

quint64 Checksum(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    quint64 h = 0xcbf29ce484222325ULL;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        h = (h ^ word) * 0x100000001b3ULL;
        h ^= h >> 29;
    }
    for (; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ULL;
    return h ^ (h >> 32);
}

template <typename T>
void PutRaw(QByteArray& out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

QByteArray Framed(const QByteArray& payload)
{
    QByteArray file(Magic, sizeof Magic);
    PutRaw<quint32>(file, FormatVersion);
    PutRaw<quint64>(file, static_cast<quint64>(payload.size()));
    PutRaw<quint64>(file, Checksum(payload));
    return file + payload;
}

// The payload of an input: what follows a header, or all of it when it has none.
QByteArray PayloadOf(const QByteArray& input)
{
    return input.startsWith(QByteArray(Magic, sizeof Magic)) && input.size() >= HeaderBytes ? input.mid(HeaderBytes)
                                                                                            : input;
}

// The folder a payload says it was written for (its first field), so that either form reaches past
// that check; empty when it has none.
std::string IdentityOf(const QByteArray& payload)
{
    IndexReader in(payload.constData(), payload.size());
    std::string identity;
    in >> identity;
    return identity;
}

// The payload with this library's origin in place of the one it holds, when it holds one.
QByteArray WithOurOrigin(const QByteArray& payload)
{
    IndexReader in(payload.constData(), payload.size());
    QByteArray identity, origin;
    in >> identity >> origin;
    if (!in.ok())
        return payload;
    QByteArray out;
    IndexWriter writer(out);
    writer << identity << ParsedCalendar::StateOrigin();
    out.append(in.at(), in.left());
    return out;
}

// The files each input is written to and read from, in a folder of their own for the process.
struct Scratch {
    QString folder;
    QString read;
    QString written;
    ~Scratch() { QDir(folder).removeRecursively(); }
};

const Scratch& Files()
{
    static const Scratch scratch = [] {
        QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/indexfile_fuzz.XXXXXX";
        FUZZ_CHECK(mkdtemp(folder.data()) != nullptr);
        const QString path = QFile::decodeName(folder);
        return Scratch {path, path + QStringLiteral("/read.index"), path + QStringLiteral("/written.index")};
    }();
    return scratch;
}

void Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// A kept calendar that cannot be decoded again says so on this channel: a promise broken.
void OnMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        FUZZ_CHECK(false && "no critical message while reading an index");
    }
}

// The writer's own file of nothing, framed again here, must come out byte for byte: else the frame
// above no longer matches the writer's and the payload decoder goes unfuzzed.
void SelfCheck()
{
    FUZZ_CHECK(WriteIndexFile(Files().written, "/self/check", {}));
    QFile file(Files().written);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    FUZZ_CHECK(Framed(PayloadOf(bytes)) == bytes);
    FUZZ_CHECK(ReadKeptIndex(Files().written, "/self/check") != nullptr);
}

// Every item answers for itself; an item lies where its calendar says its items lie; an occurrence is
// what the day view can draw: the item's own, on the item's clock, not ending before it starts, and
// touching the window asked for.
void CheckItems(const ParsedCalendar& calendar, const KeptReach& reach)
{
    for (const bool floating : {false, true}) {
        const auto expected = reach.on(floating);
        const auto found = calendar.reach(floating);
        FUZZ_CHECK(expected.has_value() == found.has_value());
        FUZZ_CHECK(!found || (found->start == expected->start && found->end == expected->end));
    }
    // A crafted file may hold many series; a few show whether expanding them holds up.
    const std::size_t expanded = std::min<std::size_t>(calendar.itemCount(), 16);
    for (std::size_t item = 0; item < calendar.itemCount(); ++item) {
        const EventDetails& details = calendar.details(item);
        const ItemSpan span = calendar.span(item);
        FUZZ_CHECK(span.start <= span.end);
        const auto clock = calendar.reach(span.floating);
        FUZZ_CHECK(clock && clock->start <= span.start && span.end <= clock->end);
        if (item >= expanded)
            continue;
        const Seconds from = span.start;
        const Seconds to = from < OpenEnd - 7 * SecondsPerDay ? from + 7 * SecondsPerDay : OpenEnd;
        const Seconds day = 1797206400; // 2026-12-14
        for (const TimeWindow& window : {TimeWindow {from, to, from, to},
                                         TimeWindow {day, day + SecondsPerDay, day, day + SecondsPerDay}}) {
            std::vector<Occurrence> out;
            calendar.occurrences(item, window, out);
            for (const Occurrence& o : out) {
                FUZZ_CHECK(o.details == &details);
                FUZZ_CHECK(o.floating == span.floating);
                FUZZ_CHECK(o.start <= o.end);
                FUZZ_CHECK(Overlaps(o.start, o.end, window.start(o.floating), window.end(o.floating)));
            }
        }
    }
}

bool SameItems(const ParsedCalendar& a, const ParsedCalendar& b)
{
    if (a.itemCount() != b.itemCount())
        return false;
    for (std::size_t i = 0; i < a.itemCount(); ++i) {
        const EventDetails& x = a.details(i);
        const EventDetails& y = b.details(i);
        const ItemSpan s = a.span(i), t = b.span(i);
        if (x.uid != y.uid || x.subject != y.subject || x.location != y.location || x.busyStatus != y.busyStatus
            || x.allDay != y.allDay || s.start != t.start || s.end != t.end || s.floating != t.floating)
            return false;
    }
    return true;
}

void Check(const QByteArray& file, const std::string& identity)
{
    Put(Files().read, file);
    const std::shared_ptr<const KeptIndex> kept = ReadKeptIndex(Files().read, identity);
    const std::vector<IndexedFile> read = ReadIndexFile(Files().read, identity);
    if (!kept) {
        FUZZ_CHECK(read.empty());
        return;
    }
    FUZZ_CHECK(read.size() == kept->files().size());
    // An index is never taken for that of another folder.
    FUZZ_CHECK(!ReadKeptIndex(Files().read, identity + "/other"));
    for (std::size_t i = 0; i < read.size(); ++i) {
        const KeptIndex::File& k = kept->files()[i];
        FUZZ_CHECK(read[i].name == k.name && !read[i].name.empty());
        FUZZ_CHECK(read[i].stamp == k.stamp);
        FUZZ_CHECK(read[i].whySkipped == k.whySkipped);
        FUZZ_CHECK((read[i].parsed != nullptr) == (k.calendar != nullptr));
        if (!k.calendar)
            continue;
        const std::unique_ptr<ParsedCalendar> calendar = kept->calendar(k);
        FUZZ_CHECK(calendar != nullptr);
        CheckItems(*calendar, k.reach);
        FUZZ_CHECK(SameItems(*calendar, *read[i].parsed));
    }

    // Written again and read back: the same files, and the same items for each calendar kept.
    std::vector<IndexEntry> entries;
    for (const IndexedFile& f : read)
        entries.push_back({&f.name, f.stamp, f.whySkipped, f.parsed.get()});
    FUZZ_CHECK(WriteIndexFile(Files().written, identity, entries));
    const std::vector<IndexedFile> again = ReadIndexFile(Files().written, identity);
    std::size_t next = 0;
    for (const IndexedFile& f : read) {
        if (next < again.size() && again[next].name == f.name) {
            const IndexedFile& g = again[next++];
            FUZZ_CHECK(g.stamp == f.stamp && g.whySkipped == f.whySkipped);
            FUZZ_CHECK((g.parsed != nullptr) == (f.parsed != nullptr));
            FUZZ_CHECK(!g.parsed || SameItems(*g.parsed, *f.parsed));
        } else {
            // Only a calendar that needs its parse tree stays out, and one read from an index has none.
            FUZZ_CHECK(false && "a file read from an index is kept when written again");
        }
    }
    FUZZ_CHECK(next == again.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        // Zones as in most of the fixtures; the stamps and times read do not depend on it.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        qInstallMessageHandler(OnMessage);
        SelfCheck();
        return true;
    }();
    (void)ready;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray payload = PayloadOf(input);
    const std::string identity = IdentityOf(payload);
    Check(input, identity);
    Check(Framed(WithOurOrigin(payload)), identity);
    return 0;
}
