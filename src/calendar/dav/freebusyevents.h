#pragma once
// A server's free/busy answer (VFREEBUSY, from the scheduling outbox or a free-busy-query) turned into
// a calendar of plain events, one per busy period, so the store reads it like any calendar: busy
// type as the Outlook busy status, free periods left out.
#include <QByteArray>
#include <QString>

namespace calendar::dav {

// Empty when the answer holds no VFREEBUSY. The same answer gives the same bytes, so an unchanged
// answer leaves the file alone; `uidPrefix` keeps the periods of two spans apart where they overlap.
QByteArray EventsFromFreeBusy(const QByteArray& calendar, const QString& uidPrefix, int* periods);

} // namespace calendar::dav
