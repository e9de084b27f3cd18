#include "dialogs/dialogsupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QFont FormFont(int pointSize, bool bold)
{
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

void CenterOnScreen(QWidget* window)
{
    QScreen* screen = nullptr;
    if (QWidget* parent = window->parentWidget())
        screen = parent->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // The outer size counts; a window that exists on the platform knows its frame (as far as the window
    // system has told it), one that does not yet would be off by the frame.
    window->winId();
    const QSize size = window->frameGeometry().size();
    window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}
