#pragma once
// The demo team on a real calendar server: a Radicale on this machine's loopback, each colleague a
// login whose principal carries their full name and their calendar, and a messaging profile of kind
// "caldav" that points at it. Radicale gives its principals no e-mail address, so no vCard could be tied
// to one: the team is the server's principals, without the demo store's cards and groups.
#include <QDate>
#include <QString>

namespace demo {

// The login every demo account shares; the profile reads it from ROSTIVA_CALDAV_PASSWORD.
inline constexpr const char* kDemoServerPassword = "demo";

// Where the server keeps its configuration and collections: $XDG_DATA_HOME/rostiva/demo-server.
QString DemoServerFolder();

// Starts Radicale on 127.0.0.1:`port` (0: 5232, else any free one), uploads the team around `today`,
// registers the profile "Demo Server" as the default, and then serves until the server ends or this
// process is stopped. `report` says what was done or what went wrong; returns the exit code.
int RunDemoServer(const QDate& today, quint16 port, QString& report);

} // namespace demo
