#pragma once
// Small helpers shared by the test binaries.
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

// Folder of the test sources, where fixtures live beside the tests.
QString fixturesDir();
// Folder of the built binaries, where the shipped data files are copied.
QString binDir();
// Folder that the build keeps for renders a person may want to look at.
QString renderDir();
// Sets LC_TIME (and LC_CTYPE for UTF-8) to the named locale; false when the locale is not generated.
bool setTimeLocale(const char* name);
// Locales of many scripts, codesets and date conventions that the short date must survive, as names
// setlocale takes (setup installs them all).
const std::vector<const char*>& worldLocales();
// Every locale that `locale -a` lists on this machine; empty when it cannot be asked.
QStringList installedLocales();

} // namespace testsupport
