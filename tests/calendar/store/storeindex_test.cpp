// The index of parsed items that a vdir store keeps between runs in the user's cache folder: a second
// store over the same folder parses nothing and answers exactly as a fresh parse does; a changed file is
// parsed again, alone; an index that is damaged, cut off, of another version or cannot be written costs
// a parse, never an answer.
#include "calendar/store/calendarindex.h"
#include "calendar/store/indexcodec.h"
#include "calendar/store/indexfile.h"
#include "calendar/store/parsedcalendar.h"
#include "calendar/store/vdirstore.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>

using calendar::Appointment;
using calendar::VdirStore;
using calendar::store::CalendarIndex;
using calendar::store::IndexReader;
using calendar::store::IndexWriter;
using calendar::store::RemoveStaleIndexes;
using calendar::store::ParsedCalendar;
using calendar::store::TimeWindow;
using calendar::store::ToAppointments;
using storetest::At;

namespace {

const QString Anna = QStringLiteral("urn:uuid:anna-berger-0001");
const QString Bernd = QStringLiteral("bernd-mueller-0002");
const QString Carla = QStringLiteral("carla-pena-0003");

QString Describe(const Appointment& a)
{
    return storetest::Show(a) + QStringLiteral(" | ") + a.uid + QLatin1Char('|') + a.location + QLatin1Char('|')
         + QString::number(a.busyStatus) + (a.allDay ? QStringLiteral("|all day") : QString());
}

// Everything the day view could ask of the three calendars over the given days, one line per answer.
QStringList Answers(VdirStore& store, const std::vector<TDateTime>& days)
{
    QStringList out;
    for (const QString& person : {Anna, Bernd, Carla}) {
        for (const TDateTime day : days) {
            out << person + QStringLiteral(" ") + storetest::Show(day) + QStringLiteral(" ")
                       + store.freeBusy(person, day, 30, 48);
            for (const Appointment& a : store.appointments(person, day, day + 1))
                out << QStringLiteral("  ") + Describe(a);
        }
        for (const Appointment& a : store.appointments(person, At(2026, 3, 1), At(2026, 4, 1)))
            out << QStringLiteral("  month ") + Describe(a);
    }
    return out;
}

std::vector<TDateTime> MarchAndTheAutumnChange()
{
    std::vector<TDateTime> days;
    for (int d = 1; d <= 31; ++d)
        days.push_back(At(2026, 3, d));
    for (int d = 24; d <= 26; ++d)
        days.push_back(At(2026, 10, d));
    return days;
}

QStringList IndexFiles(const QString& cache)
{
    QStringList files;
    QDirIterator it(cache, {QStringLiteral("*.index")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

class StoreIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        storetest::UseBerlinTime();
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QStringLiteral("/store");
        cache = dir.path() + QStringLiteral("/cache");
        storetest::CopyTree(storetest::FixtureStore(), root);
    }
    std::unique_ptr<VdirStore> open(const QString& indexFolder) const
    {
        VdirStore::Options options;
        options.indexFolder = indexFolder;
        return std::make_unique<VdirStore>(root, QStringLiteral("anna@example.org"), options);
    }
    std::unique_ptr<VdirStore> open() const { return open(cache); }
    static QStringList AnnasDay(VdirStore& store)
    {
        return storetest::Show(store.appointments(Anna, At(2026, 3, 10), At(2026, 3, 11)));
    }
    // As an editor that does not rename leaves it: the same inode, the folder's time untouched.
    static void WriteInPlace(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }
    // As an editor saving a moment later leaves it: file times tick coarsely.
    static void Touch(const QString& path, int seconds = 2)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
    QString root;
    QString cache;
};

TEST_F(StoreIndex, ASecondStoreParsesOnlyWhatChanged)
{
    QStringList first;
    int parsedFirst = 0;
    {
        auto store = open();
        first = AnnasDay(*store);
        parsedFirst = store->stats().calendarFilesParsed;
    }
    EXPECT_EQ(parsedFirst, 10); // Anna's collection, the malformed file included
    EXPECT_EQ(IndexFiles(cache).size(), 1);
    EXPECT_TRUE(IndexFiles(root).isEmpty()); // the store stays as it was
    {
        auto store = open();
        EXPECT_EQ(AnnasDay(*store), first);
        EXPECT_EQ(store->stats().calendarFilesParsed, 0);
    }

    // One file changed (same size, new text and time): that one alone is parsed, and its new text shows.
    const QString lunch = root + QStringLiteral("/anna/lunch.ics");
    QFile file(lunch);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    text.replace("SUMMARY:Lunch", "SUMMARY:Lurch");
    storetest::WriteFile(lunch, text);
    Touch(lunch);
    QStringList expected = first;
    expected.replaceInStrings(QStringLiteral(" Lunch"), QStringLiteral(" Lurch"));
    ASSERT_NE(expected, first);
    {
        auto store = open();
        EXPECT_EQ(AnnasDay(*store), expected);
        EXPECT_EQ(store->stats().calendarFilesParsed, 1);
    }
    {
        auto store = open(); // and the index learnt it
        EXPECT_EQ(AnnasDay(*store), expected);
        EXPECT_EQ(store->stats().calendarFilesParsed, 0);
    }

    // A removed file goes; a new one is parsed, alone.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/anna/dentist.ics")));
    storetest::WriteFile(root + QStringLiteral("/anna/early.ics"),
                         "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:early-1\nDTSTART;TZID=Europe/Berlin:"
                         "20260310T063000\nDURATION:PT1H\nSUMMARY:Early bird\nEND:VEVENT\nEND:VCALENDAR\n");
    {
        auto store = open();
        const QStringList day = AnnasDay(*store);
        EXPECT_FALSE(day.join('|').contains(QStringLiteral("Dentist")));
        EXPECT_TRUE(day.contains(QStringLiteral("2026-03-10 06:30 -> 2026-03-10 07:30 Early bird"))) << day.join('\n').toStdString();
        EXPECT_EQ(store->stats().calendarFilesParsed, 1);
    }
    {
        auto store = open();
        EXPECT_FALSE(AnnasDay(*store).join('|').contains(QStringLiteral("Dentist")));
        EXPECT_EQ(store->stats().calendarFilesParsed, 0);
    }
}

TEST_F(StoreIndex, AnEmptyFolderNameTurnsItOff)
{
    for (int run = 0; run < 2; ++run) {
        auto store = open(QString());
        AnnasDay(*store);
        EXPECT_EQ(store->stats().calendarFilesParsed, 10);
    }
    EXPECT_FALSE(QFileInfo::exists(cache));
}

// Calendars in the shapes Outlook, Exchange, Apple, Google, Thunderbird and Nextcloud write (zones by
// Windows name and stale VTIMEZONEs, overrides in UTC, superseded versions, EXDATEs, unreadable rules),
// the CalDAV team's and the fuzzers' hostile ones: read from the index, with the first day worked out
// ahead, every answer is the fresh parse's, also in zones other than the one the index was made in.
TEST_F(StoreIndex, AnswersFromTheIndexAreThoseOfAFreshParse)
{
    const QString anna = root + QStringLiteral("/anna/");
    for (const QString& folder : {QStringLiteral("/calendar/store/fixtures/realworld"), QStringLiteral("/support/davteam"),
                                  QStringLiteral("/fuzz/corpus/icalendar")}) {
        QDirIterator it(testsupport::fixturesDir() + folder, {QStringLiteral("*.ics")}, QDir::Files);
        while (it.hasNext()) {
            it.next();
            ASSERT_TRUE(QFile::copy(it.filePath(), anna + QStringLiteral("x-") + it.fileName())) << it.fileName().toStdString();
        }
    }
    const std::vector<TDateTime> days = MarchAndTheAutumnChange();
    {
        auto store = open();
        Answers(*store, days); // made in Berlin
        ASSERT_GT(store->stats().calendarFilesParsed, 30);
    }
    for (const char* zone : {"Europe/Berlin", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Auckland"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        auto fresh = open(QString());
        // Told the first day, as the program tells it: the read-ahead works that day out meanwhile.
        VdirStore::Options ahead;
        ahead.indexFolder = cache;
        ahead.firstDay = days.front();
        VdirStore indexed(root, QStringLiteral("anna@example.org"), ahead);
        QThread::msleep(500); // long enough for three small calendars, even under a sanitizer
        const QStringList expected = Answers(*fresh, days);
        EXPECT_GT(expected.size(), 200);
        EXPECT_EQ(Answers(indexed, days), expected);
        EXPECT_EQ(indexed.stats().calendarFilesParsed, 0);
        EXPECT_EQ(indexed.stats().tablesReadAhead, 3);
    }
    storetest::UseBerlinTime();
}

// Private zones of several definitions under one name (Outlook's "Customized Time Zone"), zones by
// system and Windows name, floating and all-day items, series with EXDATE and a moved occurrence.
QByteArray VariedItem(int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray day = QByteArray::number(1 + i % 14).rightJustified(2, '0');
    const QByteArray hour = QByteArray::number(7 + i % 10).rightJustified(2, '0');
    const QByteArray at = "202603" + day + "T" + hour + "0000";
    QByteArray zone;
    QByteArray start;
    switch (i % 5) {
    case 0: {
        const QByteArray offset = "+0" + QByteArray::number(1 + i % 4) + "00";
        zone = "BEGIN:VTIMEZONE\r\nTZID:Customized Time Zone\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
               "TZOFFSETFROM:" + offset + "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
        start = "DTSTART;TZID=Customized Time Zone:" + at;
        break;
    }
    case 1: start = "DTSTART;TZID=Europe/Berlin:" + at; break;
    case 2: start = "DTSTART;TZID=\"Pacific Standard Time\":" + at; break;
    case 3: start = "DTSTART:" + at; break;
    default: start = "DTSTART;VALUE=DATE:202603" + day; break;
    }
    const QByteArray tzid = start.mid(7, start.indexOf(':') - 7); // ";TZID=..." or ";VALUE=DATE" or empty
    QByteArray events = "BEGIN:VEVENT\r\nUID:item-" + n + "\r\nDTSTAMP:20260101T000000Z\r\n" + start
                      + "\r\nDURATION:PT45M\r\nSUMMARY:Item " + n + "\r\n";
    if (i % 3 == 0 && i % 5 != 4) {
        events += "RRULE:FREQ=WEEKLY;COUNT=6\r\nEXDATE" + tzid + ":" + at.left(6) + QByteArray::number(1 + i % 14 + 7).rightJustified(2, '0')
                + at.mid(8) + "\r\nEND:VEVENT\r\n";
        events += "BEGIN:VEVENT\r\nUID:item-" + n + "\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID" + tzid + ":" + at.left(6)
                + QByteArray::number(1 + i % 14 + 14).rightJustified(2, '0') + at.mid(8) + "\r\n" + start.left(start.indexOf(':') + 1)
                + at.left(6) + QByteArray::number(1 + i % 14 + 14).rightJustified(2, '0') + "T200000\r\nDURATION:PT15M\r\n"
                + "SUMMARY:Item " + n + " moved\r\nEND:VEVENT\r\n";
    } else {
        events += "END:VEVENT\r\n";
    }
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva test//EN\r\n" + zone + events + "END:VCALENDAR\r\n";
}

// Hundreds of new files are parsed side by side on every core; what comes of it is what parsing them
// one by one on this thread gives, and the index keeps it.
TEST_F(StoreIndex, FilesParsedSideBySideGiveWhatOneByOneGives)
{
    constexpr int Count = 400;
    std::vector<std::unique_ptr<ParsedCalendar>> oneByOne;
    std::vector<const ParsedCalendar*> calendars;
    for (int i = 0; i < Count; ++i) {
        const QByteArray text = VariedItem(i);
        storetest::WriteFile(root + QStringLiteral("/carla/item-%1.ics").arg(i), text);
        oneByOne.push_back(ParsedCalendar::Parse(text));
        ASSERT_TRUE(oneByOne.back()) << text.toStdString();
        calendars.push_back(oneByOne.back().get());
    }
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/carla/cafe.ics")));
    CalendarIndex index;
    index.rebuild(calendars);
    const auto expected = [&](TDateTime from, TDateTime to) {
        QStringList out;
        for (const Appointment& a : ToAppointments(index.occurrences(TimeWindow::FromLocal(from, to))))
            out << Describe(a);
        return out;
    };
    const auto actual = [](VdirStore& store, TDateTime from, TDateTime to) {
        QStringList out;
        for (const Appointment& a : store.appointments(Carla, from, to))
            out << Describe(a);
        return out;
    };
    const QStringList month = expected(At(2026, 3, 1), At(2026, 5, 1));
    ASSERT_GT(month.size(), Count);
    {
        auto store = open();
        EXPECT_EQ(actual(*store, At(2026, 3, 1), At(2026, 5, 1)), month);
        EXPECT_EQ(store->stats().calendarFilesParsed, Count);
    }
    auto store = open();
    EXPECT_EQ(actual(*store, At(2026, 3, 1), At(2026, 5, 1)), month);
    EXPECT_EQ(actual(*store, At(2026, 3, 17), At(2026, 3, 18)), expected(At(2026, 3, 17), At(2026, 3, 18)));
    EXPECT_EQ(store->stats().calendarFilesParsed, 0);
}

// A zone only files define is kept as its VTIMEZONE text and made again from it by a program that has
// not read it yet: the index is written by a child process, and this one has never seen the zone.
TEST_F(StoreIndex, AZoneOnlyFilesDefineIsMadeAgainFromTheIndex)
{
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:Rostiva Index Test Zone\r\nX-NOTE:seen only here\r\n"
                            "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\n"
                            "END:STANDARD\r\nEND:VTIMEZONE\r\n";
    storetest::WriteFile(root + QStringLiteral("/carla/zoned.ics"),
                         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + zone
                             + "BEGIN:VEVENT\r\nUID:zoned-1\r\nDTSTART;TZID=Rostiva Index Test Zone:20260302T150000\r\n"
                               "DURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                               "EXDATE;TZID=Rostiva Index Test Zone:20260309T150000\r\nSUMMARY:Far call\r\nEND:VEVENT\r\n"
                               "BEGIN:VEVENT\r\nUID:zoned-1\r\nRECURRENCE-ID;TZID=Rostiva Index Test Zone:20260316T150000\r\n"
                               "DTSTART;TZID=Rostiva Index Test Zone:20260316T160000\r\nDURATION:PT1H\r\n"
                               "SUMMARY:Far call (later)\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            auto store = open();
            status = store->appointments(Carla, At(2026, 3, 1), At(2026, 4, 1)).empty() ? 2 : 0;
        } catch (...) {
        }
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    auto indexed = open();
    const QStringList fromIndex = storetest::Show(indexed->appointments(Carla, At(2026, 3, 1), At(2026, 4, 1)));
    EXPECT_EQ(indexed->stats().calendarFilesParsed, 0);
    // 15:00 at +05:30 is 10:30 in Berlin (winter time); the 9th is taken out, the 16th an hour later.
    EXPECT_EQ(fromIndex, (QStringList {QStringLiteral("2026-03-02 10:30 -> 2026-03-02 11:30 Far call"),
                                       QStringLiteral("2026-03-10 09:00 -> 2026-03-10 09:30 Café with the team"),
                                       QStringLiteral("2026-03-11 09:00 -> 2026-03-11 09:30 Café with the team"),
                                       QStringLiteral("2026-03-12 09:00 -> 2026-03-12 09:30 Café with the team"),
                                       QStringLiteral("2026-03-16 11:30 -> 2026-03-16 12:30 Far call (later)"),
                                       QStringLiteral("2026-03-23 10:30 -> 2026-03-23 11:30 Far call")}));
    auto fresh = open(QString());
    EXPECT_EQ(storetest::Show(fresh->appointments(Carla, At(2026, 3, 1), At(2026, 4, 1))), fromIndex);
}

// What can become of the index files, or of the folder they live in.
struct Damage {
    const char* name;
    std::function<void(const QString& file)> toEach; // done to each index file
    bool rebuilt; // the next store writes a good index again
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DamagedIndex : public StoreIndex, public ::testing::WithParamInterface<Damage> {
protected:
    static constexpr int ParsedWithoutIndex = 12; // Anna's 10 files, Bernd's and Carla's one each
    QStringList read(VdirStore& store) { return Answers(store, {At(2026, 3, 3), At(2026, 3, 10)}); }
};

TEST_P(DamagedIndex, IsRebuiltOrIgnoredNeverTrusted)
{
    QStringList first;
    {
        auto store = open();
        first = read(*store);
    }
    const QStringList files = IndexFiles(cache);
    ASSERT_EQ(files.size(), 3);
    if (GetParam().toEach) {
        for (const QString& file : files)
            GetParam().toEach(file);
    } else if (QByteArrayView(GetParam().name) == "indexes_of_other_collections") {
        // Each file names the folder it was made for: moved round, none matches.
        QList<QByteArray> contents;
        for (const QString& file : files)
            contents << ReadAll(file);
        for (int i = 0; i < files.size(); ++i)
            storetest::WriteFile(files[i], contents[(i + 1) % files.size()]);
    } else {
        // The cache folder is a file: nothing can be written.
        ASSERT_TRUE(QDir(cache).removeRecursively());
        storetest::WriteFile(cache, "not a folder");
    }

    {
        auto store = open();
        EXPECT_EQ(read(*store), first);
        EXPECT_EQ(store->stats().calendarFilesParsed, ParsedWithoutIndex);
    }
    auto store = open();
    EXPECT_EQ(read(*store), first);
    EXPECT_EQ(store->stats().calendarFilesParsed, GetParam().rebuilt ? 0 : ParsedWithoutIndex);
}

void Overwrite(const QString& file, const std::function<QByteArray(QByteArray)>& change)
{
    storetest::WriteFile(file, change(ReadAll(file)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedIndex,
    ::testing::Values(
        Damage {"cut_off", [](const QString& f) { Overwrite(f, [](QByteArray b) { return b.left(b.size() / 2); }); }, true},
        Damage {"cut_to_the_header", [](const QString& f) { Overwrite(f, [](QByteArray b) { return b.left(28); }); }, true},
        Damage {"empty", [](const QString& f) { Overwrite(f, [](QByteArray) { return QByteArray(); }); }, true},
        Damage {"random_bytes",
                [](const QString& f) {
                    Overwrite(f, [](QByteArray b) {
                        QRandomGenerator random(20260310);
                        for (char& c : b)
                            c = static_cast<char>(random.bounded(256));
                        return b;
                    });
                },
                true},
        Damage {"one_byte_changed_inside",
                [](const QString& f) {
                    Overwrite(f, [](QByteArray b) {
                        b[b.size() - 20] = static_cast<char>(b[b.size() - 20] ^ 0x5a);
                        return b;
                    });
                },
                true},
        Damage {"another_version",
                [](const QString& f) {
                    Overwrite(f, [](QByteArray b) {
                        b[8] = static_cast<char>(b[8] + 1); // the version follows the 8-byte magic word
                        return b;
                    });
                },
                true},
        Damage {"indexes_of_other_collections", {}, true},
        Damage {"a_folder_in_its_place",
                [](const QString& f) {
                    ASSERT_TRUE(QFile::remove(f));
                    ASSERT_TRUE(QDir().mkpath(f + QStringLiteral("/inside")));
                },
                false},
        Damage {"the_cache_folder_is_a_file", {}, false}));

constexpr std::time_t Day = 24 * 60 * 60;

// Sets a file's (or a link's own) modification time `days` before now.
void Age(const QString& path, double days)
{
    const timespec then {std::time(nullptr) - static_cast<std::time_t>(days * Day), 0};
    const timespec times[2] {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

std::time_t Modified(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

QStringList Tree(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size() + 1);
    out.sort();
    return out;
}

TEST_F(StoreIndex, AWriteRemovesWhatAnUnfinishedWriteLeft)
{
    {
        auto store = open();
        AnnasDay(*store);
    }
    const QStringList files = IndexFiles(cache);
    ASSERT_EQ(files.size(), 1);
    const QString index = files.front();
    const QString folder = QFileInfo(index).path();
    const QString outside = dir.path() + QStringLiteral("/outside.txt");
    storetest::WriteFile(outside, "someone else's");
    Age(outside, 2);

    const QString crashed = index + QStringLiteral(".a1B2c3");      // left by a crash an hour ago
    const QString writing = index + QStringLiteral(".Zz9Yy8");      // another process writing right now
    const QString linked = index + QStringLiteral(".LnK000");       // a link dressed as one of ours
    const QString foreign = folder + QStringLiteral("/notes.txt");   // not ours at all
    storetest::WriteFile(crashed, QByteArray(4000, 'x'));
    Age(crashed, 1.0 / 24);
    storetest::WriteFile(writing, "RSTVIDX");
    storetest::WriteFile(foreign, "keep me");
    Age(foreign, 400);
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(linked).constData()), 0);
    Age(linked, 2);

    // Nothing changed: nothing written, nothing removed.
    {
        auto store = open();
        AnnasDay(*store);
    }
    EXPECT_TRUE(QFileInfo::exists(crashed));

    const QString lunch = root + QStringLiteral("/anna/lunch.ics");
    Touch(lunch);
    {
        auto store = open();
        AnnasDay(*store);
        EXPECT_EQ(store->stats().calendarFilesParsed, 1);
    }
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_TRUE(QFileInfo::exists(writing));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(ReadAll(outside), QByteArray("someone else's"));
    EXPECT_EQ(ReadAll(foreign), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo::exists(index));
}

// The cache folder as years of use and other hands may leave it: which folders a sweep removes.
TEST(IndexHousekeeping, OnlyOurOwnFoldersOfStoresLongUnopenedGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cache = dir.path() + QStringLiteral("/rostiva");
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(cache));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // A real index's first bytes are all a sweep looks at; the rest is as a damaged one would be.
    const QByteArray ours = QByteArrayLiteral("RSTVIDX\n\1\0\0\0") + QByteArray(200, '\7');
    const auto hash = [](char c) { return QString(24, QLatin1Char(c)); };
    const auto store = [&](char c) { return cache + QStringLiteral("/vdir-") + hash(c); };
    const auto index = [&](const QString& folder, char c, const QByteArray& bytes, double days) {
        const QString path = folder + QLatin1Char('/') + hash(c) + QStringLiteral(".index");
        storetest::WriteFile(path, bytes);
        Age(path, days);
        return path;
    };
    const auto folder = [](const QString& path) {
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    };

    // Gone: nothing but our old indexes, and what an unfinished write left.
    index(folder(store('1')), 'a', ours, 90);
    index(folder(store('2')), 'b', ours, 61);
    index(store('2'), 'c', ours, 200);
    storetest::WriteFile(store('2') + QLatin1Char('/') + hash('b') + QStringLiteral(".index.Qw3rTy"), "half");
    Age(store('2') + QLatin1Char('/') + hash('b') + QStringLiteral(".index.Qw3rTy"), 70);

    // Kept: opened lately.
    index(folder(store('3')), 'a', ours, 90);
    index(store('3'), 'b', ours, 3);
    // Kept: something that is not ours inside, which stays as it is.
    index(folder(store('4')), 'a', ours, 90);
    storetest::WriteFile(store('4') + QStringLiteral("/README"), "mine");
    Age(store('4') + QStringLiteral("/README"), 90);
    // Kept: an index-named file without our magic word.
    index(folder(store('5')), 'a', "SQLite format 3", 90);
    // Kept: a folder with nothing of ours in it.
    folder(store('6'));
    // Kept: a store folder that is a link to somewhere else, which holds what looks stale.
    const QString outsideIndex = index(elsewhere, 'e', ours, 90);
    ASSERT_EQ(symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(store('7')).constData()), 0);
    // Kept: an index that is a link to an old index elsewhere.
    folder(store('8'));
    const QString linkedIndex = store('8') + QLatin1Char('/') + hash('a') + QStringLiteral(".index");
    ASSERT_EQ(symlink(QFile::encodeName(outsideIndex).constData(), QFile::encodeName(linkedIndex).constData()), 0);
    Age(linkedIndex, 90);
    // Kept: a sub-folder inside.
    index(folder(store('9')), 'a', ours, 90);
    folder(store('9') + QStringLiteral("/sub"));
    // Kept: not named as we name them, or not a folder.
    index(folder(cache + QStringLiteral("/vdir-") + hash('A')), 'a', ours, 90);
    index(folder(cache + QStringLiteral("/vdir-short")), 'a', ours, 90);
    index(folder(cache + QStringLiteral("/caldav")), 'a', ours, 90);
    storetest::WriteFile(store('f'), ours);
    Age(store('f'), 90);

    const QStringList before = Tree(cache);
    const QStringList outsideBefore = Tree(elsewhere);
    EXPECT_EQ(RemoveStaleIndexes(cache, std::time(nullptr)), 2);
    QStringList expected = before.filter(QRegularExpression(QStringLiteral("^vdir-[12]{24}")));
    ASSERT_EQ(expected.size(), 6);
    QStringList left = before;
    for (const QString& gone : expected)
        left.removeAll(gone);
    EXPECT_EQ(Tree(cache), left);
    EXPECT_EQ(Tree(elsewhere), outsideBefore);
    EXPECT_EQ(ReadAll(outsideIndex), ours);

    // A shorter age takes more; a missing or empty cache folder is nothing to sweep.
    EXPECT_EQ(RemoveStaleIndexes(cache, std::time(nullptr), std::chrono::hours(24)), 1); // store 3
    EXPECT_EQ(RemoveStaleIndexes(dir.path() + QStringLiteral("/none"), std::time(nullptr)), 0);
    EXPECT_EQ(RemoveStaleIndexes(QString(), std::time(nullptr)), 0);
}

// Opening a store renews its own index, however old, and sweeps away the indexes of stores long gone.
TEST_F(StoreIndex, AStoreInUseKeepsItsIndexAndSweepsAwayThoseOfStoresGone)
{
    QStringList first;
    {
        auto store = open();
        first = Answers(*store, {At(2026, 3, 10)});
    }
    const QStringList own = IndexFiles(cache);
    ASSERT_EQ(own.size(), 3);
    for (const QString& file : own)
        Age(file, 100);
    const QString gone = cache + QStringLiteral("/vdir-") + QString(24, QLatin1Char('0'));
    ASSERT_TRUE(QDir().mkpath(gone));
    const QString goneIndex = gone + QLatin1Char('/') + QString(24, QLatin1Char('1')) + QStringLiteral(".index");
    ASSERT_TRUE(QFile::copy(own.front(), goneIndex));
    Age(goneIndex, 100);

    {
        auto store = open();
        EXPECT_EQ(Answers(*store, {At(2026, 3, 10)}), first);
        EXPECT_EQ(store->stats().calendarFilesParsed, 0);
    }
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(IndexFiles(cache), own);
    for (const QString& file : own)
        EXPECT_GT(Modified(file), std::time(nullptr) - Day) << file.toStdString();
    // Swept once more by a store opened a while later: its own folder stays.
    EXPECT_EQ(RemoveStaleIndexes(cache, std::time(nullptr) + 30 * Day), 0);
    EXPECT_EQ(IndexFiles(cache), own);
}

// What a kept calendar decodes to when its bytes end early or are changed (the file's checksum catches
// damage, not a file made to pass it): refused, or some calendar, but never a read past the end.
TEST(KeptCalendar, CutOffOrChangedIsRefusedNeverReadPastItsEnd)
{
    storetest::UseBerlinTime();
    const TimeWindow march = TimeWindow::FromLocal(At(2026, 3, 1), At(2026, 4, 1));
    for (const char* name : {"anna/standup.ics", "anna/newyork-call.ics", "carla/cafe.ics", "anna/lunch.ics"}) {
        SCOPED_TRACE(name);
        const QByteArray text = ReadAll(storetest::FixtureStore() + QLatin1Char('/') + QLatin1String(name));
        const auto parsed = ParsedCalendar::Parse(text);
        ASSERT_TRUE(parsed);
        calendar::store::ZoneTable written;
        QByteArray calendar;
        IndexWriter calendarOut(calendar);
        ASSERT_TRUE(parsed->serialise(calendarOut, written));
        QByteArray zoneBytes;
        IndexWriter zoneOut(zoneBytes);
        written.write(zoneOut);
        auto zones = std::make_shared<calendar::store::ZoneTable>();
        IndexReader zoneIn(zoneBytes.constData(), zoneBytes.size());
        ASSERT_TRUE(zones->read(zoneIn));

        CalendarIndex whole;
        IndexReader in(calendar.constData(), calendar.size());
        const std::size_t decodedBefore = ParsedCalendar::KeptCalendarsDecoded();
        const auto kept = ParsedCalendar::Deserialise(in, zones);
        ASSERT_TRUE(kept);
        EXPECT_EQ(in.left(), 0);
        EXPECT_EQ(ParsedCalendar::KeptCalendarsDecoded(), decodedBefore) << "checked, not yet decoded";
        for (const bool floating : {false, true}) {
            const auto reach = kept->reach(floating);
            const auto parsedReach = parsed->reach(floating);
            ASSERT_EQ(reach.has_value(), parsedReach.has_value());
            if (reach) {
                EXPECT_EQ(reach->start, parsedReach->start);
                EXPECT_EQ(reach->end, parsedReach->end);
            }
        }
        CalendarIndex fresh;
        fresh.rebuild({parsed.get()});
        whole.rebuild({kept.get()});
        EXPECT_EQ(storetest::Show(ToAppointments(whole.expand(march))), storetest::Show(ToAppointments(fresh.expand(march))));
        EXPECT_EQ(ParsedCalendar::KeptCalendarsDecoded(), decodedBefore + 1);
        EXPECT_EQ(kept->itemCount(), parsed->itemCount());

        // A copy of exactly the prefix, so that a read past it would leave the buffer (and trip the
        // address sanitizer where it runs).
        for (qsizetype cut = 0; cut < calendar.size(); ++cut) {
            const std::unique_ptr<char[]> prefix(new char[std::size_t(std::max<qsizetype>(cut, 1))]);
            std::memcpy(prefix.get(), calendar.constData(), std::size_t(cut));
            IndexReader shortIn(prefix.get(), cut);
            EXPECT_FALSE(ParsedCalendar::Deserialise(shortIn, zones)) << "cut at " << cut;
        }
        QRandomGenerator random(20261216);
        for (int round = 0; round < 200; ++round) {
            QByteArray changed = calendar;
            for (int k = 0; k < 3; ++k)
                changed[random.bounded(changed.size())] = static_cast<char>(random.bounded(256));
            IndexReader changedIn(changed.constData(), changed.size());
            if (const auto some = ParsedCalendar::Deserialise(changedIn, zones)) {
                // What passed the check decodes whole: as many items as the bytes say.
                qint32 count = 0;
                IndexReader(changed.constData(), changed.size()) >> count;
                EXPECT_EQ(some->itemCount(), static_cast<std::size_t>(count));
                CalendarIndex index;
                index.rebuild({some.get()});
                index.expand(march);
            }
        }
    }
}

// A start from the index decodes only the calendars that can have occurrences near the day shown;
// the others are decoded once a day or a longer question reaches them, and answer as a fresh parse does.
TEST_F(StoreIndex, OnlyCalendarsNearTheDayShownAreDecoded)
{
    const QString anna = root + QStringLiteral("/anna");
    constexpr int OldMeetings = 40;
    for (int i = 0; i < OldMeetings; ++i) {
        const QByteArray day = QByteArray::number(20190101 + (i % 28));
        storetest::WriteFile(anna + QStringLiteral("/old-%1.ics").arg(i),
                             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:old-"
                                 + QByteArray::number(i) + "\r\nDTSTART:" + day + "T090000Z\r\nDTEND:" + day
                                 + "T100000Z\r\nSUMMARY:Old meeting " + QByteArray::number(i)
                                 + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    QStringList fresh;
    QStringList fresh2019;
    {
        auto store = open();
        fresh = AnnasDay(*store);
        fresh2019 = storetest::Show(store->appointments(Anna, At(2019, 1, 1), At(2019, 2, 1)));
    }
    ASSERT_EQ(fresh2019.size(), OldMeetings);

    auto store = open();
    const std::size_t before = ParsedCalendar::KeptCalendarsDecoded();
    EXPECT_EQ(AnnasDay(*store), fresh);
    EXPECT_EQ(store->stats().calendarFilesParsed, 0);
    const std::size_t nearTheDay = ParsedCalendar::KeptCalendarsDecoded() - before;
    EXPECT_GT(nearTheDay, 0u);
    EXPECT_LT(nearTheDay, 12u) << "the old meetings were decoded too";
    EXPECT_EQ(storetest::Show(store->appointments(Anna, At(2019, 1, 1), At(2019, 2, 1))), fresh2019);
    EXPECT_EQ(ParsedCalendar::KeptCalendarsDecoded() - before, nearTheDay + OldMeetings);
    EXPECT_EQ(store->stats().calendarFilesParsed, 0);
}

// The calendar folders are listed ahead too, as soon as a store opens; whatever happens to a folder
// after it was listed and before anyone asks is seen all the same: a file written in place, one added,
// one removed, one replaced by another renamed over it.
TEST_F(StoreIndex, ChangesAfterAFolderWasListedAheadAreSeen)
{
    {
        auto store = open();
        AnnasDay(*store);
    }
    auto store = open();
    // Long enough for the read-ahead of three small calendars, even under a sanitizer.
    QThread::msleep(500);
    const QString anna = root + QStringLiteral("/anna");
    QByteArray lunch = ReadAll(anna + QStringLiteral("/lunch.ics"));
    lunch.replace("SUMMARY:Lunch", "SUMMARY:Lunch with Bernd");
    ASSERT_NO_FATAL_FAILURE(WriteInPlace(anna + QStringLiteral("/lunch.ics"), lunch));
    QByteArray coffee = ReadAll(anna + QStringLiteral("/coffee.ics"));
    coffee.replace("SUMMARY:Coffee maybe", "SUMMARY:Coffee for sure");
    storetest::WriteFile(anna + QStringLiteral("/coffee.ics.tmp"), coffee);
    ASSERT_EQ(std::rename(QFile::encodeName(anna + QStringLiteral("/coffee.ics.tmp")).constData(),
                          QFile::encodeName(anna + QStringLiteral("/coffee.ics")).constData()),
              0);
    ASSERT_TRUE(QFile::remove(anna + QStringLiteral("/dentist.ics")));
    QByteArray added = ReadAll(anna + QStringLiteral("/lunch.ics"));
    added.replace("SUMMARY:Lunch with Bernd", "SUMMARY:Review").replace("T120000", "T150000").replace("T130000", "T160000");
    added.replace("UID:lunch-0007@example.org", "UID:review-0001@example.org");
    storetest::WriteFile(anna + QStringLiteral("/review.ics"), added);

    const QStringList day = AnnasDay(*store);
    EXPECT_EQ(store->stats().listingsAhead, 1) << "Anna's calendar was listed ahead";
    const QString shown = day.join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(QStringLiteral("Lunch with Bernd"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Coffee for sure"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Review"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Dentist"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Coffee maybe"))) << shown.toStdString();
    EXPECT_EQ(store->stats().calendarFilesParsed, 3); // written in place, replaced, added

    // What a fresh store without any index makes of the same folder.
    VdirStore::Options none;
    none.indexFolder.clear();
    VdirStore fresh(root, QStringLiteral("anna@example.org"), none);
    EXPECT_EQ(day, AnnasDay(fresh));
}

// A store told the day it shows first gets the collections read ahead with that day's occurrences
// worked out; a folder that changed after it was read ahead is answered as it is now, and other days as
// always.
TEST_F(StoreIndex, TheFirstDayIsWorkedOutAheadForFoldersAsTheirIndexLeftThem)
{
    const std::vector<TDateTime> days {At(2026, 3, 10), At(2026, 3, 24), At(2026, 10, 25)};
    {
        auto store = open();
        Answers(*store, days);
    }
    VdirStore::Options options;
    options.indexFolder = cache;
    options.firstDay = At(2026, 3, 10) + 0.5; // any time of that day
    VdirStore store(root, QStringLiteral("anna@example.org"), options);
    // Long enough for the read-ahead of three small calendars, even under a sanitizer.
    QThread::msleep(500);
    const QString lunch = root + QStringLiteral("/anna/lunch.ics");
    QByteArray text = ReadAll(lunch);
    text.replace("SUMMARY:Lunch", "SUMMARY:Lunch with Bernd");
    ASSERT_NO_FATAL_FAILURE(WriteInPlace(lunch, text));

    const QStringList answers = Answers(store, days);
    EXPECT_EQ(store.stats().servedFromIndex, 2);
    EXPECT_EQ(store.stats().tablesReadAhead, 2) << "Bernd's and Carla's day were not worked out ahead";
    EXPECT_EQ(store.stats().calendarFilesParsed, 1);
    EXPECT_TRUE(answers.join(QLatin1Char('\n')).contains(QStringLiteral("Lunch with Bernd")));
    VdirStore::Options none;
    none.indexFolder.clear();
    VdirStore fresh(root, QStringLiteral("anna@example.org"), none);
    EXPECT_EQ(answers, Answers(fresh, days));
}

// Indexes are read ahead as soon as a store opens: what changes between the opening and the first
// question is still seen. A file changed meanwhile is parsed again, alone; a calendar's folder renamed
// meanwhile is read from the index an earlier run kept under that name.
TEST_F(StoreIndex, WhatChangesAfterTheOpeningIsStillSeen)
{
    QStringList first;
    {
        auto store = open();
        first = Answers(*store, {At(2026, 3, 10)});
    }
    const QString carla = root + QStringLiteral("/carla");
    const QString moved = root + QStringLiteral("/zz-carla");
    ASSERT_TRUE(QDir().rename(carla, moved));
    {
        auto store = open();
        EXPECT_EQ(Answers(*store, {At(2026, 3, 10)}), first);
        EXPECT_EQ(store->stats().calendarFilesParsed, 1); // Carla's one file, under the new name
    }
    ASSERT_TRUE(QDir().rename(moved, carla));
    ASSERT_EQ(IndexFiles(cache).size(), 4);

    auto store = open();
    const QString lunch = root + QStringLiteral("/anna/lunch.ics");
    QByteArray text = ReadAll(lunch);
    text.replace("SUMMARY:Lunch", "SUMMARY:Lurch");
    storetest::WriteFile(lunch, text);
    Touch(lunch);
    ASSERT_TRUE(QDir().rename(carla, moved));
    QStringList expected = first;
    expected.replaceInStrings(QStringLiteral(" Lunch"), QStringLiteral(" Lurch"));
    ASSERT_NE(expected, first);
    EXPECT_EQ(Answers(*store, {At(2026, 3, 10)}), expected);
    EXPECT_EQ(store->stats().calendarFilesParsed, 1);
}

// A start whose folders hold what the index names answers from the index where it lies: no file parsed,
// no table of files. Once a folder changes while the store is open, that folder alone is read as a
// table again, the change shows, and the index written then still holds every file, those never looked
// at included. With and without watching: a store that cannot learn of changes lists every time.
TEST_F(StoreIndex, FoldersAsTheIndexLeftThemAreAnsweredInPlaceUntilTheyChange)
{
    const std::vector<TDateTime> days {At(2026, 3, 10), At(2026, 3, 24), At(2026, 10, 25)};
    QStringList first;
    {
        auto store = open();
        first = Answers(*store, days);
        EXPECT_EQ(store->stats().servedFromIndex, 0) << "there was no index yet";
    }
    auto store = open();
    EXPECT_EQ(Answers(*store, days), first);
    EXPECT_EQ(store->stats().servedFromIndex, 3);
    EXPECT_EQ(store->stats().calendarFilesParsed, 0);
    EXPECT_EQ(store->skippedItems(Anna), 1); // malformed.ics, as the index kept it

    // Written in place, added, removed: the next question sees all three, and lists nothing in full.
    const QString anna = root + QStringLiteral("/anna");
    QByteArray lunch = ReadAll(anna + QStringLiteral("/lunch.ics"));
    lunch.replace("SUMMARY:Lunch", "SUMMARY:Lurch");
    ASSERT_NO_FATAL_FAILURE(WriteInPlace(anna + QStringLiteral("/lunch.ics"), lunch));
    storetest::WriteFile(anna + QStringLiteral("/early.ics"),
                         "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:early-1\nDTSTART;TZID=Europe/Berlin:"
                         "20260310T063000\nDURATION:PT1H\nSUMMARY:Early bird\nEND:VEVENT\nEND:VCALENDAR\n");
    ASSERT_TRUE(QFile::remove(anna + QStringLiteral("/dentist.ics")));
    const int listings = store->stats().folderListings;
    const QStringList changed = Answers(*store, days);
    EXPECT_EQ(store->stats().calendarFilesParsed, 2);
    EXPECT_EQ(store->stats().folderListings, listings);
    const QString shown = changed.join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(QStringLiteral("Lurch"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Early bird"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Dentist"))) << shown.toStdString();
    EXPECT_EQ(store->skippedItems(Anna), 1);

    VdirStore::Options none;
    none.indexFolder.clear();
    VdirStore fresh(root, QStringLiteral("anna@example.org"), none);
    EXPECT_EQ(changed, Answers(fresh, days));
    store.reset();
    {
        auto next = open();
        EXPECT_EQ(Answers(*next, days), changed);
        EXPECT_EQ(next->stats().calendarFilesParsed, 0) << "the index written after the change lost files";
        EXPECT_EQ(next->stats().servedFromIndex, 3);
    }

    VdirStore::Options unwatched;
    unwatched.indexFolder = cache;
    unwatched.watchFolders = false;
    VdirStore listing(root, QStringLiteral("anna@example.org"), unwatched);
    EXPECT_EQ(Answers(listing, days), changed);
    EXPECT_EQ(listing.stats().servedFromIndex, 0);
    EXPECT_EQ(listing.stats().calendarFilesParsed, 0);
}

} // namespace
