#pragma once
// An open registry key that is closed on every way out. Movable, not copyable.
#include "platform/registry/registry.h"

#include <string>
#include <utility>

class RegKey {
public:
    RegKey() = default;
    explicit RegKey(HKEY key) noexcept : m_key(key) {}
    ~RegKey() { reset(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    RegKey(RegKey&& other) noexcept : m_key(other.release()) {}
    RegKey& operator=(RegKey&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    // The key held before is closed first, also when the call fails.
    LONG open(HKEY parent, const std::string& sub, REGSAM access)
    {
        reset();
        HKEY key = nullptr;
        const LONG rc = RegOpenKeyExA(parent, sub.c_str(), 0, access, &key);
        if (rc == ERROR_SUCCESS)
            m_key = key;
        return rc;
    }
    LONG create(HKEY parent, const std::string& sub, REGSAM access, DWORD* disposition = nullptr)
    {
        reset();
        HKEY key = nullptr;
        DWORD ignored = 0;
        const LONG rc = RegCreateKeyExA(parent, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                        &key, disposition ? disposition : &ignored);
        if (rc == ERROR_SUCCESS)
            m_key = key;
        return rc;
    }

    HKEY get() const noexcept { return m_key; }
    explicit operator bool() const noexcept { return m_key != nullptr; }
    // Hands the handle over; the caller closes it.
    HKEY release() noexcept { return std::exchange(m_key, nullptr); }
    void reset(HKEY key = nullptr) noexcept
    {
        if (m_key)
            RegCloseKey(m_key);
        m_key = key;
    }

private:
    HKEY m_key = nullptr;
};
