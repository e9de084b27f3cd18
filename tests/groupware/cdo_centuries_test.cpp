// Days far from today, read as the program reads them: TCDO over the real messaging servers and a vdir
// store. In every locale, whether its short date writes the year with two digits or four, a person's
// free/busy and appointments come back with the day's own year, and nothing of the same day a century
// earlier or later shows.
#include "fake_groupware.h"

#include "messaging/messaging.h"
#include "messaging/servers/cdo.h"
#include "messaging/servers/outlook.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <ctime>

using namespace gwtest;

namespace {

// One person per day, so that each day's expectations are its own. Around them: the turn of 1999 to
// 2000 and a leap day of a year ending in 00, which a wrong century makes a date that does not exist.
std::vector<QDate> Days()
{
    return {QDate(1901, 3, 1),   QDate(1927, 4, 3),  QDate(1965, 4, 23),  QDate(1975, 4, 23),
            QDate(1999, 12, 31), QDate(2000, 1, 1),  QDate(2000, 2, 29),  QDate(2049, 6, 30),
            QDate(2050, 7, 1),   QDate(2075, 4, 23), QDate(2150, 11, 12)};
}

QString PersonOf(const QDate& day) { return QStringLiteral("Day ") + day.toString(Qt::ISODate); }

QByteArray Uid(const QDate& day, const char* what) { return day.toString(Qt::ISODate).toLatin1() + '-' + what; }

QByteArray Stamp(const QDate& day, int hour = -1, int minute = 0)
{
    const QByteArray date = day.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    if (hour < 0)
        return ";VALUE=DATE:" + date;
    return ':' + date + 'T' + QTime(hour, minute).toString(QStringLiteral("hhmmss")).toLatin1();
}

QByteArray Event(const QByteArray& uid, const QByteArray& lines)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

// A single meeting, an all-day conference, a night shift into the next day and a call from the night
// before; a lunch repeated every year since long before the day and a birthday since ten-odd years
// before it; and, a hundred years before and after, the same date's meeting at another hour and an
// all-day conference. A series on 29 February recurs every four years.
QByteArray Calendar(const QDate& d)
{
    const bool leapDay = d.month() == 2 && d.day() == 29;
    const QByteArray yearly = leapDay ? "RRULE:FREQ=YEARLY;INTERVAL=4\r\n" : "RRULE:FREQ=YEARLY\r\n";
    const QDate lunchFrom = d.addYears(-96);
    const QDate birthdayFrom = d.addYears(-12);
    QByteArray events;
    events += Event(Uid(d, "meeting"), "DTSTART" + Stamp(d, 9) + "\r\nDTEND" + Stamp(d, 10)
                                           + "\r\nSUMMARY:Meeting\r\nLOCATION:Room 1\r\n");
    events += Event(Uid(d, "conference"), "DTSTART" + Stamp(d) + "\r\nDTEND" + Stamp(d.addDays(1))
                                              + "\r\nSUMMARY:Conference\r\nTRANSP:TRANSPARENT\r\n");
    events += Event(Uid(d, "night"), "DTSTART" + Stamp(d, 22) + "\r\nDTEND" + Stamp(d.addDays(1), 1)
                                         + "\r\nSUMMARY:Night shift\r\nX-MICROSOFT-CDO-BUSYSTATUS:OOF\r\n");
    events += Event(Uid(d, "call"), "DTSTART" + Stamp(d.addDays(-1), 23) + "\r\nDTEND" + Stamp(d, 0, 30)
                                        + "\r\nSUMMARY:Late call\r\n");
    events += Event(Uid(d, "lunch"), "DTSTART" + Stamp(lunchFrom, 12) + "\r\nDTEND" + Stamp(lunchFrom, 13) + "\r\n"
                                         + yearly + "SUMMARY:Yearly lunch\r\nSTATUS:TENTATIVE\r\n");
    events += Event(Uid(d, "birthday"), "DTSTART" + Stamp(birthdayFrom) + "\r\nDTEND" + Stamp(birthdayFrom.addDays(1))
                                            + "\r\n" + yearly + "SUMMARY:Birthday\r\nTRANSP:TRANSPARENT\r\n");
    for (int years : {-100, 100}) {
        const QDate other = d.addYears(years);
        const QByteArray tag = years < 0 ? "before" : "after";
        events += Event(Uid(d, "meeting-" + tag), "DTSTART" + Stamp(other, 15) + "\r\nDTEND" + Stamp(other, 16)
                                                      + "\r\nSUMMARY:Meeting a century " + tag + "\r\n");
        events += Event(Uid(d, "conference-" + tag), "DTSTART" + Stamp(other) + "\r\nDTEND" + Stamp(other.addDays(1))
                                                         + "\r\nSUMMARY:Conference a century " + tag
                                                         + "\r\nTRANSP:TRANSPARENT\r\n");
    }
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

QString Shown(TDateTime value)
{
    return QDateTimeFromDateTime(value).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// What the column of the day gets, each item with its full dates: "status start - end subject|location".
QStringList ExpectedAppointments(const QDate& d)
{
    const QString day = d.toString(Qt::ISODate);
    const QString next = d.addDays(1).toString(Qt::ISODate);
    const QString before = d.addDays(-1).toString(Qt::ISODate);
    QStringList out{
        QStringLiteral("2 %1 23:00 - %2 00:30 Late call|").arg(before, day),
        QStringLiteral("0 %1 00:00 - %2 00:00 Conference| +allday").arg(day, next),
        QStringLiteral("0 %1 00:00 - %2 00:00 Birthday| +allday").arg(day, next),
        QStringLiteral("2 %1 09:00 - %1 10:00 Meeting|Room 1").arg(day),
        QStringLiteral("1 %1 12:00 - %1 13:00 Yearly lunch|").arg(day),
        QStringLiteral("3 %1 22:00 - %2 01:00 Night shift|").arg(day, next),
    };
    out.sort();
    return out;
}

// The free/busy blocks of the day: the call's last half hour, the meeting, the lunch, the night shift.
QStringList ExpectedFreeBusy(const QDate& d)
{
    const QString day = d.toString(Qt::ISODate);
    const QString next = d.addDays(1).toString(Qt::ISODate);
    return {QStringLiteral("2 %1 00:00 - %1 00:30").arg(day), QStringLiteral("2 %1 09:00 - %1 10:00").arg(day),
            QStringLiteral("1 %1 12:00 - %1 13:00").arg(day), QStringLiteral("3 %1 22:00 - %2 00:00").arg(day, next)};
}

class CenturiesTest : public GroupwareTest {
protected:
    static QTemporaryDir& Store()
    {
        static QTemporaryDir store;
        return store;
    }

    static void SetUpTestSuite()
    {
        GroupwareTest::SetUpTestSuite();
        // The zone the fault was seen in; the items are floating local times, read in any zone alike.
        const char* zone = std::getenv("TZ");
        s_savedZone = zone ? std::optional<QByteArray>(zone) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();

        ASSERT_TRUE(Store().isValid());
        auto write = [](const QString& relative, const QByteArray& text) {
            const QString path = Store().path() + QLatin1Char('/') + relative;
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        for (const QDate& d : Days()) {
            const QString id = QStringLiteral("p") + d.toString(QStringLiteral("yyyyMMdd"));
            const QByteArray email = id.toLatin1() + "@example.org";
            write(QStringLiteral("contacts/%1.vcf").arg(id),
                  "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + id.toLatin1() + "\r\nFN:" + PersonOf(d).toLatin1()
                      + "\r\nEMAIL:" + email + "\r\nEND:VCARD\r\n");
            write(id + QStringLiteral("/owner"), "mailto:" + email + "\n");
            write(id + QStringLiteral("/items.ics"), Calendar(d));
        }
    }

    static void TearDownTestSuite()
    {
        if (s_savedZone)
            setenv("TZ", s_savedZone->constData(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    void SetUp() override
    {
        GroupwareTest::SetUp();
        // The real servers in place of the fakes.
        const QByteArray module = messaging::ModuleName;
        QByteArray hive = "REGEDIT4\n\n";
        hive += QByteArray("[HKEY_CLASSES_ROOT\\Outlook.Application\\CLSID]\n@=\"") + messaging::OutlookApplicationClsid
                + "\"\n\n";
        for (const char* clsid : {messaging::OutlookApplicationClsid, messaging::CdoSessionClsid})
            hive += QByteArray("[HKEY_CLASSES_ROOT\\CLSID\\") + clsid + "\\InprocServer32]\n@=\"" + module + "\"\n\n";
        WriteFile(MachineHive(), hive);
        messaging::RegisterServers();

        ClearUserSettings();
        const std::string key = ProfilesPath() + "\\Team";
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        auto set = [h](const char* name, const QString& value) {
            const QByteArray data = value.toUtf8() + '\0';
            ASSERT_EQ(RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.constData()),
                                     static_cast<DWORD>(data.size())),
                      ERROR_SUCCESS);
        };
        set("Store Kind", QStringLiteral("vdir"));
        set("Store Path", Store().path());
        set("User", QStringLiteral("p19010301@example.org"));
        RegCloseKey(h);
        SetProfiles({QStringLiteral("Team")}, QStringLiteral("Team"));
        SetDetails(true);

        cdo = std::make_unique<TCDO>();
        ASSERT_TRUE(cdo->Logon());
        cdo->OnAppointment = [this](TObject*, int status, TDateTime start, TDateTime end, const QString& subject,
                                    const QString& location, bool allDay) {
            const QString times = QString::number(status) + QLatin1Char(' ') + Shown(start) + QStringLiteral(" - ")
                                  + Shown(end);
            switch (cdo->ReadKind()) {
            case TCDO::TReadKind::FreeBusy: freeBusy << times; break;
            case TCDO::TReadKind::Appointments:
                appointments << times + QLatin1Char(' ') + subject + QLatin1Char('|') + location
                                    + (allDay ? QStringLiteral(" +allday") : QString());
                break;
            case TCDO::TReadKind::FreeBusyInstead: failed = true; break;
            }
        };
    }

    void Read(const QDate& day)
    {
        freeBusy.clear();
        appointments.clear();
        failed = false;
        cdo->SetDate(DateFromQDate(day));
        cdo->ReadCalendar(&column, PersonOf(day));
        appointments.sort();
    }

    TObject column;
    QStringList freeBusy;
    QStringList appointments;
    bool failed = false;

private:
    static inline std::optional<QByteArray> s_savedZone;
};

TEST_F(CenturiesTest, EachDayReadsItsOwnYearInEveryLocale)
{
    // C.UTF-8 and en_GB write two-digit years, in both orders of day and month; the others four.
    for (const char* locale : {"C.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8"}) {
        ASSERT_TRUE(testsupport::setTimeLocale(locale)) << locale << " is not installed";
        for (const QDate& day : Days()) {
            SCOPED_TRACE(std::string(locale) + " " + day.toString(Qt::ISODate).toStdString() + ", written "
                         + DateToStr(DateFromQDate(day)).toStdString());
            Read(day);
            EXPECT_FALSE(failed) << "the appointments could not be read; free/busy stood in";
            EXPECT_EQ(appointments, ExpectedAppointments(day));
            EXPECT_EQ(freeBusy, ExpectedFreeBusy(day));
        }
    }
}

} // namespace
