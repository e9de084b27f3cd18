#include "dialogs/RVAboutDlg.h"

#include "dialogs/dialogpictures.h"
#include "dialogs/dialogsupport.h"
#include "i18n/RVLanguage.h"
#include "platform/core/shell.h"
#include "platform/vcl/messagebox.h"
#include "settings/RVRegistry.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, const QString& text, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(FormFont(8, bold));
    label->move(left, top);
    label->resize(label->sizeHint());
    return label;
}

// The program path of a registered open command: the text between its first two double quotes.
QString programOfCommand(const QString& command)
{
    QString rest = command;
    const int first = rest.indexOf(QLatin1Char('"'));
    if (first >= 0)
        rest = rest.mid(first + 1);
    const int next = rest.indexOf(QLatin1Char('"'));
    return next >= 0 ? rest.left(next) : QString();
}

} // namespace

TAboutDlg::TAboutDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutDlg"));
    setFont(FormFont(8));
    setFixedSize(313, 214);
    setWindowTitle(QStringLiteral("Rostiva - About"));

    Bevel = new QFrame(this);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setFrameShape(QFrame::Box);
    Bevel->setFrameShadow(QFrame::Sunken);
    Bevel->setGeometry(8, 5, 297, 161);

    lblApplication = makeLabel(this, "lblApplication", 105, 36, QStringLiteral("Rostiva Version 1.0"), true);
    lblCopyrigtht = makeLabel(this, "lblCopyrigtht", 105, 66, QStringLiteral("Copyright \u00A9 2026"));
    lblOlvander = makeLabel(this, "lblOlvander", 105, 84, QStringLiteral("Olvander AG"));
    lblHref = makeLabel(this, "lblHref", 105, 114, QString());
    QPalette link = lblHref->palette();
    link.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblHref->setPalette(link);
    // Underlined as links are, so it is told from the texts around it by more than its colour.
    QFont linkFont = lblHref->font();
    linkFont.setUnderline(true);
    lblHref->setFont(linkFont);
    // Moves over the link arrive without a pressed button too.
    lblHref->setMouseTracking(true);
    lblHref->installEventFilter(this);

    ImgIcon = new QLabel(this);
    ImgIcon->setObjectName(QStringLiteral("ImgIcon"));
    ImgIcon->setGeometry(48, 66, 32, 32);
    ImgIcon->setAlignment(Qt::AlignCenter);
    ImgIcon->setPixmap(ProgramPicture(devicePixelRatioF()));

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(121, 180, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

QString TAboutDlg::WebPageAddress()
{
    return QStringLiteral(ROSTIVA_WEB_PAGE);
}

void TAboutDlg::FormCreate()
{
    lblApplication->setText(QStringLiteral("Rostiva Version 1.0"));
    lblApplication->resize(lblApplication->sizeHint());
    lblHref->setText(WebPageAddress());
    lblHref->setToolTip(WebPageAddress());
    lblHref->resize(lblHref->sizeHint());
}

void TAboutDlg::ApplyLanguage()
{
    setWindowTitle(QStringLiteral("Rostiva - ") + Translate(QStringLiteral("AboutDialog"), QStringLiteral("About")));
}

void TAboutDlg::OpenWebPage(const QString& Address)
{
    QString command;
    AppRegistry->GetBrowserCommand(command);
    // The address is one argument of its own: no command line is built from it, nothing is expanded.
    if (OpenInBrowser(Address, programOfCommand(command)))
        return;
    // A click that starts nothing would look like a dead link.
    ShowErrorBox(Translate(QStringLiteral("NoBrowser"), QStringLiteral("No web browser could be started."))
                     + QStringLiteral("\r\n") + Address,
                 this);
}

void TAboutDlg::lblHrefClick()
{
    OpenWebPage(WebPageAddress());
}

void TAboutDlg::lblHrefMouseMove(int X, int Y)
{
    const int W = lblHref->width();
    const int H = lblHref->height();
    if (X > 3 && X < W - 3 && Y > 3 && Y < H - 3) {
        if (ScreenCursor() != crHandPoint) {
            FSavedCursor = ScreenCursor();
            SetScreenCursor(crHandPoint);
        }
    } else if (ScreenCursor() == crHandPoint) {
        // Only a move through the border band gives the pointer back.
        SetScreenCursor(FSavedCursor);
    }
}

bool TAboutDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblHref) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            lblHrefMouseMove(at.x(), at.y());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && lblHref->rect().contains(mouse->position().toPoint()))
                lblHrefClick();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutDlg::setVisible(bool visible)
{
    // The first showing stands in the middle of the screen; later showings keep the place the owner
    // gave the dialog.
    if (visible && !m_shownBefore) {
        m_shownBefore = true;
        CenterOnScreen(this);
    }
    QDialog::setVisible(visible);
}
