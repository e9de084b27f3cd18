// A program that uses the calendar back-end alone, the way a tool does: what it needs at run time is
// what the back-end needs. The library_needs test reads its dynamic section.
#include "calendar/dav/caldavstore.h"
#include "calendar/store/vdirstore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        calendar::VdirStore folder(QStringLiteral("/nonexistent/rostiva-link-probe"), QStringLiteral("nobody"));
    } catch (const calendar::StoreError& e) {
        std::puts(e.what());
    }
    try {
        calendar::dav::CalDavStore::Options options;
        options.firstSyncBudget = std::chrono::milliseconds(1);
        calendar::dav::CalDavStore server(QString(), QStringLiteral("nobody"), options);
    } catch (const calendar::StoreError& e) {
        std::puts(e.what());
    }
    return 0;
}
