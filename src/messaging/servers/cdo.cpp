#include "messaging/servers/cdo.h"

#include "messaging/dialogs/messagingdialogs.h"
#include "messaging/profiles.h"
#include "messaging/servers/common.h"

#include <memory>
#include <optional>
#include <vector>

namespace messaging {

namespace {

// What a session's objects share: the profile logged on to and its store. Logoff empties it, after
// which the objects handed out before fail as an unconnected session does.
struct Connection {
    QString profile;
    std::shared_ptr<CalendarStore> store;

    CalendarStore& require() const
    {
        if (!store)
            throw EOleException(MAPI_E_NOT_INITIALIZED,
                                QStringLiteral("The session is not logged on; call Logon first."), CdoSource());
        return *store;
    }
};
using ConnectionPtr = std::shared_ptr<Connection>;

class CdoObject : public ServerObject {
protected:
    explicit CdoObject(ConnectionPtr connection) : ServerObject(CdoSource()), m_conn(std::move(connection)) {}
    ConnectionPtr m_conn;
};

class AddressEntryObject;

class AddressEntriesObject : public CdoObject {
public:
    AddressEntriesObject(ConnectionPtr connection, std::vector<AddressEntry> entries)
        : CdoObject(std::move(connection)), m_entries(std::move(entries))
    {
        property(QStringLiteral("Count"), [this](const DispatchArgs&) { return Variant(int(m_entries.size())); });
        method(QStringLiteral("Item"), [this](const DispatchArgs& args) {
            return Variant(entryObject(m_entries[CollectionIndex(args, m_entries.size(), source())]));
        });
    }

private:
    DispatchPtr entryObject(const AddressEntry& entry) const;
    std::vector<AddressEntry> m_entries;
};

class AddressEntryObject : public CdoObject {
public:
    AddressEntryObject(ConnectionPtr connection, AddressEntry entry)
        : CdoObject(std::move(connection)), m_entry(std::move(entry))
    {
        property(QStringLiteral("Name"), [this](const DispatchArgs&) { return Variant(m_entry.displayName); });
        property(QStringLiteral("ID"), [this](const DispatchArgs&) { return Variant(EncodeEntryId(m_entry)); });
        property(QStringLiteral("Address"), [this](const DispatchArgs&) { return Variant(m_entry.email); });
        property(QStringLiteral("Type"), [this](const DispatchArgs&) {
            return Variant(m_entry.email.isEmpty() ? QString() : QStringLiteral("SMTP"));
        });
        property(QStringLiteral("DisplayType"), [this](const DispatchArgs&) { return Variant(DisplayTypeOf(m_entry)); });
        // A person has no members: Nothing, as CDO answers for an entry that is no distribution list.
        property(QStringLiteral("Members"), [this](const DispatchArgs&) {
            if (m_entry.kind != EntryKind::Group)
                return Variant(DispatchPtr());
            return Variant(std::make_shared<AddressEntriesObject>(m_conn, m_conn->require().members(m_entry.id)));
        });
    }

private:
    AddressEntry m_entry;
};

DispatchPtr AddressEntriesObject::entryObject(const AddressEntry& entry) const
{
    return std::make_shared<AddressEntryObject>(m_conn, entry);
}

class RecipientObject : public CdoObject {
public:
    explicit RecipientObject(ConnectionPtr connection, QString name = QString())
        : CdoObject(std::move(connection)), m_name(std::move(name))
    {
        property(
            QStringLiteral("Name"), [this](const DispatchArgs&) { return Variant(m_name); },
            [this](const Variant& value) {
                // A new name must be resolved again.
                m_name = value.toString();
                m_entry.reset();
            });
        property(
            QStringLiteral("Type"), [this](const DispatchArgs&) { return Variant(m_type); },
            [this](const Variant& value) { m_type = value.toInt(); });
        property(QStringLiteral("Address"), [this](const DispatchArgs&) {
            return Variant(m_entry && !m_entry->email.isEmpty() ? QStringLiteral("SMTP:") + m_entry->email : QString());
        });
        property(QStringLiteral("ID"), [this](const DispatchArgs&) { return Variant(EncodeEntryId(resolved())); });
        property(QStringLiteral("DisplayType"), [this](const DispatchArgs&) { return Variant(DisplayTypeOf(resolved())); });
        property(QStringLiteral("AddressEntry"), [this](const DispatchArgs&) {
            return Variant(std::make_shared<AddressEntryObject>(m_conn, resolved()));
        });
        // The show-dialog argument is accepted and not acted on: an ambiguous name fails rather than
        // asking, which is what the program expects of a resolve.
        method(QStringLiteral("Resolve"), [this](const DispatchArgs&) {
            resolve();
            return Variant();
        });
    }

    void setEntry(const AddressEntry& entry)
    {
        m_entry = entry;
        m_name = entry.displayName;
    }
    const std::optional<AddressEntry>& entry() const { return m_entry; }

private:
    const AddressEntry& resolved() const
    {
        if (!m_entry)
            fail(MAPI_E_NOT_FOUND, QStringLiteral("The recipient \"%1\" is not resolved.").arg(m_name));
        return *m_entry;
    }

    void resolve()
    {
        CalendarStore& store = m_conn->require();
        if (m_name.trimmed().isEmpty())
            fail(MAPI_E_NOT_FOUND, QStringLiteral("The recipient has no name to resolve."));
        try {
            // As in CDO, a resolved recipient carries the entry's own name.
            setEntry(store.resolve(m_name.trimmed()));
        } catch (const StoreError& e) {
            ThrowStoreError(e, m_name, source());
        }
    }

    QString m_name;
    int m_type = 1; // CdoTo
    std::optional<AddressEntry> m_entry;
};

class RecipientsObject : public CdoObject {
public:
    explicit RecipientsObject(ConnectionPtr connection) : CdoObject(std::move(connection))
    {
        // Add(Name, Address, Type, EntryID): an entry identifier gives a recipient that is resolved at once.
        method(QStringLiteral("Add"), [this](const DispatchArgs& args) {
            auto recipient = std::make_shared<RecipientObject>(m_conn, textArg(args, 0, textArg(args, 1)));
            if (hasArg(args, 2))
                recipient->Invoke(QStringLiteral("Type"), PropertyPut, {args[2]});
            if (hasArg(args, 3))
                recipient->setEntry(entryFromId(args[3].toString()));
            m_items.push_back(recipient);
            return Variant(DispatchPtr(recipient));
        });
        method(QStringLiteral("Item"), [this](const DispatchArgs& args) {
            return Variant(DispatchPtr(m_items[CollectionIndex(args, m_items.size(), source())]));
        });
        property(QStringLiteral("Count"), [this](const DispatchArgs&) { return Variant(int(m_items.size())); });
    }

    void appendResolved(const AddressEntry& entry)
    {
        auto recipient = std::make_shared<RecipientObject>(m_conn);
        recipient->setEntry(entry);
        m_items.push_back(recipient);
    }

    // The entries of the resolved recipients, in order.
    std::vector<AddressEntry> resolvedEntries() const
    {
        std::vector<AddressEntry> entries;
        for (const auto& r : m_items)
            if (r->entry())
                entries.push_back(*r->entry());
        return entries;
    }

private:
    AddressEntry entryFromId(const QString& id) const
    {
        const auto decoded = DecodeEntryId(id);
        if (!decoded)
            fail(MAPI_E_INVALID_ENTRYID, QStringLiteral("\"%1\" is not an entry identifier.").arg(id));
        const auto entry = m_conn->require().entryById(decoded->storeId);
        if (!entry || entry->kind != decoded->kind)
            fail(MAPI_E_NOT_FOUND, QStringLiteral("No address book entry has the identifier \"%1\".").arg(id));
        return *entry;
    }

    std::vector<std::shared_ptr<RecipientObject>> m_items;
};

class MessageObject : public CdoObject {
public:
    MessageObject(ConnectionPtr connection, QString subject, QString text)
        : CdoObject(connection), m_subject(std::move(subject)), m_text(std::move(text)),
          m_recipients(std::make_shared<RecipientsObject>(std::move(connection)))
    {
        property(
            QStringLiteral("Subject"), [this](const DispatchArgs&) { return Variant(m_subject); },
            [this](const Variant& v) { m_subject = v.toString(); });
        property(
            QStringLiteral("Text"), [this](const DispatchArgs&) { return Variant(m_text); },
            [this](const Variant& v) { m_text = v.toString(); });
        property(QStringLiteral("Recipients"), [this](const DispatchArgs&) { return Variant(DispatchPtr(m_recipients)); });
        // Nothing is ever written to a store: the message lives as long as its object.
        for (const char* name : {"Update", "Send"})
            method(QString::fromLatin1(name), [this, name](const DispatchArgs&) -> Variant {
                fail(MAPI_E_NO_SUPPORT,
                     QStringLiteral("%1: messages here are temporary and are never saved or sent.").arg(QLatin1String(name)));
            });
    }

private:
    QString m_subject;
    QString m_text;
    std::shared_ptr<RecipientsObject> m_recipients;
};

class MessagesObject : public CdoObject {
public:
    explicit MessagesObject(ConnectionPtr connection) : CdoObject(std::move(connection))
    {
        // Add(Subject, Text, Type, Importance)
        method(QStringLiteral("Add"), [this](const DispatchArgs& args) {
            m_conn->require();
            return Variant(DispatchPtr(std::make_shared<MessageObject>(m_conn, textArg(args, 0), textArg(args, 1))));
        });
    }
};

class FolderObject : public CdoObject {
public:
    FolderObject(ConnectionPtr connection, QString name)
        : CdoObject(connection), m_name(std::move(name)), m_messages(std::make_shared<MessagesObject>(std::move(connection)))
    {
        property(QStringLiteral("Name"), [this](const DispatchArgs&) { return Variant(m_name); });
        property(QStringLiteral("Messages"), [this](const DispatchArgs&) { return Variant(DispatchPtr(m_messages)); });
    }

private:
    QString m_name;
    std::shared_ptr<MessagesObject> m_messages;
};

class SessionObject : public CdoObject {
public:
    SessionObject() : CdoObject(std::make_shared<Connection>())
    {
        method(QStringLiteral("Logon"), [this](const DispatchArgs& args) { return logon(args); }, 119);
        method(QStringLiteral("Logoff"), [this](const DispatchArgs&) {
            logoff();
            return Variant();
        }, 118);
        property(QStringLiteral("CurrentUser"), [this](const DispatchArgs&) {
            return Variant(DispatchPtr(std::make_shared<AddressEntryObject>(m_conn, m_conn->require().currentUser())));
        }, {}, 1);
        property(QStringLiteral("Inbox"), [this](const DispatchArgs&) { return folder(QStringLiteral("Inbox")); }, {}, 15);
        property(QStringLiteral("Outbox"), [this](const DispatchArgs&) { return folder(QStringLiteral("Outbox")); }, {}, 16);
        method(QStringLiteral("AddressBook"), [this](const DispatchArgs& args) { return addressBook(args); }, 101);
        property(QStringLiteral("Name"), [this](const DispatchArgs&) { return Variant(m_conn->profile); });
    }

    ~SessionObject() override { NoteCdoLogoff(this); }

private:
    Variant folder(const QString& name)
    {
        m_conn->require();
        return Variant(DispatchPtr(std::make_shared<FolderObject>(m_conn, name)));
    }

    void logoff()
    {
        m_conn->store.reset();
        m_conn->profile.clear();
        NoteCdoLogoff(this);
    }

    // Logon(ProfileName, ProfilePassword, ShowDialog, NewSession, ParentWindow, NoMail, ProfileInfo).
    // Profiles have no password and every session object is a session of its own, so password, new
    // session, parent window and no mail are accepted and not used.
    Variant logon(const DispatchArgs& args)
    {
        const QString requested = textArg(args, 0).trimmed();
        const bool showDialog = hasArg(args, 2) ? args[2].toBool() : true; // CDO's default
        if (!textArg(args, 6).trimmed().isEmpty())
            fail(MAPI_E_NO_SUPPORT, QStringLiteral("Logon with profile information is not supported; set up a "
                                                   "messaging profile and log on to it by name."));

        const QStringList names = ProfileNames();
        bool known = false;
        for (const QString& n : names)
            known = known || n.compare(requested, Qt::CaseInsensitive) == 0;

        QString chosen = requested;
        // Like MAPI, the dialog appears only when the name given does not already settle the logon.
        if (showDialog && !known) {
            if (names.isEmpty())
                fail(MAPI_E_LOGON_FAILED, QStringLiteral("The information store could not be opened: no messaging "
                                                         "profile is set up."));
            if (!RunProfileDialog(names, DefaultProfileName(), chosen))
                fail(MAPI_E_USER_CANCEL, QStringLiteral("The user cancelled the logon."));
        }

        const Profile profile = ReadProfile(chosen);
        std::shared_ptr<CalendarStore> store = OpenProfileStore(profile);
        try {
            store->currentUser();
        } catch (const std::exception& e) {
            fail(MAPI_E_LOGON_FAILED, QStringLiteral("The information store could not be opened: the user \"%1\" of "
                                                     "messaging profile \"%2\" is not in its address book (%3).")
                                          .arg(profile.user, profile.name, QString::fromStdString(e.what())));
        }
        // Logging on again replaces the previous logon.
        m_conn->profile = profile.name;
        m_conn->store = std::move(store);
        NoteCdoLogon(this, profile.name);
        return Variant();
    }

    // AddressBook(Recipients, Title, OneAddress, ForceResolution, RecipLists, ToLabel, CcLabel, BccLabel,
    // ParentWindow). One well is offered whatever RecipLists asks; the Cc and Bcc labels and the parent
    // window are not used.
    Variant addressBook(const DispatchArgs& args)
    {
        CalendarStore& store = m_conn->require();
        AddressBookRequest request;
        request.title = textArg(args, 1, QStringLiteral("Address Book"));
        request.oneAddress = hasArg(args, 2) && args[2].toBool();
        request.forceResolution = hasArg(args, 3) ? args[3].toBool() : true;
        request.toLabel = textArg(args, 5);
        if (hasArg(args, 0) && !args[0].isNothing() && !args[0].isEmpty() && !args[0].isNull()) {
            const auto given = args[0].type() == VarType::Dispatch
                                   ? std::dynamic_pointer_cast<RecipientsObject>(args[0].toDispatch())
                                   : nullptr;
            if (!given)
                fail(MAPI_E_INVALID_PARAMETER,
                     QStringLiteral("AddressBook: the first argument must be a Recipients collection."));
            request.initial = given->resolvedEntries();
        }

        std::vector<AddressEntry> chosen;
        if (!RunAddressBookDialog(store, request, chosen))
            fail(MAPI_E_USER_CANCEL, QStringLiteral("The user cancelled the address book."));
        auto answer = std::make_shared<RecipientsObject>(m_conn);
        for (const AddressEntry& entry : chosen)
            answer->appendResolved(entry);
        return Variant(DispatchPtr(answer));
    }
};

} // namespace

DispatchPtr CreateCdoSession() { return std::make_shared<SessionObject>(); }

} // namespace messaging
