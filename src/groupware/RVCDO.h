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

    // The day read by ReadCalendar (a whole day).
    TDateTime Date() const { return FDate; }
    bool LoggedOn() const { return FLoggedOn; }
    // True while OnAppointment reports blocks of the free/busy times rather than appointments.
    bool ReadingFreeBusy() const { return FReadingFreeBusy; }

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

    DispatchPtr FSession;   // the CDO session (_Session)
    Variant FOutlook;       // Outlook.Application
    Variant FNameSpace;     // its "Mapi" namespace
    bool FLoggedOn = false;
    QStringList FDialogRecipients;
    TDateTime FDate = 0;
    int FSkippedItems = 0;
    bool FReadingFreeBusy = false;
};

// The catalogue key of a busy-status code: "Free", "Tentative", "Busy", "OutOfOffice", else "noString".
QString BusyStatusName(int AStatus);
