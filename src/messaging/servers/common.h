#pragma once
// What the CDO and Outlook servers share: entry identifiers, the mapping of store failures to MAPI
// errors, collection indexes, and which profile the CDO sessions of this process are logged on to.
#include "messaging/mapierrors.h"
#include "messaging/calendartypes.h"
#include "platform/automation/automation.h"

#include <QString>

#include <optional>

namespace messaging {

// Entry identifiers are upper-case hex, in the shape of a MAPI entry identifier: four flag bytes,
// a sixteen-byte provider id, one byte for the kind (0 person, 1 group), then the store's id of the
// entry in UTF-8. They name entries of whichever store a profile opens, so an identifier read from
// the CDO session resolves in Outlook's namespace too.
QString EncodeEntryId(const AddressEntry& entry);
struct DecodedEntryId {
    EntryKind kind;
    QString storeId;
};
// nullopt when the text is not an identifier of ours.
std::optional<DecodedEntryId> DecodeEntryId(const QString& text);

// Raises a store failure as the MAPI error a caller would get from Windows; `what` names what was
// being looked up, for the message (empty: the store's own message is used).
[[noreturn]] void ThrowStoreError(const StoreError& error, const QString& what, const QString& source);

// A base for the servers' objects: whatever a member lets escape reaches the caller as an
// EOleException carrying a MAPI error, never as a bare C++ exception.
class ServerObject : public DispatchObject {
public:
    Variant Invoke(int dispId, int kind, const DispatchArgs& args) override;
    using IDispatch::Invoke;

protected:
    explicit ServerObject(QString source) : m_source(std::move(source)) {}
    const QString& source() const { return m_source; }
    [[noreturn]] void fail(HRESULT code, const QString& message) const { throw EOleException(code, message, m_source); }
    // The text of argument `index`, or `fallback` when it is missing.
    static QString textArg(const DispatchArgs& args, std::size_t index, const QString& fallback = QString());

private:
    QString m_source;
};

// A 1-based collection index; fails with MAPI_E_NOT_FOUND when out of range or missing.
std::size_t CollectionIndex(const DispatchArgs& args, std::size_t count, const QString& source);

// The automation display type of an entry: 0 user, 1 distribution list (CDO's and Outlook's values).
inline int DisplayTypeOf(const AddressEntry& entry) { return entry.kind == EntryKind::Group ? 1 : 0; }

// The CDO sessions of this process announce their logons here so that Outlook's namespace uses the
// same profile. The most recent logon still in force wins.
void NoteCdoLogon(const void* session, const QString& profile);
void NoteCdoLogoff(const void* session);
QString LoggedOnCdoProfile();

} // namespace messaging
