#include "groupware/RVCDO.h"

#include "groupware/MAPI_TLB.h"
#include "i18n/RVLanguage.h"
#include "platform/registry/tregistry.h"
#include "settings/RVRegistry.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <exception>

// Failures TCDO swallows are written here at info level, so the reason for a missing column or
// tile can be seen with QT_LOGGING_RULES="rostiva.groupware.info=true".
Q_LOGGING_CATEGORY(lcGroupware, "rostiva.groupware", QtWarningMsg)

namespace {

constexpr int FreeBusyInterval = 30;   // minutes per slot
constexpr double NoRun = -1.0;         // no busy period open
constexpr int NoDataStatus = 9;
constexpr int olMailItem = 0;
constexpr int olFolderCalendar = 9;

// A message on one line, for the log.
QString OneLine(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Logs an automation failure that TCDO swallows: what it was doing, the HRESULT and the server's text.
void LogSwallowed(const char* what, const EOleException& e)
{
    qCInfo(lcGroupware, "%s failed (0x%08X): %s", what, static_cast<unsigned>(e.ErrorCode()),
           qUtf8Printable(OneLine(e.Message())));
}

// Runs a logon step; an automation or settings failure becomes its message and a false answer. Other
// failures are not the groupware's to judge and go on to the caller.
template <class Step>
bool Attempt(const char* what, Step&& step, QString& message)
{
    try {
        step();
        return true;
    } catch (const EOleException& e) {
        LogSwallowed(what, e);
        message = e.Message();
    } catch (const ERegistryException& e) {
        message = QString::fromUtf8(e.what());
        qCInfo(lcGroupware, "%s failed: %s", what, qUtf8Printable(OneLine(message)));
    }
    return false;
}

TDateTime SlotStart(int slot) // slot counted from 0
{
    return static_cast<double>(slot * FreeBusyInterval) / 1440.0;
}

// The status a free/busy character stands for; anything but a digit counts as free.
int SlotStatus(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.unicode() - '0' : 0;
}

bool IsEndOfItems(const Variant& v)
{
    return v.isEmpty() || v.isNull() || v.isNothing();
}

// The day texts are written in the user's short date format, and where that has a two-digit year the
// text alone does not say the century. Our messaging stand-in is told the day as a date value, so it
// reads "04/23/75" as 1975 when 1975 is shown; Outlook has no such member and keeps its own window.
void TellDayOfDateTexts(const Variant& object, TDateTime day)
{
    try {
        object.Put(QStringLiteral("TwoDigitYearCentre"), Variant::Date(DateOf(day)));
    } catch (const EOleException& e) {
        if (e.ErrorCode() != DISP_E_UNKNOWNNAME)
            LogSwallowed("Telling the century of the day text", e);
    }
}

// The object the groupware calls when it learned that its data changed.
class TStoreSink : public DispatchObject {
public:
    explicit TStoreSink(std::function<void()> changed)
    {
        method(QStringLiteral("StoreChanged"), [changed = std::move(changed)](const DispatchArgs&) {
            changed();
            return Variant();
        });
    }
};

} // namespace

QString BusyStatusName(int AStatus)
{
    switch (AStatus) {
    case 0: return QStringLiteral("Free");
    case 1: return QStringLiteral("Tentative");
    case 2: return QStringLiteral("Busy");
    case 3: return QStringLiteral("OutOfOffice");
    default: return QStringLiteral("noString");
    }
}

TCDO::TCDO() : FDate(::Date()) {}

TCDO::~TCDO()
{
    // Outlook may have gone away before us; the destructor must still finish, whatever the failure.
    try {
        Logoff();
    } catch (const EOleException& e) {
        qCWarning(lcGroupware, "Logoff failed (0x%08X): %s", static_cast<unsigned>(e.ErrorCode()),
                  qUtf8Printable(OneLine(e.Message())));
    } catch (const std::exception& e) {
        qCWarning(lcGroupware, "Logoff failed: %s", qUtf8Printable(OneLine(QString::fromUtf8(e.what()))));
    } catch (...) {
        qCWarning(lcGroupware, "Logoff failed with an exception of unknown type");
    }
}

DispatchPtr TCDO::Session() const
{
    if (!FSession)
        throw EOleException(E_FAIL, QStringLiteral("No CDO session"));
    return FSession;
}

std::optional<QString> TCDO::QuietLogonProfile(bool unattended)
{
    if (!AppRegistry)
        return std::nullopt;
    // With several profiles only the user can say which one; otherwise the default is taken quietly.
    if (AppRegistry->GetProfileCount() >= 2 && !unattended)
        return std::nullopt;
    QString name;
    AppRegistry->GetDefaultProfile(name);
    return name;
}

bool TCDO::Logon()
{
    QString message;

    const bool outlookReady = Attempt(
        "Starting Outlook",
        [this] {
            FOutlook = Variant(CreateOleObject(QStringLiteral("Outlook.Application")));
            FNameSpace = FOutlook.Call(QStringLiteral("GetNamespace"), {QStringLiteral("Mapi")});
        },
        message);
    if (!outlookReady) {
        if (OnNoOutlook)
            OnNoOutlook(this, message);
        return false;
    }

    // The session outlives failed logons, so a later Logon reuses it.
    if (!FSession) {
        const bool cdoReady = Attempt("Creating the CDO session", [this] { FSession = CoSession::Create(); }, message);
        if (!cdoReady) {
            if (OnNoCDO)
                OnNoCDO(this, message);
            return false;
        }
    }

    const bool loggedOn = Attempt(
        "Logging on",
        [this] {
            if (!AppRegistry)
                throw EOleException(E_FAIL, QStringLiteral("No settings available"));
            const std::optional<QString> quiet = QuietLogonProfile(FUnattended);
            const QString profileName = quiet.value_or(QString());
            const bool showDialog = !quiet.has_value();
            FSession->Invoke(SessionDispId::Logon, IDispatch::Method,
                             {Variant(profileName), Variant(QString()), Variant(showDialog), Variant(false),
                              EmptyParam(), Variant(true), EmptyParam()});
            FLoggedOn = true;
            AdviseStore();
            if (OnLogon)
                OnLogon(this, CurrentUserName());
        },
        message);
    if (!loggedOn) {
        if (OnLogonError)
            OnLogonError(this, message);
        return false;
    }
    return FLoggedOn;
}

void TCDO::Logoff()
{
    UnadviseStore();
    if (FLoggedOn)
        FNameSpace.Call(QStringLiteral("Logoff"));
    if (FSession && FLoggedOn)
        FSession->Invoke(SessionDispId::Logoff, IDispatch::Method, {});
}

void TCDO::SetDate(TDateTime Value)
{
    FDate = Value;
}

void TCDO::AdviseStore()
{
    if (FStoreCookie)
        return;
    if (!FStoreSink)
        FStoreSink = std::make_shared<TStoreSink>([this] {
            if (OnStoreChanged)
                OnStoreChanged(this);
        });
    try {
        FStoreCookie = FNameSpace.Call(QStringLiteral("Advise"), {Variant(FStoreSink)}).toInt();
    } catch (const EOleException& e) {
        // Outlook itself has no such member: changes are then seen by watching the store.
        if (e.ErrorCode() != DISP_E_UNKNOWNNAME)
            LogSwallowed("Asking to be told of changes", e);
    }
}

void TCDO::UnadviseStore()
{
    if (!FStoreCookie)
        return;
    const int cookie = FStoreCookie;
    FStoreCookie = 0;
    try {
        FNameSpace.Call(QStringLiteral("Unadvise"), {Variant(cookie)});
    } catch (const EOleException& e) {
        LogSwallowed("Ending the report of changes", e);
    }
}

void TCDO::RequestSync()
{
    if (!FLoggedOn)
        return;
    try {
        FNameSpace.Call(QStringLiteral("RequestSync"));
    } catch (const EOleException& e) {
        if (e.ErrorCode() != DISP_E_UNKNOWNNAME)
            LogSwallowed("Asking for a sync", e);
    }
}

int TCDO::ChangeCounter()
{
    try {
        const int count = FNameSpace.Get(QStringLiteral("ChangeCounter")).toInt();
        FChangeCounterFailed = false;
        return count;
    } catch (const EOleException& e) {
        // Asked every few seconds: a lasting failure is logged once, not at every look.
        if (!FChangeCounterFailed)
            LogSwallowed("Asking for the change counter", e);
        FChangeCounterFailed = true;
    }
    return 0;
}

void TCDO::SetWatchStore(bool on, int intervalMs)
{
    if (!on) {
        FWatchTimer.reset();
        return;
    }
    if (!FWatchTimer) {
        FWatchTimer = std::make_unique<QTimer>();
        // What has changed before the watch began is no news.
        FLastChange = ChangeCounter();
        QObject::connect(FWatchTimer.get(), &QTimer::timeout, FWatchTimer.get(), [this] {
            const int count = ChangeCounter();
            if (count == FLastChange)
                return;
            FLastChange = count;
            if (OnStoreChanged)
                OnStoreChanged(this);
        });
    }
    FWatchTimer->start(intervalMs);
}

bool TCDO::WatchingStore() const
{
    return FWatchTimer != nullptr;
}

QString TCDO::CurrentUserName()
{
    if (!FLoggedOn)
        return QString();
    const Variant user = Session()->Invoke(SessionDispId::CurrentUser, IDispatch::PropertyGet, {});
    return user.Get(QStringLiteral("Name")).toString();
}

// ---- Choosing calendars ----------------------------------------------------------------------

Variant TCDO::ShowAddressBook(const Variant& ARecipients, const QString& ATitle)
{
    return Session()->Invoke(SessionDispId::AddressBook, IDispatch::Method,
                             {ARecipients, Variant(ATitle), Variant(false), Variant(true), Variant(1),
                              Variant(Translate(QStringLiteral("Add"), QStringLiteral("&Add"))),
                              Variant(QString()), Variant(QString()), Variant(0)});
}

void TCDO::ReadDialogAnswer(const Variant& AAnswer, QStringList& AList, bool AClearList)
{
    const int count = AAnswer.Get(QStringLiteral("Count")).toInt();
    // An empty answer keeps the previous choice for the next EditCalendars.
    if (count > 0)
        FDialogRecipients.clear();
    if (AClearList)
        AList.clear();
    for (int i = 1; i <= count; ++i) {
        const Variant entry = AAnswer.Call(QStringLiteral("Item"), {Variant(i)});
        const int displayType = entry.Get(QStringLiteral("DisplayType")).toInt();
        if (displayType == 0) {
            const QString name = entry.Get(QStringLiteral("Name")).toString();
            AList.append(name);
            FDialogRecipients.append(name);
        } else if (displayType == 1) {
            // A distribution list shows its members; the dialog remembers the list itself.
            const Variant members = entry.Get(QStringLiteral("AddressEntry")).Get(QStringLiteral("Members"));
            const int memberCount = members.Get(QStringLiteral("Count")).toInt();
            for (int j = 1; j <= memberCount; ++j)
                AList.append(members.Call(QStringLiteral("Item"), {Variant(j)}).Get(QStringLiteral("Name")).toString());
            FDialogRecipients.append(entry.Get(QStringLiteral("Name")).toString());
        }
    }
}

bool TCDO::SelectCalendars(QStringList& AList)
{
    try {
        const Variant answer = ShowAddressBook(
            EmptyParam(), Translate(QStringLiteral("SelectCalendarsDlg"), QStringLiteral("Select Calendars")));
        ReadDialogAnswer(answer, AList, false);
        return true;
    } catch (const EOleException& e) {
        LogSwallowed("Selecting calendars", e); // a cancelled dialog arrives here too
        return false;
    }
}

bool TCDO::EditCalendars(QStringList& AList)
{
    try {
        const Variant folder = Session()->Invoke(SessionDispId::Outbox, IDispatch::PropertyGet, {});
        const Variant recipients =
            folder.Get(QStringLiteral("Messages")).Call(QStringLiteral("Add")).Get(QStringLiteral("Recipients"));
        for (int k = 1; k <= FDialogRecipients.size(); ++k) {
            recipients.Call(QStringLiteral("Add"), {Variant(FDialogRecipients.at(k - 1))});
            recipients.Call(QStringLiteral("Item"), {Variant(k)}).Call(QStringLiteral("Resolve"));
        }
        const Variant answer =
            ShowAddressBook(recipients, Translate(QStringLiteral("EditCalendarsDlg"), QStringLiteral("Edit Calendars")));
        ReadDialogAnswer(answer, AList, true);
        return true;
    } catch (const EOleException& e) {
        LogSwallowed("Editing calendars", e);
        return false;
    }
}

// ---- Reading a person's day ------------------------------------------------------------------

void TCDO::ReadCalendar(TObject* ACalendar, const QString& AName)
{
    const bool details = AppRegistry ? AppRegistry->GetAppointmentsDetails() : true;
    FSkippedItems = 0;
    FOfflineSince.reset();
    FDetailsRead = false;
    FReadKind = TReadKind::FreeBusy;
    ReadFreeBusy(ACalendar, AName);
    if (details)
        ReadAppointments(ACalendar, AName);
}

QString TCDO::GetFreeBusy(int AInterval, const QString& AName, TDateTime ADay)
{
    const Variant item = FOutlook.Call(QStringLiteral("CreateItem"), {Variant(olMailItem)});
    item.Get(QStringLiteral("Recipients")).Call(QStringLiteral("Add"), {Variant(AName)});
    const Variant recipient = item.Get(QStringLiteral("Recipients")).Call(QStringLiteral("Item"), {Variant(1)});
    recipient.Call(QStringLiteral("Resolve"));
    TellDayOfDateTexts(recipient, ADay);
    const QString answer = recipient
                               .Call(QStringLiteral("FreeBusy"),
                                     {Variant(DateToStr(ADay)), Variant(AInterval), Variant(true)})
                               .toString();
    // Our messaging stand-in also tells how many of the person's items it could not read; Outlook
    // itself has no such property, which is no failure.
    try {
        FSkippedItems = std::max(0, recipient.Get(QStringLiteral("SkippedItems")).toInt());
    } catch (const EOleException& e) {
        if (e.ErrorCode() != DISP_E_UNKNOWNNAME)
            LogSwallowed("Reading the count of unreadable items", e);
        FSkippedItems = 0;
    }
    try {
        const Variant since = recipient.Get(QStringLiteral("OfflineSince"));
        if (!since.isEmpty() && !since.isNull())
            FOfflineSince = since.toDate();
    } catch (const EOleException& e) {
        if (e.ErrorCode() != DISP_E_UNKNOWNNAME)
            LogSwallowed("Reading since when the server is offline", e);
    }
    // One character per slot of the day; slots the answer leaves out count as free.
    const int slotCount = 1440 / AInterval;
    return answer.left(slotCount).leftJustified(slotCount, QLatin1Char('0'));
}

void TCDO::ReadFreeBusy(TObject* ACalendar, const QString& AName)
{
    const TDateTime day = DateOf(FDate);
    struct Marker {
        bool& flag;
        ~Marker() { flag = false; }
    } marker{FReadingFreeBusy};
    FReadingFreeBusy = true;
    try {
        QChar previous = QLatin1Char('0');
        double runStart = NoRun;
        const QString states = GetFreeBusy(FreeBusyInterval, AName, FDate);

        auto raiseBlock = [&](int endSlot) {
            if (!OnAppointment)
                return;
            const int status = SlotStatus(previous);
            OnAppointment(ACalendar, status, day + runStart, day + SlotStart(endSlot),
                          Translate(BusyStatusName(status), QString()), QString(), false);
        };

        for (int k = 0; k < states.size(); ++k) {
            const QChar c = states.at(k);
            if (c == previous)
                continue;
            if (runStart == NoRun) {
                runStart = SlotStart(k);
            } else {
                raiseBlock(k);
                // A change to another busy status starts the next period at once.
                runStart = (c == QLatin1Char('0')) ? NoRun : SlotStart(k);
            }
            previous = c;
        }
        if (runStart != NoRun)
            raiseBlock(states.size());
    } catch (const EOleException& e) {
        qCInfo(lcGroupware, "Reading the free/busy times of %s failed (0x%08X): %s", qUtf8Printable(AName),
               static_cast<unsigned>(e.ErrorCode()), qUtf8Printable(OneLine(e.Message())));
        if (OnAppointment)
            OnAppointment(ACalendar, NoDataStatus, day + 10.0 / 24.0, day + 12.0 / 24.0,
                          Translate(QStringLiteral("UnableToGetData"), QStringLiteral("Unable to get data")),
                          QString(), false);
    }
}

QString TCDO::GetRecipientEntryID(const QString& AName)
{
    const Variant folder = Session()->Invoke(SessionDispId::Inbox, IDispatch::PropertyGet, {});
    const Variant recipient = folder.Get(QStringLiteral("Messages"))
                                  .Call(QStringLiteral("Add"))
                                  .Get(QStringLiteral("Recipients"))
                                  .Call(QStringLiteral("Add"));
    recipient.Put(QStringLiteral("Name"), Variant(AName));
    recipient.Call(QStringLiteral("Resolve"));
    try {
        return recipient.Get(QStringLiteral("ID")).toString();
    } catch (const EOleException& e) {
        // An unresolved recipient has no entry id; the lookup by id then fails and says so.
        LogSwallowed("Reading a recipient's entry id", e);
        return QString();
    }
}

void TCDO::ReadAppointments(TObject* ACalendar, const QString& AName)
{
    FReadKind = TReadKind::Appointments;
    try {
        const QString entryId = GetRecipientEntryID(AName);
        const Variant recipient = FNameSpace.Call(QStringLiteral("GetRecipientFromID"), {Variant(entryId)});
        const Variant folder =
            FNameSpace.Call(QStringLiteral("GetSharedDefaultFolder"), {recipient, Variant(olFolderCalendar)});
        const Variant items = folder.Get(QStringLiteral("Items"));
        // Sorting and the recurrence switch only take effect on a collection not yet restricted.
        items.Call(QStringLiteral("Sort"), {Variant(QStringLiteral("[Start]")), Variant(false)});
        items.Put(QStringLiteral("IncludeRecurrences"), Variant(true));
        TellDayOfDateTexts(items, FDate);

        // 00:01 keeps out what ends exactly at the day's midnight, such as yesterday's all-day events.
        const QString day = DateToStr(FDate);
        const QString filter = QStringLiteral("[End] >= '") + day + QStringLiteral(" 00:01") + QStringLiteral("'")
                               + QStringLiteral(" and [Start] <= ") + QStringLiteral("'") + day
                               + QStringLiteral(" 23:59") + QStringLiteral("'");
        const Variant found = items.Call(QStringLiteral("Restrict"), {Variant(filter)});

        Variant appointment = found.Call(QStringLiteral("GetFirst"));
        while (!IsEndOfItems(appointment)) {
            if (OnAppointment) {
                const TDateTime start = appointment.Get(QStringLiteral("Start")).toDate();
                const TDateTime end = appointment.Get(QStringLiteral("End")).toDate();
                const QString subject = appointment.Get(QStringLiteral("Subject")).toString();
                const QString location = appointment.Get(QStringLiteral("Location")).toString();
                const bool allDay = appointment.Get(QStringLiteral("AllDayEvent")).toBool();
                const int status = appointment.Get(QStringLiteral("BusyStatus")).toInt();
                OnAppointment(ACalendar, status, start, end, subject, location, allDay);
            }
            appointment = found.Call(QStringLiteral("GetNext"));
        }
        FDetailsRead = true;
    } catch (const EOleException& e) {
        // The person's calendar is not readable in detail: show at least the free/busy times.
        qCInfo(lcGroupware, "Reading the appointments of %s failed (0x%08X): %s", qUtf8Printable(AName),
               static_cast<unsigned>(e.ErrorCode()), qUtf8Printable(OneLine(e.Message())));
        FReadKind = TReadKind::FreeBusyInstead;
        ReadFreeBusy(ACalendar, AName);
    }
}
