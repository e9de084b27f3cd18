#pragma once
// Item files are UTF-8 by their standards, yet files written by older tools carry Latin-1 or stray bytes.
#include <QByteArrayView>
#include <QString>

namespace messaging::store {

// UTF-8 when the bytes are valid UTF-8 (a byte-order mark is dropped), else Latin-1, which maps every
// byte to a character: no input fails and no input loses its ASCII structure.
inline QString DecodeLenient(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace messaging::store
