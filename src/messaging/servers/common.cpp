#include "messaging/servers/common.h"

#include <QByteArray>
#include <QMutex>

#include <cctype>

#include <utility>
#include <vector>

namespace messaging {

namespace {

const QByteArray& providerId()
{
    // Sixteen bytes that say "ours" to DecodeEntryId.
    static const QByteArray id = QByteArray::fromHex("9A1C5E0E4B7D4F2AB8E3D61F0C27A5B4");
    return id;
}

const QByteArray kFlags(4, '\0');

} // namespace

QString EncodeEntryId(const AddressEntry& entry)
{
    QByteArray bytes = kFlags + providerId();
    bytes.append(static_cast<char>(entry.kind == EntryKind::Group ? 1 : 0));
    bytes.append(entry.id.toUtf8());
    return QString::fromLatin1(bytes.toHex().toUpper());
}

std::optional<DecodedEntryId> DecodeEntryId(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() % 2 != 0)
        return std::nullopt;
    for (const QChar c : trimmed)
        if (c.unicode() > 0x7f || !std::isxdigit(c.unicode()))
            return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(trimmed.toLatin1());
    const qsizetype head = kFlags.size() + providerId().size();
    if (bytes.size() <= head + 1 || !bytes.startsWith(kFlags + providerId()))
        return std::nullopt;
    const char kind = bytes.at(head);
    if (kind != 0 && kind != 1)
        return std::nullopt;
    const QString storeId = QString::fromUtf8(bytes.mid(head + 1));
    if (storeId.isEmpty() || storeId.toUtf8() != bytes.mid(head + 1))
        return std::nullopt; // not valid UTF-8
    return DecodedEntryId{kind == 1 ? EntryKind::Group : EntryKind::Person, storeId};
}

void ThrowStoreError(const StoreError& error, const QString& what, const QString& source)
{
    const QString detail = QString::fromStdString(error.what());
    if (what.isEmpty()) {
        HRESULT code = MAPI_E_CALL_FAILED;
        switch (error.kind()) {
        case StoreError::Kind::NotFound:
        case StoreError::Kind::NoCalendar: code = MAPI_E_NOT_FOUND; break;
        case StoreError::Kind::Ambiguous: code = MAPI_E_AMBIGUOUS_RECIP; break;
        case StoreError::Kind::NotShared: code = MAPI_E_NO_ACCESS; break;
        case StoreError::Kind::Unavailable: break;
        }
        throw EOleException(code, detail, source);
    }
    switch (error.kind()) {
    case StoreError::Kind::NotFound:
        throw EOleException(MAPI_E_NOT_FOUND,
                            QStringLiteral("No address book entry matches \"%1\".").arg(what), source);
    case StoreError::Kind::Ambiguous:
        throw EOleException(MAPI_E_AMBIGUOUS_RECIP,
                            QStringLiteral("\"%1\" matches more than one address book entry.").arg(what), source);
    case StoreError::Kind::NoCalendar:
        throw EOleException(MAPI_E_NOT_FOUND, QStringLiteral("%1 has no calendar.").arg(what), source);
    case StoreError::Kind::NotShared:
        throw EOleException(MAPI_E_NO_ACCESS,
                            QStringLiteral("You do not have permission to read the calendar details of %1.").arg(what),
                            source);
    case StoreError::Kind::Unavailable:
        break;
    }
    throw EOleException(MAPI_E_CALL_FAILED,
                        QStringLiteral("The information store could not be read: %1").arg(detail), source);
}

Variant ServerObject::Invoke(int dispId, int kind, const DispatchArgs& args)
{
    try {
        return DispatchObject::Invoke(dispId, kind, args);
    } catch (const EOleException&) {
        throw;
    } catch (const StoreError& e) {
        ThrowStoreError(e, QString(), m_source);
    } catch (const std::exception& e) {
        throw EOleException(MAPI_E_CALL_FAILED, QString::fromStdString(e.what()), m_source);
    }
}

QString ServerObject::textArg(const DispatchArgs& args, std::size_t index, const QString& fallback)
{
    return hasArg(args, index) ? args[index].toString() : fallback;
}

std::size_t CollectionIndex(const DispatchArgs& args, std::size_t count, const QString& source)
{
    if (args.empty() || args.front().isMissing())
        throw EOleException(MAPI_E_INVALID_PARAMETER, QStringLiteral("An index is required."), source);
    const int index = args.front().toInt();
    if (index < 1 || static_cast<std::size_t>(index) > count)
        throw EOleException(MAPI_E_NOT_FOUND,
                            QStringLiteral("Array index out of bounds: %1 (the collection holds %2).")
                                .arg(index)
                                .arg(count),
                            source);
    return static_cast<std::size_t>(index - 1);
}

namespace {

QMutex& logonMutex()
{
    static QMutex mutex;
    return mutex;
}

std::vector<std::pair<const void*, QString>>& logons()
{
    static std::vector<std::pair<const void*, QString>> list;
    return list;
}

} // namespace

void NoteCdoLogon(const void* session, const QString& profile)
{
    QMutexLocker lock(&logonMutex());
    auto& list = logons();
    std::erase_if(list, [session](const auto& p) { return p.first == session; });
    list.emplace_back(session, profile);
}

void NoteCdoLogoff(const void* session)
{
    QMutexLocker lock(&logonMutex());
    std::erase_if(logons(), [session](const auto& p) { return p.first == session; });
}

QString LoggedOnCdoProfile()
{
    QMutexLocker lock(&logonMutex());
    return logons().empty() ? QString() : logons().back().second;
}

} // namespace messaging
