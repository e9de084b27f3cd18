#pragma once
// The logging category of the calendar store: folders, items, the index and the occurrence table.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)
