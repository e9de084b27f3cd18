#pragma once
// Item files are UTF-8 by their standards, yet files written by older tools carry Latin-1 or stray bytes.
#include "platform/core/textdecode.h"

namespace calendar::store {

// As DecodeUtf8OrLatin1, with a leading byte-order mark dropped.
inline QString DecodeLenient(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    return DecodeUtf8OrLatin1(bytes);
}

} // namespace calendar::store
