#include "messaging/servers/outlook.h"

#include "messaging/profiles.h"
#include "messaging/servers/common.h"
#include "messaging/servers/itemfilter.h"

#include <QLoggingCategory>
#include <QObject>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

Q_LOGGING_CATEGORY(lcOutlookServer, "rostiva.store.outlook", QtWarningMsg)

namespace messaging {

namespace {

// Outlook's item and folder numbers the stand-in knows.
constexpr int olMailItem = 0;
constexpr int olFolderCalendar = 9;

// How far an item collection looks on a side its filter leaves open: recurring series are never
// expanded without end.
constexpr double kOpenWindowDays = 366;

// The store Outlook's namespace reads, chosen as outlook.h describes, and kept until the profile to
// use changes or the namespace logs off.
class OutlookSession {
public:
    std::shared_ptr<CalendarStore> store()
    {
        QString wanted = LoggedOnCdoProfile();
        if (m_store && (wanted.isEmpty() || wanted == m_profile))
            return m_store;
        if (wanted.isEmpty())
            wanted = DefaultProfileName();
        if (wanted.isEmpty()) {
            const QStringList names = ProfileNames();
            if (names.size() == 1)
                wanted = names.front();
            else
                throw EOleException(MAPI_E_LOGON_FAILED,
                                    names.isEmpty()
                                        ? QStringLiteral("Outlook cannot open a store: no messaging profile is set up.")
                                        : QStringLiteral("Outlook cannot choose among the messaging profiles: log on "
                                                         "to one through CDO or name a default profile."),
                                    OutlookSource());
        }
        const Profile profile = ReadProfile(wanted);
        m_store = OpenProfileStore(profile);
        m_profile = profile.name;
        return m_store;
    }

    void logoff()
    {
        m_store.reset();
        m_profile.clear();
    }

private:
    QString m_profile;
    std::shared_ptr<CalendarStore> m_store;
};
using SessionPtr = std::shared_ptr<OutlookSession>;

class OutlookObject : public ServerObject {
protected:
    OutlookObject() : ServerObject(OutlookSource()) {}

    // Not a member of Outlook's, which reads a two-digit year in the window of the system's settings:
    // TwoDigitYearCentre, the day that the date texts given to this object are about, as a date value.
    // Their two-digit years are then read in the 100 years around that day (ExpandTwoDigitYear), so a
    // day the program writes as "04/23/75" is 1975 when it shows 1975. Empty, the window is today's.
    void addTwoDigitYearCentre(std::optional<TDateTime>& centre)
    {
        property(
            QStringLiteral("TwoDigitYearCentre"),
            [&centre](const DispatchArgs&) { return centre ? Variant::Date(*centre) : Variant(); },
            [&centre](const Variant& v) {
                if (v.isEmpty() || v.isNull())
                    centre.reset();
                else
                    centre = v.toDate();
            });
    }
};

class AppointmentObject : public OutlookObject {
public:
    explicit AppointmentObject(Appointment item) : m_item(std::move(item))
    {
        property(QStringLiteral("Start"), [this](const DispatchArgs&) { return Variant::Date(m_item.start); });
        property(QStringLiteral("End"), [this](const DispatchArgs&) { return Variant::Date(m_item.end); });
        property(QStringLiteral("Subject"), [this](const DispatchArgs&) { return Variant(m_item.subject); });
        property(QStringLiteral("Location"), [this](const DispatchArgs&) { return Variant(m_item.location); });
        property(QStringLiteral("AllDayEvent"), [this](const DispatchArgs&) { return Variant(m_item.allDay); });
        property(QStringLiteral("BusyStatus"), [this](const DispatchArgs&) { return Variant(m_item.busyStatus); });
    }

private:
    Appointment m_item;
};

// A view of one person's calendar: filter, sort order and whether recurring series are expanded.
// The items are read from the store when first asked for, and again after Sort or IncludeRecurrences
// change the view.
class ItemsObject : public OutlookObject {
public:
    ItemsObject(std::shared_ptr<CalendarStore> store, QString personId, ItemFilter filter = {})
        : m_store(std::move(store)), m_personId(std::move(personId)), m_filter(std::move(filter))
    {
        property(QStringLiteral("Count"), [this](const DispatchArgs&) { return Variant(int(view().size())); });
        method(QStringLiteral("Item"), [this](const DispatchArgs& args) {
            const auto& items = view();
            return itemObject(items[CollectionIndex(args, items.size(), source())]);
        });
        method(QStringLiteral("GetFirst"), [this](const DispatchArgs&) {
            m_cursor = 0;
            return current();
        });
        method(QStringLiteral("GetNext"), [this](const DispatchArgs&) {
            ++m_cursor;
            return current();
        });
        property(
            QStringLiteral("IncludeRecurrences"), [this](const DispatchArgs&) { return Variant(m_includeRecurrences); },
            [this](const Variant& v) {
                m_includeRecurrences = v.toBool();
                invalidate();
            });
        // Sort(Property, Descending)
        method(QStringLiteral("Sort"), [this](const DispatchArgs& args) {
            const QString name = textArg(args, 0);
            const auto property = ItemPropertyByName(name);
            if (!property)
                fail(MAPI_E_INVALID_PARAMETER, QStringLiteral("Cannot sort by \"%1\": the items can be sorted by "
                                                              "[Start], [End], [Subject], [Location], "
                                                              "[AllDayEvent] or [BusyStatus].")
                                                   .arg(name));
            m_sort = property;
            m_descending = hasArg(args, 1) && args[1].toBool();
            invalidate();
            return Variant();
        });
        // A restricted collection keeps the sort order, the recurrence setting and the century of
        // two-digit years, and narrows the filter.
        method(QStringLiteral("Restrict"), [this](const DispatchArgs& args) {
            if (!hasArg(args, 0))
                fail(MAPI_E_INVALID_PARAMETER, QStringLiteral("Restrict needs a filter."));
            ItemFilter added;
            try {
                added = ItemFilter::Parse(args[0].toString(), m_twoDigitYearCentre);
            } catch (const FilterSyntaxError& e) {
                fail(MAPI_E_INVALID_PARAMETER, e.message());
            }
            auto narrowed = std::make_shared<ItemsObject>(m_store, m_personId, ItemFilter::Both(m_filter, added));
            narrowed->m_includeRecurrences = m_includeRecurrences;
            narrowed->m_sort = m_sort;
            narrowed->m_descending = m_descending;
            narrowed->m_twoDigitYearCentre = m_twoDigitYearCentre;
            return Variant(DispatchPtr(narrowed));
        });
        addTwoDigitYearCentre(m_twoDigitYearCentre);
    }

private:
    void invalidate()
    {
        m_view.reset();
        m_cursor = -1;
    }

    static Variant itemObject(const Appointment& item)
    {
        return Variant(DispatchPtr(std::make_shared<AppointmentObject>(item)));
    }

    // Nothing past either end, as Outlook answers.
    Variant current()
    {
        const auto& items = view();
        if (m_cursor < 0 || m_cursor >= static_cast<long>(items.size())) {
            m_cursor = static_cast<long>(items.size());
            return Variant(DispatchPtr());
        }
        return itemObject(items[static_cast<std::size_t>(m_cursor)]);
    }

    const std::vector<Appointment>& view()
    {
        if (!m_view)
            m_view = read();
        return *m_view;
    }

    // The store is asked for the time window the filter bounds, a day wider on each side so that items
    // touching a bound exactly come back too; the filter then decides item by item. A side the filter
    // leaves open is closed a year from the other side (or from today), and then, as with
    // IncludeRecurrences off, a recurring series shows only its first matching occurrence.
    std::vector<Appointment> read() const
    {
        const ItemFilter::TimeBounds bounds = m_filter.Bounds();
        const bool bounded = bounds.earliestEnd && bounds.latestStart;
        TDateTime from = 0, to = 0;
        if (bounded) {
            from = std::min(*bounds.earliestEnd, *bounds.latestStart);
            to = std::max(*bounds.earliestEnd, *bounds.latestStart);
        } else if (bounds.earliestEnd) {
            from = *bounds.earliestEnd;
            to = from + kOpenWindowDays;
        } else if (bounds.latestStart) {
            to = *bounds.latestStart;
            from = to - kOpenWindowDays;
        } else {
            from = Date() - kOpenWindowDays;
            to = Date() + kOpenWindowDays;
        }

        std::vector<Appointment> items;
        std::set<QString> seriesSeen;
        const bool expand = m_includeRecurrences && bounded;
        for (Appointment& item : m_store->appointments(m_personId, from - 1, to + 1)) {
            if (!m_filter.Matches(item))
                continue;
            if (!expand && !item.uid.isEmpty() && !seriesSeen.insert(item.uid).second)
                continue;
            items.push_back(std::move(item));
        }
        if (m_sort) {
            const ItemProperty property = *m_sort;
            const bool descending = m_descending;
            std::stable_sort(items.begin(), items.end(), [property, descending](const Appointment& a, const Appointment& b) {
                const int c = CompareItems(a, b, property);
                return descending ? c > 0 : c < 0;
            });
        }
        return items;
    }

    std::shared_ptr<CalendarStore> m_store;
    QString m_personId;
    ItemFilter m_filter;
    bool m_includeRecurrences = false;
    std::optional<ItemProperty> m_sort;
    bool m_descending = false;
    std::optional<std::vector<Appointment>> m_view;
    long m_cursor = -1;
    std::optional<TDateTime> m_twoDigitYearCentre;
};

class CalendarFolderObject : public OutlookObject {
public:
    CalendarFolderObject(std::shared_ptr<CalendarStore> store, AddressEntry owner)
        : m_store(std::move(store)), m_owner(std::move(owner))
    {
        property(QStringLiteral("Name"), [](const DispatchArgs&) { return Variant(QStringLiteral("Calendar")); });
        property(QStringLiteral("DefaultItemType"), [](const DispatchArgs&) { return Variant(1); }); // olAppointmentItem
        // Each read gives a fresh, unsorted and unrestricted collection, as in Outlook.
        property(QStringLiteral("Items"), [this](const DispatchArgs&) {
            return Variant(DispatchPtr(std::make_shared<ItemsObject>(m_store, m_owner.id)));
        });
    }

private:
    std::shared_ptr<CalendarStore> m_store;
    AddressEntry m_owner;
};

class RecipientObject : public OutlookObject {
public:
    RecipientObject(SessionPtr session, QString name) : m_session(std::move(session)), m_name(std::move(name))
    {
        property(QStringLiteral("Name"), [this](const DispatchArgs&) { return Variant(m_name); });
        property(QStringLiteral("Address"), [this](const DispatchArgs&) {
            return Variant(m_entry ? m_entry->email : QString());
        });
        property(QStringLiteral("Resolved"), [this](const DispatchArgs&) { return Variant(m_entry.has_value()); });
        property(QStringLiteral("EntryID"), [this](const DispatchArgs&) { return Variant(EncodeEntryId(resolved())); });
        property(QStringLiteral("DisplayType"), [this](const DispatchArgs&) { return Variant(DisplayTypeOf(resolved())); });
        property(
            QStringLiteral("Type"), [this](const DispatchArgs&) { return Variant(m_type); },
            [this](const Variant& v) { m_type = v.toInt(); });
        // False when the name matches no entry or several; a store that cannot be opened still fails.
        method(QStringLiteral("Resolve"), [this](const DispatchArgs&) {
            std::shared_ptr<CalendarStore> store = m_session->store();
            if (m_name.trimmed().isEmpty()) {
                m_entry.reset();
                m_store.reset();
                return Variant(false);
            }
            try {
                const AddressEntry entry = store->resolve(m_name.trimmed());
                setEntry(std::move(store), entry); // a resolved recipient carries the entry's own name
            } catch (const StoreError& e) {
                if (e.kind() != StoreError::Kind::NotFound && e.kind() != StoreError::Kind::Ambiguous)
                    throw;
                m_entry.reset();
                m_store.reset();
            }
            return Variant(m_entry.has_value());
        });
        method(QStringLiteral("FreeBusy"), [this](const DispatchArgs& args) { return freeBusy(args); });
        // Not a member of Outlook's: how many item files of the person's calendar the store skipped at
        // its last read, so the program can say that something is missing. 0 for a distribution list
        // or a person without a calendar.
        property(QStringLiteral("SkippedItems"), [this](const DispatchArgs&) {
            const AddressEntry& entry = resolved();
            if (entry.kind != EntryKind::Person)
                return Variant(0);
            try {
                return Variant(m_store->skippedItems(entry.id));
            } catch (const StoreError& e) {
                ThrowStoreError(e, entry.displayName, source());
            }
        });
        // Not Outlook's either: since when the store answers from its last synced data because the server
        // cannot be reached, as a date; empty while the server answers.
        property(QStringLiteral("OfflineSince"), [this](const DispatchArgs&) {
            resolved();
            const std::optional<QDateTime> since = m_store->offlineSince();
            return since ? Variant::Date(DateTimeFromQDateTime(*since)) : Variant();
        });
        addTwoDigitYearCentre(m_twoDigitYearCentre);
    }

    void setEntry(std::shared_ptr<CalendarStore> store, const AddressEntry& entry)
    {
        m_store = std::move(store);
        m_entry = entry;
        m_name = entry.displayName;
    }

    const AddressEntry& resolved() const
    {
        if (!m_entry)
            fail(MAPI_E_NOT_FOUND, QStringLiteral("The recipient \"%1\" is not resolved.").arg(m_name));
        return *m_entry;
    }
    const std::shared_ptr<CalendarStore>& store() const { return m_store; }

private:
    // FreeBusy(Start, MinPerChar, CompleteFormat): one digit per slot for the whole day of Start, from
    // its 00:00 on. Start is a date value, or a date text whose two-digit year is read around
    // TwoDigitYearCentre. With the complete format the digits are 0 free, 1 tentative, 2 busy, 3 out of
    // office; without it, 0 free and 1 anything else.
    Variant freeBusy(const DispatchArgs& args) const
    {
        const AddressEntry& entry = resolved();
        if (entry.kind != EntryKind::Person)
            fail(MAPI_E_NO_SUPPORT,
                 QStringLiteral("\"%1\" is a distribution list; free/busy time is kept for persons.").arg(entry.displayName));
        if (!hasArg(args, 0))
            fail(MAPI_E_INVALID_PARAMETER, QStringLiteral("FreeBusy needs a start date."));
        TDateTime start = 0;
        if (args[0].type() == VarType::String) {
            TFormatSettings dates = UserFormatSettings();
            dates.TwoDigitYearCentre = m_twoDigitYearCentre;
            if (!TryStrToDateTime(args[0].toString(), start, dates))
                fail(MAPI_E_INVALID_PARAMETER, QStringLiteral("FreeBusy: \"%1\" is not a date in the short date format "
                                                              "\"%2\".")
                                                   .arg(args[0].toString(), dates.ShortDateFormat));
        } else {
            start = args[0].toDate();
        }
        const int minutes = hasArg(args, 1) ? args[1].toInt() : 0;
        if (minutes < 1 || minutes > 1440)
            fail(MAPI_E_INVALID_PARAMETER,
                 QStringLiteral("FreeBusy: the minutes per character must lie between 1 and 1440, not %1.").arg(minutes));
        const bool complete = hasArg(args, 2) && args[2].toBool();
        const int slotCount = (1440 + minutes - 1) / minutes;

        if (!m_store->hasCalendar(entry.id))
            fail(MAPI_E_NOT_FOUND, QStringLiteral("%1 has no calendar.").arg(entry.displayName));
        QString digits;
        try {
            digits = m_store->freeBusy(entry.id, DateOf(start), minutes, slotCount);
        } catch (const StoreError& e) {
            ThrowStoreError(e, entry.displayName, source());
        }
        digits = digits.left(slotCount).leftJustified(slotCount, QLatin1Char('0'));
        if (!complete)
            for (QChar& c : digits)
                if (c != QLatin1Char('0'))
                    c = QLatin1Char('1');
        return Variant(digits);
    }

    SessionPtr m_session;
    QString m_name;
    int m_type = 1; // olTo
    std::optional<AddressEntry> m_entry;
    std::shared_ptr<CalendarStore> m_store; // the store the entry came from
    std::optional<TDateTime> m_twoDigitYearCentre;
};

class RecipientsObject : public OutlookObject {
public:
    explicit RecipientsObject(SessionPtr session) : m_session(std::move(session))
    {
        method(QStringLiteral("Add"), [this](const DispatchArgs& args) {
            if (!hasArg(args, 0))
                fail(MAPI_E_INVALID_PARAMETER, QStringLiteral("Recipients.Add needs a name."));
            m_items.push_back(std::make_shared<RecipientObject>(m_session, args[0].toString()));
            return Variant(DispatchPtr(m_items.back()));
        });
        method(QStringLiteral("Item"), [this](const DispatchArgs& args) {
            return Variant(DispatchPtr(m_items[CollectionIndex(args, m_items.size(), source())]));
        });
        property(QStringLiteral("Count"), [this](const DispatchArgs&) { return Variant(int(m_items.size())); });
    }

private:
    SessionPtr m_session;
    std::vector<std::shared_ptr<RecipientObject>> m_items;
};

class MailItemObject : public OutlookObject {
public:
    explicit MailItemObject(SessionPtr session) : m_recipients(std::make_shared<RecipientsObject>(std::move(session)))
    {
        property(QStringLiteral("Recipients"), [this](const DispatchArgs&) { return Variant(DispatchPtr(m_recipients)); });
        property(
            QStringLiteral("Subject"), [this](const DispatchArgs&) { return Variant(m_subject); },
            [this](const Variant& v) { m_subject = v.toString(); });
        for (const char* name : {"Save", "Send"})
            method(QString::fromLatin1(name), [this, name](const DispatchArgs&) -> Variant {
                fail(MAPI_E_NO_SUPPORT,
                     QStringLiteral("%1: items here are temporary and are never saved or sent.").arg(QLatin1String(name)));
            });
    }

private:
    std::shared_ptr<RecipientsObject> m_recipients;
    QString m_subject;
};

class NamespaceObject : public OutlookObject {
public:
    explicit NamespaceObject(SessionPtr session) : m_session(std::move(session))
    {
        property(QStringLiteral("Type"), [](const DispatchArgs&) { return Variant(QStringLiteral("MAPI")); });
        method(QStringLiteral("Logoff"), [this](const DispatchArgs&) {
            m_sinks.clear();
            m_session->logoff();
            return Variant();
        });
        method(QStringLiteral("CreateRecipient"), [this](const DispatchArgs& args) {
            if (!hasArg(args, 0))
                fail(MAPI_E_INVALID_PARAMETER, QStringLiteral("CreateRecipient needs a name."));
            return Variant(DispatchPtr(std::make_shared<RecipientObject>(m_session, args[0].toString())));
        });
        method(QStringLiteral("GetRecipientFromID"), [this](const DispatchArgs& args) { return recipientFromId(args); });
        method(QStringLiteral("GetSharedDefaultFolder"), [this](const DispatchArgs& args) { return sharedFolder(args); });
        // Not a member of Outlook's, which raises ItemAdd/ItemChange/ItemRemove instead: a number that
        // changes whenever the store saw its data change, so a caller can poll it cheaply and read the
        // people it shows again only then. Wraps around within the positive integers.
        property(QStringLiteral("ChangeCounter"), [this](const DispatchArgs&) {
            const unsigned long long count = m_session->store()->changeCounter();
            return Variant(static_cast<int>(count % 0x7FFFFFFFULL));
        });
        // Not Outlook's either: asks a store that mirrors a server to sync now, in the background.
        method(QStringLiteral("RequestSync"), [this](const DispatchArgs&) {
            m_session->store()->requestSync();
            return Variant();
        });
        // Advise(Sink): the sink's StoreChanged is called, from the event loop of the thread that
        // advised, whenever the store learned in the background that its data changed; answers a cookie
        // for Unadvise. Outlook raises ItemChange and its kin instead.
        method(QStringLiteral("Advise"), [this](const DispatchArgs& args) {
            if (!hasArg(args, 0) || args[0].type() != VarType::Dispatch || args[0].isNothing())
                fail(MAPI_E_INVALID_PARAMETER, QStringLiteral("Advise needs an object to tell of changes."));
            auto sink = std::make_unique<Sink>(m_session->store(), args[0].toDispatch());
            const int cookie = m_nextCookie++;
            m_sinks.emplace(cookie, std::move(sink));
            return Variant(cookie);
        });
        method(QStringLiteral("Unadvise"), [this](const DispatchArgs& args) {
            m_sinks.erase(hasArg(args, 0) ? args[0].toInt() : 0);
            return Variant();
        });
    }

private:
    // One advised object: the store's listener posts to `m_context`, which lives on the advising thread.
    class Sink {
    public:
        Sink(std::shared_ptr<CalendarStore> store, const DispatchPtr& sink)
            : m_store(std::move(store)), m_context(std::make_unique<QObject>())
        {
            QObject* context = m_context.get();
            std::weak_ptr<IDispatch> weak = sink;
            m_handle = m_store->addChangeListener([context, weak] {
                QMetaObject::invokeMethod(context, [weak] { tell(weak); }, Qt::QueuedConnection);
            });
        }
        ~Sink()
        {
            // First the listener, so that nothing posts to the context any more; the context then takes
            // what was posted and not yet delivered with it.
            m_store->removeChangeListener(m_handle);
        }
        Sink(const Sink&) = delete;
        Sink& operator=(const Sink&) = delete;

    private:
        static void tell(const std::weak_ptr<IDispatch>& weak)
        {
            const DispatchPtr sink = weak.lock();
            if (!sink)
                return;
            // From the event loop: nothing may escape.
            try {
                sink->Invoke(QStringLiteral("StoreChanged"), IDispatch::Method, {});
            } catch (const std::exception& e) {
                qCWarning(lcOutlookServer) << "telling of a changed store failed:" << e.what();
            }
        }

        std::shared_ptr<CalendarStore> m_store;
        std::unique_ptr<QObject> m_context;
        int m_handle = 0;
    };

    Variant recipientFromId(const DispatchArgs& args)
    {
        const QString id = textArg(args, 0);
        const auto decoded = DecodeEntryId(id);
        if (!decoded)
            fail(MAPI_E_INVALID_ENTRYID, QStringLiteral("\"%1\" is not an entry identifier.").arg(id));
        std::shared_ptr<CalendarStore> store = m_session->store();
        const auto entry = store->entryById(decoded->storeId);
        if (!entry || entry->kind != decoded->kind)
            fail(MAPI_E_NOT_FOUND, QStringLiteral("No address book entry has the identifier \"%1\".").arg(id));
        auto recipient = std::make_shared<RecipientObject>(m_session, entry->displayName);
        recipient->setEntry(std::move(store), *entry);
        return Variant(DispatchPtr(recipient));
    }

    // GetSharedDefaultFolder(Recipient, FolderType): only another person's calendar, and only when its
    // details are shared with the user.
    Variant sharedFolder(const DispatchArgs& args)
    {
        const auto recipient = hasArg(args, 0) && args[0].type() == VarType::Dispatch && !args[0].isNothing()
                                   ? std::dynamic_pointer_cast<RecipientObject>(args[0].toDispatch())
                                   : nullptr;
        if (!recipient)
            fail(MAPI_E_INVALID_PARAMETER, QStringLiteral("GetSharedDefaultFolder needs a Recipient."));
        const int type = hasArg(args, 1) ? args[1].toInt() : -1;
        if (type != olFolderCalendar)
            fail(MAPI_E_NO_SUPPORT, QStringLiteral("Only a calendar folder (type 9) can be opened for another person; "
                                                   "folder type %1 cannot.")
                                        .arg(type));
        const AddressEntry& owner = recipient->resolved();
        CalendarStore& store = *recipient->store();
        if (owner.kind != EntryKind::Person || !store.hasCalendar(owner.id))
            fail(MAPI_E_NOT_FOUND, QStringLiteral("%1 has no calendar.").arg(owner.displayName));
        if (!store.detailsShared(owner.id))
            fail(MAPI_E_NO_ACCESS,
                 QStringLiteral("You do not have permission to read the calendar of %1.").arg(owner.displayName));
        return Variant(DispatchPtr(std::make_shared<CalendarFolderObject>(recipient->store(), owner)));
    }

    SessionPtr m_session;
    std::map<int, std::unique_ptr<Sink>> m_sinks;
    int m_nextCookie = 1;
};

class ApplicationObject : public OutlookObject {
public:
    ApplicationObject()
        : m_session(std::make_shared<OutlookSession>()), m_namespace(std::make_shared<NamespaceObject>(m_session))
    {
        property(QStringLiteral("Name"), [](const DispatchArgs&) { return Variant(QStringLiteral("Outlook")); });
        property(QStringLiteral("Session"), [this](const DispatchArgs&) { return Variant(DispatchPtr(m_namespace)); });
        method(QStringLiteral("GetNamespace"), [this](const DispatchArgs& args) {
            const QString type = textArg(args, 0);
            if (type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) != 0)
                fail(MAPI_E_INVALID_PARAMETER,
                     QStringLiteral("GetNamespace: \"%1\" is no namespace type; the only one is \"MAPI\".").arg(type));
            return Variant(DispatchPtr(m_namespace));
        });
        method(QStringLiteral("CreateItem"), [this](const DispatchArgs& args) {
            const int type = hasArg(args, 0) ? args[0].toInt() : -1;
            if (type != olMailItem)
                fail(MAPI_E_NO_SUPPORT, QStringLiteral("CreateItem: only mail items (type 0) can be created, not "
                                                       "type %1.")
                                            .arg(type));
            return Variant(DispatchPtr(std::make_shared<MailItemObject>(m_session)));
        });
    }

private:
    SessionPtr m_session;
    std::shared_ptr<NamespaceObject> m_namespace;
};

} // namespace

DispatchPtr CreateOutlookApplication() { return std::make_shared<ApplicationObject>(); }

} // namespace messaging
