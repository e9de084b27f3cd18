#pragma once
// The messaging component as the program reaches it: the in-process module "rostiva-messaging" whose
// classes Outlook.Application and MAPI.Session the machine hive registers.
#include "platform/core/datetime.h"

#include <QString>

#include <memory>

namespace messaging {

// The module name the InprocServer32 keys of both classes hold.
inline constexpr const char* ModuleName = "rostiva-messaging";

// Makes the module's classes creatable through CreateOleObject and CreateComObject.
void RegisterServers();

// The day the program shows first (--date, else today): a server account asks the busy time of people
// whose calendars it may not read for the weeks around it when it opens, so that day shows at once.
void SetFirstDay(TDateTime day);

// A run that nobody watches (a screenshot, a print, the agenda) shows no dialog of the messaging
// system: a server account whose password is missing or refused fails the logon with a message.
void SetUnattended(bool unattended);

// Opens the named profile's store ahead of a logon to it, so that it reads its calendars while the
// program starts; a logon to that profile meanwhile finds the store open. Only a store in a folder: no
// server is asked and no password wanted before the logon. The store stays open while the handle
// lives. An empty handle, and no message, where the profile cannot be read or names a server: the
// logon reports what is wrong. `firstDay` is the day the window shows first: the store works out
// ahead what that day needs.
std::shared_ptr<const void> OpenStoreAhead(const QString& profileName, TDateTime firstDay);

} // namespace messaging
