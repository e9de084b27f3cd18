#include "platform/core/shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

ShellExecuteHook& hook()
{
    static ShellExecuteHook h;
    return h;
}

// One command of $BROWSER as program and arguments, the address put in.
QStringList browserCommand(const QString& command, const QString& address)
{
    QStringList words = QProcess::splitCommand(command);
    bool placed = false;
    for (QString& word : words) {
        QString out;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] == QLatin1Char('%') && i + 1 < word.size()) {
                if (word[i + 1] == QLatin1Char('s')) {
                    out += address;
                    placed = true;
                    ++i;
                    continue;
                }
                if (word[i + 1] == QLatin1Char('%')) {
                    out += QLatin1Char('%');
                    ++i;
                    continue;
                }
            }
            out += word[i];
        }
        word = out;
    }
    if (!words.isEmpty() && !placed)
        words << address;
    return words;
}

} // namespace

QString ResolveProgram(const QString& file)
{
    const QString name = file.trimmed();
    if (name.isEmpty())
        return {};
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo info(name);
        if (info.isFile() && info.isExecutable())
            return name;
        const QString base = info.fileName();
        return base.isEmpty() ? QString() : QStandardPaths::findExecutable(base);
    }
    return QStandardPaths::findExecutable(name);
}

bool ShellExecute(const QString& operation, const QString& file, const QStringList& parameters,
                  const QString& directory, int /*showCmd*/)
{
    if (operation.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0 || file.trimmed().isEmpty())
        return false;
    if (hook())
        return hook()(file, parameters);
    const QString program = ResolveProgram(file);
    if (program.isEmpty())
        return false;
    // startDetached runs the program itself (execve), never through /bin/sh.
    return QProcess::startDetached(program, parameters, directory);
}

bool OpenInBrowser(const QString& address, const QString& registeredOpener)
{
    const QStringList commands = qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& command : commands) {
        QStringList words = browserCommand(command, address);
        if (words.isEmpty())
            continue;
        const QString program = words.takeFirst();
        if (ShellExecute(QStringLiteral("open"), program, words))
            return true;
    }
    return ShellExecute(QStringLiteral("open"), registeredOpener, QStringList{address});
}

void SetShellExecuteHook(ShellExecuteHook h)
{
    hook() = std::move(h);
}
