#pragma once
// Finds a window's part by its object name, as Qt's own tests do, so that the parts stay private.
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace testsupport {

// The one descendant of parent that is a T and has the given object name. None, or more than one, ends
// the test with an exception (gtest reports it), so a test never goes on with a null or a wrong part.
template <class T>
T* namedChild(const QObject& parent, const char* name)
{
    const QList<T*> found = parent.findChildren<T*>(QString::fromLatin1(name));
    if (found.size() != 1)
        throw std::runtime_error(std::string(found.isEmpty() ? "no part named " : "several parts named ") + name);
    return found.first();
}

} // namespace testsupport
