#pragma once
// The dialog that asks for an account's password: it names the account, says when the server refused
// the last password, and offers to remember the password only where the Secret Service can keep it.
#include "messaging/caldav/credentials.h"

#include <optional>

namespace messaging {

// Modal; none on Cancel.
std::optional<caldav::PasswordAnswer> RunPasswordDialog(const caldav::PasswordRequest& request);

} // namespace messaging
