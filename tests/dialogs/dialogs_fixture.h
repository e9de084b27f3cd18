#pragma once
// A private settings world for the dialog tests: user and machine hives in a temporary folder, the
// process-wide AppRegistry over them, and language catalogues written per test.
#include "i18n/RVLanguage.h"
#include "platform/registry/registry.h"
#include "settings/RVRegistry.h"

#include <gtest/gtest.h>

#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace dlgtest {

inline QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

inline QString UserHive() { return Dir().path() + QStringLiteral("/user.reg"); }
inline QString MachineHive() { return Dir().path() + QStringLiteral("/machine.reg"); }

// Replaces a file through a rename, as the registry itself writes, so readers see a new file.
inline void WriteFile(const QString& path, const QByteArray& text)
{
    QSaveFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    ASSERT_TRUE(f.commit());
}

// Hives and AppRegistry are made once per process; the registry layer reads its locations once.
inline void UseTestHives()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    ASSERT_TRUE(Dir().isValid());
    WriteFile(MachineHive(), "REGEDIT4\n\n");
    registry::HiveLocations loc;
    loc.userHive = UserHive().toStdString();
    loc.userTemplate = (Dir().path() + QStringLiteral("/no-template.reg")).toStdString();
    loc.machineHive = MachineHive().toStdString();
    registry::SetHiveLocations(loc);
    AppRegistry = new TRVRegistry;
}

// The machine hive with the given HTML open command; a null command leaves the key out.
inline void RegisterBrowserCommand(const QString& command)
{
    QByteArray text = "REGEDIT4\n\n";
    if (!command.isNull()) {
        QString escaped = command;
        escaped.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
        text += "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n@=\"" + escaped.toUtf8() + "\"\n\n";
    }
    WriteFile(MachineHive(), text);
}

// A catalogue over the given file text, in the given language. An empty text means no file at all.
inline void UseCatalogue(const QByteArray& cfg, const QString& language)
{
    const QString path = Dir().path() + QStringLiteral("/Language.cfg");
    QFile::remove(path);
    if (!cfg.isEmpty())
        WriteFile(path, cfg);
    delete AppLanguage;
    AppLanguage = new TRVLanguage(path, language);
}

inline void DropCatalogue()
{
    delete AppLanguage;
    AppLanguage = nullptr;
}

// Identifies one state of the user hive on disk: every write replaces the file, so a new inode or
// modification time means something was written.
struct HiveStamp {
    ino_t inode = 0;
    long long mtimeNs = 0;
    bool operator==(const HiveStamp&) const = default;
};

inline HiveStamp StampOfUserHive()
{
    struct stat st {};
    if (::stat(UserHive().toLocal8Bit().constData(), &st) != 0)
        return {};
    return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

} // namespace dlgtest
