#pragma once
// Sets a fresh installation up with the demo team: a store under the user's data folder, a messaging
// profile that opens it, and the team as the program's calendar list. Used only while no messaging
// profile exists; an existing setup is never touched.
#include <QDate>
#include <QString>

namespace demo {

// The folder the first start writes the store to: $XDG_DATA_HOME/rostiva/demo, ~/.local/share when unset.
QString FirstStartStoreFolder();

// Returns false on failure; `report` says what was done, what was left alone, or what went wrong.
bool RunFirstStart(const QDate& today, QString& report);

} // namespace demo
