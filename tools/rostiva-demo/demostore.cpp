#include "demostore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <vector>

namespace demo {

namespace {

const QString kDomain = QStringLiteral("nordwind.example");
const QString kCompany = QStringLiteral("Nordwind Systems");
// Written at the top of every demo store: only a folder carrying it is ever replaced.
const QString kMarker = QStringLiteral(".rostiva-demo");

struct Person {
    QString key;   // short handle used below
    QString given;
    QString family;
    QString title;
    bool calendar = true;
    bool shared = true;

    QString name() const { return given + QLatin1Char(' ') + family; }
    QString local() const
    {
        // Mail addresses stay ASCII: "Marín" becomes "marin".
        QString s = (given + QLatin1Char('.') + family).toLower().normalized(QString::NormalizationForm_D);
        s.remove(QRegularExpression(QStringLiteral("[^a-z.]")));
        return s;
    }
    QString email() const { return local() + QLatin1Char('@') + kDomain; }
};

const std::vector<Person>& People()
{
    static const std::vector<Person> people{
        {"helena", "Helena", "Vogt", "Head of Product Engineering"},
        {"jonas", "Jonas", "Berger", "Backend Developer"},
        {"amara", "Amara", "Okafor", "Frontend Developer"},
        {"lukas", "Lukas", "Novak", "DevOps Engineer"},
        {"sofia", "Sofia", "Marín", "UX Designer"},
        {"tobias", "Tobias", "Lindgren", "QA Engineer"},
        {"priya", "Priya", "Raman", "Data Engineer"},
        {"mateo", "Mateo", "Rossi", "Account Manager"},
        {"claire", "Claire", "Dubois", "Head of Sales"},
        {"daniel", "Daniel", "Kowalski", "Finance Controller", true, false}, // free/busy only
        {"emma", "Emma", "Fischer", "Customer Support Lead"},
        {"noah", "Noah", "Jansen", "Working Student", false},                 // no calendar yet
    };
    return people;
}

const Person& P(const QString& key)
{
    for (const Person& p : People())
        if (p.key == key)
            return p;
    qFatal("unknown demo person %s", qPrintable(key));
}

const QStringList kPlatform{"helena", "jonas", "amara", "lukas", "sofia", "tobias", "priya"};
const QStringList kCustomer{"mateo", "claire", "daniel", "emma", "noah"};

// Stable identifiers: the same name always gives the same UUID, so repeated runs agree byte for byte.
QString Uid(const QString& name)
{
    static const QUuid ns(QStringLiteral("{6f1c1b0e-5a7d-4f0e-9a43-3d1c2b7e8a51}"));
    return QUuid::createUuidV5(ns, name).toString(QUuid::WithoutBraces);
}

QString PersonUid(const QString& key) { return Uid(QStringLiteral("person/") + key); }

// --- iCalendar and vCard text -------------------------------------------------------------------------

QString EscapeText(QString s)
{
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char(';'), QStringLiteral("\\;"));
    s.replace(QLatin1Char(','), QStringLiteral("\\,"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return s;
}

// Content lines end in CRLF and are folded at 75 octets, never inside a UTF-8 sequence.
class Lines {
public:
    void add(const QString& line)
    {
        const QByteArray utf8 = line.toUtf8();
        qsizetype pos = 0;
        int limit = 75;
        while (utf8.size() - pos > limit) {
            qsizetype cut = pos + limit;
            while ((static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
                --cut;
            m_out += utf8.mid(pos, cut - pos) + "\r\n ";
            pos = cut;
            limit = 74; // the leading space counts
        }
        m_out += utf8.mid(pos) + "\r\n";
    }
    void add(const QString& name, const QString& value) { add(name + QLatin1Char(':') + value); }
    void add(const QByteArray& raw) { m_out += raw; }
    QByteArray bytes() const { return m_out; }

private:
    QByteArray m_out;
};

QString Stamp(const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")); }
QString Local(const QDate& d, int minutes)
{
    return Stamp(d) + QLatin1Char('T') + QStringLiteral("%1").arg(minutes / 60, 2, 10, QLatin1Char('0'))
           + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0')) + QStringLiteral("00");
}
constexpr int At(int h, int m = 0) { return h * 60 + m; }

const char* const kWeekdayCodes[] = {"", "MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// Eastern time with the rules in force since 2007, enough for any date a demo shows.
const char* const kNewYorkZone =
    "BEGIN:VTIMEZONE\r\n"
    "TZID:America/New_York\r\n"
    "BEGIN:DAYLIGHT\r\n"
    "TZOFFSETFROM:-0500\r\n"
    "TZOFFSETTO:-0400\r\n"
    "TZNAME:EDT\r\n"
    "DTSTART:20070311T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
    "END:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\n"
    "TZOFFSETFROM:-0400\r\n"
    "TZOFFSETTO:-0500\r\n"
    "TZNAME:EST\r\n"
    "DTSTART:20071104T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
    "END:STANDARD\r\n"
    "END:VTIMEZONE\r\n";

enum class Busy { Free, Tentative, Busy, OutOfOffice };

struct Moved {
    QDate original;  // the occurrence it replaces, at the series' start time
    QDate date;
    int start = 0;
    int end = 0;
    QString summary;
};

struct Event {
    QString id;         // seeds the UID
    QString summary;
    QString location;
    QString description;
    QDate date;         // first occurrence
    int start = -1;     // minutes after midnight; -1 for an all-day event
    QDate endDate;      // defaults to `date` (timed) or the day after (all-day)
    int end = 0;
    QString zone;       // empty: floating, the reader's own local time
    QString organizer;
    QStringList attendees;
    QString rule;
    QList<QDate> excluded;
    std::vector<Moved> moved;
    Busy busy = Busy::Busy;
    QHash<QString, Busy> busyFor; // an attendee who answered differently
    bool cancelled = false;
};

void AddBusy(Lines& out, Busy busy, bool cancelled)
{
    if (cancelled)
        out.add("STATUS", "CANCELLED");
    else if (busy == Busy::Tentative)
        out.add("STATUS", "TENTATIVE");
    else
        out.add("STATUS", "CONFIRMED");
    out.add("TRANSP", busy == Busy::Free ? "TRANSPARENT" : "OPAQUE");
    static const char* const names[] = {"FREE", "TENTATIVE", "BUSY", "OOF"};
    out.add("X-MICROSOFT-CDO-BUSYSTATUS", names[int(busy)]);
}

void AddPeople(Lines& out, const Event& e)
{
    const Person& org = P(e.organizer);
    out.add(QStringLiteral("ORGANIZER;CN=\"%1\":mailto:%2").arg(org.name(), org.email()));
    if (e.attendees.size() < 2)
        return;
    for (const QString& key : e.attendees) {
        const Person& a = P(key);
        out.add(QStringLiteral("ATTENDEE;CN=\"%1\";ROLE=REQ-PARTICIPANT;PARTSTAT=%2:mailto:%3")
                    .arg(a.name(), key == e.organizer ? "ACCEPTED" : (e.busyFor.value(key, e.busy) == Busy::Tentative ? "TENTATIVE" : "ACCEPTED"), a.email()));
    }
}

void AddTime(Lines& out, const char* name, const Event& e, const QDate& d, int minutes)
{
    if (minutes < 0)
        out.add(QString::fromLatin1(name) + QStringLiteral(";VALUE=DATE"), Stamp(d));
    else if (!e.zone.isEmpty())
        out.add(QStringLiteral("%1;TZID=%2").arg(QLatin1String(name), e.zone), Local(d, minutes));
    else
        out.add(QString::fromLatin1(name), Local(d, minutes));
}

// The item as one attendee's calendar holds it.
QByteArray IcsFor(const Event& e, const QString& holder, const QDate& today)
{
    const QString uid = Uid(QStringLiteral("event/") + e.id);
    const QString dtstamp = Stamp(today) + QStringLiteral("T070000Z");
    const Busy busy = e.busyFor.value(holder, e.busy);
    const bool allDay = e.start < 0;
    const QDate endDate = e.endDate.isValid() ? e.endDate : (allDay ? e.date.addDays(1) : e.date);

    Lines out;
    out.add("BEGIN", "VCALENDAR");
    out.add("VERSION", "2.0");
    out.add("PRODID", "-//Olvander//Rostiva demo team//EN");
    out.add("CALSCALE", "GREGORIAN");
    if (e.zone == QLatin1String("America/New_York"))
        out.add(QByteArray(kNewYorkZone));

    out.add("BEGIN", "VEVENT");
    out.add("UID", uid);
    out.add("DTSTAMP", dtstamp);
    AddTime(out, "DTSTART", e, e.date, e.start);
    AddTime(out, "DTEND", e, endDate, allDay ? -1 : e.end);
    if (!e.rule.isEmpty())
        out.add("RRULE", e.rule);
    for (const QDate& d : e.excluded)
        AddTime(out, "EXDATE", e, d, e.start);
    out.add("SUMMARY", EscapeText(e.summary));
    if (!e.location.isEmpty())
        out.add("LOCATION", EscapeText(e.location));
    if (!e.description.isEmpty())
        out.add("DESCRIPTION", EscapeText(e.description));
    AddPeople(out, e);
    AddBusy(out, busy, e.cancelled);
    out.add("SEQUENCE", e.cancelled ? "1" : "0");
    out.add("END", "VEVENT");

    for (const Moved& m : e.moved) {
        out.add("BEGIN", "VEVENT");
        out.add("UID", uid);
        out.add("DTSTAMP", dtstamp);
        AddTime(out, "RECURRENCE-ID", e, m.original, e.start);
        AddTime(out, "DTSTART", e, m.date, m.start);
        AddTime(out, "DTEND", e, m.date, m.end);
        out.add("SUMMARY", EscapeText(m.summary));
        if (!e.location.isEmpty())
            out.add("LOCATION", EscapeText(e.location));
        AddPeople(out, e);
        AddBusy(out, busy, false);
        out.add("SEQUENCE", "1");
        out.add("END", "VEVENT");
    }
    out.add("END", "VCALENDAR");
    return out.bytes();
}

QByteArray PersonCard(const Person& p)
{
    Lines out;
    out.add("BEGIN", "VCARD");
    out.add("VERSION", "4.0");
    out.add("PRODID", "-//Olvander//Rostiva demo team//EN");
    out.add("UID", "urn:uuid:" + PersonUid(p.key));
    out.add("KIND", "individual");
    out.add("FN", EscapeText(p.name()));
    out.add("N", EscapeText(p.family) + ";" + EscapeText(p.given) + ";;;");
    out.add("EMAIL;TYPE=work", p.email());
    out.add("ORG", EscapeText(kCompany));
    out.add("TITLE", EscapeText(p.title));
    out.add("END", "VCARD");
    return out.bytes();
}

QByteArray GroupCard(const QString& id, const QString& name, const QString& email, const QStringList& members)
{
    Lines out;
    out.add("BEGIN", "VCARD");
    out.add("VERSION", "4.0");
    out.add("PRODID", "-//Olvander//Rostiva demo team//EN");
    out.add("UID", "urn:uuid:" + Uid(QStringLiteral("group/") + id));
    out.add("KIND", "group");
    out.add("FN", EscapeText(name));
    out.add("N", EscapeText(name) + ";;;;");
    out.add("EMAIL;TYPE=work", email);
    for (const QString& key : members)
        out.add("MEMBER", "urn:uuid:" + PersonUid(key));
    out.add("END", "VCARD");
    return out.bytes();
}

// --- The team's calendars -------------------------------------------------------------------------

bool IsWorkday(const QDate& d) { return d.dayOfWeek() <= 5; }

QDate NextWorkday(QDate d)
{
    do
        d = d.addDays(1);
    while (!IsWorkday(d));
    return d;
}

std::vector<Event> TeamEvents(const QDate& today)
{
    // Series start a couple of months back, on a Monday, so today is well inside them.
    const QDate seriesStart = today.addDays(1 - today.dayOfWeek()).addDays(-7 * 8);
    // Weekly meetings fall on today's weekday, so the demo day is a full one; on a weekend, on Mondays.
    const int anchor = IsWorkday(today) ? today.dayOfWeek() : 1;
    const QString anchorCode = QString::fromLatin1(kWeekdayCodes[anchor]);
    const QDate weeklyStart = seriesStart.addDays(anchor - 1);
    // The all-hands falls on today's day of the month; the series starts in a month that has that day.
    QDate monthlyStart;
    for (int back = 3; !monthlyStart.isValid(); ++back) {
        const QDate m = today.addMonths(-back);
        monthlyStart = QDate(m.year(), m.month(), today.day());
    }
    const QDate firstOfMonth = today.addMonths(-3).addDays(1 - today.addMonths(-3).day());
    const QDate firstMonday = firstOfMonth.addDays((8 - firstOfMonth.dayOfWeek()) % 7);
    const QDate skipped = NextWorkday(today);   // no stand-up: release retro all morning
    const QDate shifted = NextWorkday(skipped); // stand-up later that day

    QStringList everyone;
    for (const Person& p : People())
        everyone << p.key;
    const QStringList platform = kPlatform;
    const QStringList customer = kCustomer;
    const QString weekdays = QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");

    std::vector<Event> ev;
    auto add = [&](Event e) -> Event& {
        if (e.organizer.isEmpty())
            e.organizer = e.attendees.value(0);
        ev.push_back(std::move(e));
        return ev.back();
    };

    // Recurring meetings.
    {
        Event& e = add({.id = "standup-platform", .summary = "Daily stand-up", .location = "Room Fjord / video call",
                        .date = seriesStart, .start = At(9, 15), .end = At(9, 30), .attendees = platform,
                        .rule = weekdays});
        e.excluded = {skipped};
        e.moved = {{shifted, shifted, At(10, 30), At(10, 45), "Daily stand-up (moved to 10:30)"}};
    }
    add({.id = "huddle-customer", .summary = "Customer desk huddle", .location = "Support corner",
         .date = seriesStart, .start = At(8, 45), .end = At(9, 0), .organizer = "emma",
         .attendees = {"emma", "mateo", "claire", "daniel", "noah"}, .rule = weekdays});
    add({.id = "sprint-planning", .summary = "Sprint planning", .location = "Room Skagen",
         .date = seriesStart, .start = At(13, 0), .end = At(14, 30), .attendees = platform,
         .rule = "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO"});
    add({.id = "one-on-one-jonas", .summary = "1:1 Helena / Jonas", .location = "Helena's office",
         .date = weeklyStart, .start = At(11, 0), .end = At(11, 30), .attendees = {"helena", "jonas"},
         .rule = "FREQ=WEEKLY;BYDAY=" + anchorCode});
    add({.id = "architecture-guild", .summary = "Architecture guild", .location = "Room Fjord",
         .description = "Open round on service boundaries. Bring your diagrams.", .date = weeklyStart,
         .start = At(15, 0), .end = At(16, 0), .organizer = "lukas", .attendees = {"lukas", "jonas", "priya"},
         .rule = "FREQ=WEEKLY;BYDAY=" + anchorCode, .busyFor = {{"priya", Busy::Tentative}}});
    add({.id = "pipeline-review", .summary = "Weekly pipeline review", .location = "Room Öresund",
         .date = weeklyStart, .start = At(14, 0), .end = At(15, 0), .organizer = "claire",
         .attendees = {"claire", "mateo", "daniel", "emma"}, .rule = "FREQ=WEEKLY;BYDAY=" + anchorCode});
    add({.id = "all-hands", .summary = "Company all-hands", .location = "Canteen / live stream",
         .date = monthlyStart, .start = At(16, 0), .end = At(17, 0), .organizer = "helena", .attendees = everyone,
         .rule = QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=%1").arg(today.day())});
    add({.id = "budget-review", .summary = "Budget review", .location = "Finance meeting room",
         .date = firstMonday, .start = At(11, 30), .end = At(12, 0), .organizer = "daniel",
         .attendees = {"daniel", "helena", "claire"}, .rule = "FREQ=MONTHLY;BYDAY=1MO"});

    // The day itself.
    add({.id = "release-day", .summary = "Release 4.2 goes live", .date = today, .organizer = "lukas",
         .attendees = {"lukas", "helena", "jonas", "tobias"}, .busy = Busy::Free});
    add({.id = "trade-fair", .summary = "Trade fair LogiMAT", .location = "Messe Stuttgart",
         .date = today.addDays(-1), .endDate = today.addDays(3), .attendees = {"claire"}, .busy = Busy::OutOfOffice});
    add({.id = "inbox", .summary = "Inbox and planning", .date = today, .start = At(8, 30), .end = At(9, 0),
         .attendees = {"helena"}, .busy = Busy::Free});
    add({.id = "roadmap", .summary = "Roadmap review Q3", .location = "Room Skagen", .date = today,
         .start = At(10, 0), .end = At(11, 0), .attendees = {"helena"}});
    add({.id = "lunch-mateo", .summary = "Lunch with Mateo", .location = "Trattoria Da Marco", .date = today,
         .start = At(12, 0), .end = At(13, 0), .organizer = "mateo", .attendees = {"mateo", "helena"},
         .busy = Busy::Tentative});
    add({.id = "interview", .summary = "Interview: backend developer", .location = "Room Fjord", .date = today,
         .start = At(13, 30), .end = At(14, 30), .attendees = {"helena", "jonas"}});
    add({.id = "code-review", .summary = "Code review: billing service", .date = today, .start = At(9, 45),
         .end = At(10, 45), .attendees = {"jonas", "amara"}, .busyFor = {{"amara", Busy::Tentative}}});
    add({.id = "design-sync", .summary = "Design sync: onboarding flow", .location = "Room Skagen",
         .date = today, .start = At(11, 0), .end = At(12, 0), .attendees = {"sofia", "amara"}});
    add({.id = "doctor", .summary = "Doctor's appointment", .date = today, .start = At(14, 0),
         .end = At(15, 30), .attendees = {"amara"}, .busy = Busy::OutOfOffice});
    add({.id = "deployment", .summary = "Release 4.2: production deployment", .location = "Ops room",
         .date = today, .start = At(8, 0), .end = At(9, 0), .attendees = {"lukas", "tobias"}});
    add({.id = "incident-review", .summary = "Incident review: login outage", .location = "Room Fjord",
         .date = today, .start = At(10, 0), .end = At(11, 0), .attendees = {"lukas"}});
    add({.id = "db-migration", .summary = "Database migration (maintenance window)", .location = "Ops room",
         .date = today, .start = At(22, 30), .endDate = today.addDays(1), .end = At(1, 30),
         .attendees = {"lukas"}});
    add({.id = "user-interviews", .summary = "User interviews", .location = "Usability lab", .date = today,
         .start = At(9, 45), .end = At(10, 45), .attendees = {"sofia"}});
    add({.id = "boston-sync", .summary = "Sync with the Boston design studio", .location = "Video call",
         .description = "9:00 in Boston.", .date = today, .start = At(9, 0), .end = At(10, 0),
         .zone = "America/New_York", .attendees = {"sofia"}});
    add({.id = "regression", .summary = "Regression test run 4.2", .location = "Test lab", .date = today,
         .start = At(9, 30), .end = At(12, 0), .attendees = {"tobias"}});
    add({.id = "vendor-demo", .summary = "Vendor demo: TestGrid", .location = "Room Öresund", .date = today,
         .start = At(13, 30), .end = At(14, 30), .attendees = {"tobias", "lukas"}, .cancelled = true});
    add({.id = "bug-triage", .summary = "Bug triage", .date = today, .start = At(13, 0), .end = At(13, 30),
         .attendees = {"tobias", "priya"}});
    add({.id = "pipeline-check", .summary = "Data pipeline check", .date = today, .start = At(8, 0),
         .end = At(9, 0), .attendees = {"priya"}, .busy = Busy::Free});
    add({.id = "dashboards", .summary = "Workshop: analytics dashboards", .location = "Room Skagen",
         .date = today, .start = At(10, 0), .end = At(12, 0), .attendees = {"priya", "emma"}});
    add({.id = "hallberg", .summary = "Customer visit: Hallberg AG", .location = "Hallberg AG, Malmö",
         .date = today, .start = At(9, 30), .end = At(11, 30), .attendees = {"mateo"}, .busy = Busy::OutOfOffice});
    add({.id = "brightwater", .summary = "Contract negotiation: Brightwater Logistics", .location = "Video call",
         .date = today, .start = At(15, 0), .end = At(15, 45), .attendees = {"mateo", "claire"}});
    add({.id = "booth", .summary = "Booth duty", .location = "Messe Stuttgart, hall 8", .date = today,
         .start = At(10, 0), .end = At(12, 30), .attendees = {"claire"}});
    add({.id = "customer-dinner", .summary = "Customer dinner", .location = "Restaurant Weinstube Fröhlich",
         .date = today, .start = At(18, 30), .end = At(21, 30), .attendees = {"claire"}});
    add({.id = "month-end", .summary = "Month-end closing", .location = "Finance", .date = today,
         .start = At(9, 0), .end = At(10, 30), .attendees = {"daniel"}});
    add({.id = "auditors", .summary = "Call with the auditors", .location = "Phone", .date = today,
         .start = At(11, 0), .end = At(12, 0), .attendees = {"daniel"}, .busy = Busy::Tentative});
    add({.id = "support-shift", .summary = "Support shift", .location = "Support corner", .date = today,
         .start = At(9, 0), .end = At(10, 0), .attendees = {"emma"}});
    add({.id = "lunch-learn", .summary = "Lunch & learn: the new ticket system", .location = "Canteen",
         .date = today, .start = At(12, 30), .end = At(13, 30), .attendees = {"emma"}, .busy = Busy::Free});

    // Around the day.
    add({.id = "release-retro", .summary = "Release 4.2 retrospective", .location = "Room Skagen",
         .date = skipped, .start = At(9, 0), .end = At(10, 30), .organizer = "helena", .attendees = platform});
    add({.id = "qbr", .summary = "Quarterly business review", .location = "Board room", .date = skipped,
         .start = At(13, 0), .end = At(15, 0), .organizer = "helena",
         .attendees = {"helena", "mateo", "claire", "daniel"}});
    add({.id = "code-freeze", .summary = "Code freeze 4.2", .date = today.addDays(-3), .attendees = {"lukas", "jonas"},
         .busy = Busy::Free});
    add({.id = "vacation-emma", .summary = "Vacation", .date = today.addDays(7), .endDate = today.addDays(12),
         .attendees = {"emma"}, .busy = Busy::OutOfOffice});
    return ev;
}

QString CalendarFolder(const Person& p) { return p.local(); }

} // namespace

QList<TeamMember> DemoTeam()
{
    QList<TeamMember> team;
    for (const Person& p : People())
        team.append({p.name(), p.email()});
    return team;
}

TeamMember DemoUser() { return DemoTeam().front(); }

StoreFiles BuildDemoStore(const QDate& today)
{
    StoreFiles files;
    files[kMarker] = QByteArray("A demo team store made by rostiva-demo for ") + Stamp(today).toLatin1() + "\n";

    for (const Person& p : People())
        files[QStringLiteral("contacts/") + PersonUid(p.key) + QStringLiteral(".vcf")] = PersonCard(p);
    files[QStringLiteral("contacts/") + Uid("group/platform") + ".vcf"] =
        GroupCard("platform", "Platform Team", "platform-team@" + kDomain, kPlatform);
    files[QStringLiteral("contacts/") + Uid("group/customer") + ".vcf"] =
        GroupCard("customer", "Customer Team", "customer-team@" + kDomain, kCustomer);

    for (const Person& p : People()) {
        if (!p.calendar)
            continue;
        const QString dir = CalendarFolder(p) + QLatin1Char('/');
        files[dir + "owner"] = ("mailto:" + p.email()).toUtf8();
        files[dir + "displayname"] = p.name().toUtf8();
        if (!p.shared)
            files[dir + "sharing"] = "freebusy";
    }
    for (const Event& e : TeamEvents(today)) {
        for (const QString& key : e.attendees) {
            const Person& p = P(key);
            if (!p.calendar)
                continue;
            files[CalendarFolder(p) + QLatin1Char('/') + Uid("event/" + e.id) + ".ics"] = IcsFor(e, key, today);
        }
    }
    return files;
}

bool WriteDemoStore(const QString& dirPath, const QDate& today, QString& message)
{
    QDir dir(dirPath);
    if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!QFileInfo::exists(dir.filePath(kMarker))) {
            message = QStringLiteral("%1 is not empty and holds no demo store; choose an empty or new folder.").arg(dirPath);
            return false;
        }
        // An earlier demo: replace it whole, so items of another day do not linger.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                     : QFile::remove(entry.filePath());
            if (!removed) {
                message = QStringLiteral("Could not remove %1 from the earlier demo store.").arg(entry.filePath());
                return false;
            }
        }
    }
    for (const auto& [path, bytes] : BuildDemoStore(today)) {
        const QString full = dir.filePath(path);
        if (!QDir().mkpath(QFileInfo(full).path())) {
            message = QStringLiteral("Could not create the folder %1.").arg(QFileInfo(full).path());
            return false;
        }
        QFile file(full);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
            message = QStringLiteral("Could not write %1: %2").arg(full, file.errorString());
            return false;
        }
    }
    return true;
}

} // namespace demo
