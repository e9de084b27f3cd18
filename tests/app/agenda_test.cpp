// The agenda: the stored people's day as text or JSON, read through the same groupware layer as the
// window. What it lists is checked against the tiles the window shows for the same people and day:
// the small team of the vdir fixture in this process, and the demo day through the program itself.
#include "vdirteam_fixture.h"

#include "app/agenda.h"
#include "dayview/daylayout.h"
#include "groupware/RVCDO.h"

#include "test_support.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <clocale>
#include <optional>

namespace {

using namespace apptest;

// The order is not alphabetical, so an agenda that sorted its people instead of keeping the order
// asked for would fail. The tests index into the result by it: 0 is Ben, 2 is Cleo and 3 is Dirk,
// who shares no subjects.
const QStringList Team = {QStringLiteral("Ben Cole"), QStringLiteral("Anna Berg"), QStringLiteral("Cleo Dahl"),
                          QStringLiteral("Dirk Eck")};

// The text the window puts on the tile of an entry: the time range (the all-day caption for what fills
// the day, nothing on the no-data block), then the subject and the location on lines of their own.
// A free/busy block's subject is its status word, as TCDO raises it.
QString TileTextOf(const agenda::Entry& entry, TDateTime day, bool pm, bool freeBusy)
{
    // This must come before the free/busy choice below, because the no-data block keeps its own
    // subject in both passes instead of taking a status word. The leading line break stands where
    // the time range would be, so the first line of the tile is empty.
    if (entry.busyStatus == 9)
        return QStringLiteral("\r\n") + entry.subject;
    // In the free/busy pass the entry's subject and location are ignored, so the expected tile
    // holds the bare status word whatever the entry carries.
    QString text = freeBusy ? Translate(BusyStatusName(entry.busyStatus), QString()) : entry.subject;
    if (!freeBusy && !entry.location.isEmpty())
        text += QStringLiteral("\r\n") + entry.location;
    // The caption depends on the placement, worked out from the times, the day and the flag
    // together, and not on entry.allDay alone. The same placement says for each end whether its
    // date goes with the time.
    const daylayout::TilePlacement place = daylayout::PlaceTile(entry.start, entry.end, day, entry.allDay, 0);
    if (place.allDay)
        return Translate(QStringLiteral("AllDayEvent"), QStringLiteral("All day Event")) + QStringLiteral("\r\n") + text;
    auto at = [pm](bool withDate, TDateTime value) {
        return withDate ? TTermin::DateTimeText(pm, value) : TTermin::TimeText(pm, value);
    };
    // Ben's review from 09:00 to 10:00 becomes the range, a line break, "Review", a line break and
    // "Room 4". As a free/busy block it is the range, a line break and the word for busy.
    return at(place.startWithDate, entry.start) + QStringLiteral(" - ") + at(place.endWithDate, entry.end)
           + QStringLiteral("\r\n") + text;
}

// Gives one string per entry in the order received, so the comparison with a column also catches
// tiles that are right but in the wrong order.
QStringList TileTextsOf(const std::vector<agenda::Entry>& entries, TDateTime day, bool pm, bool freeBusy)
{
    QStringList texts;
    for (const agenda::Entry& entry : entries)
        texts << TileTextOf(entry, day, pm, freeBusy);
    return texts;
}

// An entry back from the JSON; the no-data block's subject is the one TCDO gives it.
agenda::Entry EntryFromJson(const QJsonObject& item)
{
    agenda::Entry entry;
    // The strings carry no zone offset, so Qt reads them as local time. A string that is no time
    // fails the test without stopping it, and the conversion still runs on the invalid value.
    auto time = [](const QJsonValue& value) {
        const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODate);
        EXPECT_TRUE(at.isValid()) << value.toString().toStdString();
        return DateTimeFromQDateTime(at);
    };
    entry.start = time(item.value(QStringLiteral("start")));
    entry.end = time(item.value(QStringLiteral("end")));
    // Free/busy items have none of these three keys. A missing key reads as false or as an empty
    // string, which is enough because TileTextOf takes the text of such a block from its status.
    entry.allDay = item.value(QStringLiteral("allDay")).toBool();
    entry.subject = item.value(QStringLiteral("subject")).toString();
    entry.location = item.value(QStringLiteral("location")).toString();
    const QString status = item.value(QStringLiteral("busyStatus")).toString();
    // BusyStatusKey goes from code to word, so the way back is a search: each known code is turned
    // into its word and compared. -1 is no code, and if it is still there after the loop the word
    // was unknown.
    entry.busyStatus = -1;
    for (int code : {0, 1, 2, 3, 9})
        if (agenda::BusyStatusKey(code) == status)
            entry.busyStatus = code;
    EXPECT_NE(entry.busyStatus, -1) << status.toStdString();
    // TileTextOf uses the subject for status 9 even in the free/busy pass, where the JSON gives
    // none, so it has to be filled in here.
    if (entry.busyStatus == 9)
        entry.subject = Translate(QStringLiteral("UnableToGetData"), QStringLiteral("Unable to get data"));
    return entry;
}

// Adds the comparison of an agenda with the window to the team fixture. A test loads the window
// with ShowTeam, reads the agenda through that window's CDO object and hands both to
// ExpectColumnsMatch, with the same people in the same order.
class AgendaTest : public VdirTeamTest {
protected:
    void TearDown() override
    {
        // The locale belongs to the whole process. Without this the locale set by one test would
        // still shape the dates and times of the tests that run after it.
        std::setlocale(LC_TIME, "C");
        VdirTeamTest::TearDown();
    }

    // The window with the given people loaded for the fixture's day.
    void ShowTeam(const QStringList& people)
    {
        MakeForm();
        ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
        // The day is picked before the calendars are loaded, so that the load already reads the
        // fixture's day and the tiles belong to the date the agenda is asked for.
        form->PickDate(Day);
        ASSERT_TRUE(form->LoadCalendars(people));
    }

    // Each column's tiles are the first free/busy pass, then the appointments where details were read,
    // else the free/busy pass that stands in for them.
    void ExpectColumnsMatch(const agenda::Day& day, const QStringList& people)
    {
        // Checked first because the loop uses one index for both lists.
        ASSERT_EQ(day.people.size(), static_cast<size_t>(people.size()));
        // The clock format comes from the panel itself, so the expected texts are written with the
        // same 12-hour or 24-hour choice as the tiles.
        const bool pm = form->CalendarPanel()->PM();
        for (size_t i = 0; i < day.people.size(); ++i) {
            const agenda::PersonDay& person = day.people[i];
            SCOPED_TRACE(person.name.toStdString());
            EXPECT_EQ(person.name, people.at(static_cast<qsizetype>(i)));
            TCalendarObject* column = Column(person.name);
            ASSERT_NE(column, nullptr);
            // With details on, Ben's one meeting gives two tiles: the busy block, then the
            // appointment. Dirk's one hour also gives two, the same block twice, since his details
            // could not be read. With details switched off each of them has one tile.
            QStringList expected = TileTextsOf(person.freeBusy, day.date, pm, true);
            if (person.details)
                expected += TileTextsOf(person.appointments, day.date, pm, false);
            else if (AppRegistry->GetAppointmentsDetails())
                expected += TileTextsOf(person.freeBusy, day.date, pm, true);
            EXPECT_EQ(TileTexts(column), expected);
        }
    }
};

TEST_F(AgendaTest, ListsWhatTheColumnsShowAndKeepsDetailsToThoseWhoShareThem)
{
    ShowTeam(Team);
    // ShowTeam has to run first, because it makes the form whose CDO object is used here. Sharing
    // that object means that the agenda and the columns read the same store as the same user.
    const agenda::Day day = agenda::ReadDay(*form->CDO(), Team, DateFromQDate(Day));
    ExpectColumnsMatch(day, Team);
    EXPECT_TRUE(day.people[0].details);
    EXPECT_TRUE(day.people[1].details);
    EXPECT_TRUE(day.people[2].details);
    EXPECT_FALSE(day.people[3].details) << "Dirk shares free/busy only";

    const QByteArray json = agenda::ToJson(day);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = document.object();
    EXPECT_EQ(root.value(QStringLiteral("date")).toString(), QStringLiteral("2026-03-10"));
    const QJsonArray people = root.value(QStringLiteral("people")).toArray();
    ASSERT_EQ(people.size(), 4);

    const QJsonObject ben = people.at(0).toObject();
    EXPECT_EQ(ben.value(QStringLiteral("name")).toString(), QStringLiteral("Ben Cole"));
    EXPECT_TRUE(ben.value(QStringLiteral("details")).toBool());
    // Asks for the key and not for an empty list: where details were read the free/busy list is
    // left out of the JSON altogether, though the PersonDay in memory still holds it.
    EXPECT_FALSE(ben.contains(QStringLiteral("freeBusy")));
    const QJsonArray benItems = ben.value(QStringLiteral("appointments")).toArray();
    ASSERT_EQ(benItems.size(), 1);
    const QJsonObject review = benItems.at(0).toObject();
    EXPECT_EQ(review.value(QStringLiteral("start")).toString(), QStringLiteral("2026-03-10T09:00:00"));
    EXPECT_EQ(review.value(QStringLiteral("end")).toString(), QStringLiteral("2026-03-10T10:00:00"));
    // Compared as a JSON value because toBool() would also give false for a missing key; this way
    // the key must be there and hold a boolean.
    EXPECT_EQ(review.value(QStringLiteral("allDay")), QJsonValue(false));
    EXPECT_EQ(review.value(QStringLiteral("subject")).toString(), QStringLiteral("Review"));
    EXPECT_EQ(review.value(QStringLiteral("location")).toString(), QStringLiteral("Room 4"));
    EXPECT_EQ(review.value(QStringLiteral("busyStatus")).toString(), QStringLiteral("busy"));

    const QJsonObject conference =
        people.at(2).toObject().value(QStringLiteral("appointments")).toArray().at(0).toObject();
    EXPECT_EQ(conference.value(QStringLiteral("subject")).toString(), QStringLiteral("Conference"));
    EXPECT_EQ(conference.value(QStringLiteral("allDay")), QJsonValue(true));
    EXPECT_EQ(conference.value(QStringLiteral("start")).toString(), QStringLiteral("2026-03-10T00:00:00"));
    // The end is exclusive: an event that fills 10 March ends at midnight on 11 March, not at
    // 23:59.
    EXPECT_EQ(conference.value(QStringLiteral("end")).toString(), QStringLiteral("2026-03-11T00:00:00"));

    // Dirk: his busy hour, never his subject.
    const QJsonObject dirk = people.at(3).toObject();
    EXPECT_FALSE(dirk.value(QStringLiteral("details")).toBool());
    EXPECT_FALSE(dirk.contains(QStringLiteral("appointments")));
    const QJsonArray blocks = dirk.value(QStringLiteral("freeBusy")).toArray();
    ASSERT_EQ(blocks.size(), 1);
    // The object is compared as a whole, so one key too many, such as a subject or a location,
    // fails just as a wrong time does.
    EXPECT_EQ(blocks.at(0).toObject(),
              (QJsonObject{{QStringLiteral("start"), QStringLiteral("2026-03-10T14:00:00")},
                           {QStringLiteral("end"), QStringLiteral("2026-03-10T15:00:00")},
                           {QStringLiteral("busyStatus"), QStringLiteral("busy")}}));
    // Searching the raw output finds the subject in whatever field or line it might turn up,
    // beyond the keys looked at above.
    EXPECT_FALSE(json.contains("Doctor"));
    EXPECT_FALSE(agenda::ToText(day).contains(QStringLiteral("Doctor")));

    // The window's own handler is back: a reload still makes tiles.
    ASSERT_TRUE(form->LoadCalendars({QStringLiteral("Ben Cole")}));
    // Two tiles for one meeting, the free/busy block and the appointment. A single one or none
    // would mean that reading the agenda had changed how the window receives its entries.
    EXPECT_EQ(form->CalendarPanel()->Calendar(0)->Appointments().size(), 2);
}

// With "Appointments details" off nobody's subjects are read, shared or not.
TEST_F(AgendaTest, DetailsSwitchedOffGiveFreeBusyBlocksOnly)
{
    // Has to be set before ShowTeam and ReadDay, so that the columns and the agenda are both read
    // with details off. ExpectColumnsMatch looks at the same setting and then expects one
    // free/busy pass.
    SetDetails(false);
    ShowTeam(Team);
    const agenda::Day day = agenda::ReadDay(*form->CDO(), Team, DateFromQDate(Day));
    ExpectColumnsMatch(day, Team);
    for (const agenda::PersonDay& person : day.people) {
        EXPECT_FALSE(person.details) << person.name.toStdString();
        EXPECT_TRUE(person.appointments.empty()) << person.name.toStdString();
    }
    const QJsonArray people = QJsonDocument::fromJson(agenda::ToJson(day)).object().value(QStringLiteral("people")).toArray();
    ASSERT_EQ(people.size(), 4);
    // Ben shares his details, yet with the setting off he is listed as Dirk is: a block with his
    // busy time in place of the appointment.
    const QJsonArray ben = people.at(0).toObject().value(QStringLiteral("freeBusy")).toArray();
    ASSERT_EQ(ben.size(), 1);
    EXPECT_EQ(ben.at(0).toObject().value(QStringLiteral("start")).toString(), QStringLiteral("2026-03-10T09:00:00"));
    for (const char* subject : {"Review", "Stand-up", "Conference", "Doctor"})
        EXPECT_FALSE(agenda::ToJson(day).contains(subject)) << subject;
}

// The text follows the user's locale (date, clock) and the catalogue's language. An all-day event
// without a transparency is busy, as iCalendar has it; an unknown person gets the block that says the
// day could not be read, as the window's column does.
TEST_F(AgendaTest, TextFollowsTheLocaleAndTheLanguage)
{
    // A case holds the complete text, line by line. The empty strings are the blank lines after
    // the date and between people; the last one comes from splitting at the newline that ends the
    // text.
    struct Case {
        const char* locale;
        const char* language;
        QStringList lines;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "Deutsch",
         {"10.03.2026", "", "Ben Cole", "  09:00 - 10:00  Review, Room 4 (Gebucht)", "", "Anna Berg",
          "  08:30 - 09:00  Stand-up (Gebucht)", "", "Cleo Dahl", "  Ganztägiges Ereignis  Conference (Gebucht)", "",
          "Dirk Eck  (nur Frei/Gebucht-Zeiten)", "  14:00 - 15:00  Gebucht", "", "Niemand Bekannt  (nur Frei/Gebucht-Zeiten)",
          "  Daten nicht verfügbar", ""}},
        {"fr_FR.UTF-8", "Français",
         {"10/03/2026", "", "Ben Cole", "  09:00 - 10:00  Review, Room 4 (Occupé)", "", "Anna Berg",
          "  08:30 - 09:00  Stand-up (Occupé)", "", "Cleo Dahl", "  Toute la journée  Conference (Occupé)", "",
          "Dirk Eck  (disponibilités seulement)", "  14:00 - 15:00  Occupé", "",
          "Niemand Bekannt  (disponibilités seulement)", "  Données indisponibles", ""}},
        {"en_US.UTF-8", "English",
         {"03/10/2026", "", "Ben Cole", "  09:00 AM - 10:00 AM  Review, Room 4 (Busy)", "", "Anna Berg",
          "  08:30 AM - 09:00 AM  Stand-up (Busy)", "", "Cleo Dahl", "  All day Event  Conference (Busy)", "",
          "Dirk Eck  (free/busy times only)", "  02:00 PM - 03:00 PM  Busy", "",
          "Niemand Bekannt  (free/busy times only)", "  Unable to get data", ""}},
    };
    QStringList people = Team;
    people << QStringLiteral("Niemand Bekannt");
    const QString catalogue = testsupport::fixturesDir() + QStringLiteral("/../data/Language.cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(testsupport::setTimeLocale(c.locale));
        // The catalogue is a global that the window and the agenda both translate with, so it is
        // replaced before ShowTeam makes the window of this case. The old one is deleted here
        // because the pointer to it is overwritten next.
        delete AppLanguage;
        AppLanguage = new TRVLanguage(catalogue, QString::fromUtf8(c.language));
        ShowTeam(people);
        const agenda::Day day = agenda::ReadDay(*form->CDO(), people, DateFromQDate(Day));
        ExpectColumnsMatch(day, people);
        EXPECT_EQ(agenda::ToText(day).split(QLatin1Char('\n')), c.lines);
        // Drops the window, so that the next case builds a new one under its own locale and
        // language.
        form.reset();
    }
}

// Subjects come from other people's invitations: on a terminal none of them may break a line or send
// a control sequence (cursor moves, a new window title, a cleared screen).
TEST(AgendaText, ControlCharactersInSubjectsBecomeSpaces)
{
    // The day is put together by hand, without window, store or fixture, because the text needs
    // nothing but the Day structure.
    const TDateTime day = EncodeDate(2026, 3, 10);
    agenda::Day agendaDay;
    agendaDay.date = day;
    agenda::PersonDay person;
    person.name = QStringLiteral("Eve\x1b]0;owned\x07");
    person.details = true;
    // A TDateTime counts days, so 9.0 / 24 is nine hours after midnight. The strings mix line
    // breaks, escape, delete, backspace, tab and U+009B, a control character above the ASCII
    // range.
    person.appointments.push_back({day + 9.0 / 24, day + 10.0 / 24, false,
                                   QStringLiteral("Line\r\nbreak\rand\nmore\x1b[2J\x7f\u009b31m\ttab"),
                                   QStringLiteral("Room\x08\x08\x08Hall"), 2});
    agendaDay.people.push_back(person);
    const QString text = agenda::ToText(agendaDay);
    // The category covers the low control characters, delete and the range from U+0080 to U+009F.
    // The newline is let through because the text itself uses it to end lines.
    for (QChar c : text)
        EXPECT_TRUE(c == QLatin1Char('\n') || c.category() != QChar::Other_Control) << int(c.unicode());
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The date, a blank line, the name, the one appointment and the empty rest after the last
    // newline. A line break left in the subject would raise the count.
    ASSERT_EQ(lines.size(), 5) << text.toStdString();
    // Escape and bell turn into one space each and the printable rest stays, so the name ends in a
    // space.
    EXPECT_EQ(lines[2], QStringLiteral("Eve ]0;owned "));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("  Line break and more [2J  31m tab, Room   Hall (Busy)")))
        << lines[3].toStdString();
}

// A bare run of the program: the demo's first start in a home of its own, then the program itself.
class DemoDay : public AgendaTest {
protected:
    void SetUp() override
    {
        AgendaTest::SetUp();
        // Checked before anything is started: a build without the two programs skips these tests
        // instead of failing them.
        if (!QFileInfo::exists(testsupport::binDir() + QStringLiteral("/rostiva"))
            || !QFileInfo::exists(testsupport::binDir() + QStringLiteral("/rostiva-demo")))
            GTEST_SKIP() << "build the rostiva and rostiva-demo targets to run these";
        ASSERT_TRUE(home.isValid());
    }

    // Exit code, standard output, standard error.
    std::tuple<int, QByteArray, QString> Run(const QString& program, const QStringList& arguments)
    {
        // Starts from this process's environment and moves the home and XDG directories into the
        // temporary one, so a run neither reads nor changes the settings and stores of whoever
        // runs the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(testsupport::binDir() + QLatin1Char('/') + program, arguments);
        // A run that hangs is ended after a minute and reported. The exit code of -1 then makes
        // the caller's check for 0 stop the test.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << program.toStdString() << " did not end";
            return {-1, {}, {}};
        }
        // After a crash exitCode() means nothing, so a crash is turned into -1 and cannot pass for
        // a success.
        const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return {code, process.readAllStandardOutput(), QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // Lies below the XDG_DATA_HOME that Run sets; the two have to change together.
    QString DemoStore() const { return home.path() + QStringLiteral("/data/rostiva/demo"); }

    QTemporaryDir home;
};

TEST_F(DemoDay, AgendaAsJsonListsWhatTheWindowShows)
{
    const QString date = Day.toString(Qt::ISODate);
    const auto [setupCode, setupOut, setupErr] = Run(QStringLiteral("rostiva-demo"), {QStringLiteral("--first-start"), QStringLiteral("--date"), date});
    ASSERT_EQ(setupCode, 0) << setupErr.toStdString();
    const auto [code, out, err] = Run(QStringLiteral("rostiva"), {QStringLiteral("--agenda"), QStringLiteral("--format"),
                                                                  QStringLiteral("json"), QStringLiteral("--date"), date});
    ASSERT_EQ(code, 0) << err.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << out.constData();
    EXPECT_EQ(document.object().value(QStringLiteral("date")).toString(), date);

    // The same day and people in this process's window, over the store the demo wrote.
    agenda::Day fromJson;
    // The printed JSON is turned back into a Day, so that the helpers which build tile texts from
    // an agenda read in this process also work on the program's output.
    fromJson.date = DateFromQDate(Day);
    QStringList names;
    int withDetails = 0;
    int withoutDetails = 0;
    for (const QJsonValue& value : document.object().value(QStringLiteral("people")).toArray()) {
        const QJsonObject object = value.toObject();
        agenda::PersonDay person;
        person.name = object.value(QStringLiteral("name")).toString();
        person.details = object.value(QStringLiteral("details")).toBool();
        // A person has one list or the other in the JSON, and "details" says which; the entries go
        // into the matching list of PersonDay.
        const QJsonArray items = object.value(person.details ? QStringLiteral("appointments") : QStringLiteral("freeBusy")).toArray();
        for (const QJsonValue& item : items)
            (person.details ? person.appointments : person.freeBusy).push_back(EntryFromJson(item.toObject()));
        (person.details ? withDetails : withoutDetails) += 1;
        names << person.name;
        fromJson.people.push_back(person);
    }
    ASSERT_EQ(names.size(), 12) << out.constData();
    EXPECT_GE(withDetails, 8);
    EXPECT_GE(withoutDetails, 1) << "someone in the demo shares free/busy only";

    // The store names its owner in a file called "owner" somewhere below it. The address in it,
    // without the "mailto:", becomes the user of the profile, so the window here logs on as the
    // person the demo was made for.
    QDirIterator owners(DemoStore(), {QStringLiteral("owner")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(owners.hasNext());
    QFile owner(owners.next());
    ASSERT_TRUE(owner.open(QIODevice::ReadOnly));
    RegisterProfile(DemoStore(), QString::fromUtf8(owner.readAll()).trimmed().remove(QStringLiteral("mailto:")));
    SetDetails(true);
    ShowTeam(names);
    const bool pm = form->CalendarPanel()->PM();
    for (const agenda::PersonDay& person : fromJson.people) {
        SCOPED_TRACE(person.name.toStdString());
        const QStringList tiles = TileTexts(Column(person.name));
        // The JSON leaves the free/busy pass out where details were read: the column ends with them.
        const QStringList listed = person.details ? TileTextsOf(person.appointments, fromJson.date, pm, false)
                                                  : TileTextsOf(person.freeBusy, fromJson.date, pm, true);
        // Keeps the start position below from going negative. With 7 tiles and 4 listed entries,
        // the tiles from position 3 on are compared.
        ASSERT_GE(tiles.size(), listed.size());
        EXPECT_EQ(tiles.mid(tiles.size() - listed.size()), listed);
        // An empty list would match the end of whatever column there is, so the comparison above
        // proves something only if there are entries.
        if (person.details)
            EXPECT_FALSE(listed.isEmpty());
        else
            EXPECT_EQ(tiles.size(), 2 * listed.size()) << "the free/busy pass, and again in place of the details";
    }
}

} // namespace
