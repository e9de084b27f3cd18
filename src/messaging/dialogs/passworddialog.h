#pragma once
// The dialog that asks for an account's password: it names the account, says when the server refused
// the last password, and offers to remember the password only where the Secret Service can keep it.
#include "calendar/dav/credentials.h"

#include <optional>

namespace messaging {

// Modal; none on Cancel.
std::optional<calendar::dav::PasswordAnswer> RunPasswordDialog(const calendar::dav::PasswordRequest& request);

// The dialog as a server account's password asker: it answers nothing where there is no application
// with windows (a tool, the agenda) or where dialogs are not allowed.
calendar::dav::PasswordAsker DialogPasswordAsker();

// Whether this process may show the password dialog. A run without anyone at the window (a screenshot,
// a print, the agenda) turns it off: a missing or refused password then fails the logon with a message
// instead of waiting for an answer that never comes.
void SetPasswordDialogAllowed(bool allowed);

} // namespace messaging
