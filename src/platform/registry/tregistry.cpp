#include "platform/registry/tregistry.h"

#include <cstring>

namespace {

std::string Quoted(const char* what, const std::string& name)
{
    return std::string(what) + " '" + name + "'";
}

// The part of a path that is passed to the Win32 calls: without its leading backslash.
std::string WithoutLeadingBackslash(const std::string& key)
{
    return !key.empty() && key[0] == '\\' ? key.substr(1) : key;
}

} // namespace

TRegistry::TRegistry() = default;

TRegistry::TRegistry(REGSAM access) : m_access(access) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

void TRegistry::SetRootKey(HKEY value)
{
    if (m_rootKey == value)
        return;
    m_rootKey = value;
    CloseKey();
}

void TRegistry::CloseKey()
{
    if (m_currentKey) {
        RegCloseKey(m_currentKey);
        m_currentKey = nullptr;
        m_currentPath.clear();
    }
}

void TRegistry::ChangeKey(HKEY key, const std::string& path)
{
    CloseKey();
    m_currentKey = key;
    m_currentPath = path;
}

HKEY TRegistry::GetBaseKey(bool relative) const
{
    return m_currentKey && relative ? m_currentKey : m_rootKey;
}

HKEY TRegistry::GetKey(const std::string& key)
{
    const bool relative = IsRelative(key);
    const std::string s = WithoutLeadingBackslash(key);
    HKEY result = nullptr;
    if (RegOpenKeyExA(GetBaseKey(relative), s.c_str(), 0, m_access, &result) != ERROR_SUCCESS)
        return nullptr;
    return result;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    const bool relative = IsRelative(key);
    std::string s = WithoutLeadingBackslash(key);
    HKEY temp = nullptr;
    LONG rc;
    if (!canCreate || s.empty()) {
        rc = RegOpenKeyExA(GetBaseKey(relative), s.c_str(), 0, m_access, &temp);
    } else {
        DWORD disposition = 0;
        rc = RegCreateKeyExA(GetBaseKey(relative), s.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, m_access,
                             nullptr, &temp, &disposition);
    }
    if (rc != ERROR_SUCCESS)
        return false;
    if (m_currentKey && relative)
        s = m_currentPath + "\\" + s;
    ChangeKey(temp, s);
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key)
{
    const bool relative = IsRelative(key);
    std::string s = WithoutLeadingBackslash(key);
    HKEY temp = nullptr;
    if (RegOpenKeyExA(GetBaseKey(relative), s.c_str(), 0, KEY_READ, &temp) != ERROR_SUCCESS)
        return false;
    m_access = KEY_READ;
    if (m_currentKey && relative)
        s = m_currentPath + "\\" + s;
    ChangeKey(temp, s);
    return true;
}

bool TRegistry::CreateKey(const std::string& key)
{
    const bool relative = IsRelative(key);
    const std::string s = WithoutLeadingBackslash(key);
    HKEY temp = nullptr;
    DWORD disposition = 0;
    const bool ok = RegCreateKeyExA(GetBaseKey(relative), s.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, m_access,
                                    nullptr, &temp, &disposition) == ERROR_SUCCESS;
    if (!ok)
        throw ERegistryException("Failed to create key " + key);
    RegCloseKey(temp);
    return true;
}

bool TRegistry::DeleteKey(const std::string& key)
{
    const bool relative = IsRelative(key);
    const std::string s = WithoutLeadingBackslash(key);
    const HKEY base = GetBaseKey(relative);
    // Emptied through a handle of its own, so the open key's access mask does not matter.
    HKEY temp = nullptr;
    if (RegOpenKeyExA(base, s.c_str(), 0, KEY_ALL_ACCESS, &temp) != ERROR_SUCCESS)
        return false;
    RegDeleteTreeA(temp, nullptr);
    RegCloseKey(temp);
    return RegDeleteKeyA(base, s.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const std::string& key)
{
    const REGSAM old = m_access;
    m_access = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
    const HKEY temp = GetKey(key);
    m_access = old;
    if (temp)
        RegCloseKey(temp);
    return temp != nullptr;
}

bool TRegistry::HasSubKeys()
{
    DWORD subKeys = 0;
    return RegQueryInfoKeyA(m_currentKey, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subKeys > 0;
}

std::vector<std::string> TRegistry::GetKeyNames()
{
    std::vector<std::string> names;
    DWORD count = 0, maxLen = 0;
    if (RegQueryInfoKeyA(m_currentKey, nullptr, nullptr, nullptr, &count, &maxLen, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    std::string buf(maxLen + 1, '\0');
    for (DWORD i = 0; i < count; ++i) {
        DWORD len = maxLen + 1;
        if (RegEnumKeyExA(m_currentKey, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(buf.data(), len);
    }
    return names;
}

bool TRegistry::ValueExists(const std::string& name)
{
    DWORD type, size;
    return GetDataInfo(name, type, size);
}

bool TRegistry::DeleteValue(const std::string& name)
{
    return RegDeleteValueA(m_currentKey, name.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::GetDataInfo(const std::string& name, DWORD& type, DWORD& size)
{
    type = 0;
    size = 0;
    if (RegQueryValueExA(m_currentKey, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS)
        return true;
    type = 0;
    size = 0;
    return false;
}

int TRegistry::GetDataSize(const std::string& name)
{
    DWORD type, size;
    return GetDataInfo(name, type, size) ? static_cast<int>(size) : -1;
}

std::vector<std::string> TRegistry::GetValueNames()
{
    std::vector<std::string> names;
    DWORD count = 0, maxLen = 0;
    if (RegQueryInfoKeyA(m_currentKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxLen, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    std::string buf(maxLen + 1, '\0');
    for (DWORD i = 0; i < count; ++i) {
        DWORD len = maxLen + 1;
        if (RegEnumValueA(m_currentKey, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(buf.data(), len);
    }
    return names;
}

void TRegistry::PutData(const std::string& name, const void* buffer, DWORD size, DWORD type)
{
    if (RegSetValueExA(m_currentKey, name.c_str(), 0, type, static_cast<const BYTE*>(buffer), size) != ERROR_SUCCESS)
        throw ERegistryException(Quoted("Failed to set data for", name));
}

DWORD TRegistry::GetData(const std::string& name, void* buffer, DWORD size, DWORD& type)
{
    if (RegQueryValueExA(m_currentKey, name.c_str(), nullptr, &type, static_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        throw ERegistryException(Quoted("Failed to get data for", name));
    return size;
}

std::string TRegistry::ReadString(const std::string& name)
{
    const int len = GetDataSize(name);
    if (len <= 0)
        return {};
    std::string result(static_cast<std::size_t>(len), '\0');
    DWORD type = 0;
    GetData(name, result.data(), static_cast<DWORD>(len), type);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(Quoted("Invalid data type for", name));
    result.resize(std::strlen(result.c_str()));
    return result;
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    PutData(name, value.c_str(), static_cast<DWORD>(value.size() + 1), REG_SZ);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value)
{
    PutData(name, value.c_str(), static_cast<DWORD>(value.size() + 1), REG_EXPAND_SZ);
}

std::int32_t TRegistry::ReadInteger(const std::string& name)
{
    std::int32_t result = 0;
    DWORD type = 0;
    GetData(name, &result, sizeof result, type);
    if (type != REG_DWORD)
        throw ERegistryException(Quoted("Invalid data type for", name));
    return result;
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value)
{
    PutData(name, &value, sizeof value, REG_DWORD);
}

bool TRegistry::ReadBool(const std::string& name)
{
    return ReadInteger(name) != 0;
}

void TRegistry::WriteBool(const std::string& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize)
{
    DWORD type, size;
    if (!GetDataInfo(name, type, size))
        return 0;
    // The VCL takes REG_BINARY and types it has no name for; text or numbers are an error.
    const bool binaryLike = type != REG_SZ && type != REG_EXPAND_SZ && type != REG_DWORD;
    if (!binaryLike || static_cast<long long>(size) > bufSize)
        throw ERegistryException(Quoted("Invalid data type for", name));
    return static_cast<int>(GetData(name, buffer, size, type));
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int bufSize)
{
    PutData(name, buffer, static_cast<DWORD>(bufSize), REG_BINARY);
}
