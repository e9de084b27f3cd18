#pragma once
// Text files written by older tools carry Latin-1 or stray bytes where UTF-8 is expected.
#include <QByteArrayView>
#include <QString>

// UTF-8 when the bytes are valid UTF-8, else Latin-1, which maps every byte to a character: no input
// fails and none loses its ASCII structure.
inline QString DecodeUtf8OrLatin1(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}
