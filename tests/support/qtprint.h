#pragma once
// Readable failure messages for Qt strings: gtest would print their bytes otherwise.
#include <QString>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
