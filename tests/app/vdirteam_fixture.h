#pragma once
// The main window over the real messaging servers: a vdir store of four persons and a group, written
// afresh for each test, and the one messaging profile "Team" that opens it as Anna. Ben and Anna share
// their calendars, Cleo has an all-day conference, Dirk shares free/busy only.
#include "mainform_fixture.h"

#include "messaging/messaging.h"
#include "messaging/servers/cdo.h"
#include "messaging/servers/outlook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace apptest {

inline const QDate Day(2026, 3, 10);

inline QByteArray Person(const char* uid, const char* name, const char* email)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:") + uid + "\r\nFN:" + name + "\r\nEMAIL:" + email
           + "\r\nEND:VCARD\r\n";
}

inline QByteArray Event(const char* uid, const QByteArray& when, const char* summary, const char* location = nullptr)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva tests//EN\r\nBEGIN:VEVENT\r\nUID:";
    text += QByteArray(uid) + "\r\nDTSTAMP:20260101T000000Z\r\n" + when + "SUMMARY:" + summary + "\r\n";
    if (location)
        text += QByteArray("LOCATION:") + location + "\r\n";
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

class VdirTeamTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        ASSERT_TRUE(store.isValid());
        WriteStore();
        RegisterRealServers();
        RegisterProfile(store.path(), QStringLiteral("anna@example.org"));
        SetDetails(true);
    }

    void WriteStore()
    {
        auto write = [this](const QString& relative, const QByteArray& text) {
            const QString path = store.path() + QLatin1Char('/') + relative;
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("contacts/anna.vcf", Person("anna", "Anna Berg", "anna@example.org"));
        write("contacts/ben.vcf", Person("ben", "Ben Cole", "ben@example.org"));
        write("contacts/cleo.vcf", Person("cleo", "Cleo Dahl", "cleo@example.org"));
        write("contacts/dirk.vcf", Person("dirk", "Dirk Eck", "dirk@example.org"));
        write("contacts/team.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:team\r\nKIND:group\r\nFN:Team\r\n"
                                   "MEMBER:urn:uuid:cleo\r\nMEMBER:urn:uuid:dirk\r\nEND:VCARD\r\n");
        write("anna/owner", "mailto:anna@example.org\n");
        write("anna/standup.ics", Event("a1", "DTSTART:20260310T083000\r\nDTEND:20260310T090000\r\n", "Stand-up"));
        write("ben/owner", "mailto:ben@example.org\n");
        write("ben/review.ics",
              Event("b1", "DTSTART:20260310T090000\r\nDTEND:20260310T100000\r\n", "Review", "Room 4"));
        // An event of another day stays out.
        write("ben/other.ics", Event("b2", "DTSTART:20260311T090000\r\nDTEND:20260311T100000\r\n", "Tomorrow"));
        write("cleo/owner", "mailto:cleo@example.org\n");
        write("cleo/conference.ics",
              Event("c1", "DTSTART;VALUE=DATE:20260310\r\nDTEND;VALUE=DATE:20260311\r\n", "Conference"));
        // Dirk shares free/busy only: his block comes without a subject.
        write("dirk/owner", "mailto:dirk@example.org\n");
        write("dirk/sharing", "freebusy\n");
        write("dirk/private.ics", Event("d1", "DTSTART:20260310T140000\r\nDTEND:20260310T150000\r\n", "Doctor"));
    }

    static void RegisterRealServers()
    {
        const QByteArray module = messaging::ModuleName;
        QByteArray text = "REGEDIT4\n\n";
        text += QByteArray("[HKEY_CLASSES_ROOT\\Outlook.Application\\CLSID]\n@=\"")
                + messaging::OutlookApplicationClsid + "\"\n\n";
        for (const char* clsid : {messaging::OutlookApplicationClsid, messaging::CdoSessionClsid})
            text += QByteArray("[HKEY_CLASSES_ROOT\\CLSID\\") + clsid + "\\InprocServer32]\n@=\"" + module + "\"\n\n";
        gwtest::WriteFile(MachineHive(), text);
        messaging::RegisterServers();
    }

    // The only profile, "Team", over the vdir folder at path, logged on as user.
    void RegisterProfile(const QString& path, const QString& user) { RegisterProfile(QStringLiteral("vdir"), path, user); }

    // The only profile, "Team", of the given store kind and location, logged on as user.
    void RegisterProfile(const QString& kind, const QString& path, const QString& user)
    {
        ClearUserSettings(); // only this profile: no profile dialog at logon
        const std::string key = gwtest::ProfilesPath() + "\\Team";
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
        set("Store Kind", kind);
        set("Store Path", path);
        set("User", user);
        RegCloseKey(h);
        SetProfiles({QStringLiteral("Team")}, QStringLiteral("Team"));
    }

    QTemporaryDir store;
};

} // namespace apptest
