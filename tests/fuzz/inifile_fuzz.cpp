// The INI reader over any file: what a section lists must be found by the lookups, and the two
// listings of a section agree.
#include "fuzz_check.h"

#include "platform/core/inifile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("fuzz.ini"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
    const TIniFile ini(path);
    // Section names as the lines write them; the reader decides which are sections.
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith('[') || !trimmed.endsWith(']'))
            continue;
        const QString section = QString::fromUtf8(trimmed.mid(1, trimmed.size() - 2));
        const QStringList keys = ini.ReadSection(section);
        FUZZ_CHECK(ini.ReadSectionValues(section).size() == keys.size());
        if (!keys.isEmpty())
            FUZZ_CHECK(ini.SectionExists(section));
        const QString missing = QStringLiteral("\x01missing");
        for (const QString& key : keys) {
            FUZZ_CHECK(ini.ValueExists(section, key));
            FUZZ_CHECK(ini.ReadString(section, key, missing) != missing);
        }
    }
    return 0;
}
