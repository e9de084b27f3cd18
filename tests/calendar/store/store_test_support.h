#pragma once
// Helpers the store tests share: local time pinned to Berlin, readable times, a writable copy of the
// fixture store.
#include "calendar/store/calendarstore.h"
#include "calendar/store/wallclock.h"
#include "qtprint.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <ctime>

namespace storetest {

using calendar::Appointment;

// Every expectation in these tests is Berlin wall-clock time, whatever the machine's zone.
inline void UseBerlinTime()
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

// The zone is set before parsing and put back after: floating times and the day's bounds depend on it.
class ReaderZone {
public:
    explicit ReaderZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        m_old = old ? QByteArray(old) : QByteArray();
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ReaderZone()
    {
        if (m_had)
            setenv("TZ", m_old.constData(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ReaderZone(const ReaderZone&) = delete;
    ReaderZone& operator=(const ReaderZone&) = delete;

private:
    QByteArray m_old;
    bool m_had = false;
};

inline QString FixtureStore() { return testsupport::fixturesDir() + QStringLiteral("/calendar/store/fixtures/vdir"); }

inline TDateTime At(int y, int m, int d, int h = 0, int min = 0)
{
    const QDateTime wall(QDate(y, m, d), QTime(h, min), Qt::UTC);
    return calendar::store::DateTimeFromWall(wall.toSecsSinceEpoch());
}

inline QString Show(TDateTime t)
{
    return QDateTime::fromSecsSinceEpoch(calendar::store::WallFromDateTime(t), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// "2026-03-10 14:00 -> 2026-03-10 15:30 Standup (moved)"
inline QString Show(const Appointment& a)
{
    return Show(a.start) + QStringLiteral(" -> ") + Show(a.end) + QLatin1Char(' ') + a.subject;
}

inline QStringList Show(const std::vector<Appointment>& list)
{
    QStringList out;
    for (const Appointment& a : list)
        out << Show(a);
    return out;
}

// A copy of a folder tree that a test may change.
inline void CopyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& info : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        if (info.isDir())
            CopyTree(info.filePath(), target);
        else
            ASSERT_TRUE(QFile::copy(info.filePath(), target)) << target.toStdString();
    }
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace storetest
