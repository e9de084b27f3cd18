/*
 * Defines the logging category, whose name logging filter rules can match.
 */
#include "calendar/store/storelog.h"

Q_LOGGING_CATEGORY(lcStore, "rostiva.store")
