#pragma once
// Registry scripts: REGEDIT4 text (.reg files) applied to the hives, and keys written out as such text.
#include "platform/registry/registry.h"

#include <string>
#include <string_view>

namespace registry {

// Applies a REGEDIT4 text as regedit imports a .reg file: sections create keys ("[-...]" deletes a key
// with everything below it), values are set ("name"=- deletes one). Each hive it touches changes in
// one step. A malformed text changes nothing: ERROR_INVALID_DATA, with the line and reason in `error`;
// a key more than 512 levels below its root gives ERROR_INVALID_PARAMETER in the same way.
// Sections of the machine hive need HiveLocations::machineWritable (else ERROR_ACCESS_DENIED).
LONG ImportRegText(std::string_view text, std::string* error);

// The REGEDIT4 text of the key lpSubKey below hKey with all its subkeys, each headed by its full
// name ("[HKEY_CURRENT_USER\Software\...]"). Needs KEY_QUERY_VALUE and KEY_ENUMERATE_SUB_KEYS on hKey.
LONG ExportRegText(HKEY hKey, LPCSTR lpSubKey, std::string& text);

} // namespace registry
