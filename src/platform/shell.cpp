#include "platform/shell.h"

#include <QProcess>

namespace {

ShellExecuteHook& hook()
{
    static ShellExecuteHook h;
    return h;
}

} // namespace

bool ShellExecute(const QString& operation, const QString& file, const QStringList& parameters,
                  const QString& directory, int /*showCmd*/)
{
    if (operation.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0 || file.trimmed().isEmpty())
        return false;
    if (hook())
        return hook()(file, parameters);
    // startDetached runs the program itself (execve), never through /bin/sh.
    return QProcess::startDetached(file, parameters, directory);
}

void SetShellExecuteHook(ShellExecuteHook h)
{
    hook() = std::move(h);
}
