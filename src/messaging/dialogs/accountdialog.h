#pragma once
// The dialog that adds or edits a CalDAV/CardDAV server account: address, user and password are
// checked against the server (discovery, off the user-interface thread), what was found is shown, and
// only a checked login becomes a profile.
#include "messaging/accounts.h"

#include <QString>

class QWidget;

namespace messaging {

// Modal. `editing` is the profile to change, or null for a new account. True when a profile was
// written; `savedName` then holds its name.
bool RunAccountDialog(QWidget* parent, const ProfileEntry* editing, QString* savedName = nullptr);

} // namespace messaging
