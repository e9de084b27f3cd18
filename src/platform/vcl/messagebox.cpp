/*
 * Error reports of every kind here end in ShowErrorBox, which hands them to the hook if one is set
 * and otherwise blocks in a modal box.
 */
#include "platform/vcl/messagebox.h"

#include "platform/vcl/appcursor.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

namespace {

MessageBoxHook& hook()
{
    // Built on first use, so a hook can be set even during static initialisation.
    static MessageBoxHook h;
    return h;
}

} // namespace

void ShowErrorBox(const QString& text, QWidget* parent)
{
    const QString title = QGuiApplication::applicationDisplayName();
    if (hook()) {
        hook()(title, text);
        return;
    }
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(QMessageBox::Critical, title, shown, QMessageBox::Ok,
                    parent && parent->isVisible() ? parent : nullptr);
    // Plain text: a message may contain "<" from a file name or a server's answer.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // A named local, so that it lasts until exec returns.
    const TCursorPause waitingForTheUser;
    box.exec();
}

void ShowException(const std::exception& e)
{
    // The bytes of what() are read as UTF-8.
    ShowErrorBox(QString::fromUtf8(e.what()));
}

void ShowUnknownException()
{
    ShowErrorBox(QStringLiteral("Unknown exception"));
}

void SetMessageBoxHook(MessageBoxHook h)
{
    hook() = std::move(h);
}
