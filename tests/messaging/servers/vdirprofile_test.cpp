// The servers over a real vdir store made in a temporary folder: the program's whole sequence of calls,
// with a weekly meeting whose occurrence on the day was moved, a daily series without end, all-day
// events, a group of the address book, and a person who shares free/busy time only. Nothing may be
// written to the store.
#include "server_env.h"

#include "messaging/mapierrors.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>

using namespace servertest;
using namespace messaging;

namespace {

const char* const kSessionClsid = "{3FA7DEB3-6438-101B-ACC1-00AA00423326}";

QByteArray ics(const QByteArray& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

QByteArray event(const QByteArray& uid, const QByteArray& lines)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

QByteArray card(const QByteArray& uid, const QByteArray& name, const QByteArray& email)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nEMAIL:" + email + "\r\nEND:VCARD\r\n";
}

class VdirProfileTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
        folder = path(QStringLiteral("team"));
        put(QStringLiteral("contacts/ann.vcf"), card("ann", "Ann Archer", "ann@example.org"));
        put(QStringLiteral("contacts/bob.vcf"), card("bob", "Bob Baker", "bob@example.org"));
        put(QStringLiteral("contacts/dora.vcf"), card("dora", "Dora Diaz", "dora@example.org"));
        put(QStringLiteral("contacts/team.vcf"),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:team\r\nKIND:group\r\nFN:Team Calendar\r\n"
            "MEMBER:urn:uuid:bob\r\nMEMBER:urn:uuid:ann\r\nMEMBER:mailto:dora@example.org\r\nEND:VCARD\r\n");

        put(QStringLiteral("bob-cal/owner"), "mailto:bob@example.org\n");
        put(QStringLiteral("bob-cal/weekly.ics"),
            ics(event("weekly-sync", "DTSTART:20261130T140000\r\nDTEND:20261130T150000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n"
                                     "SUMMARY:Weekly sync\r\nLOCATION:Room 1\r\n")
                + event("weekly-sync", "RECURRENCE-ID:20261214T140000\r\nDTSTART:20261214T160000\r\n"
                                       "DTEND:20261214T170000\r\nSUMMARY:Weekly sync (moved)\r\nLOCATION:Room 2\r\n")));
        put(QStringLiteral("bob-cal/standup.ics"),
            ics(event("standup", "DTSTART:20261201T090000\r\nDTEND:20261201T091500\r\nRRULE:FREQ=DAILY\r\n"
                                 "SUMMARY:Standup\r\n")));
        put(QStringLiteral("bob-cal/offsite.ics"),
            ics(event("offsite", "DTSTART;VALUE=DATE:20261214\r\nDTEND;VALUE=DATE:20261215\r\nSUMMARY:Offsite\r\n"
                                 "X-MICROSOFT-CDO-BUSYSTATUS:OOF\r\n")));
        put(QStringLiteral("bob-cal/holiday.ics"),
            ics(event("holiday", "DTSTART;VALUE=DATE:20261213\r\nDTEND;VALUE=DATE:20261214\r\nSUMMARY:Sunday off\r\n")));
        put(QStringLiteral("bob-cal/edges.ics"),
            ics(event("late-previous", "DTSTART:20261213T230000\r\nDTEND:20261214T000000\r\nSUMMARY:Late previous\r\n")
                + event("late-call", "DTSTART:20261214T235900\r\nDTEND:20261215T003000\r\nSUMMARY:Late call\r\n")
                + event("lunch", "DTSTART:20261215T120000\r\nDTEND:20261215T130000\r\nSTATUS:TENTATIVE\r\n"
                                 "SUMMARY:Lunch\r\n")));

        put(QStringLiteral("dora-cal/owner"), "dora@example.org\n");
        put(QStringLiteral("dora-cal/sharing"), "freebusy\n");
        put(QStringLiteral("dora-cal/review.ics"),
            ics(event("review", "DTSTART:20261214T100000\r\nDTEND:20261214T110000\r\nSUMMARY:Review\r\n")));

        setProfiles({{QStringLiteral("Team"), QStringLiteral("vdir"), folder, QStringLiteral("ann@example.org")}},
                    QStringLiteral("Team"));
        day = EncodeDate(2026, 12, 14);
    }

    void put(const QString& name, const QByteArray& bytes)
    {
        const QString file = folder + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Every file of the store with its size, modification time and contents.
    QStringList snapshot() const
    {
        QStringList out;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            QFile f(info.filePath());
            QByteArray hash;
            if (info.isFile() && f.open(QIODevice::ReadOnly))
                hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch())
                       .arg(QString::fromLatin1(hash));
        }
        out.sort();
        return out;
    }

    QString entryId(const DispatchPtr& session, const QString& name) const
    {
        const Variant recipient = session->Invoke(15, IDispatch::PropertyGet, {})
                                      .Get(QStringLiteral("Messages"))
                                      .Call(QStringLiteral("Add"))
                                      .Get(QStringLiteral("Recipients"))
                                      .Call(QStringLiteral("Add"));
        recipient.Put(QStringLiteral("Name"), Variant(name));
        recipient.Call(QStringLiteral("Resolve"));
        return recipient.Get(QStringLiteral("ID")).toString();
    }

    QString folder;
    TDateTime day = 0;
};

TEST_F(VdirProfileTest, TheProgramsSequenceReadsADayAndWritesNothing)
{
    const QStringList before = snapshot();

    const DispatchPtr session = CreateComObject(QString::fromLatin1(kSessionClsid));
    session->Invoke(119, IDispatch::Method, {Variant(QStringLiteral("Team")), Variant(QString()), Variant(false),
                                             Variant(false), EmptyParam(), Variant(true), EmptyParam()});
    EXPECT_EQ(session->Invoke(1, IDispatch::PropertyGet, {}).Get(QStringLiteral("Name")).toString(),
              QStringLiteral("Ann Archer"));
    const Variant outlook(CreateOleObject(QStringLiteral("Outlook.Application")));
    const Variant ns = outlook.Call(QStringLiteral("GetNamespace"), {Variant(QStringLiteral("Mapi"))});

    // Free/busy of the day after: the late call runs into its first slot, the standup and a tentative lunch.
    const Variant recipients = outlook.Call(QStringLiteral("CreateItem"), {Variant(0)}).Get(QStringLiteral("Recipients"));
    recipients.Call(QStringLiteral("Add"), {Variant(QStringLiteral("Bob Baker"))});
    recipients.Call(QStringLiteral("Item"), {Variant(1)}).Call(QStringLiteral("Resolve"));
    const QString freeBusy = recipients.Call(QStringLiteral("Item"), {Variant(1)})
                                 .Call(QStringLiteral("FreeBusy"), {Variant(DateToStr(day + 1)), Variant(30), Variant(true)})
                                 .toString()
                                 .left(48);
    QString expected(48, QLatin1Char('0'));
    expected[0] = QLatin1Char('2');
    expected[18] = QLatin1Char('2');
    expected[24] = expected[25] = QLatin1Char('1');
    EXPECT_EQ(freeBusy, expected);

    // The day itself, in detail.
    const Variant bob = ns.Call(QStringLiteral("GetRecipientFromID"), {Variant(entryId(session, QStringLiteral("Bob Baker")))});
    const Variant items = ns.Call(QStringLiteral("GetSharedDefaultFolder"), {bob, Variant(9)}).Get(QStringLiteral("Items"));
    items.Call(QStringLiteral("Sort"), {Variant(QStringLiteral("[Start]")), Variant(false)});
    items.Put(QStringLiteral("IncludeRecurrences"), Variant(true));
    const QString d = DateToStr(day);
    const Variant found = items.Call(QStringLiteral("Restrict"),
                                     {Variant(QStringLiteral("[End] >= '%1 00:01' and [Start] <= '%1 23:59'").arg(d))});
    struct Seen {
        QString subject;
        TDateTime start, end;
        bool allDay;
        int status;
        QString location;
    };
    std::vector<Seen> seen;
    for (Variant a = found.Call(QStringLiteral("GetFirst")); !a.isNothing() && !a.isEmpty() && seen.size() < 50;
         a = found.Call(QStringLiteral("GetNext")))
        seen.push_back({a.Get(QStringLiteral("Subject")).toString(), a.Get(QStringLiteral("Start")).toDate(),
                        a.Get(QStringLiteral("End")).toDate(), a.Get(QStringLiteral("AllDayEvent")).toBool(),
                        a.Get(QStringLiteral("BusyStatus")).toInt(), a.Get(QStringLiteral("Location")).toString()});
    const std::vector<Seen> want = {
        {QStringLiteral("Offsite"), day, day + 1, true, 3, QString()},
        {QStringLiteral("Standup"), At(day, 9), At(day, 9, 15), false, 2, QString()},
        {QStringLiteral("Weekly sync (moved)"), At(day, 16), At(day, 17), false, 2, QStringLiteral("Room 2")},
        {QStringLiteral("Late call"), At(day, 23, 59), At(day + 1, 0, 30), false, 2, QString()},
    };
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].subject, want[i].subject) << i;
        EXPECT_NEAR(seen[i].start, want[i].start, 1e-6) << i;
        EXPECT_NEAR(seen[i].end, want[i].end, 1e-6) << i;
        EXPECT_EQ(seen[i].allDay, want[i].allDay) << i;
        EXPECT_EQ(seen[i].status, want[i].status) << i;
        EXPECT_EQ(seen[i].location, want[i].location) << i;
    }

    ns.Call(QStringLiteral("Logoff"));
    session->Invoke(118, IDispatch::Method, {});
    EXPECT_EQ(snapshot(), before);
}

TEST_F(VdirProfileTest, GroupsAndSharingComeFromTheStore)
{
    const DispatchPtr session = CreateComObject(QString::fromLatin1(kSessionClsid));
    session->Invoke(119, IDispatch::Method, {Variant(QStringLiteral("team")), Variant(QString()), Variant(false),
                                             Variant(false), EmptyParam(), Variant(true), EmptyParam()});
    const Variant recipients = session->Invoke(16, IDispatch::PropertyGet, {})
                                   .Get(QStringLiteral("Messages"))
                                   .Call(QStringLiteral("Add"))
                                   .Get(QStringLiteral("Recipients"));
    const Variant team = recipients.Call(QStringLiteral("Add"), {Variant(QStringLiteral("team cal"))});
    team.Call(QStringLiteral("Resolve"));
    EXPECT_EQ(team.Get(QStringLiteral("DisplayType")).toInt(), 1);
    const Variant members = team.Get(QStringLiteral("AddressEntry")).Get(QStringLiteral("Members"));
    QStringList names;
    for (int j = 1; j <= members.Get(QStringLiteral("Count")).toInt(); ++j)
        names << members.Call(QStringLiteral("Item"), {Variant(j)}).Get(QStringLiteral("Name")).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Bob Baker"), QStringLiteral("Ann Archer"), QStringLiteral("Dora Diaz")}));

    // Dora shares free/busy time only: her folder does not open, her free/busy does.
    const Variant outlook(CreateOleObject(QStringLiteral("Outlook.Application")));
    const Variant ns = outlook.Call(QStringLiteral("GetNamespace"), {Variant(QStringLiteral("Mapi"))});
    const Variant dora = ns.Call(QStringLiteral("GetRecipientFromID"), {Variant(entryId(session, QStringLiteral("Dora Diaz")))});
    EXPECT_EQ(FailureOf([&] { ns.Call(QStringLiteral("GetSharedDefaultFolder"), {dora, Variant(9)}); }).code,
              MAPI_E_NO_ACCESS);
    const Variant mail = outlook.Call(QStringLiteral("CreateItem"), {Variant(0)});
    const Variant r = mail.Get(QStringLiteral("Recipients")).Call(QStringLiteral("Add"), {Variant(QStringLiteral("dora@"))});
    ASSERT_TRUE(r.Call(QStringLiteral("Resolve")).toBool());
    EXPECT_EQ(r.Call(QStringLiteral("FreeBusy"), {Variant(DateToStr(day)), Variant(60), Variant(true)}).toString(),
              QStringLiteral("000000000020000000000000"));
}

} // namespace
