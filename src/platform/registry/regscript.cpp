#include "platform/registry/regscript.h"

#include "platform/registry/hivetext.h"
#include "platform/registry/registry_state.h"

namespace registry {

using namespace detail;

LONG ImportRegText(std::string_view text, std::string* error)
{
    ParseError err;
    const auto sections = ParseRegText(text, &err);
    if (!sections) {
        if (error)
            *error = "line " + std::to_string(err.line) + ": " + err.message;
        // Too deep a key is what RegCreateKeyEx refuses as an incorrect parameter; anything else is a bad file.
        return err.tooDeep ? ERROR_INVALID_PARAMETER : ERROR_INVALID_DATA;
    }
    std::vector<ScriptSection> user, machine;
    for (const auto& s : *sections) {
        if (s.remove && s.path.size() == 1) {
            if (error)
                *error = "line " + std::to_string(s.line) + ": a root key cannot be deleted";
            return ERROR_INVALID_DATA;
        }
        (s.path.front() == kCurrentUser ? user : machine).push_back(s);
    }

    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Refuse before anything changes, so a file that also touches the machine hive does not land half.
    if (!machine.empty() && !MachineHive(state).writable()) {
        if (error)
            *error = "the machine hive is read-only";
        return ERROR_ACCESS_DENIED;
    }
    for (auto* part : {&user, &machine}) {
        if (part->empty())
            continue;
        const bool isUser = part == &user;
        HiveFile& hive = isUser ? UserHive(state) : MachineHive(state);
        const LONG rc = hive.modify([&](Key& top, bool& changed) -> LONG {
            changed = ApplySections(*part, top, error);
            return changed ? ERROR_SUCCESS : ERROR_INVALID_DATA;
        });
        if (rc != ERROR_SUCCESS) {
            if (error && error->empty())
                *error = SysErrorMessage(rc);
            return rc;
        }
        for (const auto& s : *part) {
            if (!s.remove)
                continue;
            std::vector<std::string> folded;
            for (const auto& name : s.path)
                folded.push_back(FoldName(name));
            MarkDeleted(state, isUser, folded, true);
        }
    }
    return ERROR_SUCCESS;
}

LONG ExportRegText(HKEY hKey, LPCSTR lpSubKey, std::string& text)
{
    HandleCall call;
    if (LONG rc = call.lookup(hKey, ERROR_SUCCESS, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS); rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    if (LONG rc = SplitSubKey(lpSubKey, parts); rc != ERROR_SUCCESS)
        return rc;
    if (LONG rc = call.readKey(); rc != ERROR_SUCCESS)
        return rc;
    // The full name in the spelling the keys were created with.
    std::string fullName;
    const Key* walk = &call.target.hive->top();
    for (const auto& folded : *call.target.path) {
        walk = walk->findFolded(folded);
        fullName += (fullName.empty() ? "" : "\\") + walk->name();
    }
    const Key* key = call.key;
    for (const auto& part : parts) {
        key = key->findSubkey(part);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        fullName += "\\" + key->name();
    }
    text = "REGEDIT4\n\n";
    AppendKeyText(text, *key, fullName);
    return ERROR_SUCCESS;
}

} // namespace registry
