#pragma once
// The demo team: a dozen colleagues in two teams with a believable day around a given date, written as a
// vdir calendar store. Everything is derived from that date alone, so the same day gives the same bytes.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <map>

namespace demo {

struct TeamMember {
    QString name;
    QString email;
};

// Relative path inside the store -> file content, in path order.
using StoreFiles = std::map<QString, QByteArray>;

StoreFiles BuildDemoStore(const QDate& today);

// The demo's persons in the order a day view shows them, the logged-on user first.
QList<TeamMember> DemoTeam();
// The person a demo profile logs on as.
TeamMember DemoUser();

// Writes the files under `dir`, which must be missing, empty, or an earlier demo store (which is then
// replaced). Returns false with a message when it cannot.
bool WriteDemoStore(const QString& dir, const QDate& today, QString& message);

} // namespace demo
