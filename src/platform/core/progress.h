#pragma once
// How far long work has got, for whoever shows it (the main window's status line). Work that may take
// long (the first read of many calendars) reports as often as it likes; the reporter hears of it only
// once the work has run half a second, then at most every tenth of a second, and once more at its end
// (done == total) when it heard anything before, so a short load shows nothing at all.
#include <QtGlobal>

#include <functional>

namespace core {

using ProgressReporter = std::function<void(qint64 done, qint64 total)>;

// Called on the thread that reports; an empty reporter stops the reports.
void SetProgressReporter(ProgressReporter reporter);

// done == 0 starts a new piece of work. Call on the thread that owns the reporter.
void ReportProgress(qint64 done, qint64 total);

} // namespace core
