// The cache holds other people's appointments: whatever widened its rights since the last start (a
// restored backup, a umask of 000, a chmod), the next start makes it the user's alone again, without
// following a link out of it.
#include "calendar/store/privatefolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>

using calendar::store::KeepTreePrivate;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void make(const QString& path, mode_t mode, bool folder)
{
    if (folder)
        ASSERT_TRUE(QDir().mkpath(path));
    else {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

TEST(PrivateFolder, AWidenedTreeIsTheUsersAloneAgainAndNothingOutsideIsTouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/cache");
    const QString outside = dir.path() + QStringLiteral("/outside.ics");
    struct Entry {
        QString path;
        mode_t before;
        bool folder;
        mode_t after;
    };
    const Entry entries[] = {
        {root, 0777, true, 0700},
        {root + QStringLiteral("/state.json"), 0666, false, 0600},
        {root + QStringLiteral("/c-1"), 0755, true, 0700},
        {root + QStringLiteral("/c-1/item.ics"), 0644, false, 0600},
        {root + QStringLiteral("/c-1/deeper"), 0700, true, 0700},
        // In a folder that was right, a file is not reachable by anyone else: it is left as it is.
        {root + QStringLiteral("/c-1/deeper/item.ics"), 0644, false, 0644},
        {root + QStringLiteral("/c-2"), 0700, true, 0700},
        {root + QStringLiteral("/c-2/item.ics"), 0600, false, 0600},
        {outside, 0666, false, 0666},
    };
    for (const Entry& e : entries)
        make(e.path, e.before, e.folder);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Links lead out of the tree: neither the link nor what it names changes.
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + QStringLiteral("/link.ics")).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(root + QStringLiteral("/up")).constData()), 0);

    EXPECT_EQ(KeepTreePrivate(root), 4);
    for (const Entry& e : entries)
        EXPECT_EQ(modeOf(e.path), e.after) << e.path.toStdString();
    EXPECT_EQ(modeOf(dir.path()), 0755u) << "a link led out of the tree";

    // Set right once, it costs a look per folder and changes nothing.
    EXPECT_EQ(KeepTreePrivate(root), 0);
    // A folder that is not there is no failure.
    EXPECT_EQ(KeepTreePrivate(dir.path() + QStringLiteral("/missing")), 0);
    EXPECT_EQ(KeepTreePrivate(QString()), 0);
}
