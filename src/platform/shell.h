#pragma once
// ShellExecute with the verb "open": starts a program directly with its arguments. No shell sits in
// between, so nothing in an argument (an address, a name) is ever interpreted as a command line.
#include <QString>
#include <QStringList>

#include <functional>

// Starts `file` with `parameters` as its arguments, each passed as one argument as it stands.
// Only the verb "open" is known. Answers whether the program was started; an empty file, another
// verb or a program that cannot be started answer false. Nothing is reported to the user.
// `showCmd` (5 = SW_SHOW) is accepted for the Windows shape only: a started program chooses its own
// window state here.
bool ShellExecute(const QString& operation, const QString& file, const QStringList& parameters,
                  const QString& directory = QString(), int showCmd = 5);

// Tests replace the start of the process: the hook receives program and arguments instead, and its
// answer is the call's answer. An empty hook restores the real start.
using ShellExecuteHook = std::function<bool(const QString& file, const QStringList& parameters)>;
void SetShellExecuteHook(ShellExecuteHook hook);
