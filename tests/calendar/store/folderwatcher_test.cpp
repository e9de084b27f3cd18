#include "calendar/store/folderwatcher.h"

#include "store_test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using calendar::store::FolderWatcher;

namespace {

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("b")));
        a = watcher.watch(path("a"));
        b = watcher.watch(path("b"));
        if (a < 0 || b < 0)
            GTEST_SKIP() << "no inotify watch on the temporary folder";
    }
    std::string path(const char* folder) const { return (dir.path() + QLatin1Char('/') + QLatin1String(folder)).toStdString(); }
    void write(const char* folder, const char* name)
    {
        storetest::WriteFile(QString::fromStdString(path(folder)) + QLatin1Char('/') + QLatin1String(name), "x\n");
    }

    QTemporaryDir dir;
    FolderWatcher watcher;
    int a = -1;
    int b = -1;
};

using Names = std::vector<std::string>;

TEST_F(FolderWatcherTest, ReportsAChangeAtTheNextLookOutsideABatch)
{
    write("a", "one.ics");
    EXPECT_EQ(watcher.take(a).names, Names {"one.ics"});
    EXPECT_TRUE(watcher.take(a).names.empty());
    const unsigned long long before = watcher.eventCount();
    write("b", "two.ics");
    EXPECT_GT(watcher.eventCount(), before);
    EXPECT_EQ(watcher.take(b).names, Names {"two.ics"});
}

// A store call reads the queue once: what happens after its first look is reported by the look after
// the call, never lost, and a watch set within the call still starts from the moment it is set.
TEST_F(FolderWatcherTest, ABatchReadsTheQueueOnceAndLosesNothing)
{
    write("a", "before.ics");
    int c = -1;
    {
        const FolderWatcher::Batch call(&watcher);
        EXPECT_EQ(watcher.take(a).names, Names {"before.ics"});
        const unsigned long long seen = watcher.eventCount();
        write("b", "during.ics");
        EXPECT_TRUE(watcher.take(b).names.empty());
        EXPECT_EQ(watcher.eventCount(), seen);
        {
            const FolderWatcher::Batch nested(&watcher);
            EXPECT_TRUE(watcher.take(b).names.empty());
        }
        // The nested batch ending does not end the call's.
        EXPECT_TRUE(watcher.take(b).names.empty());

        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("c")));
        write("c", "old.ics");
        c = watcher.watch(path("c"));
        ASSERT_GE(c, 0);
        write("c", "new.ics");
        EXPECT_TRUE(watcher.take(c).names.empty());
        // The queue was read when the watch was set: what b had by then is kept for it.
    }
    EXPECT_EQ(watcher.take(b).names, Names {"during.ics"});
    EXPECT_EQ(watcher.take(c).names, Names {"new.ics"});
}

} // namespace
