#pragma once
// Modal error boxes with one OK button, as the program reports start-up failures and the exceptions
// that reach the event loop.
#include <QString>

#include <exception>
#include <functional>

class QWidget;

// Shows `text` in a modal box of the error kind with a single OK button and waits for it. The text may
// carry Windows line breaks ("\r\n"); they are shown as line breaks. The title is the application's
// display name. The box is centred over `parent` when that window is on screen, else on the screen.
void ShowErrorBox(const QString& text, QWidget* parent = nullptr);

// The default report of an exception that nobody handled: its message in the error box.
void ShowException(const std::exception& e);
// The same for an exception of unknown type.
void ShowUnknownException();

// Tests record the boxes instead of showing them: while a hook is set, it receives title and text
// (as passed, line breaks untouched) and no window opens. An empty hook restores the real box.
using MessageBoxHook = std::function<void(const QString& title, const QString& text)>;
void SetMessageBoxHook(MessageBoxHook hook);
