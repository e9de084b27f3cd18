#pragma once
// ShellExecute with the verb "open": starts a program directly with its arguments. No shell sits in
// between, so nothing in an argument (an address, a name) is ever interpreted as a command line.
#include <QString>
#include <QStringList>

#include <functional>

// Starts `file` with `parameters` as its arguments, each passed as one argument as it stands.
// Only the verb "open" is known. The program is found as ResolveProgram finds it. Answers whether the
// program was started; an empty file, another verb or a program that cannot be found or started
// answer false. Nothing is reported to the user.
// `showCmd` (5 = SW_SHOW) is accepted for the Windows shape only: a started program chooses its own
// window state here.
bool ShellExecute(const QString& operation, const QString& file, const QStringList& parameters,
                  const QString& directory = QString(), int showCmd = 5);

// The program that starting `file` runs: a path naming an executable file as it stands; a bare name,
// or a path whose file is missing or not executable (an opener registered at another place than this
// system keeps it), by its file name on PATH. Empty when there is no such program.
QString ResolveProgram(const QString& file);

// Opens `address` in the user's web browser and answers whether a program was started. The commands
// of $BROWSER come first, in their order: a colon-separated list, words quoted with double quotes,
// "%s" standing for the address and "%%" for a percent sign; a command without "%s" gets the address
// as its last argument. Then `registeredOpener`, the program registered for web pages, with the
// address as its argument.
bool OpenInBrowser(const QString& address, const QString& registeredOpener);

// Tests replace the start of the process: the hook receives program and arguments as they were asked
// for (before the program is looked up), and its answer is the call's answer. An empty hook restores
// the real start.
using ShellExecuteHook = std::function<bool(const QString& file, const QStringList& parameters)>;
void SetShellExecuteHook(ShellExecuteHook hook);
