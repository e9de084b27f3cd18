#pragma once
// TMainForm: the program's one main window. Menu, tool bar with the date picker, the day view and a
// status line naming the logged-on user. It owns everything that lives as long as the program: the
// settings and about dialogs, the groupware object, the day view and the stored list of people, and
// carries the commands that choose, load, refresh, clear and print the people shown.
#include "platform/core/datetime.h"
#include "platform/vcl/vcltypes.h"

#include <QDateEdit>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QDialog;
class QPushButton;
class QLabel;
class QMenu;
class QMenuBar;
class QPrinter;
class QStatusBar;
class QToolBar;
class QTimer;
class QToolButton;
class TAboutDlg;
class TCDO;
class TCalendarPanel;
class TCfgForm;
struct TAppointmentData;
enum class TColumnCommand;

// The date picker: a date shown in the user's short date format with a drop-down calendar, whose value
// is a date-time. Picking another day keeps the time of day the value had.
class TDateTimePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget* parent = nullptr);

    TDateTime DateTime() const;
    // Sets date and time of day; a new day is reported through dateChanged like a pick.
    void SetDateTime(TDateTime value);

    // The calendar pop-up's button that picks today, as a click on today's date would.
    QPushButton* TodayButton() const { return m_todayButton; }
    void SetTodayText(const QString& text);

protected:
    // A typed two-digit year is read in the 100 years around the day shown, the window the messaging
    // stand-ins read the program's day texts in (ExpandTwoDigitYear); Qt would keep the shown century.
    QDateTime dateTimeFromText(const QString& text) const override;

private:
    TDateTime m_timeOfDay = 0;
    QPushButton* m_todayButton = nullptr;
};

// The long form of a day in the interface language, e.g. "Wednesday, 16 December 2026": the format
// and the locale whose day and month names it uses come from the language catalogue.
QString LongDateText(const QDate& day);

// The user's short date format (in FormatDateTime letters, e.g. "dd.mm.yyyy", "m/d/yy") as a Qt date
// display format, with the given date separator for "/".
QString QtDateFormat(const QString& shortDateFormat, QChar dateSeparator);

// Where a dialog of the given outer size stands when it is centred over a window with the given outer
// rectangle; halves are rounded toward zero.
QPoint CenteredOver(const QRect& owner, const QSize& dialog);

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // An unattended window (one that nobody watches, as in a print run) logs on without asking which
    // messaging profile to use.
    explicit TMainForm(QWidget* parent = nullptr, bool unattended = false);
    ~TMainForm() override;

    void ApplyLanguage();
    void EnableCalendarActions();
    void DisableCalendarActions();

    // Handlers of the groupware object's events.
    void CDOLogon(TObject* Sender, const QString& AUserName);
    void CDONoOutlook(TObject* Sender, const QString& AMessage);
    void CDONoCDO(TObject* Sender, const QString& AMessage);
    void CDOLogonError(TObject* Sender, const QString& AMessage);
    void CDOAppointment(TObject* ACalendar, int AStatus, TDateTime AStart, TDateTime AEnd, const QString& ASubject,
                        const QString& ALocation, bool AAllDay);
    // A column's OnAllDayAdded.
    void CalendarAllDayAdded(TObject* Sender, int Count);
    // The day view's events: a caption's menu command, a double click on a tile.
    void CalendarPanelColumnCommand(const QString& Name, TColumnCommand Command);
    void CalendarPanelAppointmentDblClick(const TAppointmentData& Appointment);
    // The settings dialog's OnLanguageChanged.
    void CfgFormLanguageChanged(QObject* Sender);

    // The calendar commands.
    bool LoadCalendars(const QStringList& List);
    void SelectCalendars();
    void EditCalendars();
    void RefreshCalendars();
    void DeleteCalendars();
    void StoreRecipients(const QStringList& List);

    void actCloseExecute();
    void actSelectCalendarsExecute();
    void actEditCalendarsExecute();
    void actRefreshExecute();
    void actDeleteExecute();
    void actPrintExecute();
    void actSettingsExecute();
    void actAccountsExecute();
    void actAboutExecute();
    void DTPickerChange();

    // The View menu. The day steps set the date picker, so a step is a pick like any other.
    void actTodayExecute();
    void actPreviousDayExecute();
    void actNextDayExecute();
    void actPreviousWeekExecute();
    void actNextWeekExecute();
    void StepDays(int days);
    void actSideBySideExecute();
    void actAllDayAtTopExecute();
    void actKeepCurrentExecute();
    // Minutes between two reads while Keep current is on; stored.
    void SetKeepCurrentInterval(int minutes);
    // Reads the people shown again for the same day, keeping the scroll position, the column widths
    // and the focus; nothing happens while no list is loaded.
    void ReloadKeepingView();
    // The groupware's OnStoreChanged.
    void CDOStoreChanged(TObject* Sender);

    // The work of the first paint: scroll to 07:00 and, when so set, load the stored people. Later
    // calls do nothing.
    void FormPaint();

    // What the window holds, for the program's start-up options and for tests.
    TCDO* CDO() const { return FCDO.get(); }
    // Why the logon failed, as the groupware said it; the error box shows the user two lines of its own,
    // a run without a window reports this too.
    QString LogonFailure() const { return FLogonFailure; }
    TCalendarPanel* CalendarPanel() const { return FCalendarPanel; }
    TCfgForm* CfgForm() const { return FCfgForm; }
    TAboutDlg* AboutDlg() const { return FAboutDlg; }
    const QStringList& Recipients() const { return *FRecipients; }
    TDateTime CurrentDate() const { return FCurrentDate; }
    int AllDayRows() const { return FAllDayRows; }
    bool CalendarsLoaded() const { return FCalendarsLoaded; }
    bool FirstPaintPending() const { return FFirstPaint; }
    bool KeepCurrent() const;
    int KeepCurrentInterval() const { return FKeepCurrentInterval; }
    // The printer the print dialog sets up; it keeps its settings from one print to the next.
    QPrinter* Printer();
    // Shows the given day, as if the user had picked it in the date picker.
    void PickDate(const QDate& date);
    // Prints the day view as it shows now on the given printer, the job named after the shown day.
    void PrintDayView(QPrinter& printer);

    // Raised by the "Accounts" command: the owner opens the messaging component's account list, which
    // this window does not link.
    std::function<void()> OnAccounts;

signals:
    // The first paint's work (and the load it may start) is done.
    void FirstPaintHandled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void CreateActions();
    void CreateMenu();
    void CreateToolBar();
    void CreateStatusBar();
    QToolButton* AddToolButton(QAction* action, const char* name);
    QWidget* AddSeparator(const char* name);
    // The status line's "User: name" in the present language.
    void ShowUserName();
    void ShowLogonFailure(const QString& key1, const QString& default1, const QString& key2, const QString& default2);
    void ShowCentred(QDialog* dialog);
    void ShowSkippedItems();
    // The status line after a load: the skipped items' count, the user and whether the data is kept.
    void ShowLoadState();
    void ShowShownDay();
    void ApplyKeepCurrent();

    // The components; tests find them by their object names.
    QMenuBar* MainMenu = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuKeepCurrentInterval = nullptr;
    QMenu* mnuExtras = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* N2 = nullptr;

    QAction* actClose = nullptr;
    QAction* actSettings = nullptr;
    QAction* actAccounts = nullptr;
    QAction* actSelectCalendars = nullptr;
    QAction* actEditCalendars = nullptr;
    QAction* actAbout = nullptr;
    QAction* actRefresh = nullptr;
    QAction* actDelete = nullptr;
    QAction* actPrint = nullptr;
    QAction* actToday = nullptr;
    QAction* actPreviousDay = nullptr;
    QAction* actNextDay = nullptr;
    QAction* actPreviousWeek = nullptr;
    QAction* actNextWeek = nullptr;
    QAction* actSideBySide = nullptr;
    QAction* actAllDayAtTop = nullptr;
    QAction* actKeepCurrent = nullptr;
    QActionGroup* grpKeepCurrentInterval = nullptr;

    QToolBar* ToolBar = nullptr;
    QToolButton* btnClose = nullptr;
    QWidget* btnSep1 = nullptr;
    QToolButton* btnSelectCalendars = nullptr;
    QToolButton* btnEditCalendars = nullptr;
    QWidget* btnSep2 = nullptr;
    QToolButton* btnRefresh = nullptr;
    QToolButton* btnDelete = nullptr;
    QWidget* btnSep3 = nullptr;
    QToolButton* btnPreviousDay = nullptr;
    TDateTimePicker* DTPicker = nullptr;
    QToolButton* btnToday = nullptr;
    QToolButton* btnNextDay = nullptr;
    QWidget* btnSep4 = nullptr;
    QToolButton* btnSettings = nullptr;
    QWidget* btnSep5 = nullptr;
    QToolButton* btnPrint = nullptr;

    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel = nullptr; // panel 0: the logged-on user; its tooltip counts the items the last load skipped
    QLabel* DayPanel = nullptr;    // panel 1: the shown day in words; its tooltip is the legend of the colours

    TCfgForm* FCfgForm = nullptr;
    TAboutDlg* FAboutDlg = nullptr;
    bool FFirstPaint = true;
    bool FFirstPaintQueued = false;
    TDateTime FCurrentDate = 0;
    std::unique_ptr<TCDO> FCDO;
    bool FUnattended = false;
    QString FLogonFailure; // why the logon failed, in the groupware's words; empty after a logon
    TCalendarPanel* FCalendarPanel = nullptr;
    std::unique_ptr<QStringList> FRecipients;
    int FAllDayRows = 0;
    bool FCalendarsLoaded = false;
    // The logged-on user, kept for the status line to be written again in another language.
    bool FLoggedOn = false;
    QString FUserName;
    int FSkippedItems = -1; // of the last load; -1 before any
    // Since when the last load came from kept data because the server could not be reached.
    std::optional<TDateTime> FOfflineSince;
    std::unique_ptr<QPrinter> FPrinter;
    QTimer* FKeepCurrentTimer = nullptr;
    int FKeepCurrentInterval = 5; // minutes
    // Widths by list position for the load in progress; empty outside ReloadKeepingView.
    QList<int> FKeptWidths;
    bool FLoading = false;
    bool FReloadPending = false;
};
