#pragma once
// A fresh pair of hives per test, in a temporary folder, and raw access to them through the registry
// calls, so that tests can plant values of any type and look at exactly what was stored.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <ostream>
#include <string>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace hivetest {

struct Stored {
    bool exists = false;
    DWORD type = REG_NONE;
    std::string data;
};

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
    HKEY k = nullptr;
    LONG rc = RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr);
    if (rc != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "cannot create " << key << ": " << rc;
    rc = RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "cannot set " << name << ": " << rc;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MakeKey(HKEY root, const std::string& key)
{
    HKEY k = nullptr;
    const LONG rc = RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                    &k, nullptr);
    if (rc != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "cannot create " << key << ": " << rc;
    RegCloseKey(k);
    return ::testing::AssertionSuccess();
}

inline bool KeyExists(HKEY root, const std::string& key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

inline Stored Get(HKEY root, const std::string& key, const std::string& name)
{
    Stored s;
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return s;
    DWORD size = 0;
    if (RegQueryValueExA(k, name.c_str(), nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
        s.data.assign(size, '\0');
        s.exists = RegQueryValueExA(k, name.c_str(), nullptr, &s.type, reinterpret_cast<LPBYTE>(s.data.data()),
                                    &size) == ERROR_SUCCESS;
    }
    RegCloseKey(k);
    return s;
}

class HiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        UseHives(false);
    }

    void TearDown() override { registry::SetHiveLocations({}); }

    // The machine hive is read-only to the program; tests that plant data in it open it for writing
    // first and close it again before the code under test runs. A tag gives a further pair of hives,
    // for tests that walk through cases each needing an empty registry.
    void UseHives(bool machineWritable, const std::string& tag = {})
    {
        registry::HiveLocations where;
        where.userHive = Path(("user" + tag + ".reg").c_str());
        where.userTemplate = Path("no-template.reg");
        where.machineHive = Path(("machine" + tag + ".reg").c_str());
        where.machineWritable = machineWritable;
        registry::SetHiveLocations(where);
    }

    std::string Path(const char* name) const { return (dir_.path() + '/' + name).toStdString(); }

private:
    QTemporaryDir dir_;
};

} // namespace hivetest
