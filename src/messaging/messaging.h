#pragma once
// The messaging component as the program reaches it: the in-process module "rostiva-messaging" whose
// classes Outlook.Application and MAPI.Session the machine hive registers.
#include <QString>

namespace messaging {

// The module name the InprocServer32 keys of both classes hold.
inline constexpr const char* ModuleName = "rostiva-messaging";

// Makes the module's classes creatable through CreateOleObject and CreateComObject.
void RegisterServers();

} // namespace messaging
