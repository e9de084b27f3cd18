#include "app/Main.h"

#include "app/toolbaricons.h"
#include "dayview/RVCalendar.h"
#include "dayview/appointmentdetails.h"
#include "dayview/daygrid.h"
#include "dialogs/RVAboutDlg.h"
#include "dialogs/RVConfigDlg.h"
#include "dialogs/dialogsupport.h"
#include "groupware/RVCDO.h"
#include "i18n/RVLanguage.h"
#include "platform/vcl/appcursor.h"
#include "platform/vcl/messagebox.h"
#include "platform/vcl/windowplacement.h"
#include "settings/RVRegistry.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <utility>

// ---- TDateTimePicker ----------------------------------------------------------------------------

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    const TFormatSettings format = UserFormatSettings();
    setDisplayFormat(QtDateFormat(format.ShortDateFormat, format.DateSeparator));
}

TDateTime TDateTimePicker::DateTime() const
{
    return DateFromQDate(date()) + m_timeOfDay;
}

void TDateTimePicker::SetDateTime(TDateTime value)
{
    m_timeOfDay = TimeOf(value);
    setDate(QDateFromDateTime(value));
}

namespace {

// Qt's field for a run of n equal letters of our format.
QString dayField(qsizetype n)
{
    switch (n) {
    case 1: return QStringLiteral("d");
    case 3: return QStringLiteral("ddd");
    case 4: return QStringLiteral("dddd");
    default: return QStringLiteral("dd");
    }
}

QString monthField(qsizetype n)
{
    switch (n) {
    case 1: return QStringLiteral("M");
    case 2: return QStringLiteral("MM");
    case 3: return QStringLiteral("MMM");
    default: return QStringLiteral("MMMM");
    }
}

QString yearField(qsizetype n)
{
    return n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
}

} // namespace

QString QtDateFormat(const QString& shortDateFormat, QChar dateSeparator)
{
    QString out;
    // Qt takes letters as fields; every other character of ours goes in quotes, one pair for a whole
    // run (two quoted pieces side by side would read as an escaped quote).
    QString text;
    auto flush = [&out, &text] {
        if (text.isEmpty())
            return;
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        out += QLatin1Char('\'') + quoted + QLatin1Char('\'');
        text.clear();
    };
    const QString& f = shortDateFormat;
    qsizetype i = 0;
    while (i < f.size()) {
        const QChar c = f[i];
        const QChar lower = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = f.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? f.size() : end;
            text += f.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lower == QLatin1Char('d') || lower == QLatin1Char('m') || lower == QLatin1Char('y')) {
            qsizetype run = 1;
            while (i + run < f.size() && f[i + run].toLower() == lower)
                ++run;
            i += run;
            flush();
            out += lower == QLatin1Char('d') ? dayField(run) : lower == QLatin1Char('m') ? monthField(run) : yearField(run);
            continue;
        }
        text += c == QLatin1Char('/') ? dateSeparator : c;
        ++i;
    }
    flush();
    return out.isEmpty() ? QStringLiteral("dd.MM.yyyy") : out;
}

QPoint CenteredOver(const QRect& owner, const QSize& dialog)
{
    // Integer division truncates toward zero, as the placement rule asks for a dialog larger than its
    // owner too.
    return QPoint(owner.left() + (owner.width() - dialog.width()) / 2,
                  owner.top() + (owner.height() - dialog.height()) / 2);
}

// ---- TMainForm ----------------------------------------------------------------------------------

namespace {

constexpr int DesignWidth = 870;
constexpr int DesignHeight = 640;
constexpr int ToolBarHeight = 29;
constexpr int ButtonWidth = 23;
constexpr int ButtonHeight = 26;
constexpr int SeparatorWidth = 8;
constexpr int StatusPanelWidth = 300;
constexpr int StatusBarHeight = 19;
// 07:00 at the top of the column area on the first paint, whatever the working hours.
constexpr int FirstScrollPosition = daygrid::HourTop(7);

// A tool-bar gap of fixed width with an etched line in its middle.
class TToolSeparator : public QWidget {
public:
    explicit TToolSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(SeparatorWidth, ButtonHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int x = width() / 2 - 1;
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(x, 2, x, height() - 3);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(x + 1, 2, x + 1, height() - 3);
    }
};

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setFont(FormFont(8));
    CreateActions();
    CreateMenu();
    CreateToolBar();
    CreateStatusBar();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // No exception may leave a destructor; a failure to save the placement is reported like any other.
    try {
        FormDestroy();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
}

void TMainForm::CreateActions()
{
    struct Def {
        QAction*& action;
        const char* name;
        const char* category;
        const char* caption;
        const char* hint;
        int image;
        bool enabled;
        bool visible;
        void (TMainForm::*handler)();
    };
    const Def defs[] = {
        {actClose, "actClose", "File", "&Close", "Close", imgClose, true, true, &TMainForm::actCloseExecute},
        {actSettings, "actSettings", "Extras", "&Settings", "Settings", imgSettings, true, true,
         &TMainForm::actSettingsExecute},
        {actSelectCalendars, "actSelectCalendars", "Edit", "&Select Calendars", "Select Calendars", imgSelect, false,
         true, &TMainForm::actSelectCalendarsExecute},
        {actEditCalendars, "actEditCalendars", "Edit", "&Edit Calendars", "Edit Calendars", imgEdit, false, true,
         &TMainForm::actEditCalendarsExecute},
        {actAbout, "actAbout", "Help", "&About", "About", -1, true, true, &TMainForm::actAboutExecute},
        {actRefresh, "actRefresh", "Edit", "&Refresh Calendars", "Refresh Calendars", imgRefresh, false, true,
         &TMainForm::actRefreshExecute},
        {actDelete, "actDelete", "Edit", "&Delete Calendars", "Delete Calendars", imgDelete, false, true,
         &TMainForm::actDeleteExecute},
        {actPrint, "actPrint", "File", "&Print", "Print", imgPrint, false, false, &TMainForm::actPrintExecute},
    };
    for (const Def& d : defs) {
        d.action = new QAction(QString::fromUtf8(d.caption), this);
        d.action->setObjectName(QLatin1String(d.name));
        d.action->setProperty("Category", QString::fromUtf8(d.category));
        d.action->setToolTip(QString::fromUtf8(d.hint));
        if (d.image >= 0)
            d.action->setIcon(ToolbarIcon(d.image));
        d.action->setProperty("ImageIndex", d.image);
        d.action->setEnabled(d.enabled);
        d.action->setVisible(d.visible);
        connect(d.action, &QAction::triggered, this, d.handler);
    }
}

void TMainForm::CreateMenu()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(MainMenu);
    auto menu = [this](const char* name, const char* caption) {
        QMenu* m = MainMenu->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QLatin1String(name));
        return m;
    };
    mnuFile = menu("mnuFile", "&File");
    mnuFile->addAction(actClose);
    mnuEdit = menu("mnuEdit", "&Edit");
    mnuEdit->addAction(actSelectCalendars);
    mnuEdit->addAction(actEditCalendars);
    N2 = mnuEdit->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    mnuEdit->addAction(actRefresh);
    mnuEdit->addAction(actDelete);
    mnuExtras = menu("mnuExtras", "E&xtras");
    mnuExtras->addAction(actSettings);
    mnuHelp = menu("mnuHelp", "&Help");
    mnuHelp->addAction(actAbout);
}

QToolButton* TMainForm::AddToolButton(QAction* action, const char* name)
{
    ToolBar->addAction(action);
    auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(action));
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(ButtonWidth, ButtonHeight);
    return button;
}

QWidget* TMainForm::AddSeparator(const char* name)
{
    auto* separator = new TToolSeparator(ToolBar);
    separator->setObjectName(QLatin1String(name));
    ToolBar->addWidget(separator);
    return separator;
}

void TMainForm::CreateToolBar()
{
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar->setFixedHeight(ToolBarHeight);
    // Buttons and gaps stand edge to edge, as on the design.
    ToolBar->layout()->setSpacing(0);
    ToolBar->layout()->setContentsMargins(0, 0, 0, 0);
    addToolBar(Qt::TopToolBarArea, ToolBar);

    btnClose = AddToolButton(actClose, "btnClose");
    btnSep1 = AddSeparator("btnSep1");
    btnSelectCalendars = AddToolButton(actSelectCalendars, "btnSelectCalendars");
    btnEditCalendars = AddToolButton(actEditCalendars, "btnEditCalendars");
    btnSep2 = AddSeparator("btnSep2");
    btnRefresh = AddToolButton(actRefresh, "btnRefresh");
    btnDelete = AddToolButton(actDelete, "btnDelete");
    btnSep3 = AddSeparator("btnSep3");
    DTPicker = new TDateTimePicker(ToolBar);
    DTPicker->setObjectName(QStringLiteral("DTPicker"));
    DTPicker->setFixedSize(186, ButtonHeight);
    ToolBar->addWidget(DTPicker);
    connect(DTPicker, &QDateEdit::dateChanged, this, [this] { DTPickerChange(); });
    btnSep4 = AddSeparator("btnSep4");
    btnSettings = AddToolButton(actSettings, "btnSettings");
    btnSep5 = AddSeparator("btnSep5");
    // Hidden with its action: the command exists, the user is not offered it.
    btnPrint = AddToolButton(actPrint, "btnPrint");
}

void TMainForm::CreateStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(StatusBarHeight);
    setStatusBar(StatusBar);
    StatusPanel = new QLabel(StatusBar);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setTextFormat(Qt::PlainText);
    StatusPanel->setFixedWidth(StatusPanelWidth);
    StatusBar->addWidget(StatusPanel);
}

void TMainForm::FormCreate()
{
    FFirstPaint = true;
    FAllDayRows = 0;
    FCalendarsLoaded = false;

    FCfgForm = new TCfgForm(this);
    FCfgForm->OnLanguageChanged = [this](QObject* sender) { CfgFormLanguageChanged(sender); };
    FAboutDlg = new TAboutDlg(this);

    FRecipients = std::make_unique<QStringList>();
    AppRegistry->GetRecipientList(*FRecipients);

    ApplyLanguage();

    // Setting the picker here is no pick of the user's.
    {
        const QSignalBlocker quiet(DTPicker);
        DTPicker->SetDateTime(Now());
    }
    FCurrentDate = DTPicker->DateTime();

    FCDO = std::make_unique<TCDO>();
    FCDO->SetDate(DateOf(FCurrentDate));
    FCDO->OnLogon = [this](TObject* s, const QString& name) { CDOLogon(s, name); };
    FCDO->OnNoOutlook = [this](TObject* s, const QString& m) { CDONoOutlook(s, m); };
    FCDO->OnNoCDO = [this](TObject* s, const QString& m) { CDONoCDO(s, m); };
    FCDO->OnLogonError = [this](TObject* s, const QString& m) { CDOLogonError(s, m); };
    FCDO->OnAppointment = [this](TObject* c, int status, TDateTime start, TDateTime end, const QString& subject,
                                 const QString& location, bool allDay) {
        CDOAppointment(c, status, start, end, subject, location, allDay);
    };
    FCDO->Logon();

    int startHour = 0;
    int endHour = 0;
    AppRegistry->GetOutlookWorkHours(startHour, endHour);
    FCalendarPanel = new TCalendarPanel(this, startHour, endHour);
    FCalendarPanel->setObjectName(QStringLiteral("CalendarPanel"));
    setCentralWidget(FCalendarPanel);
    FCalendarPanel->SetShownDay(FCurrentDate);
    FCalendarPanel->OnColumnWidthChanged = [](const QString& name, int width) { AppRegistry->SetColumnWidth(name, width); };
    FCalendarPanel->OnColumnCommand = [this](const QString& name, TColumnCommand command) {
        CalendarPanelColumnCommand(name, command);
    };
    FCalendarPanel->OnAppointmentDblClick = [this](const TAppointmentData& a) { CalendarPanelAppointmentDblClick(a); };

    setWindowTitle(QStringLiteral("Rostiva"));

    // The design size is the outer size. Where the window system tells the frame before the window is
    // shown, the client area is made smaller by it, so the day view gets the room it was laid out for.
    winId();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    resize(DesignWidth - frame.left() - frame.right(), DesignHeight - frame.top() - frame.bottom());
    // A screen smaller than the design (a small laptop, a scale factor of 2) gets a window it can show
    // whole.
    FitWindowToScreen(this);
    // At the first start the design size becomes the stored placement; later the stored one wins, brought
    // onto this screen when it was kept on a larger one or at another scale factor.
    AppRegistry->RestoreFormPlacement(this);
    FitWindowToScreen(this);
}

void TMainForm::FormDestroy()
{
    // The day view and the dialogs are the window's children and go with it.
    FCDO.reset(); // logs off
    FRecipients.reset();
    if (AppRegistry)
        AppRegistry->SaveFormPlacement(this);
}

void TMainForm::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    // The first paint's work runs right after the paint: a load may show dialogs and create widgets,
    // and neither may happen while Qt is painting.
    if (FFirstPaint && !FFirstPaintQueued) {
        FFirstPaintQueued = true;
        QTimer::singleShot(0, this, &TMainForm::FormPaint);
    }
}

void TMainForm::FormPaint()
{
    if (!FFirstPaint)
        return;
    if (FCalendarPanel)
        FCalendarPanel->ScrollTo(FirstScrollPosition);
    FFirstPaint = false;
    if (AppRegistry->GetLoadLastCalendars())
        RefreshCalendars();
    emit FirstPaintHandled();
}

void TMainForm::ApplyLanguage()
{
    // Each text passes what the element shows now as its default, so a key the language lacks leaves
    // the present wording.
    const std::pair<QMenu*, const char*> menus[] = {
        {mnuFile, "File"}, {mnuEdit, "Edit"}, {mnuExtras, "Extras"}, {mnuHelp, "Help"}};
    for (const auto& [menu, key] : menus)
        menu->setTitle(Translate(QLatin1String(key), menu->title()));
    struct Texts {
        QAction* action;
        const char* caption;
        const char* hint;
    };
    const Texts texts[] = {
        {actClose, "Close", "CloseHint"},
        {actSelectCalendars, "SelectCalendars", "SelectCalendarsHint"},
        {actEditCalendars, "EditCalendars", "EditCalendarsHint"},
        {actRefresh, "RefreshCalendars", "RefreshCalendarsHint"},
        {actDelete, "DeleteCalendars", "DeleteCalendarsHint"},
        {actSettings, "Settings", "SettingsHint"},
        {actAbout, "About", "AboutHint"},
    };
    for (const Texts& t : texts) {
        t.action->setText(Translate(QLatin1String(t.caption), t.action->text()));
        t.action->setToolTip(Translate(QLatin1String(t.hint), t.action->toolTip()));
    }
    if (FLoggedOn)
        ShowUserName();
    FCfgForm->ApplyLanguage();
    FAboutDlg->ApplyLanguage();
    ShowSkippedItems();
}

void TMainForm::EnableCalendarActions()
{
    for (QAction* action : {actSelectCalendars, actEditCalendars, actRefresh, actDelete, actPrint})
        action->setEnabled(true);
}

void TMainForm::DisableCalendarActions()
{
    for (QAction* action : {actSelectCalendars, actEditCalendars, actRefresh, actDelete, actPrint})
        action->setEnabled(false);
}

void TMainForm::CDOLogon(TObject*, const QString& AUserName)
{
    FUserName = AUserName;
    FLoggedOn = true;
    ShowUserName();
    EnableCalendarActions();
}

void TMainForm::ShowUserName()
{
    StatusPanel->setText(Translate(QStringLiteral("User"), QStringLiteral("User")) + QStringLiteral(": ") + FUserName);
}

void TMainForm::ShowLogonFailure(const QString& key1, const QString& default1, const QString& key2,
                                 const QString& default2)
{
    DisableCalendarActions();
    // The failure's own message is for developers; the user gets the two lines of the catalogue.
    ShowErrorBox(Translate(key1, default1) + QStringLiteral("\r\n") + Translate(key2, default2), this);
}

void TMainForm::CDONoOutlook(TObject*, const QString&)
{
    ShowLogonFailure(QStringLiteral("NoOutlook1"), QStringLiteral("Outlook could not be found!"),
                     QStringLiteral("NoOutlook2"),
                     QStringLiteral("You need Outlook on your System to run this Application."));
}

void TMainForm::CDONoCDO(TObject*, const QString&)
{
    ShowLogonFailure(QStringLiteral("NoCDO1"), QStringLiteral("Collaboration Data Objects (CDO) could not be found!"),
                     QStringLiteral("NoCDO2"), QStringLiteral("Please install CDO from Microsoft."));
}

void TMainForm::CDOLogonError(TObject*, const QString&)
{
    ShowLogonFailure(QStringLiteral("LogonError1"), QStringLiteral("The system can't log you on!"),
                     QStringLiteral("LogonError2"), QStringLiteral("Please check your Outlook Settings."));
}

void TMainForm::CDOAppointment(TObject* ACalendar, int AStatus, TDateTime AStart, TDateTime AEnd,
                               const QString& ASubject, const QString& ALocation, bool AAllDay)
{
    auto* calendar = dynamic_cast<TCalendarObject*>(ACalendar);
    if (!calendar)
        return;
    calendar->OnAllDayAdded = [this](TObject* sender, int count) { CalendarAllDayAdded(sender, count); };
    QString text = ASubject;
    if (!ALocation.isEmpty())
        text = ASubject + QStringLiteral("\r\n") + ALocation;
    const TAppointmentData appointment{AStatus, AStart, AEnd, ASubject, ALocation, AAllDay, FCDO->ReadingFreeBusy()};
    calendar->AddAppointment(appointment, text, FCurrentDate);
}

void TMainForm::CalendarAllDayAdded(TObject* Sender, int Count)
{
    // The column area offers as many all-day rows as the column with the most all-day tiles needs.
    auto* calendar = dynamic_cast<TCalendarObject*>(Sender);
    if (calendar && calendar->AllDayCount() > FAllDayRows) {
        FAllDayRows += Count;
        FCalendarPanel->SetAllDayRows(FAllDayRows);
    }
}

void TMainForm::CalendarPanelColumnCommand(const QString& Name, TColumnCommand Command)
{
    QStringList list = *FRecipients;
    const qsizetype i = list.indexOf(Name);
    if (i < 0)
        return;
    switch (Command) {
    case TColumnCommand::Remove: list.removeAt(i); break;
    case TColumnCommand::MoveLeft:
        if (i > 0)
            list.swapItemsAt(i, i - 1);
        break;
    case TColumnCommand::MoveRight:
        if (i + 1 < list.size())
            list.swapItemsAt(i, i + 1);
        break;
    }
    StoreRecipients(list);
    // An edit started later begins from the people shown.
    if (!FCDO->DialogRecipients().isEmpty())
        FCDO->DialogRecipients() = list;
    if (list.isEmpty()) {
        DeleteCalendars();
        return;
    }
    const TCursorGuard hourglass(crHourGlass);
    LoadCalendars(list);
}

void TMainForm::CalendarPanelAppointmentDblClick(const TAppointmentData& Appointment)
{
    auto* details = new TAppointmentDetails(this, Appointment, FCalendarPanel->PM());
    details->setAttribute(Qt::WA_DeleteOnClose);
    details->show();
}

void TMainForm::CfgFormLanguageChanged(QObject*)
{
    AppLanguage->Language = AppRegistry->GetLanguage();
    ApplyLanguage();
    // The tiles carry texts in the language they were read in (the all-day caption, the free/busy
    // names, the no-data block, some of them from the groupware): the people shown are read again.
    if (FCalendarsLoaded)
        RefreshCalendars();
}

bool TMainForm::LoadCalendars(const QStringList& List)
{
    const int width = AppRegistry->GetCalendarDefaultWidth();
    FSkippedItems = 0;
    FCalendarPanel->SetShownDay(FCurrentDate);
    try {
        // The same people at the widths they should have: their columns stay, only the tiles change.
        bool reuse = FCalendarPanel->ShowsCalendars(List);
        for (int i = 0; reuse && i < FCalendarPanel->CalendarCount(); ++i) {
            const TCalendarObject* calendar = FCalendarPanel->Calendar(i);
            reuse = calendar->Calendar()->width()
                    == TCalendarPanel::ColumnWidth(AppRegistry->GetColumnWidth(calendar->Name(), width));
        }
        if (reuse)
            FCalendarPanel->ClearAppointments();
        else
            FCalendarPanel->ClearCalendars();
        FAllDayRows = 0;
        // Each new column goes to the left edge: adding the list from its end shows it in list order.
        for (qsizetype i = 0; i < List.size(); ++i) {
            const QString& name = List.at(List.size() - 1 - i);
            TCalendarObject* calendar = reuse ? FCalendarPanel->Calendar(int(i))
                                              : FCalendarPanel->AddCalendar(name, AppRegistry->GetColumnWidth(name, width));
            FCDO->ReadCalendar(calendar, calendar->Name());
            FSkippedItems += FCDO->SkippedItems();
        }
        FCalendarsLoaded = true;
        ShowSkippedItems();
        return true;
    } catch (...) {
        // A broken load keeps what it showed so far; the caller learns of it from the result alone.
        ShowSkippedItems();
        return false;
    }
}

// Items the store could not read are left out of the columns; the status line's tooltip says how many,
// and the log (rostiva.store) says which and why.
void TMainForm::ShowSkippedItems()
{
    if (FSkippedItems < 0)
        return;
    StatusPanel->setToolTip(Translate(QStringLiteral("SkippedItems"), QStringLiteral("Items that could not be read at the last load: %1"))
                                .arg(FSkippedItems));
}

void TMainForm::SelectCalendars()
{
    const TCursorGuard hourglass(crHourGlass);
    QStringList list;
    if (FCDO->SelectCalendars(list) && LoadCalendars(list))
        StoreRecipients(list);
}

void TMainForm::EditCalendars()
{
    const TCursorGuard hourglass(crHourGlass);
    QStringList list;
    // The first edit of a run starts from the stored people.
    if (FCDO->DialogRecipients().isEmpty())
        FCDO->DialogRecipients() = *FRecipients;
    if (FCDO->EditCalendars(list) && LoadCalendars(list))
        StoreRecipients(list);
}

void TMainForm::RefreshCalendars()
{
    const TCursorGuard hourglass(crHourGlass);
    LoadCalendars(*FRecipients);
    // The mouse wheel then scrolls the columns.
    FCalendarPanel->ScrollBox()->setFocus(Qt::OtherFocusReason);
}

void TMainForm::DeleteCalendars()
{
    FCalendarPanel->ClearCalendars();
    FAllDayRows = 0;
    FCalendarsLoaded = false;
}

void TMainForm::StoreRecipients(const QStringList& List)
{
    AppRegistry->SetRecipientList(List);
    *FRecipients = List;
}

void TMainForm::actCloseExecute()
{
    close();
}

void TMainForm::actSelectCalendarsExecute()
{
    SelectCalendars();
    FCalendarPanel->ScrollBox()->setFocus(Qt::OtherFocusReason);
}

void TMainForm::actEditCalendarsExecute()
{
    EditCalendars();
    FCalendarPanel->ScrollBox()->setFocus(Qt::OtherFocusReason);
}

void TMainForm::actRefreshExecute()
{
    RefreshCalendars();
}

void TMainForm::actDeleteExecute()
{
    DeleteCalendars();
}

QPrinter* TMainForm::Printer()
{
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>();
    return FPrinter.get();
}

void TMainForm::PickDate(const QDate& date)
{
    DTPicker->setDate(date);
}

void TMainForm::actPrintExecute()
{
    QPrintDialog dialog(Printer(), this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    FCalendarPanel->Print(*Printer(), QStringLiteral("Rostiva - ") + DateToStr(FCurrentDate));
}

void TMainForm::ShowCentred(QDialog* dialog)
{
    // The dialogs centre themselves on the screen at their first showing, whatever is set here.
    dialog->move(CenteredOver(frameGeometry(), dialog->frameGeometry().size()));
    dialog->exec();
}

void TMainForm::actSettingsExecute()
{
    ShowCentred(FCfgForm);
}

void TMainForm::actAboutExecute()
{
    ShowCentred(FAboutDlg);
}

void TMainForm::DTPickerChange()
{
    const TDateTime picked = DTPicker->DateTime();
    if (picked == FCurrentDate)
        return;
    FCurrentDate = picked;
    FCDO->SetDate(DateOf(FCurrentDate));
    if (FCalendarsLoaded)
        RefreshCalendars();
}
