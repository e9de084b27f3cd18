#pragma once
// TCDO: the program's only gateway to the groupware. It drives the Outlook object model (free/busy,
// other people's calendars) and a CDO session (logon, names, the address book), both through
// automation, and hands every appointment it reads back through OnAppointment.
#include "platform/automation/automation.h"
#include "platform/core/datetime.h"
#include "platform/vcl/vcltypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

using TLogonEvent = std::function<void(TObject* Sender, const QString& AUserName)>;
using TCDOErrorEvent = std::function<void(TObject* Sender, const QString& AMessage)>;
using TAppointmentEvent = std::function<void(TObject* ACalendar, int AStatus, TDateTime AStart, TDateTime AEnd,
                                             const QString& ASubject, const QString& ALocation, bool AAllDay)>;

class TCDO : public TObject {
public:
    TCDO();
    ~TCDO() override;

    bool Logon();
    void Logoff();
    void SetDate(TDateTime Value);
    QString CurrentUserName();

    bool SelectCalendars(QStringList& AList);
    bool EditCalendars(QStringList& AList);
    void ReadCalendar(TObject* ACalendar, const QString& AName);

    QStringList& DialogRecipients() { return FDialogRecipients; }

    TLogonEvent OnLogon;
    TCDOErrorEvent OnNoOutlook;
    TCDOErrorEvent OnNoCDO;
    TCDOErrorEvent OnLogonError;
    TAppointmentEvent OnAppointment;

    // How many items of the calendar that the last ReadCalendar read the store had to skip (unreadable
    // or malformed files); 0 where the groupware does not say.
    int SkippedItems() const { return FSkippedItems; }
    // Since when the groupware answers the last ReadCalendar from the data it kept because its server
    // cannot be reached; none while the server answers, or where the groupware does not say.
    std::optional<TDateTime> OfflineSince() const { return FOfflineSince; }

    // A number the groupware changes whenever a calendar or the address book changed behind the
    // program; 0 where it cannot tell, and after a failure (logged, rostiva.groupware).
    int ChangeCounter();
    // While on, ChangeCounter is asked every intervalMs milliseconds and OnStoreChanged raised when it
    // moved. One look costs the store a non-blocking read, so the interval can be short.
    void SetWatchStore(bool on, int intervalMs = DefaultWatchInterval);
    bool WatchingStore() const;
    std::function<void(TObject* Sender)> OnStoreChanged;
    static constexpr int DefaultWatchInterval = 2000;
    // Asks the groupware to bring its calendars up to date with their server now; returns at once.
    // Whatever changes that (or any later sync) brings raises OnStoreChanged from the event loop, while
    // logged on, watching or not. Logged (rostiva.groupware) where the groupware cannot be asked.
    void RequestSync();

    // The day read by ReadCalendar (a whole day).
    TDateTime Date() const { return FDate; }
    bool LoggedOn() const { return FLoggedOn; }
    // True while OnAppointment reports blocks of the free/busy times rather than appointments.
    bool ReadingFreeBusy() const { return FReadingFreeBusy; }

    // Which read raises the OnAppointment being handled: the free/busy pass, the person's own
    // appointments, or the free/busy pass again in place of appointments that could not be read. Lets
    // a reader tell them apart, as the day view shows them alike.
    enum class TReadKind { FreeBusy, Appointments, FreeBusyInstead };
    TReadKind ReadKind() const { return FReadKind; }
    // Whether the last ReadCalendar read the person's appointments: details are wanted and the
    // calendar was shared and readable to the end. False means free/busy blocks are all there is.
    bool DetailsRead() const { return FDetailsRead; }

    // A logon without anybody to ask: with several profiles the default one is taken, no dialog shown.
    void SetUnattended(bool Value) { FUnattended = Value; }
    // The profile a Logon takes without asking: the default one (empty when none is set) where there
    // are fewer than two profiles or the logon is unattended; nothing where the user will choose.
    static std::optional<QString> QuietLogonProfile(bool unattended);

protected:
    void ReadFreeBusy(TObject* ACalendar, const QString& AName);
    void ReadAppointments(TObject* ACalendar, const QString& AName);
    QString GetFreeBusy(int AInterval, const QString& AName, TDateTime ADay);
    QString GetRecipientEntryID(const QString& AName);

private:
    // The session, or a failure when none was created yet.
    DispatchPtr Session() const;
    // The session's address-book dialog with the program's arguments; answers the chosen recipients.
    Variant ShowAddressBook(const Variant& ARecipients, const QString& ATitle);
    void ReadDialogAnswer(const Variant& AAnswer, QStringList& AList, bool AClearList);

    // Tells the groupware where to report changes it learns of by itself; undone by Logoff.
    void AdviseStore();
    void UnadviseStore();

    DispatchPtr FSession;   // the CDO session (_Session)
    Variant FOutlook;       // Outlook.Application
    Variant FNameSpace;     // its "Mapi" namespace
    bool FLoggedOn = false;
    QStringList FDialogRecipients;
    TDateTime FDate = 0;
    int FSkippedItems = 0;
    std::optional<TDateTime> FOfflineSince;
    TReadKind FReadKind = TReadKind::FreeBusy;
    bool FDetailsRead = false;
    bool FUnattended = false;
    std::unique_ptr<QTimer> FWatchTimer;
    int FLastChange = 0;
    bool FChangeCounterFailed = false; // logged once until the counter answers again
    DispatchPtr FStoreSink;            // receives the groupware's StoreChanged
    int FStoreCookie = 0;
    bool FReadingFreeBusy = false;
};

// The catalogue key of a busy-status code: "Free", "Tentative", "Busy", "OutOfOffice", else "noString".
QString BusyStatusName(int AStatus);
