#pragma once
// Driving a modal dialog from a test: the code under test calls exec(), so the test's steps run from the
// event loop that exec() turns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

namespace testsupport {

// Runs `act` on the modal dialog of that object name once it is open; whatever `act` leaves open is
// cancelled, so a failed expectation ends the test instead of hanging it. The dialog may turn the event
// loop before it shows (a keyring is asked), so the timer looks again until that dialog is the modal one.
inline void whenOpen(const char* name, std::function<void(QDialog&)> act, int tries = 500)
{
    QTimer::singleShot(tries == 500 ? 0 : 10, [name, act, tries] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || (name && dialog->objectName() != QLatin1String(name))) {
            if (tries > 0)
                whenOpen(name, act, tries - 1);
            else
                ADD_FAILURE() << "no modal dialog " << (name ? name : "") << " is open";
            return;
        }
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

// The same for whichever modal dialog opens.
inline void whenOpen(std::function<void(QDialog&)> act) { whenOpen(nullptr, std::move(act)); }

// The dialog's part of that object name; none is a test failure (and a null answer).
template <class T> T* child(QDialog& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        ADD_FAILURE() << "no child named " << name;
    return widget;
}

} // namespace testsupport
