#pragma once
// TRegistry as the VCL has it: a root key, at most one open key with its path, and an access mask used
// when keys are opened. Paths without a leading backslash are relative to the open key when one is
// open, otherwise to the root; a leading backslash always means the root.
#include "platform/registry/registry.h"

#include <stdexcept>
#include <string>
#include <vector>

// The VCL's registry error ("Failed to set data for 'X'", "Invalid data type for 'X'", ...).
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegistry {
public:
    TRegistry(); // root HKEY_CURRENT_USER, access KEY_ALL_ACCESS
    explicit TRegistry(REGSAM access);
    virtual ~TRegistry(); // closes the open key
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return m_rootKey; }
    // A different root closes the open key.
    void SetRootKey(HKEY value);
    HKEY CurrentKey() const { return m_currentKey; }
    std::string CurrentPath() const { return m_currentPath; }
    REGSAM Access() const { return m_access; }
    void SetAccess(REGSAM value) { m_access = value; }

    void CloseKey();
    // Opens (or with canCreate, creates) a key with Access and makes it the open key.
    bool OpenKey(const std::string& key, bool canCreate);
    // Opens an existing key with KEY_READ, which then becomes Access.
    bool OpenKeyReadOnly(const std::string& key);
    // Creates a key without opening it; a failure raises "Failed to create key X".
    bool CreateKey(const std::string& key);
    // Deletes a key with everything below it.
    bool DeleteKey(const std::string& key);
    bool KeyExists(const std::string& key);
    bool HasSubKeys();
    std::vector<std::string> GetKeyNames();

    // Value operations work on the open key.
    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    // Type and size of a value; false (and both 0) when it cannot be read.
    bool GetDataInfo(const std::string& name, DWORD& type, DWORD& size);
    // The value's size in bytes, -1 when it does not exist.
    int GetDataSize(const std::string& name);
    std::vector<std::string> GetValueNames();

    // Typed reads and writes in the VCL's manner: a write that fails raises "Failed to set data for
    // 'X'"; a read of a missing value raises "Failed to get data for 'X'" (ReadString gives "" instead);
    // a value of another type, or binary data larger than the buffer, raises "Invalid data type for 'X'".
    std::string ReadString(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    std::int32_t ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, std::int32_t value);
    bool ReadBool(const std::string& name);
    void WriteBool(const std::string& name, bool value);
    // Returns the number of bytes read; 0 when the value does not exist.
    int ReadBinaryData(const std::string& name, void* buffer, int bufSize);
    void WriteBinaryData(const std::string& name, const void* buffer, int bufSize);

protected:
    // Closes the previous open key and makes `key` the open key, known by `path`.
    void ChangeKey(HKEY key, const std::string& path);
    // The key a path is taken from: the open key for a relative path when one is open, else the root.
    HKEY GetBaseKey(bool relative) const;
    // Opens `key` (relative or absolute) with Access; null on failure.
    HKEY GetKey(const std::string& key);
    static bool IsRelative(const std::string& value) { return value.empty() || value[0] != '\\'; }

private:
    void PutData(const std::string& name, const void* buffer, DWORD size, DWORD type);
    // Reads into the buffer; raises "Failed to get data" on failure and gives the type and size read.
    DWORD GetData(const std::string& name, void* buffer, DWORD size, DWORD& type);

    HKEY m_rootKey = HKEY_CURRENT_USER;
    HKEY m_currentKey = nullptr;
    std::string m_currentPath;
    REGSAM m_access = KEY_ALL_ACCESS;
};
