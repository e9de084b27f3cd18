#include "dialogs/RVConfigDlg.h"

#include "dialogs/dialogpictures.h"
#include "dialogs/dialogsupport.h"
#include "i18n/RVLanguage.h"
#include "settings/RVRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOption>

#include <initializer_list>

// ---- TUpDown ------------------------------------------------------------------------------------

namespace {
// Held arrows repeat after this pause, then at this pace, as the Windows control does.
constexpr int RepeatDelayMs = 400;
constexpr int RepeatIntervalMs = 60;
} // namespace

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_repeat.setInterval(RepeatIntervalMs);
    connect(&m_repeat, &QTimer::timeout, this, &TUpDown::repeatStep);
}

void TUpDown::SetAssociate(QLineEdit* edit)
{
    if (m_associate)
        m_associate->removeEventFilter(this);
    m_associate = edit;
    // The arrow keys in the edit step the value too.
    if (m_associate)
        m_associate->installEventFilter(this);
}

void TUpDown::SetRange(int min, int max)
{
    m_min = min;
    m_max = max;
    m_position = qBound(m_min, m_position, m_max);
}

void TUpDown::SetPosition(int position)
{
    m_position = qBound(m_min, position, m_max);
    if (m_associate)
        m_associate->setText(QString::number(m_position));
}

void TUpDown::Click(bool up)
{
    // The edit's number counts only when the arrows themselves could have produced it.
    if (m_associate) {
        bool ok = false;
        const int typed = m_associate->text().toInt(&ok, 10);
        if (ok && typed >= m_min && typed <= m_max)
            m_position = typed;
    }
    const int next = qBound(m_min, m_position + (up ? 1 : -1), m_max);
    if (next == m_position)
        return;
    m_position = next;
    if (m_associate)
        m_associate->setText(QString::number(m_position));
}

QSize TUpDown::sizeHint() const
{
    return QSize(15, 21);
}

void TUpDown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int half = height() / 2;
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        const bool down = (i == 0 && m_pressed > 0) || (i == 1 && m_pressed < 0);
        button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &p, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(3, 2, -3, -2);
        if (down)
            arrow.rect.translate(1, 1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow, &p,
                               this);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void TUpDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    m_pressed = event->position().y() < height() / 2 ? 1 : -1;
    Click(m_pressed > 0);
    m_repeat.start(RepeatDelayMs);
    update();
}

void TUpDown::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = 0;
    m_repeat.stop();
    update();
}

void TUpDown::repeatStep()
{
    m_repeat.setInterval(RepeatIntervalMs);
    if (m_pressed != 0)
        Click(m_pressed > 0);
}

void TUpDown::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        Click(event->key() == Qt::Key_Up);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_associate && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Click(key->key() == Qt::Key_Up);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- TCfgForm -----------------------------------------------------------------------------------

namespace {

constexpr int DefaultWidth = 150;

// The design of the form, for the English texts. The details check box adds a row under the reload
// check box; everything below it moves down by that row.
constexpr int DetailsRow = 24;
constexpr int DesignWidth = 282;
constexpr int DesignHeight = 277 + DetailsRow;
constexpr int LineMargin = 17;         // right of the lines
constexpr int ControlMargin = 12;      // right of the check box, the nearest control to the edge
constexpr int DesignEditLeft = 150;    // the width field
constexpr int DesignCheckBoxWidth = 200;
constexpr int LabelGap = 3;            // between a label and what follows it on its line

QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(left, top, width, height);
    return label;
}

QFrame* makeBevel(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QLatin1String(name));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(left, top, width, height);
    return bevel;
}

QLabel* makeImage(QWidget* parent, const char* name, int left, int top, const QPixmap& picture)
{
    auto* image = new QLabel(parent);
    image->setObjectName(QLatin1String(name));
    image->setGeometry(left, top, 32, 32);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(picture);
    return image;
}

// A label keeps its place and takes the size of its text, as auto-sized labels do.
void autoSize(QLabel* label)
{
    label->resize(label->sizeHint().width(), qMax(13, label->sizeHint().height()));
}

} // namespace

TCfgForm::TCfgForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CfgForm"));
    setFont(FormFont(8));
    setFixedSize(DesignWidth, DesignHeight);
    setWindowTitle(QStringLiteral("Rostiva - Settings"));
    const qreal dpr = devicePixelRatioF();

    lblCalendarDefaultWidth =
        makeLabel(this, "lblCalendarDefaultWidth", 70, 64, 65, 13, QStringLiteral("&Default Width"));
    Bevel1 = makeBevel(this, "Bevel1", 65, 35, 200, 2);
    lblCalendar = makeLabel(this, "lblCalendar", 15, 30, 42, 13, QStringLiteral("Calendar"));
    imgCalendar = makeImage(this, "imgCalendar", 20, 60, CalendarPicture(dpr));
    lblLanguage = makeLabel(this, "lblLanguage", 15, 130 + DetailsRow, 48, 13, QStringLiteral("&Language"));
    Bevel2 = makeBevel(this, "Bevel2", 65, 135 + DetailsRow, 200, 2);
    imgLanguage = makeImage(this, "imgLanguage", 20, 160 + DetailsRow, LanguagePicture(dpr));
    Bevel4 = makeBevel(this, "Bevel4", 15, 215 + DetailsRow, 250, 2);

    cmdOk = new QPushButton(QStringLiteral("&OK"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(65, 235 + DetailsRow, 75, 25);
    // Enter anywhere in the dialog keeps what was typed; Escape alone cancels.
    cmdOk->setDefault(true);
    // The button's result closes the dialog also when storing fails; the failure itself goes on to the
    // application's error report.
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        try {
            cmdOkClick();
        } catch (...) {
            accept();
            throw;
        }
        accept();
    });

    cbLanguage = new QComboBox(this);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->setGeometry(70, 165 + DetailsRow, 145, 21);
    // An edit field with a drop-down list: a name can also be typed, and typing adds nothing to the list.
    cbLanguage->setEditable(true);
    cbLanguage->setInsertPolicy(QComboBox::NoInsert);
    // The combo box keeps Enter in its edit field to itself; here it is the dialog's OK too.
    cbLanguage->lineEdit()->installEventFilter(this);

    edCalendarWidth = new QLineEdit(QStringLiteral("50"), this);
    edCalendarWidth->setObjectName(QStringLiteral("edCalendarWidth"));
    edCalendarWidth->setGeometry(150, 60, 60, 21);

    UpDown = new TUpDown(this);
    UpDown->setObjectName(QStringLiteral("UpDown"));
    UpDown->setGeometry(210, 60, 15, 21);
    UpDown->SetRange(50, 600);
    UpDown->SetAssociate(edCalendarWidth);
    UpDown->SetPosition(50);

    cbLoadCalendars = new QCheckBox(QStringLiteral("&Reload Calendars on Startup"), this);
    cbLoadCalendars->setObjectName(QStringLiteral("cbLoadCalendars"));
    cbLoadCalendars->setGeometry(70, 96, 200, 17);

    cbAppointmentsDetails = new QCheckBox(QStringLiteral("Appointments de&tails"), this);
    cbAppointmentsDetails->setObjectName(QStringLiteral("cbAppointmentsDetails"));
    cbAppointmentsDetails->setGeometry(70, 96 + DetailsRow, 200, 17);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(150, 235 + DetailsRow, 75, 25);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The headings stand over the start of their lines, so a heading wider than its design width hides
    // the line behind it instead of being struck through.
    for (QLabel* heading : {lblCalendar, lblLanguage}) {
        heading->setAutoFillBackground(true);
        heading->raise();
    }

    lblCalendarDefaultWidth->setBuddy(UpDown);
    lblLanguage->setBuddy(cbLanguage);
    FitToTexts();

    setTabOrder(cmdOk, cbLanguage);
    setTabOrder(cbLanguage, edCalendarWidth);
    setTabOrder(edCalendarWidth, UpDown);
    setTabOrder(UpDown, cbLoadCalendars);
    setTabOrder(cbLoadCalendars, cbAppointmentsDetails);
    setTabOrder(cbAppointmentsDetails, cmdCancel);
}

void TCfgForm::ApplyLanguage()
{
    setWindowTitle(QStringLiteral("Rostiva - ") + Translate(QStringLiteral("ConfigDialog"), QStringLiteral("Settings")));

    // The heading carries a colon that is not part of its text: take it off before the lookup so that
    // applying the texts again never doubles it.
    QString heading = lblCalendar->text();
    if (heading.endsWith(QLatin1Char(':')))
        heading.chop(1);
    lblCalendar->setText(Translate(QStringLiteral("ConfigCalendar"), heading) + QLatin1Char(':'));

    lblCalendarDefaultWidth->setText(
        Translate(QStringLiteral("ConfigDefaultWidth"), lblCalendarDefaultWidth->text()));
    cbLoadCalendars->setText(Translate(QStringLiteral("ConfigLoadCalendars"), cbLoadCalendars->text()));
    cbAppointmentsDetails->setText(
        Translate(QStringLiteral("ConfigAppointmentsDetails"), cbAppointmentsDetails->text()));
    lblLanguage->setText(Translate(QStringLiteral("ConfigLanguage"), lblLanguage->text()));
    cmdCancel->setText(Translate(QStringLiteral("Cancel"), cmdCancel->text()));

    FitToTexts();
}

void TCfgForm::FitToTexts()
{
    for (QLabel* label : {lblCalendarDefaultWidth, lblCalendar, lblLanguage})
        autoSize(label);
    // Longer words than the English ones push what stands right of them further right, and the dialog
    // grows with them; with the English texts everything keeps its design place.
    for (QCheckBox* box : {cbLoadCalendars, cbAppointmentsDetails})
        box->resize(qMax(DesignCheckBoxWidth, box->sizeHint().width()), box->height());
    edCalendarWidth->move(qMax(DesignEditLeft, lblCalendarDefaultWidth->geometry().right() + 1 + LabelGap),
                          edCalendarWidth->y());
    UpDown->move(edCalendarWidth->geometry().right() + 1, UpDown->y());
    int width = DesignWidth;
    for (QWidget* w :
         std::initializer_list<QWidget*>{UpDown, cbLoadCalendars, cbAppointmentsDetails, cbLanguage, cmdCancel})
        width = qMax(width, w->geometry().right() + 1 + ControlMargin);
    // The headings stand over the start of their lines and hide it; the lines reach to the right margin.
    for (QFrame* line : {Bevel1, Bevel2, Bevel4})
        line->resize(width - LineMargin - line->x(), line->height());
    setFixedSize(width, DesignHeight);
}

void TCfgForm::FormShow()
{
    edCalendarWidth->setText(QString::number(AppRegistry->GetCalendarDefaultWidth()));
    cbLoadCalendars->setChecked(AppRegistry->GetLoadLastCalendars());
    cbAppointmentsDetails->setChecked(AppRegistry->GetAppointmentsDetails());
    QStringList languages;
    if (AppLanguage)
        AppLanguage->GetLanguages(languages);
    cbLanguage->clear();
    cbLanguage->addItems(languages);
    // The stored name is shown even when the file no longer offers it.
    cbLanguage->setEditText(AppRegistry->GetLanguage());
}

void TCfgForm::cmdOkClick()
{
    bool ok = false;
    int width = edCalendarWidth->text().toInt(&ok, 10);
    if (!ok)
        width = DefaultWidth;
    // A typed number is kept as typed: only the arrows are bound to their range.
    if (width != AppRegistry->GetCalendarDefaultWidth())
        AppRegistry->SetCalendarDefaultWidth(width);

    const bool reload = cbLoadCalendars->isChecked();
    if (reload != AppRegistry->GetLoadLastCalendars())
        AppRegistry->SetLoadLastCalendars(reload);

    const bool details = cbAppointmentsDetails->isChecked();
    if (details != AppRegistry->GetAppointmentsDetails())
        AppRegistry->SetAppointmentsDetails(details);

    // Letter case counts: "english" is another name than "English".
    const QString language = cbLanguage->currentText();
    if (language != AppRegistry->GetLanguage()) {
        AppRegistry->SetLanguage(language);
        if (OnLanguageChanged)
            OnLanguageChanged(this);
    }
}

bool TCfgForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cbLanguage->lineEdit() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && cmdOk->isEnabled()) {
            cmdOk->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TCfgForm::setVisible(bool visible)
{
    // The first showing stands in the middle of the screen; later showings keep the place the owner
    // gave the dialog.
    if (visible && !m_shownBefore) {
        m_shownBefore = true;
        CenterOnScreen(this);
    }
    QDialog::setVisible(visible);
}

void TCfgForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window coming back from the task bar is shown again spontaneously; that is no new showing.
    if (event->spontaneous())
        return;
    FormShow();
    cmdOk->setFocus(Qt::OtherFocusReason);
}
