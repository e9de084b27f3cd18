/*
 * Defines the logging category, with debug and info messages off by default.
 */
#include "calendar/dav/caldavlog.h"

Q_LOGGING_CATEGORY(lcCalDav, "rostiva.store.caldav", QtWarningMsg)
