/*
 * Paths fixed at build time, through macros that must be defined for this target, and locale
 * lookups on the machine that runs the tests.
 */
#include "test_support.h"

#include <QDir>
#include <QProcess>

#include <clocale>

namespace testsupport {

QString fixturesDir() { return QStringLiteral(ROSTIVA_TEST_FIXTURES); }

QString binDir() { return QStringLiteral(ROSTIVA_BIN_DIR); }

QString renderDir()
{
    const QString dir = QStringLiteral(ROSTIVA_BIN_DIR) + QStringLiteral("/../renders");
    QDir().mkpath(dir);
    // absolutePath() also resolves the "..", so /b/bin/../renders comes back as /b/renders.
    return QDir(dir).absolutePath();
}

bool setTimeLocale(const char* name)
{
    // On failure setlocale returns null and leaves the locale in force as it was.
    return std::setlocale(LC_TIME, name) != nullptr;
}

const std::vector<const char*>& worldLocales()
{
    static const std::vector<const char*> names = {
        "en_US.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8", "fr_CH.UTF-8",  "nb_NO.UTF-8",   "sl_SI.UTF-8",
        "hu_HU.UTF-8", "lt_LT.UTF-8", "bg_BG.UTF-8", "ja_JP.UTF-8",  "ja_JP.eucJP",   "zh_CN.UTF-8",
        "zh_CN.GB18030", "zh_TW.Big5", "ko_KR.UTF-8", "ko_KR.eucKR", "he_IL.UTF-8",   "ar_EG.UTF-8",
        "th_TH.UTF-8", "th_TH",       "fa_IR.UTF-8", "eu_ES.UTF-8",  "bo_CN",         "sr_RS@latin",
        "lzh_TW",      "C",
    };
    return names;
}

QStringList installedLocales()
{
    QProcess process;
    process.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    // False also when the locale program cannot be started, so a machine without it gives an empty
    // list.
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace testsupport
