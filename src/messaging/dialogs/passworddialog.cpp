#include "messaging/dialogs/passworddialog.h"

#include "i18n/RVLanguage.h"
#include "platform/vcl/appcursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>

namespace messaging {

namespace {

std::atomic<bool> g_dialogAllowed{true};

} // namespace

void SetPasswordDialogAllowed(bool allowed) { g_dialogAllowed = allowed; }

calendar::dav::PasswordAsker DialogPasswordAsker()
{
    return [](const calendar::dav::PasswordRequest& request) -> std::optional<calendar::dav::PasswordAnswer> {
        if (!g_dialogAllowed.load() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return std::nullopt;
        return RunPasswordDialog(request);
    };
}

std::optional<calendar::dav::PasswordAnswer> RunPasswordDialog(const calendar::dav::PasswordRequest& request)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("PasswordDialog"));
    dialog.setWindowTitle(Translate(QStringLiteral("PasswordDialog"), QStringLiteral("Server Password")));

    // The server by host only: the path adds nothing a person recognises.
    const QUrl url(request.url, QUrl::TolerantMode);
    const QString server = url.host().isEmpty() ? request.url : url.host();
    auto* account = new QLabel(Translate(QStringLiteral("PasswordFor"), QStringLiteral("Password for %1 on %2:"))
                                   .arg(request.user, server),
                               &dialog);
    account->setObjectName(QStringLiteral("accountLabel"));
    account->setTextFormat(Qt::PlainText);
    account->setWordWrap(true);

    auto* refused = new QLabel(Translate(QStringLiteral("PasswordRefused"),
                                         QStringLiteral("The server refused the password. Please enter it again.")),
                               &dialog);
    refused->setObjectName(QStringLiteral("refusedLabel"));
    refused->setWordWrap(true);
    QPalette warn = refused->palette();
    warn.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    refused->setPalette(warn);
    refused->setVisible(request.previousRefused);

    auto* password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("passwordEdit"));
    password->setEchoMode(QLineEdit::Password);
    account->setBuddy(password);

    auto* remember = new QCheckBox(Translate(QStringLiteral("PasswordRemember"),
                                             QStringLiteral("&Remember the password in the keyring")),
                                   &dialog);
    remember->setObjectName(QStringLiteral("rememberCheck"));
    remember->setVisible(request.offerRemember);

    auto* thisRun = new QLabel(Translate(QStringLiteral("PasswordThisRunOnly"),
                                         QStringLiteral("No keyring is running: the password is kept until Rostiva "
                                                        "closes.")),
                               &dialog);
    thisRun->setObjectName(QStringLiteral("thisRunLabel"));
    thisRun->setWordWrap(true);
    thisRun->setVisible(!request.offerRemember);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("okButton"));
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setText(Translate(QStringLiteral("Cancel"), cancel->text()));
    ok->setEnabled(false);
    QObject::connect(password, &QLineEdit::textChanged, ok, [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(account);
    layout->addWidget(refused);
    layout->addWidget(password);
    layout->addWidget(remember);
    layout->addWidget(thisRun);
    layout->addWidget(buttons);
    password->setFocus();
    dialog.resize(380, dialog.sizeHint().height());

    const TCursorPause waitingForTheUser;
    if (dialog.exec() != QDialog::Accepted || password->text().isEmpty())
        return std::nullopt;
    calendar::dav::PasswordAnswer answer;
    answer.password = password->text();
    answer.remember = request.offerRemember && remember->isChecked();
    return answer;
}

} // namespace messaging
