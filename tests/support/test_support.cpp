#include "test_support.h"

#include <QDir>

#include <clocale>

namespace testsupport {

QString fixturesDir() { return QStringLiteral(ROSTIVA_TEST_FIXTURES); }

QString binDir() { return QStringLiteral(ROSTIVA_BIN_DIR); }

QString renderDir()
{
    const QString dir = QStringLiteral(ROSTIVA_BIN_DIR) + QStringLiteral("/../renders");
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

bool setTimeLocale(const char* name)
{
    return std::setlocale(LC_TIME, name) != nullptr;
}

} // namespace testsupport
