#include "platform/vcl/windowplacement.h"

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Qt has no minimised and maximised positions; the record's values are parked on the widget.
constexpr const char* MinPositionProperty = "rostivaMinPosition";
constexpr const char* MaxPositionProperty = "rostivaMaxPosition";

// How much of a window must lie on a screen for the user to grab it and pull it back.
constexpr qint64 GripSize = 32;

constexpr Qt::WindowStates SizeStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

POINT storedPoint(const QWidget* window, const char* property)
{
    const QVariant value = window->property(property);
    if (!value.isValid())
        return POINT{-1, -1};
    const QPoint p = value.toPoint();
    return POINT{p.x(), p.y()};
}

Qt::WindowStates statesForShowCommand(std::uint32_t showCmd, std::uint32_t flags)
{
    switch (showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        if (flags & WPF_RESTORETOMAXIMIZED)
            return Qt::WindowMinimized | Qt::WindowMaximized;
        return Qt::WindowMinimized;
    case SW_SHOWMAXIMIZED:
        return Qt::WindowMaximized;
    default:
        return Qt::WindowNoState;
    }
}

} // namespace

bool IsPlacementOnScreen(const RECT& normalPosition)
{
    // 64-bit so that a record with absurd coordinates cannot overflow.
    const qint64 left = normalPosition.left;
    const qint64 top = normalPosition.top;
    const qint64 width = qint64(normalPosition.right) - left;
    const qint64 height = qint64(normalPosition.bottom) - top;
    if (width <= 0 || height <= 0 || width > QWIDGETSIZE_MAX || height > QWIDGETSIZE_MAX)
        return false;
    const qint64 needWidth = std::min(width, GripSize);
    const qint64 needHeight = std::min(height, GripSize);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const qint64 overlapWidth =
            std::min<qint64>(left + width, qint64(area.x()) + area.width()) - std::max<qint64>(left, area.x());
        const qint64 overlapHeight =
            std::min<qint64>(top + height, qint64(area.y()) + area.height()) - std::max<qint64>(top, area.y());
        if (overlapWidth >= needWidth && overlapHeight >= needHeight)
            return true;
    }
    return false;
}

bool GetWindowPlacement(QWidget* widget, WINDOWPLACEMENT* placement)
{
    if (!widget || !placement)
        return false;
    const QWidget* window = widget->window();
    const Qt::WindowStates states = window->windowState();

    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    if (states & Qt::WindowMinimized) {
        placement->showCmd = SW_SHOWMINIMIZED;
        if (states & (Qt::WindowMaximized | Qt::WindowFullScreen))
            placement->flags |= WPF_RESTORETOMAXIMIZED;
    } else if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        placement->showCmd = SW_SHOWMAXIMIZED;
    } else {
        placement->showCmd = SW_SHOWNORMAL;
    }
    placement->ptMinPosition = storedPoint(window, MinPositionProperty);
    placement->ptMaxPosition = storedPoint(window, MaxPositionProperty);

    // Qt keeps the normal geometry aside only while the window is maximised or full screen.
    QRect normal = window->geometry();
    if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect kept = window->normalGeometry();
        if (kept.isValid())
            normal = kept;
    }
    placement->rcNormalPosition = RECT{normal.x(), normal.y(), normal.x() + normal.width(),
                                       normal.y() + normal.height()};
    return true;
}

bool SetWindowPlacement(QWidget* widget, const WINDOWPLACEMENT* placement)
{
    if (!widget || !placement)
        return false;
    const RECT& r = placement->rcNormalPosition;
    if (!IsPlacementOnScreen(r))
        return false;
    QWidget* window = widget->window();

    window->setProperty(MinPositionProperty, QPoint(placement->ptMinPosition.x, placement->ptMinPosition.y));
    window->setProperty(MaxPositionProperty, QPoint(placement->ptMaxPosition.x, placement->ptMaxPosition.y));

    const QRect normal(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const Qt::WindowStates current = window->windowState();
    const Qt::WindowStates target = (current & ~SizeStates) | statesForShowCommand(placement->showCmd,
                                                                                      placement->flags);
    const bool sized = (current & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
    const QRect currentNormal = sized ? window->normalGeometry() : window->geometry();
    // An unchanged rectangle is not set again: a window that was never placed (WA_Moved unset) is then
    // still placed by the window manager when it is first shown.
    if (currentNormal != normal) {
        // Qt takes a window's normal geometry from the geometry it has when it leaves the normal state,
        // so the rectangle is set in that state and the show state applied afterwards. On a hidden
        // window setWindowState only records the state, and show() applies it.
        if (current & SizeStates)
            window->setWindowState(current & ~SizeStates);
        window->setGeometry(normal);
    }
    if (window->windowState() != target)
        window->setWindowState(target);
    return true;
}

bool FitWindowToScreen(QWidget* widget)
{
    if (!widget)
        return false;
    QWidget* window = widget->window();
    const Qt::WindowStates current = window->windowState();
    if (window->isVisible() && (current & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return false;
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QRect normal = window->geometry();
    const QRect outer = normal.marginsAdded(frame);

    const QScreen* screen = nullptr;
    qint64 best = 0;
    for (const QScreen* candidate : QGuiApplication::screens()) {
        const QRect overlap = candidate->availableGeometry() & outer;
        const qint64 size = qint64(overlap.width()) * overlap.height();
        if (!overlap.isEmpty() && size > best) {
            best = size;
            screen = candidate;
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect area = screen->availableGeometry().marginsRemoved(frame);
    if (area.isEmpty())
        return false;

    QRect fitted(normal.topLeft(), normal.size().boundedTo(area.size()));
    if (window->testAttribute(Qt::WA_Moved)) {
        fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.left() + area.width() - fitted.width()));
        fitted.moveTop(std::clamp(fitted.top(), area.top(), area.top() + area.height() - fitted.height()));
    }
    if (fitted == normal)
        return false;
    // As in SetWindowPlacement: the rectangle is set in the normal state, the show state put back after.
    if (current & SizeStates)
        window->setWindowState(current & ~SizeStates);
    if (window->testAttribute(Qt::WA_Moved))
        window->setGeometry(fitted);
    else
        window->resize(fitted.size());
    if (window->windowState() != current)
        window->setWindowState(current);
    return true;
}
