#include "platform/core/progress.h"

#include <chrono>

namespace core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto QuietFor = std::chrono::milliseconds(500);
constexpr auto Every = std::chrono::milliseconds(100);

struct State {
    ProgressReporter reporter;
    Clock::time_point started;
    Clock::time_point last;
    bool shown = false;   // the reporter has heard of the present work
    bool inside = false;  // the reporter is running: what it pumps must not report again
};

State& TheState()
{
    static State state;
    return state;
}

} // namespace

void SetProgressReporter(ProgressReporter reporter)
{
    State& s = TheState();
    s.reporter = std::move(reporter);
    s.shown = false;
}

void ReportProgress(qint64 done, qint64 total)
{
    State& s = TheState();
    if (!s.reporter || s.inside)
        return;
    const Clock::time_point now = Clock::now();
    if (done <= 0) {
        s.started = now;
        s.shown = false;
    }
    bool tell = false;
    if (done >= total) {
        tell = s.shown;
        s.shown = false;
    } else if (now - s.started >= QuietFor && (!s.shown || now - s.last >= Every)) {
        tell = true;
        s.shown = true;
        s.last = now;
    }
    if (!tell)
        return;
    s.inside = true;
    try {
        s.reporter(done, total);
    } catch (...) {
        s.inside = false;
        throw;
    }
    s.inside = false;
}

} // namespace core
