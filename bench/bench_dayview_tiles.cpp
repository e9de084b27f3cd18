// Putting many appointments on a day: a rule firing every second gives 10,000 occurrences on one day.
//   AnchorChildren/n   n child widgets anchored in one parent, as a column anchors its tiles, then one
//                      resize of the parent that lays all of them out: linear in n
//   SecondlyDay/n      n one-second appointments added to a shown column and the panel painted, as the
//                      first paint after loading such a day
//   DaySwitch/reuse    another day for 30 people with 13 appointments each: the columns stay and only
//                      the tiles change (reuse 1), or every column is made anew (reuse 0), then painted
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_dayview_tiles
#include "dayview/RVCalendar.h"
#include "platform/core/datetime.h"
#include "platform/vcl/align.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace {

void AnchorChildren(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto parent = std::make_unique<QWidget>();
        parent->resize(150, 800);
        parent->show();
        for (int i = 0; i < n; ++i) {
            auto* child = new QWidget(parent.get());
            child->setGeometry(0, i % 768, 130, 8);
            ui::SetAnchors(child, ui::akLeft | ui::akTop | ui::akRight);
        }
        ui::SetBounds(parent.get(), QRect(0, 0, 200, 800));
        benchmark::DoNotOptimize(parent->children().size());
        // Not measured: Qt's own cost of deleting a parent of n children, quadratic while each
        // child's posted events are still pending, as they are without an event loop here.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        parent.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(AnchorChildren)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void SecondlyDay(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const TDateTime day = EncodeDate(2026, 12, 14);
    const TDateTime second = EncodeTime(0, 0, 1, 0);
    for (auto _ : state) {
        TCalendarPanel panel(nullptr, 8, 17);
        panel.resize(800, 600);
        panel.show();
        TCalendarObject* column = panel.AddCalendar(QStringLiteral("Ann"), 150);
        const TDateTime start = day + EncodeTime(9, 0, 0, 0);
        for (int i = 0; i < n; ++i)
            column->AddAppointment(2, QStringLiteral("Tick"), start + i * second, start + (i + 1) * second, day,
                                   false);
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(panel.grab());
        state.counters["tiles"] = static_cast<double>(column->Appointments().size());
        state.counters["hidden"] = column->HiddenCount();
    }
}
BENCHMARK(SecondlyDay)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void DaySwitch(benchmark::State& state)
{
    const bool reuse = state.range(0) != 0;
    constexpr int People = 30;
    constexpr int PerPerson = 13;
    const TDateTime first = EncodeDate(2026, 12, 14);
    TCalendarPanel panel(nullptr, 8, 17);
    panel.resize(1200, 700);
    panel.show();
    const auto fill = [&panel](TDateTime day) {
        for (int p = 0; p < panel.CalendarCount(); ++p)
            for (int k = 0; k < PerPerson; ++k) {
                const TDateTime start = day + EncodeTime(7 + k, (p * 7) % 60, 0, 0);
                panel.Calendar(p)->AddAppointment(2, QStringLiteral("Meeting with a longer subject\r\nRoom 4"), start,
                                                  start + EncodeTime(0, 45, 0, 0), day, false);
            }
    };
    for (int p = 0; p < People; ++p)
        panel.AddCalendar(QStringLiteral("Person %1").arg(p), 150);
    fill(first);
    int n = 0;
    for (auto _ : state) {
        const TDateTime day = first + (++n % 5);
        if (reuse) {
            panel.ClearAppointments();
        } else {
            panel.ClearCalendars();
            for (int p = 0; p < People; ++p)
                panel.AddCalendar(QStringLiteral("Person %1").arg(p), 150);
        }
        fill(day);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(panel.grab());
    }
}
BENCHMARK(DaySwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
