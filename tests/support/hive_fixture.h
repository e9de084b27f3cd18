#pragma once
// Hive files in a fresh temporary folder for each test, and raw access to them through the registry
// calls, so that tests can plant values of any type and look at exactly what was stored.
#include "platform/registry/regkey.h"
#include "platform/registry/registry.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <utility>

namespace hivetest {

struct Stored {
    bool exists = false;
    DWORD type = REG_NONE;
    std::string data;
};

// A REG_DWORD payload: four bytes, least significant first.
inline std::string Dword(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Text as a REG_SZ payload: the bytes and the terminating NUL.
inline std::string Sz(const std::string& text)
{
    return text + '\0';
}

inline ::testing::AssertionResult Put(HKEY root, const std::string& key, const std::string& name, DWORD type,
                                      const std::string& data)
{
    RegKey k;
    if (const LONG rc = k.create(root, key, KEY_ALL_ACCESS); rc != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "cannot create " << key << ": " << rc;
    if (const LONG rc = RegSetValueExA(k.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                       static_cast<DWORD>(data.size()));
        rc != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "cannot set " << name << ": " << rc;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MakeKey(HKEY root, const std::string& key)
{
    RegKey k;
    if (const LONG rc = k.create(root, key, KEY_ALL_ACCESS); rc != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "cannot create " << key << ": " << rc;
    return ::testing::AssertionSuccess();
}

inline bool KeyExists(HKEY root, const std::string& key)
{
    RegKey k;
    return k.open(root, key, KEY_READ) == ERROR_SUCCESS;
}

inline Stored Get(HKEY root, const std::string& key, const std::string& name)
{
    Stored s;
    RegKey k;
    if (k.open(root, key, KEY_READ) != ERROR_SUCCESS)
        return s;
    DWORD size = 0;
    if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
        s.data.assign(size, '\0');
        s.exists = RegQueryValueExA(k.get(), name.c_str(), nullptr, &s.type, reinterpret_cast<LPBYTE>(s.data.data()),
                                    &size) == ERROR_SUCCESS;
    }
    return s;
}

// Empty hives: the user hive starts without a default-user template, the machine hive without keys.
class HiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        useHives(false);
    }
    void TearDown() override { registry::SetHiveLocations({}); }

    // The machine hive is read-only to the program; tests that plant data in it open it for writing
    // first and close it again before the code under test runs. A tag gives a further pair of hives,
    // for tests that walk through cases each needing an empty registry.
    void useHives(bool machineWritable, const std::string& tag = {})
    {
        registry::HiveLocations where;
        where.userHive = userPath(tag);
        where.userTemplate = templatePath();
        where.machineHive = machinePath(tag);
        where.machineWritable = machineWritable;
        registry::SetHiveLocations(where);
    }
    // Forgets what was read, as a new process would start.
    void reopen() { useHives(false); }

    std::string dir() const { return m_dir.path().toStdString(); }
    std::string path(const std::string& name) const { return dir() + '/' + name; }
    std::string userPath(const std::string& tag = {}) const { return path("config/rostiva/user" + tag + ".reg"); }
    std::string templatePath() const { return path("default-user.reg"); }
    std::string machinePath(const std::string& tag = {}) const { return path("machine" + tag + ".reg"); }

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

    // An open handle the test closes itself.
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

private:
    QTemporaryDir m_dir;
};

// A user template with Outlook's calendar hours and a machine hive with the browser's open command, as
// an installation ships them.
class SeededHiveTest : public HiveTest {
protected:
    void SetUp() override
    {
        HiveTest::SetUp();
        if (HasFatalFailure())
            return;
        writeFile(templatePath(),
                  "REGEDIT4\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Calendar]\n"
                  "\"CalDefStart\"=dword:000001e0\n\"CalDefEnd\"=dword:000003fc\n\n");
        writeFile(machinePath(),
                  "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n"
                  "@=\"\\\"/usr/bin/xdg-open\\\" \\\"%1\\\"\"\n\n");
        reopen();
    }
};

} // namespace hivetest
