#pragma once
#include <QString>

// Folder of the running executable, where the shipped data files (machine hive, default-user
// template, Language.cfg) lie. Works before a QCoreApplication exists.
QString ExecutableDir();
