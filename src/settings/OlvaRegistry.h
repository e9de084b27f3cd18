#pragma once
// A general registry layer, free of anything product-specific: typed values read with a default that is
// written back when the value is missing or of another type (so every setting read once is present in
// the registry), string lists kept as one REG_MULTI_SZ value, and window placements per form.
#include "platform/core/errors.h"
#include "platform/core/windowplacementrecord.h"
#include "platform/registry/registry.h"
#include "platform/registry/tregistry.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

// Multi-string blocks: the non-empty items, each as UTF-8 bytes and a NUL, then one more NUL. A list
// without non-empty items is a single NUL. A null list is a programming error (EAssertionFailed
// "Assertion failure").

// The block as bytes; size() is the block's length, final NUL included.
std::string StringsToMultiSz(const QStringList* strings);
// The block on the heap, zero-filled, for callers that hand a raw block on; returns its length. The
// caller releases it with FreeMultiSz.
DWORD StringsToMultiSz(const QStringList* strings, char*& block);
// Releases a block from StringsToMultiSz and clears the pointer.
void FreeMultiSz(char*& block);
// Clears the list, then adds the items from the start of the block up to the first empty item or the
// end of the data; an unterminated last item is taken whole. A null block leaves the list empty.
void MultiSzToStrings(QStringList* strings, const char* block, std::size_t size);
// True unless the path is non-empty and begins with a backslash.
bool IsRelativePath(const std::string& path);

// A registry object whose OpenKey asks for read, set-value and create-subkey rights only, never full
// access.
class TNTRegistry : public TRegistry {
public:
    static constexpr REGSAM OpenKeyAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY; // 0x2001F

    // Opens (with canCreate, creates) the key and makes it the open key. A path with a leading backslash
    // starts at the root key; any other path starts at the open key, if there is one. On failure the
    // previous open key stays open.
    bool OpenKey(const std::string& path, bool canCreate);
};

// Supplies the root key and key path under which form placements are kept.
using TFormDataKeyEvent = std::function<void(HKEY& rootKey, std::string& keyPath)>;

// A form's default placement: the placement it had when its stored placement was first looked up.
struct TFormDataEntry {
    std::string Name;
    std::unique_ptr<WINDOWPLACEMENT> Placement;
};

class TOlvaRegistry : public TNTRegistry {
public:
    TOlvaRegistry();
    ~TOlvaRegistry() override;
    TOlvaRegistry(const TOlvaRegistry&) = delete;
    TOlvaRegistry& operator=(const TOlvaRegistry&) = delete;

    // Typed values, all under KeyPath below the current root key. An empty name is the key's default
    // value. A read returns the stored value when it has the expected type; otherwise the default, which
    // (with WriteDefaults) replaces the missing or wrongly typed value. A write creates the key if
    // needed; when the key cannot be opened or created it writes nothing and reports nothing, and a
    // failed write raises ERegistryException "Failed to set data for '<name>'".
    QString GetStringValue(const std::string& name, const QString& defaultValue); // REG_SZ, UTF-8
    void SetStringValue(const std::string& name, const QString& value);
    std::int32_t GetIntegerValue(const std::string& name, std::int32_t defaultValue); // REG_DWORD
    void SetIntegerValue(const std::string& name, std::int32_t value);
    bool GetBoolValue(const std::string& name, bool defaultValue); // REG_DWORD, non-zero is true
    void SetBoolValue(const std::string& name, bool value);
    // The buffer holds the default on entry. A stored REG_BINARY is copied to its start and its length
    // returned (bytes beyond it keep the default); with the default, size is returned. A stored value
    // larger than the buffer raises ERegistryException "Invalid data type for '<name>'".
    DWORD GetBinaryValue(const std::string& name, void* buffer, DWORD size);
    void SetBinaryValue(const std::string& name, const void* buffer, DWORD size);
    // The list holds the default on entry and is refilled. A failed type query raises EOSError.
    void GetStringListValue(const std::string& name, QStringList& strings);
    // Creates the key with full access on a handle of its own (the open key is left alone) and stores
    // the list as REG_MULTI_SZ. Unlike the other writes it reports failure: EOSError.
    void SetStringListValue(const std::string& name, const QStringList& strings);

    // Window placements, stored per form class name as the 44-byte record (REG_BINARY) under the key
    // that OnGetFormDataKey names (without a handler: the current root key and KeyPath).
    void Lock();
    void Unlock();
    void SetDefaultFormData(const std::string& formName, const WINDOWPLACEMENT& placement);
    // The entry must exist.
    void GetDefaultFormData(const std::string& formName, WINDOWPLACEMENT& placement) const;
    // The stored record over the form's default; a stored value shorter than the record replaces only
    // its leading bytes, and any read failure gives the default. Without a default for the form:
    // EAssertionFailed "Please set first the DefaultFormData values".
    void ReadFormData(const std::string& formName, WINDOWPLACEMENT& placement);
    void WriteFormData(const std::string& formName, const WINDOWPLACEMENT& placement);
    void SaveFormPlacement(QWidget* form);
    // The form's present placement becomes its default (and, on a first start, the stored value); the
    // stored placement is then applied to the form.
    void RestoreFormPlacement(QWidget* form);

    std::vector<TFormDataEntry> DefaultFormData;
    // The key every typed value operation opens; a leading backslash starts it at the root key.
    std::string KeyPath;
    TFormDataKeyEvent OnGetFormDataKey;
    bool WriteDefaults = true;

protected:
    // Closes the open key when it goes out of scope, so that every path out of an operation, an
    // exception included, leaves no key open.
    class TKeyCloser {
    public:
        explicit TKeyCloser(TRegistry& registry) : m_registry(registry) {}
        ~TKeyCloser() { m_registry.CloseKey(); }
        TKeyCloser(const TKeyCloser&) = delete;
        TKeyCloser& operator=(const TKeyCloser&) = delete;

    private:
        TRegistry& m_registry;
    };

    // Reads a value whole (type and data); the registry's error code on failure.
    static LONG QueryValueData(HKEY key, const std::string& name, DWORD& type, std::string& data);
    // A REG_SZ / REG_EXPAND_SZ payload as text: up to the first NUL, UTF-8.
    static QString TextOf(const std::string& data);
    // A REG_DWORD payload as a signed 32-bit value.
    static std::int32_t DwordOf(const std::string& data);

private:
    // Opens KeyPath without creating it and reads the value when it has the accepted type. A value of
    // another type is deleted. The key is closed before it returns.
    bool ReadTypedValue(const std::string& name, DWORD acceptedType, std::string& data);
    void WriteTypedValue(const std::string& name, DWORD type, const void* data, DWORD size);
    void TakeFormDataKey();
    TFormDataEntry* FindDefaultFormData(const std::string& formName);
    const TFormDataEntry* FindDefaultFormData(const std::string& formName) const;

    std::recursive_mutex FLock;
};
