#include "platform/vcl/appcursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

TCursor g_cursor = crDefault;
// Whether an override cursor of ours is on Qt's stack.
bool g_pushed = false;

} // namespace

TCursor ScreenCursor()
{
    return g_cursor;
}

void SetScreenCursor(TCursor cursor)
{
    if (cursor == g_cursor)
        return;
    g_cursor = cursor;
    if (!qGuiApp)
        return;
    if (cursor == crDefault) {
        if (g_pushed)
            QGuiApplication::restoreOverrideCursor();
        g_pushed = false;
    } else if (g_pushed) {
        QGuiApplication::changeOverrideCursor(QCursor(CursorShape(cursor)));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(CursorShape(cursor)));
        g_pushed = true;
    }
}

Qt::CursorShape CursorShape(TCursor cursor)
{
    switch (cursor) {
    case crDefault:
    case crArrow: return Qt::ArrowCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
    }
}
