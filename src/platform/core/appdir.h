#pragma once
#include <QString>
#include <QStringList>

// Folder of the running executable. Works before a QCoreApplication exists.
QString ExecutableDir();

// The folders that may hold the shipped data files (machine hive, default-user template,
// Language.cfg), in the order they are searched: beside the executable (a build tree), then
// ../share/rostiva relative to it (an installed tree, wherever its prefix), then the application data
// folders ($XDG_DATA_HOME/rostiva, then each of $XDG_DATA_DIRS/rostiva).
QStringList DataDirs(const QString& executableDir);

// The first of DataDirs(executableDir) that holds fileName. When none does, the path beside the
// executable, so that whatever reports the missing file names a place where it belongs.
QString FindDataFile(const QString& fileName, const QString& executableDir);

// FindDataFile for the running executable.
QString DataFilePath(const QString& fileName);
