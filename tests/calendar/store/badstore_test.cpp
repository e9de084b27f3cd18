// A calendar folder holding every kind of item that cannot be used, beside good ones: the store shows the
// good ones, logs each bad one with its path and why, and counts them. The big files are made here, in a
// temporary folder.
#include "calendar/store/vdirstore.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

using calendar::VdirStore;
using storetest::At;
using storetest::Show;

namespace {

const QString Anna = QStringLiteral("urn:uuid:anna-berger-0001");

std::mutex g_logMutex;
QStringList g_storeLog;

void CollectStoreLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "rostiva.store") {
        std::lock_guard lock(g_logMutex);
        g_storeLog << message;
    }
}

class BadStore : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        storetest::UseBerlinTime();
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QStringLiteral("/store");
        storetest::CopyTree(storetest::FixtureStore(), root);
        calendar = QFile::encodeName(root + QStringLiteral("/anna/"));
        g_storeLog.clear();
        previous = qInstallMessageHandler(CollectStoreLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        chmod((calendar + "unreadable.ics").constData(), 0644);
    }
    static QByteArray Event(const char* uid, const char* start, const char* summary, const char* extra = "")
    {
        return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:") + uid
             + "\r\nDTSTART:" + start + "\r\nDURATION:PT1H\r\nSUMMARY:" + summary + "\r\n" + extra
             + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    void Write(const QByteArray& name, const QByteArray& bytes) { storetest::WriteFile(QFile::decodeName(calendar + name), bytes); }
    bool Logged(const QByteArray& name, const char* why) const
    {
        const QString path = QFile::decodeName(calendar + name);
        return std::any_of(g_storeLog.begin(), g_storeLog.end(), [&](const QString& line) {
            return line.contains(path) && line.contains(QLatin1String(why));
        });
    }

    QTemporaryDir dir;
    QString root;
    QByteArray calendar;
    QtMessageHandler previous = nullptr;
};

TEST_P(BadStore, ShowsTheGoodItemsAndCountsAndLogsEachBadOne)
{
    const TDateTime day = At(2026, 3, 10);
    QStringList expected;
    {
        VdirStore clean(root, QStringLiteral("anna@example.org"), VdirStore::Options {GetParam()});
        expected = Show(clean.appointments(Anna, day, day + 1));
        EXPECT_EQ(clean.skippedItems(Anna), 1); // the fixture's cut-off item
    }
    ASSERT_FALSE(expected.isEmpty());
    g_storeLog.clear();

    // 300,000 nested components inside one event: 4.2 MB, each line short.
    const QByteArray event = Event("nested", "20260310T060000Z", "Nested");
    const qsizetype cut = event.indexOf("END:VEVENT");
    Write("nested.ics", event.left(cut) + QByteArray("BEGIN:X\r\n").repeated(300000) + QByteArray("END:X\r\n").repeated(300000)
                            + event.mid(cut));
    // An occurrence every second, on another day than the one read here.
    Write("secondly.ics", Event("secondly", "20260320T000000Z", "Every second", "RRULE:FREQ=SECONDLY\r\n"));
    // 100 MB: over the item limit; sparse, so it costs no disk.
    {
        const int fd = open((calendar + "huge.ics").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 100LL * 1024 * 1024), 0);
        close(fd);
    }
    Write("unreadable.ics", Event("unreadable", "20260310T050000Z", "Unreadable"));
    ASSERT_EQ(chmod((calendar + "unreadable.ics").constData(), 0), 0);
    const bool unreadable = access((calendar + "unreadable.ics").constData(), R_OK) != 0; // root reads it anyway
    ASSERT_EQ(symlink("loop.ics", (calendar + "loop.ics").constData()), 0);
    ASSERT_EQ(mkfifo((calendar + "pipe.ics").constData(), 0644), 0);
    // A name that is no UTF-8 is a name like any other: the item is shown.
    Write("caf\xe9-latin1.ics", Event("latin1-name", "20260310T043000Z", "Latin-1 name"));

    VdirStore store(root, QStringLiteral("anna@example.org"), VdirStore::Options {GetParam()});
    QStringList got = Show(store.appointments(Anna, day, day + 1));
    EXPECT_TRUE(got.removeOne(QStringLiteral("2026-03-10 05:30 -> 2026-03-10 06:30 Latin-1 name"))) << got.join('\n').toStdString();
    if (!unreadable)
        got.removeOne(QStringLiteral("2026-03-10 06:00 -> 2026-03-10 07:00 Unreadable"));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(store.skippedItems(Anna), (unreadable ? 1 : 0) + 5);

    EXPECT_TRUE(Logged("nested.ics", "nested")) << g_storeLog.join('\n').toStdString();
    EXPECT_TRUE(Logged("huge.ics", "larger than 16 MiB"));
    EXPECT_TRUE(Logged("loop.ics", "loop"));
    EXPECT_TRUE(Logged("pipe.ics", "not a regular file"));
    EXPECT_TRUE(Logged("malformed.ics", "no iCalendar object"));
    EXPECT_EQ(Logged("unreadable.ics", ""), unreadable);
    EXPECT_FALSE(Logged("secondly.ics", ""));

    // Nothing is logged again while nothing changed; a mended item leaves the count.
    g_storeLog.clear();
    store.appointments(Anna, day, day + 1);
    EXPECT_TRUE(g_storeLog.isEmpty()) << g_storeLog.join('\n').toStdString();
    ASSERT_EQ(unlink((calendar + "nested.ics").constData()), 0);
    Write("nested.ics", Event("nested", "20260310T060000Z", "Nested"));
    EXPECT_TRUE(Show(store.appointments(Anna, day, day + 1)).contains(QStringLiteral("2026-03-10 07:00 -> 2026-03-10 08:00 Nested")));
    EXPECT_EQ(store.skippedItems(Anna), (unreadable ? 1 : 0) + 4);
}

INSTANTIATE_TEST_SUITE_P(Folders, BadStore, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Watched" : "Listed"; });

} // namespace
