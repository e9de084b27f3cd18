#include "platform/core/appdir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The data folder's name under every XDG data folder; the same for the program and its tools, which
// is why it is not taken from the application name (that would be "rostiva-reg" in the tool).
const QString DataFolderName = QStringLiteral("rostiva");

} // namespace

QString ExecutableDir()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QStringList DataDirs(const QString& executableDir)
{
    QStringList dirs{executableDir,
                     QDir::cleanPath(executableDir + QStringLiteral("/../share/") + DataFolderName)};
    for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs.append(base + QLatin1Char('/') + DataFolderName);
    dirs.removeDuplicates();
    return dirs;
}

QString FindDataFile(const QString& fileName, const QString& executableDir)
{
    for (const QString& dir : DataDirs(executableDir)) {
        const QString path = dir + QLatin1Char('/') + fileName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return executableDir + QLatin1Char('/') + fileName;
}

QString DataFilePath(const QString& fileName)
{
    return FindDataFile(fileName, ExecutableDir());
}
