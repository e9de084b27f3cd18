// The cost of one typed registry read and one typed write, as the settings class makes them: open (or
// create) the key, read or write one DWORD, close. The hive is a file in a temporary folder holding a
// few hundred values, about what a user's hive holds after some use.
#include "platform/registry/registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_dir;

void SetUpHive(int values)
{
    char pattern[] = "/tmp/rostiva-bench-XXXXXX";
    g_dir = ::mkdtemp(pattern);
    registry::HiveLocations loc;
    loc.userHive = g_dir + "/user.reg";
    loc.userTemplate = g_dir + "/none.reg";
    loc.machineHive = g_dir + "/machine.reg";
    registry::SetHiveLocations(loc);
    // Spread the values over keys of ten values each, like settings of several programs.
    std::string text = "REGEDIT4\n\n";
    for (int k = 0; k < values / 10; ++k) {
        text += "[HKEY_CURRENT_USER\\Software\\Vendor" + std::to_string(k % 5) + "\\Program" + std::to_string(k) + "]\n";
        for (int v = 0; v < 10; ++v)
            text += "\"Setting" + std::to_string(v) + "\"=" +
                    (v % 2 ? "dword:00000096\n" : "\"some text value of moderate length\"\n");
        text += "\n";
    }
    text += "[HKEY_CURRENT_USER\\Software\\Olvander\\Rostiva]\n\"CalendarDefaultWidth\"=dword:00000096\n\n";
    FILE* f = std::fopen(loc.userHive.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void TearDownHive()
{
    std::filesystem::remove_all(g_dir);
}

void BM_TypedRead(benchmark::State& state)
{
    SetUpHive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD value = 0, size = sizeof value, type = 0;
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva", 0, KEY_READ, &key);
        const LONG rc =
            RegQueryValueExA(key, "CalendarDefaultWidth", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || value != 150)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    TearDownHive();
}
BENCHMARK(BM_TypedRead)->Arg(300)->Arg(3000);

void BM_TypedWrite(benchmark::State& state)
{
    SetUpHive(static_cast<int>(state.range(0)));
    DWORD value = 0;
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ++value; // a new value each time, so every call really writes the hive
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Olvander\\Rostiva", 0, nullptr, REG_OPTION_NON_VOLATILE,
                        0x2001F, nullptr, &key, &disposition);
        const LONG rc = RegSetValueExA(key, "CalendarDefaultWidth", 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            state.SkipWithError("write failed");
    }
    TearDownHive();
}
BENCHMARK(BM_TypedWrite)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
