/*
 * Lets the user enter or edit a server account and saves it as a profile once a check against the
 * server has succeeded. The check runs on a worker thread and posts its outcome back to the
 * dialog's thread, where it is either kept as the basis for saving or shown as an error. A
 * generation counter, raised with every login change, ties an outcome to the fields it was made
 * from. Saving writes the profile first and then stores the password, and drops an old password
 * that no server profile uses any longer. RunAccountDialog wraps all this in one modal call.
 */
#include "messaging/dialogs/accountdialog.h"

#include "calendar/dav/credentials.h"
#include "i18n/RVLanguage.h"
#include "platform/vcl/appcursor.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace messaging {

namespace {

// The English text is decoded as UTF-8 because some strings hold curly quotes or an ellipsis; the
// keys are plain ASCII, so Latin-1 is enough for them.
QString lang(const char* key, const char* english)
{
    return Translate(QString::fromLatin1(key), QString::fromUtf8(english));
}

// The switch has no default, so a compiler can warn when a new enumerator is not handled. Exists
// leaves the switch and gets the text after it, with the name trimmed as save() trims it.
QString nameProblemText(ProfileNameCheck check, const QString& name)
{
    switch (check) {
    case ProfileNameCheck::Fine:
        return QString();
    case ProfileNameCheck::Empty:
        return lang("AccountNameEmpty", "The profile needs a name.");
    case ProfileNameCheck::Backslash:
        return lang("AccountNameBackslash", "A profile name cannot hold a backslash.");
    case ProfileNameCheck::TooLong:
        return lang("AccountNameTooLong", "The profile name is too long.");
    case ProfileNameCheck::Exists:
        break;
    }
    return lang("AccountNameExists", "A profile named \u201c%1\u201d exists already.").arg(name.trimmed());
}

// A collection without a display name is listed by its URL, and an empty list gives a dash, so the
// result line never ends in nothing after its label.
QString collectionsText(const std::vector<calendar::dav::DavCollection>& collections)
{
    QStringList names;
    for (const calendar::dav::DavCollection& c : collections)
        names << (c.displayName.isEmpty() ? c.url.toDisplayString() : c.displayName);
    return names.isEmpty() ? QStringLiteral("\u2013") : names.join(QStringLiteral(", "));
}

// Hex in pairs, as certificate viewers show a fingerprint.
QString fingerprintText(const QByteArray& hex)
{
    QStringList pairs;
    // The bound i + 1 < size keeps each step on a full pair: "a1b2c3" becomes "A1:B2:C3", while a
    // lone last digit, as in "abc", is left out and gives "AB".
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2)).toUpper();
    return pairs.join(QLatin1Char(':'));
}

// The rule kept here is that Save works only while m_checked holds a result for the login now in
// the fields. Signals go to lambdas, so the class needs no slots of its own.
class AccountDialog : public QDialog {
public:
    AccountDialog(QWidget* parent, const ProfileEntry* editing) : QDialog(parent)
    {
        if (editing)
            m_editing = *editing;
        setObjectName(QStringLiteral("AccountDialog"));
        setWindowTitle(lang("AccountDlg", "Server Account"));

        m_name = new QLineEdit(this);
        m_name->setObjectName(QStringLiteral("nameEdit"));
        m_address = new QLineEdit(this);
        m_address->setObjectName(QStringLiteral("addressEdit"));
        m_address->setPlaceholderText(QStringLiteral("dav.example.org"));
        m_user = new QLineEdit(this);
        m_user->setObjectName(QStringLiteral("userEdit"));
        m_password = new QLineEdit(this);
        m_password->setObjectName(QStringLiteral("passwordEdit"));
        m_password->setEchoMode(QLineEdit::Password);
        // The fields are filled before their signals are connected further down, so loading an
        // account does not count as an edit. The password is not loaded; an empty field stands for
        // the kept one, see password().
        if (m_editing) {
            m_name->setText(m_editing->name);
            m_address->setText(m_editing->storePath);
            m_user->setText(m_editing->user);
            m_password->setPlaceholderText(lang("AccountPasswordKept", "(unchanged)"));
        }

        m_default = new QCheckBox(lang("AccountDefault", "Make this the &default profile"), this);
        m_default->setObjectName(QStringLiteral("defaultCheck"));
        m_default->setChecked(m_editing && m_editing->isDefault);

        m_keyring = calendar::dav::secretServiceAvailable();
        m_remember = new QCheckBox(lang("PasswordRemember", "&Remember the password in the keyring"), this);
        m_remember->setObjectName(QStringLiteral("rememberCheck"));
        m_remember->setChecked(true);
        // Either this box or the label below is shown, depending on the keyring. A hidden box
        // stays ticked, which is why save() tests m_keyring as well.
        m_remember->setVisible(m_keyring);
        auto* thisRun = new QLabel(lang("PasswordThisRunOnly",
                                      "No keyring is running: the password is kept until Rostiva closes."),
                                   this);
        thisRun->setObjectName(QStringLiteral("thisRunLabel"));
        thisRun->setWordWrap(true);
        thisRun->setVisible(!m_keyring);

        // Offered once a server shows a certificate nobody vouches for; an account that trusts one
        // shows it ticked.
        m_trust = new QCheckBox(lang("AccountTrust", "&Trust this certificate"), this);
        m_trust->setObjectName(QStringLiteral("trustCheck"));
        if (m_editing && !m_editing->trustedCertificate.isEmpty()) {
            m_offered = m_editing->trustedCertificate.toLatin1();
            m_trust->setChecked(true);
        } else {
            m_trust->setVisible(false);
        }

        m_checkButton = new QPushButton(lang("AccountCheck", "&Check"), this);
        m_checkButton->setObjectName(QStringLiteral("checkButton"));
        // Push buttons in a dialog are auto-default in Qt; switching that off keeps Check from
        // becoming the button that Enter presses.
        m_checkButton->setAutoDefault(false);
        m_result = new QLabel(this);
        m_result->setObjectName(QStringLiteral("resultLabel"));
        // The label shows names and messages that come from the server, so any markup in them must
        // appear as plain characters.
        m_result->setTextFormat(Qt::PlainText);
        m_result->setWordWrap(true);
        m_result->setMinimumHeight(72);
        m_result->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
        buttons->setObjectName(QStringLiteral("buttonBox"));
        m_save = buttons->button(QDialogButtonBox::Save);
        m_save->setObjectName(QStringLiteral("saveButton"));
        m_save->setText(lang("AccountSave", "&Save"));
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setText(Translate(QStringLiteral("Cancel"), cancel->text()));

        auto* form = new QFormLayout;
        auto row = [&](const char* key, const char* english, QWidget* field) {
            auto* label = new QLabel(lang(key, english), this);
            label->setBuddy(field);
            form->addRow(label, field);
        };
        row("AccountName", "Profile &name:", m_name);
        row("AccountAddress", "Server &address:", m_address);
        row("AccountUser", "&User name:", m_user);
        row("AccountPassword", "&Password:", m_password);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(m_remember);
        layout->addWidget(thisRun);
        layout->addWidget(m_default);
        layout->addWidget(m_trust);
        layout->addWidget(m_checkButton, 0, Qt::AlignLeft);
        layout->addWidget(m_result, 1);
        layout->addWidget(buttons);

        // What was checked is what gets saved: any change to the login asks for a new check.
        for (QLineEdit* edit : {m_address, m_user, m_password})
            connect(edit, &QLineEdit::textChanged, this, [this] { loginChanged(); });
        // Trust is part of what a check tests, so toggling the box makes the earlier result void,
        // just like a new password.
        connect(m_trust, &QCheckBox::toggled, this, [this] { loginChanged(); });
        // The name plays no part in the check, so changing it keeps the result and only decides
        // whether Save is enabled.
        connect(m_name, &QLineEdit::textChanged, this, [this] { updateButtons(); });
        connect(m_checkButton, &QPushButton::clicked, this, [this] { startCheck(); });
        // Save leads to save() and not straight to accept(), so a refused name or a failed write
        // leaves the dialog open with its message.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { save(); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        (m_editing ? static_cast<QWidget*>(m_password) : m_name)->setFocus();
        resize(460, sizeHint().height());
        updateButtons();
    }

    ~AccountDialog() override
    {
        // A check still running is cancelled and waited for; repeating the cancel catches a request the
        // check started after the last one.
        if (m_thread) {
            // wait() returns true as soon as the thread has ended, so a check that finishes within
            // the first 100 ms is not cancelled at all. The thread must have ended before m_thread
            // is destroyed, since Qt aborts the program when a running QThread is deleted.
            while (!m_thread->wait(100))
                m_checker->cancel();
        }
    }

    QString savedName() const { return m_savedName; }

private:
    // Raising the generation disowns a check that is still running, and the reset drops one
    // already finished. While a check runs, its progress text is left in place.
    void loginChanged()
    {
        ++m_generation;
        m_checked.reset();
        if (!m_thread)
            m_result->clear();
        updateButtons();
    }

    // m_thread doubles as the running flag, so this has to be called again after the thread is
    // created or released.
    void updateButtons()
    {
        const bool running = m_thread != nullptr;
        m_checkButton->setEnabled(!running && !m_address->text().trimmed().isEmpty()
                                  && !m_user->text().trimmed().isEmpty());
        m_save->setEnabled(!running && m_checked.has_value() && !m_name->text().trimmed().isEmpty());
    }

    // The password typed, else (editing) the one kept for the account being edited.
    QString password() const
    {
        if (!m_password->text().isEmpty() || !m_editing)
            return m_password->text();
        // With no password kept for the account the result is an empty string, and the check goes
        // ahead with that.
        return calendar::dav::readPassword(m_editing->storePath, m_editing->user).value_or(QString());
    }

    void startCheck()
    {
        if (m_thread)
            return;
        m_result->setText(lang("AccountChecking", "Checking\u2026"));
        m_checked.reset();
        // The generation, password and trust are recorded now, because the fields stay editable
        // during the check. save() later uses the recorded password and trust.
        m_checkedGeneration = m_generation;
        m_checkedPassword = password();
        // A hidden or unticked box passes an empty fingerprint, so a certificate counts as trusted
        // only after the user has seen the box and ticked it.
        m_checkedTrust = m_trust->isVisible() && m_trust->isChecked() ? m_offered : QByteArray();
        m_checker = std::make_shared<AccountChecker>(m_address->text().trimmed(), m_user->text().trimmed(),
                                                     m_checkedPassword, std::chrono::seconds(15), m_checkedTrust);
        QPointer<AccountDialog> self(this);
        std::shared_ptr<AccountChecker> checker = m_checker;
        // The thread holds its own reference to the checker, so the object lives as long as run()
        // needs it. QThread::create leaves ownership with the caller, hence the unique_ptr.
        m_thread.reset(QThread::create([self, checker] {
            std::optional<AccountCheck> found;
            std::optional<calendar::dav::DavError> failure;
            try {
                found = checker->run();
            } catch (const calendar::dav::DavError& e) {
                // The DavError is kept whole because checkDone() reads its kind and certificate.
                // Other standard exceptions are turned into a Network error, which leaves
                // checkDone() a single type to handle.
                failure = e;
            } catch (const std::exception& e) {
                failure = calendar::dav::DavError(calendar::dav::DavError::Kind::Network, QString::fromStdString(e.what()));
            }
            // Back on the dialog's thread; a dialog gone by then waited for this thread and drops the call.
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(), [self, found, failure] {
                    if (self)
                        self->checkDone(found, failure);
                },
                Qt::QueuedConnection);
        }));
        m_thread->start();
        updateButtons();
    }

    // Runs on the dialog's thread with either found or failure set. It releases the thread first,
    // so that the closing updateButtons() sees no check running.
    void checkDone(const std::optional<AccountCheck>& found, const std::optional<calendar::dav::DavError>& failure)
    {
        if (m_thread) {
            // The worker posts this call from inside its own function, so the thread may not have
            // quite ended yet; deleting it without the wait could abort the program.
            m_thread->wait();
            m_thread.reset();
        }
        m_checker.reset();
        if (found) {
            // A login edited while the check ran is not the one checked.
            if (m_generation == m_checkedGeneration)
                m_checked = found;
            const auto& principal = found->discovery.principal;
            QStringList lines;
            lines << lang("AccountPrincipal", "Principal: %1")
                         .arg(principal.displayName.isEmpty()
                                  ? principal.url.toDisplayString()
                                  : QStringLiteral("%1 (%2)").arg(principal.displayName, principal.url.toDisplayString()));
            lines << lang("AccountCalendars", "Calendars: %1").arg(collectionsText(found->calendars));
            lines << lang("AccountAddressBooks", "Address books: %1").arg(collectionsText(found->addressBooks));
            m_result->setText(lines.join(QLatin1Char('\n')));
        } else if (failure && failure->kind() == calendar::dav::DavError::Kind::Tls && !failure->certificateSha256().isEmpty()) {
            // The fingerprint is held until the user ticks the box. That tick calls
            // loginChanged(), and the next check then passes the fingerprint on as trusted.
            m_offered = failure->certificateSha256();
            m_result->setText(lang("AccountCertificate",
                                   "The server's certificate is not trusted. Trust it only if its SHA-256 "
                                   "fingerprint is the one the server's administrator gave you: %1")
                                  .arg(fingerprintText(m_offered)));
            // Without the blocker, unticking a ticked box would call loginChanged(), which clears
            // the result label now that the thread is gone, and the fingerprint just shown would
            // be lost.
            const QSignalBlocker quiet(m_trust);
            m_trust->setChecked(false);
            m_trust->setVisible(true);
        } else if (failure && failure->kind() == calendar::dav::DavError::Kind::Unauthorized) {
            m_result->setText(lang("AccountRefused", "The server refused the user name or password."));
        } else {
            m_result->setText(lang("AccountCheckFailed", "The account could not be checked: %1")
                                  .arg(failure ? QString::fromStdString(failure->what()) : QString()));
        }
        updateButtons();
    }

    void save()
    {
        if (!m_checked)
            return;
        const QString name = m_name->text().trimmed();
        // An account that keeps its name skips CheckProfileName, which would otherwise find the
        // profile's own name taken. Case is ignored, so "Work" changed to "work" counts as the
        // same name.
        const bool sameName = m_editing && m_editing->name.compare(name, Qt::CaseInsensitive) == 0;
        if (!sameName) {
            const ProfileNameCheck check = CheckProfileName(name);
            if (check != ProfileNameCheck::Fine) {
                m_result->setText(nameProblemText(check, name));
                return;
            }
        }
        try {
            // The write comes before any password is touched, so an AccountError leaves the stored
            // passwords as they were. The old name goes along when editing and is empty for a new
            // account.
            WriteServerProfile(name, m_checked->serviceUrl, m_user->text().trimmed(), m_default->isChecked(),
                               m_editing ? m_editing->name : QString(), QString::fromLatin1(m_checkedTrust));
        } catch (const AccountError& e) {
            m_result->setText(e.message());
            return;
        }
        // The password is filed under the service URL the check found, not under the address as
        // typed, because that URL is also what the profile was given.
        const QString url = m_checked->serviceUrl.toString();
        const QString user = m_user->text().trimmed();
        if (m_keyring && m_remember->isChecked())
            calendar::dav::storePassword(url, user, m_checkedPassword);
        else
            calendar::dav::rememberForThisRun(url, user, m_checkedPassword);
        // Must follow the write: the function searches the listed profiles for the old login, and
        // before the write the edited profile could still be listed with it.
        forgetReplacedPassword(calendar::dav::credentialKey(url, user));
        m_savedName = m_editing && sameName ? m_editing->name : name;
        accept();
    }

    // An edit that moved the account to another server or user leaves the old password to no profile.
    void forgetReplacedPassword(const QString& newKey)
    {
        if (!m_editing)
            return;
        const QString oldKey = calendar::dav::credentialKey(m_editing->storePath, m_editing->user);
        if (oldKey == newKey)
            return;
        // Two profiles may share one login, so the old password goes only when no remaining server
        // profile has the same credential key.
        for (const ProfileEntry& e : ListProfileEntries())
            if (e.storeKind == QLatin1String(kServerStoreKind) && calendar::dav::credentialKey(e.storePath, e.user) == oldKey)
                return;
        calendar::dav::forgetPassword(m_editing->storePath, m_editing->user);
    }

    // A copy of the caller's entry, empty when a new account is being made.
    std::optional<ProfileEntry> m_editing;
    // Asked once in the constructor, so that the box shown and the place save() puts the password
    // agree.
    bool m_keyring = false;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_default = nullptr;
    QCheckBox* m_remember = nullptr;
    QCheckBox* m_trust = nullptr;
    QByteArray m_offered;      // the certificate fingerprint the trust box stands for
    QByteArray m_checkedTrust; // what the last check trusted
    QPushButton* m_checkButton = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_result = nullptr;
    // Shared with the worker thread; the dialog keeps it to be able to cancel.
    std::shared_ptr<AccountChecker> m_checker;
    // Set from startCheck() until checkDone(), and null whenever no check is running.
    std::unique_ptr<QThread> m_thread;
    // Filled only by checkDone() for a login unchanged since the start; a login change or a new
    // check empties it.
    std::optional<AccountCheck> m_checked;
    QString m_checkedPassword;
    int m_generation = 0;
    // Starts at -1, which no generation equals, as m_generation counts up from 0.
    int m_checkedGeneration = -1;
    QString m_savedName;
};

} // namespace

// Pass null for editing to create an account. Returns true only after a successful save; on cancel
// savedName is left untouched, and it may be null when the caller has no use for the name.
bool RunAccountDialog(QWidget* parent, const ProfileEntry* editing, QString* savedName)
{
    // The dialog lives on the stack, so if the user cancels during a check, its destructor waits
    // for the worker before this function returns.
    AccountDialog dialog(parent, editing);
    const TCursorPause waitingForTheUser;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (savedName)
        *savedName = dialog.savedName();
    return true;
}

} // namespace messaging
