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
#include "platform/core/progress.h"
#include "platform/vcl/appcursor.h"
#include "platform/vcl/messagebox.h"
#include "platform/vcl/windowplacement.h"
#include "settings/RVRegistry.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <utility>

// ---- TDateTimePicker ----------------------------------------------------------------------------

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    const TFormatSettings format = UserFormatSettings();
    setDisplayFormat(QtDateFormat(format.ShortDateFormat, format.DateSeparator));

    // A button under the month grid picks today; it goes the way a click on a date goes, so the pop-up
    // closes and the picker reports the new day.
    if (QCalendarWidget* calendar = calendarWidget()) {
        m_todayButton = new QPushButton(QStringLiteral("Today"), calendar);
        m_todayButton->setObjectName(QStringLiteral("btnCalendarToday"));
        m_todayButton->setAutoDefault(false);
        if (auto* column = qobject_cast<QBoxLayout*>(calendar->layout()))
            column->addWidget(m_todayButton);
        connect(m_todayButton, &QPushButton::clicked, calendar,
                [calendar] { emit calendar->activated(QDateFromDateTime(::Date())); });
    }
}

void TDateTimePicker::SetTodayText(const QString& text)
{
    if (m_todayButton)
        m_todayButton->setText(text);
}

QString LongDateText(const QDate& day)
{
    const QLocale locale(Translate(QStringLiteral("LocaleName"), QStringLiteral("en_GB")));
    return locale.toString(day, Translate(QStringLiteral("LongDateFormat"), QStringLiteral("dddd, d MMMM yyyy")));
}

namespace {

// True when a Qt date format shows the year with two digits ("yy" outside quotes).
bool ShowsTwoDigitYear(const QString& format)
{
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (!quoted && c == QLatin1Char('y') && run == 2)
            return true;
        i += run;
    }
    return false;
}

} // namespace

QDateTime TDateTimePicker::dateTimeFromText(const QString& text) const
{
    const QDateTime read = QDateEdit::dateTimeFromText(text);
    if (!read.isValid() || !ShowsTwoDigitYear(displayFormat()))
        return read;
    const QDate typed = read.date();
    const int year = ExpandTwoDigitYear(typed.year() % 100, DateFromQDate(date()));
    // 29 February of a year that has none becomes the 28th.
    const QDate first(year, typed.month(), 1);
    QDateTime value = read;
    value.setDate(QDate(year, typed.month(), std::min(typed.day(), first.daysInMonth())));
    return value;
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
constexpr int DayPanelWidth = 260;
// Keep current also listens to the store; it is asked this often whether anything changed.
constexpr int StoreWatchIntervalMs = 2000;
constexpr int MinuteMs = 60 * 1000;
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

TMainForm::TMainForm(QWidget* parent, bool unattended) : QMainWindow(parent), FUnattended(unattended)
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
        {actAccounts, "actAccounts", "Extras", "&Accounts\u2026", "Accounts", -1, true, true,
         &TMainForm::actAccountsExecute},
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
        {actToday, "actToday", "View", "&Today", "Today", imgToday, true, true, &TMainForm::actTodayExecute},
        {actPreviousDay, "actPreviousDay", "View", "&Previous Day", "Previous day", imgPreviousDay, true, true,
         &TMainForm::actPreviousDayExecute},
        {actNextDay, "actNextDay", "View", "&Next Day", "Next day", imgNextDay, true, true,
         &TMainForm::actNextDayExecute},
        {actPreviousWeek, "actPreviousWeek", "View", "Previous &Week", "Previous week", imgPreviousWeek, true, true,
         &TMainForm::actPreviousWeekExecute},
        {actNextWeek, "actNextWeek", "View", "Next W&eek", "Next week", imgNextWeek, true, true,
         &TMainForm::actNextWeekExecute},
        {actSideBySide, "actSideBySide", "View", "&Side by Side", "Overlapping appointments side by side", -1, true,
         true, &TMainForm::actSideBySideExecute},
        {actAllDayAtTop, "actAllDayAtTop", "View", "&All-day Events at the Top", "All-day events at the top", -1, true,
         true, &TMainForm::actAllDayAtTopExecute},
        {actKeepCurrent, "actKeepCurrent", "View", "&Keep Current",
         "Reload the shown calendars regularly and when they change", -1, true, true,
         &TMainForm::actKeepCurrentExecute},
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

    // The day steps work wherever the focus is in the window: the actions belong to the window itself,
    // not only to its menu, and the picker and the column area leave these keys to them.
    const std::pair<QAction*, QList<QKeySequence>> keys[] = {
        {actToday, {QKeySequence(Qt::CTRL | Qt::Key_T)}},
        {actPreviousDay, {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::CTRL | Qt::Key_PageUp)}},
        {actNextDay, {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}},
        {actPreviousWeek, {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left)}},
        {actNextWeek, {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right)}},
    };
    for (const auto& [action, sequences] : keys) {
        action->setShortcuts(sequences);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    for (QAction* toggle : {actSideBySide, actAllDayAtTop, actKeepCurrent})
        toggle->setCheckable(true);
    actSideBySide->setChecked(AppRegistry->GetSideBySide());
    actAllDayAtTop->setChecked(AppRegistry->GetAllDayAtTop());
    actKeepCurrent->setChecked(AppRegistry->GetKeepCurrent());
    FKeepCurrentInterval = AppRegistry->GetKeepCurrentInterval();

    grpKeepCurrentInterval = new QActionGroup(this);
    grpKeepCurrentInterval->setObjectName(QStringLiteral("grpKeepCurrentInterval"));
    const std::pair<int, const char*> intervals[] = {{1, "&1 Minute"}, {5, "&5 Minutes"}, {15, "15 &Minutes"}};
    for (const auto& [minutes, caption] : intervals) {
        auto* action = new QAction(QString::fromUtf8(caption), grpKeepCurrentInterval);
        action->setObjectName(QStringLiteral("actKeepCurrent%1").arg(minutes));
        action->setCheckable(true);
        action->setChecked(minutes == FKeepCurrentInterval);
        action->setData(minutes);
        connect(action, &QAction::triggered, this, [this, m = minutes] { SetKeepCurrentInterval(m); });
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
    mnuView = menu("mnuView", "&View");
    mnuView->addAction(actToday);
    mnuView->addAction(actPreviousDay);
    mnuView->addAction(actNextDay);
    mnuView->addAction(actPreviousWeek);
    mnuView->addAction(actNextWeek);
    mnuView->addSeparator();
    mnuView->addAction(actSideBySide);
    mnuView->addAction(actAllDayAtTop);
    mnuView->addSeparator();
    mnuView->addAction(actKeepCurrent);
    mnuKeepCurrentInterval = mnuView->addMenu(QStringLiteral("&Interval"));
    mnuKeepCurrentInterval->setObjectName(QStringLiteral("mnuKeepCurrentInterval"));
    mnuKeepCurrentInterval->addActions(grpKeepCurrentInterval->actions());
    mnuExtras = menu("mnuExtras", "E&xtras");
    mnuExtras->addAction(actSettings);
    mnuExtras->addAction(actAccounts);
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
    btnPreviousDay = AddToolButton(actPreviousDay, "btnPreviousDay");
    DTPicker = new TDateTimePicker(ToolBar);
    DTPicker->setObjectName(QStringLiteral("DTPicker"));
    DTPicker->setFixedSize(186, ButtonHeight);
    ToolBar->addWidget(DTPicker);
    connect(DTPicker, &QDateEdit::dateChanged, this, [this] { DTPickerChange(); });
    btnToday = AddToolButton(actToday, "btnToday");
    btnNextDay = AddToolButton(actNextDay, "btnNextDay");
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
    // A long first read of the team's calendars says how far it got; the line's own text returns after.
    core::SetProgressReporter([this, kept = QString()](qint64 done, qint64 total) mutable {
        if (done >= total) {
            StatusPanel->setText(std::exchange(kept, QString()));
            return;
        }
        if (kept.isEmpty())
            kept = StatusPanel->text();
        StatusPanel->setText(Translate(QStringLiteral("ReadingCalendars"), QStringLiteral("Reading calendars: %1 of %2"))
                                 .arg(QLocale().toString(done), QLocale().toString(total)));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    DayPanel = new QLabel(StatusBar);
    DayPanel->setObjectName(QStringLiteral("DayPanel"));
    DayPanel->setTextFormat(Qt::PlainText);
    DayPanel->setFixedWidth(DayPanelWidth);
    StatusBar->addWidget(DayPanel);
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
    ShowShownDay();

    FCDO = std::make_unique<TCDO>();
    FCDO->SetUnattended(FUnattended);
    FCDO->SetDate(DateOf(FCurrentDate));
    FCDO->OnLogon = [this](TObject* s, const QString& name) { CDOLogon(s, name); };
    FCDO->OnNoOutlook = [this](TObject* s, const QString& m) { CDONoOutlook(s, m); };
    FCDO->OnNoCDO = [this](TObject* s, const QString& m) { CDONoCDO(s, m); };
    FCDO->OnLogonError = [this](TObject* s, const QString& m) { CDOLogonError(s, m); };
    FCDO->OnAppointment = [this](TObject* c, int status, TDateTime start, TDateTime end, const QString& subject,
                                 const QString& location, bool allDay) {
        CDOAppointment(c, status, start, end, subject, location, allDay);
    };
    FCDO->OnStoreChanged = [this](TObject* s) { CDOStoreChanged(s); };
    FCDO->Logon();

    int startHour = 0;
    int endHour = 0;
    AppRegistry->GetOutlookWorkHours(startHour, endHour);
    FCalendarPanel = new TCalendarPanel(this, startHour, endHour);
    FCalendarPanel->setObjectName(QStringLiteral("CalendarPanel"));
    setCentralWidget(FCalendarPanel);
    FCalendarPanel->SetSideBySide(actSideBySide->isChecked());
    FCalendarPanel->SetAllDayBand(actAllDayAtTop->isChecked());

    FKeepCurrentTimer = new QTimer(this);
    FKeepCurrentTimer->setObjectName(QStringLiteral("KeepCurrentTimer"));
    connect(FKeepCurrentTimer, &QTimer::timeout, this, &TMainForm::ReloadKeepingView);
    ApplyKeepCurrent();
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
    core::SetProgressReporter({});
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
        {mnuFile, "File"}, {mnuEdit, "Edit"}, {mnuView, "View"}, {mnuExtras, "Extras"}, {mnuHelp, "Help"},
        {mnuKeepCurrentInterval, "KeepCurrentInterval"}};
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
        {actAccounts, "Accounts", "AccountsHint"},
        {actAbout, "About", "AboutHint"},
        {actToday, "Today", "TodayHint"},
        {actPreviousDay, "PreviousDay", "PreviousDayHint"},
        {actNextDay, "NextDay", "NextDayHint"},
        {actPreviousWeek, "PreviousWeek", "PreviousWeekHint"},
        {actNextWeek, "NextWeek", "NextWeekHint"},
        {actSideBySide, "SideBySide", "SideBySideHint"},
        {actAllDayAtTop, "AllDayAtTop", "AllDayAtTopHint"},
        {actKeepCurrent, "KeepCurrent", "KeepCurrentHint"},
    };
    for (const Texts& t : texts) {
        t.action->setText(Translate(QLatin1String(t.caption), t.action->text()));
        t.action->setToolTip(Translate(QLatin1String(t.hint), t.action->toolTip()));
    }
    for (QAction* interval : grpKeepCurrentInterval->actions())
        interval->setText(
            Translate(QStringLiteral("KeepCurrent%1Minutes").arg(interval->data().toInt()), interval->text()));
    DTPicker->SetTodayText(Translate(QStringLiteral("CalendarToday"), DTPicker->TodayButton()
                                                                          ? DTPicker->TodayButton()->text()
                                                                          : QStringLiteral("Today")));
    ShowShownDay();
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
    QString text = Translate(QStringLiteral("User"), QStringLiteral("User")) + QStringLiteral(": ") + FUserName;
    // Shown days that come from kept data say so, with the time the server was last missed; a day before
    // today's comes with its date.
    if (FOfflineSince) {
        const bool pm = !UserFormatSettings().TimePMString.isEmpty();
        QString since = TTermin::TimeText(pm, *FOfflineSince);
        if (DateOf(*FOfflineSince) != Date())
            since = DateToStr(*FOfflineSince) + QLatin1Char(' ') + since;
        text += QStringLiteral(" (") + Translate(QStringLiteral("OfflineSince"), QStringLiteral("offline since %1")).arg(since) + QLatin1Char(')');
    }
    StatusPanel->setText(text);
}

void TMainForm::ShowLogonFailure(const QString& key1, const QString& default1, const QString& key2,
                                 const QString& default2)
{
    DisableCalendarActions();
    // The failure's own message is for developers; the user gets the two lines of the catalogue.
    ShowErrorBox(Translate(key1, default1) + QStringLiteral("\r\n") + Translate(key2, default2), this);
}

void TMainForm::CDONoOutlook(TObject*, const QString& AMessage)
{
    FLogonFailure = AMessage;
    ShowLogonFailure(QStringLiteral("NoOutlook1"), QStringLiteral("Outlook could not be found!"),
                     QStringLiteral("NoOutlook2"),
                     QStringLiteral("You need Outlook on your System to run this Application."));
}

void TMainForm::CDONoCDO(TObject*, const QString& AMessage)
{
    FLogonFailure = AMessage;
    ShowLogonFailure(QStringLiteral("NoCDO1"), QStringLiteral("Collaboration Data Objects (CDO) could not be found!"),
                     QStringLiteral("NoCDO2"), QStringLiteral("Please install CDO from Microsoft."));
}

void TMainForm::CDOLogonError(TObject*, const QString& AMessage)
{
    FLogonFailure = AMessage;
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
    FOfflineSince.reset();
    FLoading = true;
    const auto loaded = qScopeGuard([this] { FLoading = false; });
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
            FCalendarPanel->ReleaseAppointments();
        else
            FCalendarPanel->ClearCalendars();
        // Whatever the reading below comes to, no tile of the day before stays on a column.
        const auto spare = qScopeGuard([this] { FCalendarPanel->HideSpareTiles(); });
        FAllDayRows = 0;
        // Each new column goes to the left edge: adding the list from its end shows it in list order.
        for (qsizetype i = 0; i < List.size(); ++i) {
            const qsizetype entry = List.size() - 1 - i;
            const QString& name = List.at(entry);
            // A reload that keeps the view keeps the widths the columns had; else each person's own.
            const int columnWidth = entry < FKeptWidths.size() ? FKeptWidths.at(entry) : AppRegistry->GetColumnWidth(name, width);
            TCalendarObject* calendar = reuse ? FCalendarPanel->Calendar(int(i)) : FCalendarPanel->AddCalendar(name, columnWidth);
            FCDO->ReadCalendar(calendar, calendar->Name());
            FSkippedItems += FCDO->SkippedItems();
            if (const std::optional<TDateTime> since = FCDO->OfflineSince(); since && (!FOfflineSince || *since < *FOfflineSince))
                FOfflineSince = since;
        }
        FCalendarsLoaded = true;
        ShowLoadState();
        return true;
    } catch (...) {
        // A broken load keeps what it showed so far; the caller learns of it from the result alone.
        ShowLoadState();
        return false;
    }
}

void TMainForm::ShowLoadState()
{
    ShowSkippedItems();
    if (FLoggedOn)
        ShowUserName();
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
    // The server is asked in the background; what it brings arrives through OnStoreChanged. Meanwhile
    // the view shows what is at hand.
    FCDO->RequestSync();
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
    PrintDayView(*Printer());
}

void TMainForm::PrintDayView(QPrinter& printer)
{
    FCalendarPanel->Print(printer, QStringLiteral("Rostiva - ") + DateToStr(FCurrentDate));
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

void TMainForm::actAccountsExecute()
{
    if (OnAccounts)
        OnAccounts();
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
    ShowShownDay();
    FCDO->SetDate(DateOf(FCurrentDate));
    if (FCalendarsLoaded)
        RefreshCalendars();
}

// ---- The View menu ----------------------------------------------------------------------------

void TMainForm::actTodayExecute()
{
    DTPicker->setDate(QDateFromDateTime(::Date()));
}

void TMainForm::actPreviousDayExecute()
{
    StepDays(-1);
}

void TMainForm::actNextDayExecute()
{
    StepDays(1);
}

void TMainForm::actPreviousWeekExecute()
{
    StepDays(-7);
}

void TMainForm::actNextWeekExecute()
{
    StepDays(7);
}

void TMainForm::StepDays(int days)
{
    // Through the picker: its change handler sets the groupware's day and reloads as a pick does.
    DTPicker->setDate(DTPicker->date().addDays(days));
}

void TMainForm::actSideBySideExecute()
{
    AppRegistry->SetSideBySide(actSideBySide->isChecked());
    FCalendarPanel->SetSideBySide(actSideBySide->isChecked());
}

void TMainForm::actAllDayAtTopExecute()
{
    AppRegistry->SetAllDayAtTop(actAllDayAtTop->isChecked());
    FCalendarPanel->SetAllDayBand(actAllDayAtTop->isChecked());
}

void TMainForm::actKeepCurrentExecute()
{
    AppRegistry->SetKeepCurrent(actKeepCurrent->isChecked());
    ApplyKeepCurrent();
}

bool TMainForm::KeepCurrent() const
{
    return actKeepCurrent->isChecked();
}

void TMainForm::SetKeepCurrentInterval(int minutes)
{
    if (minutes != 1 && minutes != 5 && minutes != 15)
        return;
    FKeepCurrentInterval = minutes;
    AppRegistry->SetKeepCurrentInterval(minutes);
    for (QAction* interval : grpKeepCurrentInterval->actions())
        interval->setChecked(interval->data().toInt() == minutes);
    ApplyKeepCurrent();
}

void TMainForm::ApplyKeepCurrent()
{
    if (!FKeepCurrentTimer || !FCDO)
        return;
    if (KeepCurrent()) {
        FKeepCurrentTimer->start(FKeepCurrentInterval * MinuteMs);
        if (!FCDO->WatchingStore())
            FCDO->SetWatchStore(true, StoreWatchIntervalMs);
    } else {
        FKeepCurrentTimer->stop();
        FCDO->SetWatchStore(false);
    }
}

void TMainForm::CDOStoreChanged(TObject*)
{
    ReloadKeepingView();
}

void TMainForm::ReloadKeepingView()
{
    if (!FCalendarsLoaded)
        return;
    // Not under a dialog (the address book may be about to load another list) and not inside a load:
    // the next look catches up.
    if (FLoading || QApplication::activeModalWidget()) {
        // One waiting reload is enough, however many ticks and changes come meanwhile.
        if (!FReloadPending) {
            FReloadPending = true;
            QTimer::singleShot(StoreWatchIntervalMs, this, [this] {
                FReloadPending = false;
                ReloadKeepingView();
            });
        }
        return;
    }
    ui::TScrollBox* box = FCalendarPanel->ScrollBoxControl();
    const int top = box ? box->VertPosition() : 0;
    const int left = box ? box->HorzPosition() : 0;
    // Column i was added i-th, from the list's end, so it shows entry count - 1 - i. Widths are kept
    // only while the columns are the list's.
    const int count = FCalendarPanel->CalendarCount();
    QList<int> widths;
    if (count == FRecipients->size()) {
        for (int i = 0; i < count; ++i) {
            TCalendarObject* column = FCalendarPanel->Calendar(count - 1 - i);
            if (!column || !column->Calendar() || column->Name() != FRecipients->at(i)) {
                widths.clear();
                break;
            }
            widths << column->Calendar()->width();
        }
    }
    FKeptWidths = widths;
    LoadCalendars(*FRecipients);
    FKeptWidths.clear();
    if (box) {
        box->SetVertPosition(top);
        box->SetHorzPosition(left);
    }
}

void TMainForm::ShowShownDay()
{
    if (!DayPanel)
        return;
    DayPanel->setText(LongDateText(QDateFromDateTime(FCurrentDate)));
    // The legend of the tile colours, each name beside a square of its colour.
    QString legend = QStringLiteral("<b>%1</b><table cellspacing=\"2\">")
                         .arg(Translate(QStringLiteral("Legend"), QStringLiteral("Colours")).toHtmlEscaped());
    for (const int status : {0, 1, 2, 3, 9}) {
        const TColor c = TCalendarObject::StatusColor(status).value_or(clWhite);
        const QColor colour(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        const QString name = status == 9
                                 ? Translate(QStringLiteral("UnableToGetData"), QStringLiteral("Unable to get data"))
                                 : Translate(BusyStatusName(status), BusyStatusName(status));
        legend += QStringLiteral("<tr><td style=\"background-color:%1; border:1px solid #808080\">"
                                 "&nbsp;&nbsp;&nbsp;&nbsp;</td><td>%2</td></tr>")
                      .arg(colour.name(), name.toHtmlEscaped());
    }
    legend += QStringLiteral("</table>");
    DayPanel->setToolTip(legend);
}
