// The cost of reading one person's day from a vdir store, as the day view reads it: free/busy in 48
// half-hour slots, then the appointments of the day. The store is generated in a temporary folder: one
// person with 5,000 items over ten years, a tenth of them recurring (weekly and daily, open-ended and
// bounded, some with EXDATE and moved or cancelled occurrences). "Cold" is a fresh store object without
// an index that parses every item file (the files themselves sit in the page cache after the first
// round); "indexed" a fresh store object that finds every file in the index an earlier one wrote, as a
// program start after the first does; "warm" is the same store asked again, which parses nothing and,
// with inotify, lists nothing either.
#include "calendar/store/vdirstore.h"

#include <benchmark/benchmark.h>

#include <QDate>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

namespace {

constexpr int ItemCount = 5000;
const QDate MeasuredDay(2026, 3, 10);

std::string g_root;

void WriteText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string Stamp(const QDate& day, int minutes)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d00", day.year(), day.month(), day.day(), minutes / 60, minutes % 60);
    return buffer;
}

std::string Vevent(const std::string& uid, const std::string& body)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\n" + body + "END:VEVENT\r\n";
}

std::string Calendar(const std::string& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Rostiva bench//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// Deterministic, so every run measures the same store.
void GenerateStore()
{
    char pattern[] = "/tmp/rostiva-bench-store-XXXXXX";
    g_root = ::mkdtemp(pattern);
    std::filesystem::create_directories(g_root + "/contacts");
    std::filesystem::create_directories(g_root + "/alex");
    WriteText(g_root + "/contacts/alex.vcf",
              "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:alex-0001\r\nFN:Alex Bench\r\nEMAIL:alex@example.org\r\nEND:VCARD\r\n");
    WriteText(g_root + "/alex/owner", "alex@example.org\n");
    WriteText(g_root + "/alex/displayname", "Alex\n");

    std::mt19937 random(20260310);
    const QDate first(2016, 3, 1);
    const int days = static_cast<int>(first.daysTo(MeasuredDay)) + 90;
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const weekdays[] = {"MO", "TU", "WE", "TH", "FR"};

    for (int i = 0; i < ItemCount; ++i) {
        const std::string uid = "item-" + std::to_string(i) + "@bench.example";
        const QDate day = first.addDays(pick(days));
        const int start = (7 + pick(11)) * 60 + 15 * pick(4);
        const int length = 30 * (1 + pick(4));
        const std::string zone = "DTSTART;TZID=Europe/Berlin:" + Stamp(day, start) + "\r\nDURATION:PT" + std::to_string(length) + "M\r\n";
        const std::string text = "SUMMARY:Item " + std::to_string(i) + "\r\nLOCATION:Room " + std::to_string(pick(40)) + "\r\n";
        std::string events;
        if (i % 10 != 0) {
            switch (pick(10)) {
            case 0: events = Vevent(uid, "DTSTART;VALUE=DATE:" + Stamp(day, 0).substr(0, 8) + "\r\n" + text); break;
            case 1: events = Vevent(uid, zone + text + "TRANSP:TRANSPARENT\r\n"); break;
            case 2: events = Vevent(uid, zone + text + "X-MICROSOFT-CDO-BUSYSTATUS:OOF\r\n"); break;
            default: events = Vevent(uid, zone + text); break;
            }
        } else {
            // A tenth recur: weekly or daily; open-ended, counted or ending; some with EXDATE and overrides.
            const bool weekly = pick(3) != 0;
            std::string rule = weekly ? std::string("RRULE:FREQ=WEEKLY;BYDAY=") + weekdays[pick(5)] : std::string("RRULE:FREQ=DAILY");
            switch (pick(3)) {
            case 0: break;
            case 1: rule += ";COUNT=" + std::to_string(10 + pick(200)); break;
            default: rule += ";UNTIL=" + Stamp(day.addDays(30 + pick(900)), 0) + "Z"; break;
            }
            std::string master = zone + text + rule + "\r\n";
            std::string overrides;
            if (pick(2) == 0) {
                const QDate skipped = day.addDays(weekly ? 7 : 1);
                master += "EXDATE;TZID=Europe/Berlin:" + Stamp(skipped, start) + "\r\n";
                const QDate moved = day.addDays(weekly ? 14 : 2);
                overrides += Vevent(uid, "RECURRENCE-ID;TZID=Europe/Berlin:" + Stamp(moved, start) + "\r\nDTSTART;TZID=Europe/Berlin:"
                                             + Stamp(moved, start + 60) + "\r\nDURATION:PT30M\r\nSUMMARY:Moved\r\n");
                const QDate dropped = day.addDays(weekly ? 21 : 3);
                overrides += Vevent(uid, "RECURRENCE-ID;TZID=Europe/Berlin:" + Stamp(dropped, start) + "\r\nDTSTART;TZID=Europe/Berlin:"
                                             + Stamp(dropped, start) + "\r\nSTATUS:CANCELLED\r\n");
            }
            events = Vevent(uid, master) + overrides;
        }
        WriteText(g_root + "/alex/" + uid + ".ics", Calendar(events));
    }
}

struct Store {
    Store()
    {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        GenerateStore();
    }
    ~Store()
    {
        std::filesystem::remove_all(g_root);
        std::filesystem::remove_all(g_root + "-index");
    }
};

const Store& TheStore()
{
    static const Store store;
    return store;
}

TDateTime DayValue() { return static_cast<double>(QDate(1899, 12, 30).daysTo(MeasuredDay)); }

// One column of the day view: free/busy first, then the appointments.
std::size_t ReadDay(calendar::CalendarStore& store)
{
    const QString person = QStringLiteral("urn:uuid:alex-0001");
    const QString digits = store.freeBusy(person, DayValue(), 30, 48);
    const std::vector<calendar::Appointment> day = store.appointments(person, DayValue(), DayValue() + 1);
    benchmark::DoNotOptimize(digits.data());
    return day.size();
}

calendar::VdirStore::Options WithIndex(bool index)
{
    calendar::VdirStore::Options options;
    options.indexFolder = index ? QString::fromStdString(g_root + "-index") : QString();
    return options;
}

void BM_ReadDayCold(benchmark::State& state)
{
    TheStore();
    std::size_t found = 0;
    int parsed = 0;
    for (auto _ : state) {
        calendar::VdirStore store(QString::fromStdString(g_root), QStringLiteral("alex@example.org"), WithIndex(false));
        found = ReadDay(store);
        parsed = store.stats().calendarFilesParsed;
    }
    state.counters["appointments"] = static_cast<double>(found);
    state.counters["files_parsed"] = parsed;
}

void BM_ReadDayIndexed(benchmark::State& state)
{
    TheStore();
    {
        calendar::VdirStore first(QString::fromStdString(g_root), QStringLiteral("alex@example.org"), WithIndex(true));
        ReadDay(first);
    }
    std::size_t found = 0;
    int parsed = 0;
    for (auto _ : state) {
        calendar::VdirStore store(QString::fromStdString(g_root), QStringLiteral("alex@example.org"), WithIndex(true));
        found = ReadDay(store);
        parsed = store.stats().calendarFilesParsed;
    }
    state.counters["appointments"] = static_cast<double>(found);
    state.counters["files_parsed"] = parsed;
}

void BM_ReadDayWarm(benchmark::State& state)
{
    TheStore();
    calendar::VdirStore store(QString::fromStdString(g_root), QStringLiteral("alex@example.org"), WithIndex(false));
    ReadDay(store);
    const int parsedBefore = store.stats().calendarFilesParsed;
    const int listingsBefore = store.stats().folderListings;
    std::size_t found = 0;
    for (auto _ : state)
        found = ReadDay(store);
    state.counters["appointments"] = static_cast<double>(found);
    state.counters["files_parsed"] = store.stats().calendarFilesParsed - parsedBefore;
    state.counters["folder_listings"] = store.stats().folderListings - listingsBefore;
}

// The same with inotify left out: every read lists the folder and compares 5,000 stamps, which is what
// a store on a network file system costs.
void BM_ReadDayWarmListed(benchmark::State& state)
{
    TheStore();
    calendar::VdirStore store(QString::fromStdString(g_root), QStringLiteral("alex@example.org"),
                               calendar::VdirStore::Options {false, QString()});
    ReadDay(store);
    const int parsedBefore = store.stats().calendarFilesParsed;
    std::size_t found = 0;
    for (auto _ : state)
        found = ReadDay(store);
    state.counters["appointments"] = static_cast<double>(found);
    state.counters["files_parsed"] = store.stats().calendarFilesParsed - parsedBefore;
}

// Another day each round, from the same warm store: what paging through the calendar costs.
void BM_ReadOtherDaysWarm(benchmark::State& state)
{
    TheStore();
    calendar::VdirStore store(QString::fromStdString(g_root), QStringLiteral("alex@example.org"), WithIndex(false));
    ReadDay(store);
    const QString person = QStringLiteral("urn:uuid:alex-0001");
    int offset = 0;
    for (auto _ : state) {
        const TDateTime day = DayValue() - 180 + (offset++ % 365);
        benchmark::DoNotOptimize(store.freeBusy(person, day, 30, 48).data());
        benchmark::DoNotOptimize(store.appointments(person, day, day + 1).size());
    }
}

BENCHMARK(BM_ReadDayCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDayIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDayWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDayWarmListed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadOtherDaysWarm)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
