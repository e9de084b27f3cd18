#pragma once
// Points the registry at hive files in a fresh temporary folder for each test.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

class HiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        writeFile(templatePath(),
                  "REGEDIT4\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Calendar]\n"
                  "\"CalDefStart\"=dword:000001e0\n\"CalDefEnd\"=dword:000003fc\n\n");
        writeFile(machinePath(),
                  "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n"
                  "@=\"\\\"/usr/bin/xdg-open\\\" \\\"%1\\\"\"\n\n");
        useLocations(false);
    }
    void TearDown() override { registry::SetHiveLocations({}); }

    void useLocations(bool machineWritable)
    {
        registry::HiveLocations loc;
        loc.userHive = userPath();
        loc.userTemplate = templatePath();
        loc.machineHive = machinePath();
        loc.machineWritable = machineWritable;
        registry::SetHiveLocations(loc);
    }
    // Forgets what was read, as a new process would start.
    void reopen() { useLocations(false); }

    std::string dir() const { return m_dir.path().toStdString(); }
    std::string userPath() const { return dir() + "/config/rostiva/user.reg"; }
    std::string templatePath() const { return dir() + "/default-user.reg"; }
    std::string machinePath() const { return dir() + "/machine.reg"; }

    static void writeFile(const std::string& path, const std::string& bytes)
    {
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    static std::string readFile(const std::string& path)
    {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().toStdString();
    }
    static bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

    // Files in a folder, sorted.
    static QStringList filesIn(const std::string& folder)
    {
        return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    static HKEY create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, &disposition),
                  ERROR_SUCCESS)
            << path;
        return key;
    }
    static void setDword(HKEY key, const char* name, DWORD value)
    {
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
    // The value's type and bytes; type REG_NONE and "<missing>" when it cannot be read.
    static std::pair<DWORD, std::string> query(HKEY key, const char* name)
    {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {REG_NONE, "<missing>"};
        std::string data(size, '\0');
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            return {REG_NONE, "<missing>"};
        return {type, data};
    }
    static std::string dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

private:
    QTemporaryDir m_dir;
};
