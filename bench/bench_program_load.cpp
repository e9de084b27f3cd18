// What the user waits for and what the program holds: the main window over a vdir store of a large
// team, timed from RefreshCalendars (or a pick in the date picker) to the painted view, with the
// process's peak and current memory once the view is loaded.
//
// The store is generated into a temporary folder: 30 persons (plus colleagues without a calendar in
// the address book) with 2,000 items each over about three years around the measured day, a tenth of
// them recurring (weekly and daily, open-ended, counted or ending, half with EXDATE, a moved and a
// cancelled occurrence), the rest single events, timed in Europe/Berlin with the VTIMEZONE that CalDAV
// servers put into every item, some in UTC, floating or all-day. A messaging profile over the store and
// the 30 names as the stored calendar list sit in a temporary user hive; the machine hive is a copy of
// the one shipped beside the executable.
//
// Every run is a fresh process, so "first load" is truly the first after start (only the files sit in
// the page cache after the first run) and the peak memory is that of one program run:
//   first load     RefreshCalendars() on the freshly shown window: every item file is read and parsed
//   other day      the date picker set to another day: the store is warm, nothing is parsed
//   same day       RefreshCalendars() again on the shown day
//   many events    the date picker set to a conference day (40 items per person), from the measured day
// each split into the load itself (store, automation, tiles), the events it leaves (layouts, deferred
// deletes) and the paint of the whole window. Then the store alone, without window or automation:
// a fresh store parsing every person, and the warm store answering a day as the servers ask it.
//
//   bench_program_load [--persons=30] [--items=2000] [--runs=3] [--reloads=10] [--keep] [--root=DIR]
//                      [--no-vtimezone] [--cold-index] [--generate-only]
//
// --generate-only writes the store and the hives under --root (a new temporary folder without it) and
// stops: bench/vs-khal.sh times whole program starts over them.
// --no-vtimezone writes the zoned items without their VTIMEZONE (TZID only), as some exporters do.
// The store's index of parsed items lives in DIR/cache: the first run builds it, later runs start warm;
// --cold-index removes it before every run, so every run parses every file.
// --keep leaves the generated folder and --root=DIR reuses one, so that one run can be profiled alone:
//   valgrind --tool=callgrind bench_program_load --child --root=DIR --persons=N --items=M --reloads=3
// (--store-alone adds the store by itself to such a run; the first of the parent's runs does so.)
#include "app/Main.h"
#include "calendar/store/vdirstore.h"
#include "dayview/RVCalendar.h"
#include "i18n/RVLanguage.h"
#include "messaging/messaging.h"
#include "messaging/profiles.h"
#include "platform/core/appdir.h"
#include "platform/core/datetime.h"
#include "platform/core/heappages.h"
#include "platform/registry/registry.h"
#include "platform/vcl/messagebox.h"
#include "settings/RVRegistry.h"

#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <malloc.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const QDate MeasuredDay(2026, 3, 10); // a Tuesday
// A conference day two weeks on: every person's single items 1 to 44 fall on it (40 of them).
const QDate PackedDay(2026, 3, 24);
constexpr int PackedItems = 45;

struct Options {
    int persons = 30;
    int items = 2000;
    int runs = 3;
    int reloads = 10;
    bool keep = false;
    bool child = false;
    bool storeAlone = false; // a run also times the store by itself (it parses everything once more)
    bool embeddedZones = true; // items carry their VTIMEZONE, as CalDAV servers write them
    bool coldIndex = false;    // no index left from an earlier run
    bool generateOnly = false; // write the store and the hives under --root for whole-process runs, then stop
    std::string root;
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name, std::string& out) {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) != 0)
                return false;
            out = arg.substr(prefix.size());
            return true;
        };
        std::string v;
        if (arg == "--keep")
            o.keep = true;
        else if (arg == "--child")
            o.child = true;
        else if (arg == "--store-alone")
            o.storeAlone = true;
        else if (arg == "--no-vtimezone")
            o.embeddedZones = false;
        else if (arg == "--cold-index")
            o.coldIndex = true;
        else if (arg == "--generate-only")
            o.generateOnly = true;
        else if (value("--persons", v))
            o.persons = std::max(1, std::atoi(v.c_str()));
        else if (value("--items", v))
            o.items = std::max(10, std::atoi(v.c_str()));
        else if (value("--runs", v))
            o.runs = std::max(1, std::atoi(v.c_str()));
        else if (value("--reloads", v))
            o.reloads = std::max(1, std::atoi(v.c_str()));
        else if (value("--root", v))
            o.root = v;
        else {
            std::fprintf(stderr, "bench_program_load: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// ---- The team ------------------------------------------------------------------------------------

const char* const Given[] = {"Anna", "Ben", "Clara", "David", "Elif", "Felix", "Greta", "Hannes", "Ida", "Jonas",
                             "Karla", "Lars", "Mira", "Nils", "Olga", "Paul", "Quirin", "Rosa", "Sven", "Tanja",
                             "Ulf", "Vera", "Wim", "Xenia", "Yann", "Zoe", "Amir", "Bea", "Carlo", "Dana"};
const char* const Family[] = {"Berg", "Cole", "Dahl", "Eck", "Falk", "Gruber", "Hahn", "Imhof", "Jung", "Kern",
                              "Lang", "Moser", "Nagel", "Ott", "Pohl", "Rauch", "Sauer", "Thal", "Urban", "Vogel",
                              "Wolf", "Zander", "Arndt", "Brandt", "Conrad", "Dietz", "Engel", "Frey", "Graf", "Horn"};
constexpr int NameCount = 30;

// Person k's name; beyond 30 the pairs repeat with a number, so any team size has unique names.
std::string PersonName(int k)
{
    std::string name = std::string(Given[k % NameCount]) + " " + Family[(k * 7 + k / NameCount) % NameCount];
    if (k >= NameCount * NameCount)
        name += " " + std::to_string(k);
    return name;
}

std::string PersonEmail(int k)
{
    std::string local = std::string(Given[k % NameCount]) + "." + Family[(k * 7 + k / NameCount) % NameCount];
    if (k >= NameCount * NameCount)
        local += std::to_string(k);
    std::transform(local.begin(), local.end(), local.begin(), [](unsigned char c) { return std::tolower(c); });
    return local + "@bench.example";
}

std::string Hex(std::uint64_t value, int digits)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
    return buffer;
}

// A UUID-shaped identifier, the same for the same seed.
std::string Uuid(std::uint64_t seed)
{
    std::mt19937_64 r(seed * 0x9E3779B97F4A7C15ull + 17);
    const std::uint64_t a = r(), b = r();
    return Hex(a >> 32, 8) + "-" + Hex((a >> 16) & 0xffff, 4) + "-4" + Hex(a & 0xfff, 3) + "-a" + Hex(b >> 52, 3) + "-"
           + Hex(b & 0xffffffffffffull, 12);
}

std::string PersonUid(int k) { return Uuid(1000000 + k); }

// ---- iCalendar text ----------------------------------------------------------------------------

const char* const BerlinZone = "BEGIN:VTIMEZONE\r\n"
                               "TZID:Europe/Berlin\r\n"
                               "BEGIN:DAYLIGHT\r\n"
                               "TZOFFSETFROM:+0100\r\n"
                               "TZOFFSETTO:+0200\r\n"
                               "TZNAME:CEST\r\n"
                               "DTSTART:19700329T020000\r\n"
                               "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                               "END:DAYLIGHT\r\n"
                               "BEGIN:STANDARD\r\n"
                               "TZOFFSETFROM:+0200\r\n"
                               "TZOFFSETTO:+0100\r\n"
                               "TZNAME:CET\r\n"
                               "DTSTART:19701025T030000\r\n"
                               "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                               "END:STANDARD\r\n"
                               "END:VTIMEZONE\r\n";

std::string DateText(const QDate& d)
{
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02d", d.year(), d.month(), d.day());
    return b;
}

std::string LocalText(const QDate& d, int minutes)
{
    char b[16];
    std::snprintf(b, sizeof b, "T%02d%02d00", minutes / 60, minutes % 60);
    return DateText(d) + b;
}

// Content lines are folded at 75 octets, as every writer does (ASCII only here).
void AddLine(std::string& out, const std::string& line)
{
    std::size_t pos = 0;
    std::size_t limit = 75;
    while (line.size() - pos > limit) {
        out.append(line, pos, limit);
        out += "\r\n ";
        pos += limit;
        limit = 74;
    }
    out.append(line, pos, std::string::npos);
    out += "\r\n";
}

enum class Clock { Berlin, Utc, Floating, AllDay };

const char* const Subjects[] = {"Project sync", "1:1", "Design review", "Customer call", "Sprint planning",
                                "Budget review", "Interview", "Lunch with partners", "Architecture board",
                                "Release check", "Workshop", "Training", "Dentist", "Team retro", "Roadmap"};
const char* const Rooms[] = {"Room Elbe", "Room Rhein", "Room Main", "Online", "Building B, 3.14", "Cafeteria"};

struct Generated {
    long long files = 0;
    long long bytes = 0;
    long long recurring = 0;
};

class PersonCalendar {
public:
    PersonCalendar(int person, int persons, bool embeddedZones)
        : m_person(person), m_persons(persons), m_embeddedZones(embeddedZones), m_random(4242 + person)
    {
    }

    // The text of item i and its file name.
    std::pair<std::string, std::string> Item(int i)
    {
        const std::string uid = Uuid((static_cast<std::uint64_t>(m_person) << 32) | static_cast<std::uint64_t>(i));
        const bool recurring = i % 10 == 0;
        std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva bench//load//EN\r\nCALSCALE:GREGORIAN\r\n";
        const Clock clock = recurring ? (pick(10) < 8 ? Clock::Berlin : Clock::Floating) : PickClock();
        if (clock == Clock::Berlin && m_embeddedZones)
            text += BerlinZone;
        text += recurring ? Series(uid, i, clock) : Single(uid, i, clock);
        text += "END:VCALENDAR\r\n";
        return {uid + ".ics", text};
    }

private:
    int pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }

    Clock PickClock()
    {
        const int r = pick(100);
        return r < 70 ? Clock::Berlin : r < 85 ? Clock::Utc : r < 90 ? Clock::Floating : Clock::AllDay;
    }

    // A working day in the three years around the measured day: two years back, one ahead. A few fall
    // on weekends; the others are drawn again, so no weekday gets more than its share.
    QDate WorkDay()
    {
        for (;;) {
            const QDate d = MeasuredDay.addDays(pick(3 * 365) - 2 * 365);
            if (d.dayOfWeek() <= 5 || pick(20) == 0)
                return d;
        }
    }

    std::string Start(Clock clock, const QDate& day, int minutes)
    {
        switch (clock) {
        case Clock::Berlin: return "DTSTART;TZID=Europe/Berlin:" + LocalText(day, minutes);
        // UTC as some servers write it; an hour off local time is close enough for the load.
        case Clock::Utc: return "DTSTART:" + LocalText(day, minutes - 60) + "Z";
        case Clock::Floating: return "DTSTART:" + LocalText(day, minutes);
        case Clock::AllDay: return "DTSTART;VALUE=DATE:" + DateText(day);
        }
        return {};
    }

    std::string End(Clock clock, const QDate& day, int minutes)
    {
        switch (clock) {
        case Clock::Berlin: return "DTEND;TZID=Europe/Berlin:" + LocalText(day, minutes);
        case Clock::Utc: return "DTEND:" + LocalText(day, minutes - 60) + "Z";
        case Clock::Floating: return "DTEND:" + LocalText(day, minutes);
        case Clock::AllDay: return "DTEND;VALUE=DATE:" + DateText(day);
        }
        return {};
    }

    // What every VEVENT carries besides its times: stamps, texts, people, status and sometimes an alarm.
    void Common(std::string& out, const std::string& uid, int i, bool meeting)
    {
        AddLine(out, "UID:" + uid);
        AddLine(out, "DTSTAMP:20260101T080000Z");
        AddLine(out, "CREATED:20230415T101500Z");
        AddLine(out, "LAST-MODIFIED:20251120T134500Z");
        AddLine(out, "SEQUENCE:" + std::to_string(pick(3)));
        AddLine(out, std::string("SUMMARY:") + Subjects[pick(15)] + " #" + std::to_string(i));
        if (pick(3) != 0)
            AddLine(out, std::string("LOCATION:") + Rooms[pick(6)]);
        if (pick(4) == 0)
            AddLine(out, "DESCRIPTION:Agenda: status of the open items\\, decisions on the next steps and "
                         "anything else that came up since the last meeting. Please read the notes beforehand.");
        if (meeting) {
            const int organizer = pick(m_persons);
            AddLine(out, "ORGANIZER;CN=" + PersonName(organizer) + ":mailto:" + PersonEmail(organizer));
            for (int a = 0; a < 3; ++a) {
                const int who = pick(m_persons);
                AddLine(out, "ATTENDEE;CN=" + PersonName(who) + ";ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:"
                                 + PersonEmail(who));
            }
        }
        switch (pick(12)) {
        case 0: AddLine(out, "TRANSP:TRANSPARENT"); break;
        case 1: AddLine(out, "STATUS:TENTATIVE"); break;
        case 2: AddLine(out, "X-MICROSOFT-CDO-BUSYSTATUS:OOF"); break;
        default: AddLine(out, "STATUS:CONFIRMED"); break;
        }
        AddLine(out, "CLASS:PUBLIC");
        if (pick(5) == 0)
            out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
    }

    std::string Single(const std::string& uid, int i, Clock clock)
    {
        const QDate day = i < PackedItems ? PackedDay : WorkDay();
        std::string out = "BEGIN:VEVENT\r\n";
        if (clock == Clock::AllDay) {
            const int days = pick(4) == 0 ? 2 + pick(4) : 1;
            AddLine(out, Start(clock, day, 0));
            AddLine(out, End(clock, day.addDays(days), 0));
        } else {
            const int start = (7 + pick(11)) * 60 + 15 * pick(4);
            AddLine(out, Start(clock, day, start));
            AddLine(out, End(clock, day, start + 30 * (1 + pick(4))));
        }
        Common(out, uid, i, pick(5) < 2);
        return out + "END:VEVENT\r\n";
    }

    // A series: the first item of a person is the open-ended daily stand-up; the others are weekly
    // (now and then every other week) or short daily runs such as a training week.
    std::string Series(const std::string& uid, int i, Clock clock)
    {
        static const char* const Days[] = {"MO", "TU", "WE", "TH", "FR"};
        const bool standUp = i == 0;
        const bool weekly = !standUp && pick(10) < 7;
        QDate first = standUp ? MeasuredDay.addDays(-400 - pick(200)) : WorkDay();
        while (first.dayOfWeek() > 5)
            first = first.addDays(1);
        const int start = standUp ? 9 * 60 + 15 : (8 + pick(9)) * 60 + 30 * pick(2);
        const int length = standUp ? 15 : 30 * (1 + pick(3));
        std::string rule;
        int step = 1; // days between two occurrences, for placing exceptions
        if (standUp) {
            rule = "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR";
        } else if (weekly) {
            const int interval = pick(10) < 7 ? 1 : 2;
            step = 7 * interval;
            rule = std::string("RRULE:FREQ=WEEKLY;BYDAY=") + Days[first.dayOfWeek() - 1];
            if (interval > 1)
                rule += ";INTERVAL=" + std::to_string(interval);
            // One in ten runs on without end.
            const int end = pick(10);
            if (end >= 1 && end < 6)
                rule += ";COUNT=" + std::to_string(5 + pick(46));
            else if (end >= 6)
                rule += ";UNTIL=" + DateText(first.addDays(28 + pick(340))) + "T235959Z";
        } else {
            rule = pick(2) ? "RRULE:FREQ=DAILY;COUNT=" + std::to_string(2 + pick(9))
                           : "RRULE:FREQ=DAILY;UNTIL=" + DateText(first.addDays(3 + pick(12))) + "T235959Z";
        }

        std::string out = "BEGIN:VEVENT\r\n";
        AddLine(out, Start(clock, first, start));
        AddLine(out, End(clock, first, start + length));
        AddLine(out, rule);
        std::string overrides;
        if (standUp || pick(2) == 0) {
            // The stand-up's exceptions sit around the measured day; the others' early in the series.
            const QDate skipped = standUp ? MeasuredDay.addDays(-7) : first.addDays(step);
            const QDate moved = standUp ? MeasuredDay.addDays(1) : first.addDays(2 * step);
            const QDate dropped = standUp ? MeasuredDay.addDays(8) : first.addDays(3 * step);
            const std::string exdate = clock == Clock::Berlin ? "EXDATE;TZID=Europe/Berlin:" : "EXDATE:";
            AddLine(out, exdate + LocalText(skipped, start));
            const std::string rid = clock == Clock::Berlin ? "RECURRENCE-ID;TZID=Europe/Berlin:" : "RECURRENCE-ID:";
            overrides += "BEGIN:VEVENT\r\n";
            AddLine(overrides, "UID:" + uid);
            AddLine(overrides, rid + LocalText(moved, start));
            AddLine(overrides, Start(clock, moved, start + 60));
            AddLine(overrides, End(clock, moved, start + 60 + length));
            AddLine(overrides, "DTSTAMP:20260101T080000Z");
            AddLine(overrides, "SUMMARY:Moved #" + std::to_string(i));
            overrides += "END:VEVENT\r\nBEGIN:VEVENT\r\n";
            AddLine(overrides, "UID:" + uid);
            AddLine(overrides, rid + LocalText(dropped, start));
            AddLine(overrides, Start(clock, dropped, start));
            AddLine(overrides, End(clock, dropped, start + length));
            AddLine(overrides, "DTSTAMP:20260101T080000Z");
            AddLine(overrides, "STATUS:CANCELLED");
            overrides += "END:VEVENT\r\n";
        }
        Common(out, uid, i, !standUp && pick(2) == 0);
        return out + "END:VEVENT\r\n" + overrides;
    }

    int m_person;
    int m_persons;
    bool m_embeddedZones;
    std::mt19937 m_random;
};

bool WriteText(const fs::path& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

std::string VCard(const std::string& uid, const std::string& name, const std::string& email, const std::string& title)
{
    const std::size_t space = name.find(' ');
    std::string out = "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//Rostiva bench//load//EN\r\n";
    AddLine(out, "UID:urn:uuid:" + uid);
    AddLine(out, "FN:" + name);
    AddLine(out, "N:" + name.substr(space + 1) + ";" + name.substr(0, space) + ";;;");
    AddLine(out, "EMAIL;TYPE=work:" + email);
    AddLine(out, "ORG:Bench Industries");
    AddLine(out, "TITLE:" + title);
    AddLine(out, "TEL;TYPE=work:+49 30 1234 " + email.substr(0, 2));
    return out + "END:VCARD\r\n";
}

// The store: the persons with a calendar each, and as many colleagues again without one.
bool GenerateStore(const fs::path& store, const Options& o, Generated& g)
{
    fs::create_directories(store / "contacts");
    for (int k = 0; k < 2 * o.persons; ++k) {
        const std::string card = VCard(PersonUid(k), PersonName(k), PersonEmail(k), k < o.persons ? "Engineer" : "Colleague");
        if (!WriteText(store / "contacts" / (PersonUid(k) + ".vcf"), card))
            return false;
        g.bytes += static_cast<long long>(card.size());
        ++g.files;
    }
    for (int k = 0; k < o.persons; ++k) {
        const fs::path folder = store / PersonUid(k).substr(0, 8);
        fs::create_directories(folder);
        WriteText(folder / "owner", "mailto:" + PersonEmail(k) + "\n");
        WriteText(folder / "displayname", PersonName(k) + "\n");
        PersonCalendar calendar(k, o.persons, o.embeddedZones);
        for (int i = 0; i < o.items; ++i) {
            const auto [name, text] = calendar.Item(i);
            if (!WriteText(folder / name, text))
                return false;
            g.bytes += static_cast<long long>(text.size());
            ++g.files;
            if (i % 10 == 0)
                ++g.recurring;
        }
    }
    return true;
}

// ---- Hives -------------------------------------------------------------------------------------

// A shipped data file where the program itself would find it.
std::string ShippedFile(const char* name)
{
    return DataFilePath(QString::fromLatin1(name)).toStdString();
}

void UseHives(const fs::path& root)
{
    registry::HiveLocations where;
    where.userHive = (root / "hives" / "user.reg").string();
    where.userTemplate = ShippedFile("default-user.reg");
    where.machineHive = (root / "hives" / "machine.reg").string();
    registry::SetHiveLocations(where);
}

bool SetString(HKEY key, const char* name, const std::string& value)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1))
           == ERROR_SUCCESS;
}

// The profile "Bench" over the store, logged on as the first person, and the program's settings: the
// team as the stored list, details on; no load at the first paint (the benchmark starts it), except for
// the whole-process runs of --generate-only, where the program loads as a user's would.
bool WriteHives(const fs::path& root, const Options& o)
{
    fs::create_directories(root / "hives");
    std::error_code error;
    fs::copy_file(ShippedFile("machine.reg"), root / "hives" / "machine.reg", fs::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "bench_program_load: no shipped machine.reg (%s)\n", error.message().c_str());
        return false;
    }
    fs::remove(root / "hives" / "user.reg", error);
    UseHives(root);

    const std::string profiles = messaging::ProfilesKeyPath().toStdString();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (profiles + "\\Bench").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    bool ok = SetString(key, "Store Kind", "vdir") && SetString(key, "Store Path", (root / "store").string())
              && SetString(key, "User", PersonEmail(0));
    RegCloseKey(key);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, profiles.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    ok = ok && SetString(key, "DefaultProfile", "Bench");
    RegCloseKey(key);

    AppRegistry = new TRVRegistry;
    QStringList names;
    for (int k = 0; k < o.persons; ++k)
        names << QString::fromStdString(PersonName(k));
    AppRegistry->SetRecipientList(names);
    AppRegistry->SetLoadLastCalendars(o.generateOnly);
    const bool details = AppRegistry->GetAppointmentsDetails();
    delete AppRegistry;
    AppRegistry = nullptr;
    if (!details)
        std::fprintf(stderr, "bench_program_load: \"Appointments details\" is off in the template\n");
    return ok;
}

// ---- Measuring ---------------------------------------------------------------------------------

using Clock_ = std::chrono::steady_clock;

double MsSince(Clock_::time_point t) { return std::chrono::duration<double, std::milli>(Clock_::now() - t).count(); }

// The main thread's processor time: what the work costs when other processes share the cores.
double CpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The whole process's processor time, worker threads included.
double ProcessCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Memory {
    long hwmKb = 0;
    long rssKb = 0;
    double heapMb = 0; // what malloc has handed out and not got back
};

Memory ReadMemory()
{
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            m.hwmKb = std::atol(line.c_str() + 6);
        else if (line.rfind("VmRSS:", 0) == 0)
            m.rssKb = std::atol(line.c_str() + 6);
    }
    const struct mallinfo2 info = mallinfo2();
    m.heapMb = static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    return m;
}

// What a child reports, one "name value" per line; the parent pools the runs.
void Report(const char* name, double value) { std::printf("%s %.3f\n", name, value); }
void ReportMemory(const char* stage, const Memory& m)
{
    std::printf("mem_%s_hwm %.3f\nmem_%s_rss %.3f\nmem_%s_heap %.3f\n", stage, m.hwmKb / 1024.0, stage, m.rssKb / 1024.0,
                stage, m.heapMb);
}

// The events a load leaves behind (layouts, deleted columns), then the whole window painted.
struct Phases {
    double load = 0, events = 0, paint = 0;
    double cpu = 0, loadCpu = 0;
    double total() const { return load + events + paint; }
};

Phases Timed(TMainForm& form, const std::function<void()>& load)
{
    Phases p;
    const double cpu = CpuMs();
    auto t = Clock_::now();
    load();
    p.load = MsSince(t);
    p.loadCpu = CpuMs() - cpu;
    t = Clock_::now();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    p.events = MsSince(t);
    t = Clock_::now();
    form.repaint();
    p.paint = MsSince(t);
    p.cpu = CpuMs() - cpu;
    return p;
}

void ReportPhases(const char* name, const Phases& p)
{
    std::printf("%s_total %.3f\n%s_load %.3f\n%s_events %.3f\n%s_paint %.3f\n%s_cpu %.3f\n%s_loadcpu %.3f\n", name,
                p.total(), name, p.load, name, p.events, name, p.paint, name, p.cpu, name, p.loadCpu);
}

int TileCount(TMainForm& form)
{
    int tiles = 0;
    TCalendarPanel* panel = form.CalendarPanel();
    for (int i = 0; i < panel->CalendarCount(); ++i)
        tiles += static_cast<int>(panel->Calendar(i)->Appointments().size());
    return tiles;
}

// One program run: start, show, load, reload; then the store alone.
int RunChild(int argc, char** argv, const Options& o)
{
    // Nothing may wait for a user: a box goes to the error output, and a run that hangs ends.
    alarm(3600);
    const auto processStart = Clock_::now();
    const fs::path root = o.root;
    UseHives(root);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    AppRegistry = new TRVRegistry;
    AppLanguage = new TRVLanguage;
    messaging::RegisterServers();

    int boxes = 0;
    {
        QApplication app(argc, argv);
        SetMessageBoxHook([&boxes](const QString&, const QString& text) {
            ++boxes;
            std::fprintf(stderr, "bench_program_load: box: %s\n", text.toLocal8Bit().constData());
        });
        ReportMemory("app", ReadMemory());

        auto t = Clock_::now();
        auto form = std::make_unique<TMainForm>();
        form->PickDate(MeasuredDay);
        Report("construct", MsSince(t));

        t = Clock_::now();
        bool firstPaint = false;
        QObject::connect(form.get(), &TMainForm::FirstPaintHandled, [&firstPaint] { firstPaint = true; });
        form->show();
        while (!firstPaint && MsSince(t) < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        form->repaint();
        Report("show", MsSince(t));
        ReportMemory("shown", ReadMemory());

        const double firstProcessCpu = ProcessCpuMs();
        const Phases first = Timed(*form, [&] { form->RefreshCalendars(); });
        Report("first_process_cpu", ProcessCpuMs() - firstProcessCpu);
        ReportPhases("first", first);
        Report("columns", form->CalendarPanel()->CalendarCount());
        Report("tiles_day", TileCount(*form));
        ReportMemory("loaded", ReadMemory());

        // Other days: the working days after the measured one, then back to it.
        QDate day = MeasuredDay;
        for (int k = 0; k < o.reloads; ++k) {
            do
                day = day.addDays(1);
            while (day.dayOfWeek() > 5);
            const QDate target = k + 1 == o.reloads ? MeasuredDay : day;
            const Phases p = Timed(*form, [&] { form->PickDate(target); });
            ReportPhases("other", p);
            Report("tiles_other", TileCount(*form));
        }
        for (int k = 0; k < o.reloads; ++k)
            ReportPhases("same", Timed(*form, [&] { form->RefreshCalendars(); }));
        Report("tiles_same", TileCount(*form));
        // The conference day, reached from the measured day each time.
        for (int k = 0; k < o.reloads; ++k) {
            ReportPhases("packed", Timed(*form, [&] { form->PickDate(PackedDay); }));
            Report("tiles_packed", TileCount(*form));
            form->PickDate(MeasuredDay);
            QCoreApplication::processEvents();
        }
        ReportMemory("reloaded", ReadMemory());
        Report("process", MsSince(processStart));

        form.reset();
    }

    // The store by itself: a fresh store object parses every calendar; then one day asked as the
    // servers ask it per person (free/busy of the day, appointments of the day a day wider each side).
    if (o.storeAlone) {
        const Memory before = ReadMemory();
        calendar::VdirStore::Options parseAll;
        parseAll.indexFolder.clear();
        calendar::VdirStore store(QString::fromStdString((root / "store").string()), QString::fromStdString(PersonEmail(0)),
                                   parseAll);
        std::vector<QString> ids;
        for (int k = 0; k < o.persons; ++k)
            ids.push_back(store.resolve(QString::fromStdString(PersonName(k))).id);
        const TDateTime d = DateFromQDate(MeasuredDay);
        auto t = Clock_::now();
        const double cpu = CpuMs();
        const double processCpu = ProcessCpuMs();
        std::size_t found = 0;
        for (const QString& id : ids)
            found += store.appointments(id, d, d + 1).size();
        Report("store_cold", MsSince(t));
        Report("store_cold_cpu", CpuMs() - cpu);
        Report("store_cold_process_cpu", ProcessCpuMs() - processCpu);
        const Memory after = ReadMemory();
        Report("store_parsed_mb", after.heapMb - before.heapMb);
        Report("store_files_parsed", store.stats().calendarFilesParsed);
        for (int k = 0; k < o.reloads; ++k) {
            t = Clock_::now();
            for (const QString& id : ids) {
                found += static_cast<std::size_t>(store.freeBusy(id, d + k, 30, 48).size());
                found += store.appointments(id, d + k - 1, d + k + 2).size();
            }
            Report("store_warm_day", MsSince(t));
        }
        for (int k = 0; k < o.reloads; ++k) {
            t = Clock_::now();
            for (const QString& id : ids)
                found += store.appointments(id, d + k, d + k + 1).size();
            Report("store_warm_query", MsSince(t));
        }
        // Days two months apart: each lies outside what the day before filled, so every series is
        // expanded again around it.
        for (int k = 0; k < o.reloads; ++k) {
            t = Clock_::now();
            const TDateTime far = d + 60.0 * (k + 1);
            for (const QString& id : ids) {
                found += static_cast<std::size_t>(store.freeBusy(id, far, 30, 48).size());
                found += store.appointments(id, far - 1, far + 2).size();
            }
            Report("store_far_day", MsSince(t));
        }
        if (found == 0)
            std::fprintf(stderr, "bench_program_load: the store found nothing\n");
    }
    Report("boxes", boxes);
    delete AppLanguage;
    AppLanguage = nullptr;
    delete AppRegistry;
    AppRegistry = nullptr;
    std::fflush(stdout);
    return boxes == 0 ? 0 : 3;
}

// ---- The parent: generate, run, pool ----------------------------------------------------------

using Samples = std::map<std::string, std::vector<double>>;

bool RunOnce(const Options& o, bool storeAlone, Samples& samples)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {exe, "--child", "--root=" + o.root, "--persons=" + std::to_string(o.persons),
                                     "--items=" + std::to_string(o.items), "--reloads=" + std::to_string(o.reloads)};
    if (storeAlone)
        args.push_back("--store-alone");
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream lines(output);
    std::string name;
    double value = 0;
    while (lines >> name >> value)
        samples[name].push_back(value);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_program_load: a run failed (status %d)\n", status);
        return false;
    }
    return true;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void PrintRow(const Samples& s, const std::string& key, const char* label, const char* unit = "ms")
{
    const auto it = s.find(key);
    if (it == s.end())
        return;
    const auto& v = it->second;
    std::printf("  %-44s %9.1f %9.1f %9.1f  %s  (n=%zu)\n", label, Min(v), Median(v), Max(v), unit, v.size());
}

void PrintPhases(const Samples& s, const std::string& name, const char* title, const char* aim)
{
    std::printf("%s%s\n", title, aim);
    PrintRow(s, name + "_total", "to the painted view");
    PrintRow(s, name + "_load", "  RefreshCalendars (store, automation, tiles)");
    PrintRow(s, name + "_events", "  pending events (layout, deletes)");
    PrintRow(s, name + "_paint", "  paint of the window");
    PrintRow(s, name + "_cpu", "  processor time, main thread, to the view");
    PrintRow(s, name + "_loadcpu", "  processor time, main thread, of the load");
}

std::string LoadAverage()
{
    std::ifstream load("/proc/loadavg");
    std::string one, five;
    load >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

std::string CpuModel()
{
    std::ifstream cpu("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpu, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

int RunParent(Options o)
{
    // --generate-only writes into --root unless a store is there already.
    const bool generate = o.root.empty() || (o.generateOnly && !fs::exists(fs::path(o.root) / "store"));
    if (o.root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rostiva-bench-load-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("bench_program_load: mkdtemp");
            return 1;
        }
        o.root = pattern;
    }
    const fs::path root = o.root;

    std::printf("Rostiva program load benchmark\n");
    std::printf("machine: %u processors (nproc), %s; load average %s\n", std::thread::hardware_concurrency(),
                CpuModel().c_str(), LoadAverage().c_str());
    Generated g;
    if (generate) {
        const auto t = Clock_::now();
        if (!GenerateStore(root / "store", o, g)) {
            std::fprintf(stderr, "bench_program_load: cannot write the store under %s\n", o.root.c_str());
            return 1;
        }
        std::printf("store: %s, written in %.1f s\n", (root / "store").c_str(), MsSince(t) / 1000);
        std::printf("sizes: %d persons x %d items = %lld item files (%lld recurring), %.1f MB of iCalendar/vCard "
                    "text, day %s\n",
                    o.persons, o.items, g.files - 2LL * o.persons, g.recurring, g.bytes / (1024.0 * 1024.0),
                    MeasuredDay.toString(Qt::ISODate).toLocal8Bit().constData());
    } else {
        std::printf("store: %s (reused), %d persons x %d items\n", (root / "store").c_str(), o.persons, o.items);
    }
    if (!WriteHives(root, o)) {
        std::fprintf(stderr, "bench_program_load: cannot write the hives\n");
        return 1;
    }
    if (o.generateOnly) {
        std::printf("hives: %s (the user hive loads the team at every start)\n", (root / "hives").c_str());
        return 0;
    }
    std::printf("runs: %d program starts, %d reloads each; \"Appointments details\" on, offscreen\n\n", o.runs, o.reloads);
    std::fflush(stdout);

    Samples s;
    bool ok = true;
    for (int r = 0; r < o.runs && ok; ++r) {
        std::fprintf(stderr, "bench_program_load: run %d of %d\n", r + 1, o.runs);
        if (o.coldIndex) {
            std::error_code error;
            fs::remove_all(root / "cache", error);
        }
        ok = RunOnce(o, r == 0, s);
    }

    // Wall times count whatever else the machine runs; the processor times below them do not.
    std::printf("load average after the runs: %s\n\n", LoadAverage().c_str());
    std::printf("%-46s %9s %9s %9s\n", "", "min", "median", "max");
    PrintRow(s, "construct", "main window constructed (logon)");
    PrintRow(s, "show", "shown and first paint");
    PrintPhases(s, "first", "1. first load after start (parses what the index lacks)", "");
    PrintRow(s, "first_process_cpu", "  processor time, all threads, to the view");
    PrintPhases(s, "other", "2. reload of another day (date picker)", "   [aim < 100 ms]");
    PrintPhases(s, "same", "3. reload of the same day", "   [aim < 100 ms]");
    PrintPhases(s, "packed", "4. another day with many events (date picker)", "");
    std::printf("5. memory (MB)                                                     [aim: peak < 150 MB]\n");
    PrintRow(s, "mem_app_rss", "RSS with QApplication only", "MB");
    PrintRow(s, "mem_shown_rss", "RSS with the window shown, nothing loaded", "MB");
    PrintRow(s, "mem_loaded_hwm", "peak (VmHWM) after the first load", "MB");
    PrintRow(s, "mem_loaded_rss", "RSS after the first load", "MB");
    PrintRow(s, "mem_loaded_heap", "malloc'ed heap in use after the first load", "MB");
    PrintRow(s, "mem_reloaded_hwm", "peak (VmHWM) after all reloads", "MB");
    PrintRow(s, "mem_reloaded_rss", "RSS after all reloads", "MB");
    std::printf("the view\n");
    PrintRow(s, "columns", "columns", "");
    PrintRow(s, "tiles_day", "tiles on the measured day (all columns)", "");
    PrintRow(s, "tiles_other", "tiles on the other days", "");
    PrintRow(s, "tiles_packed", "tiles on the day with many events", "");
    std::printf("the store alone (no window, no automation)\n");
    PrintRow(s, "store_cold", "fresh store: every person's day (parse all)");
    PrintRow(s, "store_cold_cpu", "  processor time, main thread");
    PrintRow(s, "store_cold_process_cpu", "  processor time, all threads");
    PrintRow(s, "store_files_parsed", "  files parsed", "");
    PrintRow(s, "store_parsed_mb", "  heap held by the parsed store", "MB");
    PrintRow(s, "store_warm_day", "warm: free/busy + appointments, all persons");
    PrintRow(s, "store_warm_query", "warm: appointments of a day, all persons");
    PrintRow(s, "store_far_day", "warm: free/busy + appointments, months away");
    PrintRow(s, "process", "whole run of one program start");

    if (generate && !o.keep) {
        std::error_code error;
        fs::remove_all(root, error);
    } else {
        std::printf("\nkept: %s (profile one run with --child --root=%s --persons=%d --items=%d)\n", o.root.c_str(),
                    o.root.c_str(), o.persons, o.items);
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o))
        return 2;
    // The program's own clock and the items' zone agree, whatever the machine says.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (o.child) {
        if (o.root.empty())
            return 2;
        BackHeapWithLargePages(StartHeapReserve); // as the program starts

        return RunChild(argc, argv, o);
    }
    return RunParent(o);
}
