#pragma once
// The logging category of the server account: discovery, sync, transport and passwords.
// QT_LOGGING_RULES="rostiva.store.caldav.info=true" shows why something is missing.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCalDav)
