/*
 * Reads and writes typed registry values, with a default that repairs a missing or wrongly typed
 * one, and converts string lists to and from multi-string blocks. The string, integer, Boolean and
 * binary getters share ReadTypedValue, which opens KeyPath, fetches the value whole and closes the
 * key again; on a miss they call the matching setter while WriteDefaults is set. String lists take
 * their own path, because their registry errors are raised instead of being treated as a miss.
 * Window placements are binary values laid over a per-form default, so SetDefaultFormData has to
 * come before ReadFormData. The root key and KeyPath are shared state that decides where the next
 * operation lands.
 */
#include "settings/OlvaRegistry.h"

#include <QByteArray>

#include <bit>
#include <cstring>
#include <strings.h>

// Placements are stored as the record's bytes, which must be the little-endian layout Windows uses.
static_assert(std::endian::native == std::endian::little, "stored records are little-endian");

namespace {

const char* const UnitName = "OlvaRegistry";

// Both list converters call this before they dereference the pointer, so a null list ends in an
// exception.
void AssertList(const QStringList* strings)
{
    if (!strings)
        throw EAssertionFailed("Assertion failure", UnitName);
}

// Lowest byte first: 150 (0x96) becomes 96 00 00 00, which DwordOf puts together again.
std::string DwordBytes(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Multi-string blocks

std::string StringsToMultiSz(const QStringList* strings)
{
    AssertList(strings);
    // The items "a", "" and "b" give a NUL b NUL NUL, five bytes in all.
    std::string block;
    for (const QString& item : *strings) {
        if (item.isEmpty())
            continue; // an empty item would end the list when it is read back
        block += item.toUtf8().toStdString();
        block += '\0';
    }
    block += '\0';
    return block;
}

DWORD StringsToMultiSz(const QStringList* strings, char*& block)
{
    const std::string bytes = StringsToMultiSz(strings);
    block = new char[bytes.size()]();
    // The length is counted, not searched for: the block has NULs inside it, and a string copy
    // would stop after the first item.
    std::memcpy(block, bytes.data(), bytes.size());
    return static_cast<DWORD>(bytes.size());
}

void FreeMultiSz(char*& block)
{
    // Deleting a null pointer does nothing, so releasing the same variable twice is harmless once
    // it has been cleared.
    delete[] block;
    block = nullptr;
}

void MultiSzToStrings(QStringList* strings, const char* block, std::size_t size)
{
    AssertList(strings);
    strings->clear();
    if (!block)
        return;
    std::size_t pos = 0;
    while (pos < size) {
        // The search is bounded by the bytes that remain, so a block without a closing NUL is not
        // read past its end. For a NUL b NUL NUL the items end at 1 and 3; at position 4 the NUL
        // is found at once and the loop stops.
        const void* nul = std::memchr(block + pos, '\0', size - pos);
        const std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - block) : size;
        if (end == pos)
            break; // two NULs in a row end the list
        strings->append(QString::fromUtf8(block + pos, static_cast<qsizetype>(end - pos)));
        // After an unterminated last item end equals size, so this step goes past it and ends the
        // loop.
        pos = end + 1;
    }
}

bool IsRelativePath(const std::string& path)
{
    // The empty test comes first because front() must not be called on an empty string.
    return path.empty() || path.front() != '\\';
}

// ---------------------------------------------------------------------------------------------------
// TNTRegistry

bool TNTRegistry::OpenKey(const std::string& path, bool canCreate)
{
    std::string subKey = path;
    const bool relative = IsRelativePath(subKey);
    if (!relative)
        subKey.erase(0, 1);
    // An open key is the starting point only for a relative path. With "A" open, "B" opens "A\B",
    // whereas "\B" opens "B" below the root key.
    const bool fromOpenKey = CurrentKey() != nullptr && relative;
    const HKEY base = fromOpenKey ? CurrentKey() : RootKey();

    HKEY key = nullptr;
    LONG rc;
    // An empty path names the base key itself, which already exists, so it is opened even when
    // creating is allowed.
    if (canCreate && !subKey.empty())
        rc = RegCreateKeyExA(base, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, OpenKeyAccess, nullptr,
                             &key, nullptr);
    else
        rc = RegOpenKeyExA(base, subKey.c_str(), 0, OpenKeyAccess, &key);
    // Leaving before ChangeKey is what keeps the previous open key in place after a failure.
    if (rc != ERROR_SUCCESS)
        return false;
    // CurrentPath still belongs to the old key here, so the full path has to be joined before
    // ChangeKey replaces it.
    if (fromOpenKey)
        subKey = CurrentPath() + "\\" + subKey;
    ChangeKey(key, subKey);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// TOlvaRegistry: typed values

TOlvaRegistry::TOlvaRegistry() = default;

TOlvaRegistry::~TOlvaRegistry() = default;

LONG TOlvaRegistry::QueryValueData(HKEY key, const std::string& name, DWORD& type, std::string& data)
{
    // The value may change between asking its size and reading it (another process shares the hive),
    // so a read that finds it grown asks again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        data.assign(size, '\0');
        rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
        if (rc == ERROR_SUCCESS) {
            // The second call sets size to the bytes really read, which may be fewer than first
            // reported if the value shrank in between.
            data.resize(size);
            return ERROR_SUCCESS;
        }
        // Only "more data" means that the value grew; any other error would not go away by asking
        // again.
        if (rc != ERROR_MORE_DATA)
            return rc;
    }
    return ERROR_MORE_DATA;
}

QString TOlvaRegistry::TextOf(const std::string& data)
{
    // Data stored with or without a terminating NUL gives the same text.
    const std::size_t nul = data.find('\0');
    const std::size_t length = nul == std::string::npos ? data.size() : nul;
    return QString::fromUtf8(data.data(), static_cast<qsizetype>(length));
}

std::int32_t TOlvaRegistry::DwordOf(const std::string& data)
{
    std::uint32_t value = 0;
    // Fewer than four bytes leave the upper part zero, and bytes after the fourth are ignored. The
    // cast to unsigned char keeps a byte such as 0x96 from spreading its sign into the higher
    // bits.
    for (std::size_t i = 0; i < data.size() && i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
    return static_cast<std::int32_t>(value);
}

bool TOlvaRegistry::ReadTypedValue(const std::string& name, DWORD acceptedType, std::string& data)
{
    // Declared before the key is opened, so it covers each return below. A key that was open
    // before the call does not survive it either.
    const TKeyCloser closer(*this);
    if (!OpenKey(KeyPath, false))
        return false;
    DWORD type = REG_NONE;
    if (QueryValueData(CurrentKey(), name, type, data) != ERROR_SUCCESS)
        return false;
    if (type == acceptedType)
        return true;
    // Has to happen while the key is still open. The caller then stores its default in the value's
    // place; with WriteDefaults off, the value simply stays deleted.
    DeleteValue(name);
    return false;
}

void TOlvaRegistry::WriteTypedValue(const std::string& name, DWORD type, const void* data, DWORD size)
{
    const TKeyCloser closer(*this);
    if (!OpenKey(KeyPath, true))
        return;
    // A key that cannot be opened was passed over silently above; from here on a failure is
    // raised.
    if (RegSetValueExA(CurrentKey(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'");
}

QString TOlvaRegistry::GetStringValue(const std::string& name, const QString& defaultValue)
{
    std::string data;
    if (ReadTypedValue(name, REG_SZ, data))
        return TextOf(data);
    // The read has closed its key by now, so the setter opens it afresh and creates it if missing.
    // A failed write therefore raises from this getter too.
    if (WriteDefaults)
        SetStringValue(name, defaultValue);
    return defaultValue;
}

void TOlvaRegistry::SetStringValue(const std::string& name, const QString& value)
{
    const QByteArray text = value.toUtf8();
    // constData() is NUL-terminated, so size + 1 stores the terminating NUL.
    WriteTypedValue(name, REG_SZ, text.constData(), static_cast<DWORD>(text.size() + 1));
}

std::int32_t TOlvaRegistry::GetIntegerValue(const std::string& name, std::int32_t defaultValue)
{
    std::string data;
    if (ReadTypedValue(name, REG_DWORD, data))
        return DwordOf(data);
    if (WriteDefaults)
        SetIntegerValue(name, defaultValue);
    return defaultValue;
}

void TOlvaRegistry::SetIntegerValue(const std::string& name, std::int32_t value)
{
    // The cast to unsigned keeps the bit pattern: -1 is stored as FF FF FF FF and comes back as -1
    // through DwordOf.
    const std::string bytes = DwordBytes(static_cast<std::uint32_t>(value));
    WriteTypedValue(name, REG_DWORD, bytes.data(), 4);
}

bool TOlvaRegistry::GetBoolValue(const std::string& name, bool defaultValue)
{
    std::string data;
    if (ReadTypedValue(name, REG_DWORD, data))
        return DwordOf(data) != 0;
    if (WriteDefaults)
        SetBoolValue(name, defaultValue);
    return defaultValue;
}

void TOlvaRegistry::SetBoolValue(const std::string& name, bool value)
{
    // Stored as a REG_DWORD, the type GetBoolValue accepts; any other type would be deleted on the
    // next read.
    SetIntegerValue(name, value ? 1 : 0);
}

DWORD TOlvaRegistry::GetBinaryValue(const std::string& name, void* buffer, DWORD size)
{
    std::string data;
    if (ReadTypedValue(name, REG_BINARY, data)) {
        // Checked before the copy, so the buffer still holds the default when this raises.
        if (data.size() > size)
            throw ERegistryException("Invalid data type for '" + name + "'");
        // With a 44-byte buffer and 20 stored bytes, the first 20 are replaced, the other 24 keep
        // the default and 20 is returned.
        std::memcpy(buffer, data.data(), data.size());
        return static_cast<DWORD>(data.size());
    }
    if (WriteDefaults)
        SetBinaryValue(name, buffer, size);
    return size;
}

void TOlvaRegistry::SetBinaryValue(const std::string& name, const void* buffer, DWORD size)
{
    WriteTypedValue(name, REG_BINARY, buffer, size);
}

void TOlvaRegistry::GetStringListValue(const std::string& name, QStringList& strings)
{
    {
        // The inner block ends the closer's life, and with it the open key, before the default is
        // written below.
        const TKeyCloser closer(*this);
        if (OpenKey(KeyPath, false)) {
            DWORD type = REG_NONE;
            std::string data;
            const LONG rc = QueryValueData(CurrentKey(), name, type, data);
            if (rc == ERROR_SUCCESS) {
                if (type == REG_MULTI_SZ) {
                    if (data.empty())
                        strings.clear();
                    else
                        MultiSzToStrings(&strings, data.data(), data.size());
                    return;
                }
                // Control then falls through to the write below, which stores the list again with
                // the right type.
                DeleteValue(name);
            } else if (rc != ERROR_FILE_NOT_FOUND) {
                RaiseOSError(rc);
            }
        }
    }
    // The list has not been touched on the way here, so it still holds the caller's default.
    if (WriteDefaults)
        SetStringListValue(name, strings);
}

void TOlvaRegistry::SetStringListValue(const std::string& name, const QStringList& strings)
{
    const std::string block = StringsToMultiSz(&strings);
    // A copy, because the backslash is cut off for the call while KeyPath has to keep it. Unlike
    // OpenKey, this starts at the root key for a relative path as well.
    std::string path = KeyPath;
    if (!IsRelativePath(path))
        path.erase(0, 1);
    char emptyClass[] = "";
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(RootKey(), path.c_str(), 0, emptyClass, REG_OPTION_NON_VOLATILE, Access(), nullptr,
                              &key, nullptr);
    if (rc != ERROR_SUCCESS)
        RaiseOSError(rc);
    rc = RegSetValueExA(key, name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(block.data()),
                        static_cast<DWORD>(block.size()));
    // Closed before the result is looked at, so that raising the error does not leak the handle.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        RaiseOSError(rc);
}

// ---------------------------------------------------------------------------------------------------
// TOlvaRegistry: window placements

void TOlvaRegistry::Lock()
{
    // The mutex is recursive: a thread that holds it may lock again, but needs one Unlock for each
    // Lock.
    FLock.lock();
}

void TOlvaRegistry::Unlock()
{
    FLock.unlock();
}

TFormDataEntry* TOlvaRegistry::FindDefaultFormData(const std::string& formName)
{
    // Form names are matched like registry value names: without regard to case.
    for (TFormDataEntry& entry : DefaultFormData)
        if (strcasecmp(entry.Name.c_str(), formName.c_str()) == 0)
            return &entry;
    return nullptr;
}

const TFormDataEntry* TOlvaRegistry::FindDefaultFormData(const std::string& formName) const
{
    // Casting const away lets both overloads share one search; the entry is only handed on as
    // const.
    return const_cast<TOlvaRegistry*>(this)->FindDefaultFormData(formName);
}

void TOlvaRegistry::SetDefaultFormData(const std::string& formName, const WINDOWPLACEMENT& placement)
{
    TFormDataEntry* entry = FindDefaultFormData(formName);
    if (!entry) {
        // Adding an entry may move the others in the vector, so entry pointers found earlier are
        // no longer valid; the records themselves stay put on the heap.
        DefaultFormData.push_back(TFormDataEntry{formName, std::make_unique<WINDOWPLACEMENT>()});
        entry = &DefaultFormData.back();
    }
    *entry->Placement = placement;
}

void TOlvaRegistry::GetDefaultFormData(const std::string& formName, WINDOWPLACEMENT& placement) const
{
    const TFormDataEntry* entry = FindDefaultFormData(formName);
    if (!entry)
        throw EAssertionFailed("Please set first the DefaultFormData values", UnitName);
    placement = *entry->Placement;
}

void TOlvaRegistry::ReadFormData(const std::string& formName, WINDOWPLACEMENT& placement)
{
    // Tested outside the try block, since the handler below would otherwise swallow this
    // exception.
    if (!FindDefaultFormData(formName))
        throw EAssertionFailed("Please set first the DefaultFormData values", UnitName);
    WINDOWPLACEMENT working;
    GetDefaultFormData(formName, working);
    try {
        // Works on a copy that starts as the default, so the caller's placement is assigned only
        // after a complete read. A stored value of more than 44 bytes raises here and ends in the
        // handler.
        GetBinaryValue(formName, &working, sizeof working);
        placement = working;
    } catch (const std::exception&) {
        // A placement that cannot be read never stops the form: it keeps its default.
        GetDefaultFormData(formName, placement);
    }
}

void TOlvaRegistry::WriteFormData(const std::string& formName, const WINDOWPLACEMENT& placement)
{
    SetBinaryValue(formName, &placement, sizeof placement);
}

void TOlvaRegistry::TakeFormDataKey()
{
    if (!OnGetFormDataKey)
        return;
    // The handler may change both root and path. KeyPath is handed over directly and the root
    // through a local copy; both stay in force after this call.
    HKEY root = RootKey();
    OnGetFormDataKey(root, KeyPath);
    SetRootKey(root);
}
