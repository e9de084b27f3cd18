// The account dialogs driven as a person would, against a real Radicale and a Secret Service of the
// test's own session (tests/support/with-secret-service.sh): adding an account after a wrong and a
// right password, editing, removing, choosing a new account at logon, and the password dialog.
#include "calendar/dav/credentials.h"
#include "i18n/RVLanguage.h"
#include "messaging/accounts.h"
#include "messaging/dialogs/accountdialog.h"
#include "messaging/dialogs/messagingdialogs.h"
#include "messaging/dialogs/passworddialog.h"
#include "messaging/profiles.h"

#include "davservers.h"
#include "hive_fixture.h"
#include "keyring_probe.h"
#include "modaldialog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <future>

using namespace messaging;
using testsupport::child;
using testsupport::inKeyring;
using testsupport::whenOpen;

namespace {

// Held as a std::string so that key() can append a profile name to it.
const std::string kProfiles = messaging::kProfilesKey;

// Reads the rows from the widget, in display order, so it tells what the user sees and not what
// the hive holds.
QStringList listed(QDialog& dialog)
{
    QStringList names;
    auto* list = child<QListWidget>(dialog, "profileList");
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Selects by a real click, so the dialog reacts as it does to a user. The name must match exactly
// one row. A failed ASSERT leaves only this helper; the calling handler carries on.
void select(QDialog& dialog, const QString& name)
{
    auto* list = child<QListWidget>(dialog, "profileList");
    const QList<QListWidgetItem*> hit = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(hit.size(), 1) << name.toStdString();
    // visualItemRect is in viewport coordinates, so the click has to go to the viewport and not to
    // the list widget around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(hit.front()).center());
}

// Typed key by key where QTest knows the keys (ASCII), else put in as an input method would.
void typeInto(QLineEdit* edit, const QString& text)
{
    // One character outside ASCII sends the whole text through insert: \"alice\" is typed key by
    // key, \"Pässwort\" goes in at once.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

// Clears first, because typeInto adds at the cursor and the dialog may have filled the field
// already.
void type(QDialog& dialog, const char* field, const QString& text)
{
    auto* edit = child<QLineEdit>(dialog, field);
    edit->clear();
    typeInto(edit, text);
}

// A check box is clicked on its box: a wide one does not take clicks right of its text.
void tick(QCheckBox* box)
{
    // A click toggles, so the outcome depends on the state before: on a box that is already ticked
    // this unticks it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Clicks Check and waits (bounded) until the check is over; the result text.
QString check(QDialog& dialog)
{
    // The button doubles as the sign of a running check: disabled from the click until the result
    // is there. Waiting for it to be enabled again is what makes the label's text final.
    auto* button = child<QPushButton>(dialog, "checkButton");
    auto* result = child<QLabel>(dialog, "resultLabel");
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // The click is delivered before mouseClick returns, so the button must be disabled by now,
    // without another turn of the event loop.
    EXPECT_FALSE(button->isEnabled()) << "one check at a time";
    // qWaitFor keeps events running, which the check needs to make progress on this same thread; a
    // plain sleep would stall it.
    EXPECT_TRUE(QTest::qWaitFor([button] { return button->isEnabled(); }, 60000)) << "the check did not end";
    return result->text();
}

} // namespace

// One server serves the whole suite, while profiles and passwords are set up test by test. The
// keyring lies outside the hive, so passwords have to be cleared separately or they would leak
// into the next test.
class AccountDialogs : public hivetest::HiveTest {
protected:
    // release() hands the server to a raw static pointer, which makes TearDownTestSuite its owner.
    // The tests take the users' passwords from s_team.
    static void SetUpTestSuite() { s_server = testsupport::startRadicaleWithTeam(s_team).release(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    // Covers alice on the shared server only; a test that stores another login forgets it itself.
    // url() needs the server, which is still alive because the suite is torn down after its last
    // test.
    void TearDown() override
    {
        calendar::dav::forgetPassword(url(), QStringLiteral("alice"));
        hivetest::HiveTest::TearDown();
    }

    // The form in which an address is expected in the profile: with scheme and without a slash at
    // the end.
    QString url() const { return QStringLiteral("http://%1").arg(s_server->address()); }
    // Keyring entries go by address and user, not by profile name, which is why renaming a profile
    // leaves its password reachable.
    QString aliceKey() const { return calendar::dav::credentialKey(url(), QStringLiteral("alice")); }
    std::string key(const std::string& name) const { return kProfiles + '\\' + name; }

    // A server profile for alice as the dialog or the tool leaves it.
    void planAlice(const QString& name, bool makeDefault)
    {
        // Sets up the state without opening a dialog. The password must really land in the Secret
        // Service; any other outcome fails here, before a later keyring check could mislead.
        WriteServerProfile(name, QUrl(url()), QStringLiteral("alice"), makeDefault);
        ASSERT_EQ(calendar::dav::storePassword(url(), QStringLiteral("alice"), s_team.alice.password),
                  calendar::dav::PasswordKept::SecretService);
    }

    static inline testsupport::DavTeam s_team;
    static inline testsupport::RadicaleServer* s_server = nullptr;
};

TEST_F(AccountDialogs, AddChecksTheLoginShowsWhatWasFoundAndMakesItAProfile)
{
    // A profile with just a path and no user stands for a local folder: it can be removed but has
    // no login to edit.
    ASSERT_TRUE(hivetest::Put(HKEY_CURRENT_USER, key("Local"), "Store Path", REG_SZ, hivetest::Sz("/srv/vdir")));
    // Set as the last step of the inner handler. If the account dialog never opened, its
    // expectations would not run at all, and this flag is what reveals it.
    bool added = false;
    // Handlers are registered before the call that opens the dialog, because that call blocks in a
    // modal loop until the dialog is gone. The same holds for the nested handler and the click on
    // Add.
    whenOpen("ProfileDialog", [&](QDialog& list) {
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Accounts"));
        EXPECT_NE(list.findChild<QPushButton*>(QStringLiteral("closeButton")), nullptr);
        // The list opened for managing accounts has Close only; the OK button belongs to the list
        // shown at logon.
        EXPECT_EQ(list.findChild<QPushButton*>(QStringLiteral("okButton")), nullptr);
        select(list, QStringLiteral("Local"));
        EXPECT_FALSE(child<QPushButton>(list, "editAccountButton")->isEnabled()) << "a folder has no login to edit";
        EXPECT_TRUE(child<QPushButton>(list, "removeAccountButton")->isEnabled());

        whenOpen("AccountDialog", [&](QDialog& account) {
            auto* save = child<QPushButton>(account, "saveButton");
            EXPECT_TRUE(child<QCheckBox>(account, "rememberCheck")->isVisibleTo(&account));
            EXPECT_EQ(child<QLineEdit>(account, "passwordEdit")->echoMode(), QLineEdit::Password);
            type(account, "nameEdit", QStringLiteral("Team"));
            // Typed without a scheme; the stored path read at the end must have it.
            type(account, "addressEdit", s_server->address());
            type(account, "userEdit", QStringLiteral("alice"));
            type(account, "passwordEdit", QStringLiteral("wrong"));
            EXPECT_FALSE(save->isEnabled()) << "nothing checked yet";
            EXPECT_EQ(check(account), QStringLiteral("The server refused the user name or password."));
            EXPECT_FALSE(save->isEnabled());

            type(account, "passwordEdit", s_team.alice.password);
            const QString found = check(account);
            // The principal is the server's base address with the user's own collection after it,
            // so a hit proves the login was resolved and not merely accepted.
            EXPECT_TRUE(found.contains(QStringLiteral("Principal: ") + s_server->baseUrl().toString() + "alice/"))
                << found.toStdString();
            EXPECT_TRUE(found.contains(QStringLiteral("Calendars: alice's calendar"))) << found.toStdString();
            EXPECT_TRUE(found.contains(QStringLiteral("Address books: Kontakte"))) << found.toStdString();
            // The result text is plain to see on screen, so the password must not turn up in it.
            EXPECT_FALSE(found.contains(s_team.alice.password));
            ASSERT_TRUE(save->isEnabled());
            EXPECT_TRUE(account.grab().save(testsupport::renderDir() + QStringLiteral("/account-dialog.png")));

            // A login changed after the check must be checked again.
            QTest::keyClicks(child<QLineEdit>(account, "userEdit"), QStringLiteral("x"));
            EXPECT_FALSE(save->isEnabled());
            // This brings back the very name that was checked, yet the test checks again before
            // saving and does not count on the earlier result.
            QTest::keyClick(child<QLineEdit>(account, "userEdit"), Qt::Key_Backspace);
            check(account);
            tick(child<QCheckBox>(account, "defaultCheck"));
            QTest::mouseClick(save, Qt::LeftButton);
            // The click is handled before this line, so a dialog no longer visible has accepted
            // the save.
            added = !account.isVisible();
        });
        QTest::mouseClick(child<QPushButton>(list, "addAccountButton"), Qt::LeftButton);
        EXPECT_EQ(listed(list), (QStringList{QStringLiteral("Local"), QStringLiteral("Team")}));
        // The new account becomes the selected row, so Edit is enabled without a further click.
        EXPECT_EQ(child<QListWidget>(list, "profileList")->currentItem()->text(), QStringLiteral("Team"));
        EXPECT_TRUE(child<QPushButton>(list, "editAccountButton")->isEnabled());
    });
    RunAccountsDialog();
    EXPECT_TRUE(added);

    reopen();
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, key("Team"), "Store Kind").data, hivetest::Sz("caldav"));
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, key("Team"), "Store Path").data, hivetest::Sz(url().toStdString()));
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, key("Team"), "User").data, hivetest::Sz("alice"));
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, kProfiles, "DefaultProfile").data, hivetest::Sz("Team"));
    // Found under the key built from the full address, although a bare host and port were typed:
    // the password is filed under the same form the profile stores.
    EXPECT_EQ(inKeyring(aliceKey()), std::optional<QString>(s_team.alice.password));
    EXPECT_EQ(readFile(userPath()).find("Pässwort"), std::string::npos);
}

TEST_F(AccountDialogs, EditRenamesTheProfileWithTheKeptPasswordAndKeepsItTheDefault)
{
    planAlice(QStringLiteral("Team"), true);
    whenOpen("ProfileDialog", [&](QDialog& list) {
        select(list, QStringLiteral("Team"));
        whenOpen("AccountDialog", [&](QDialog& account) {
            EXPECT_EQ(child<QLineEdit>(account, "nameEdit")->text(), QStringLiteral("Team"));
            EXPECT_EQ(child<QLineEdit>(account, "addressEdit")->text(), url());
            EXPECT_EQ(child<QLineEdit>(account, "userEdit")->text(), QStringLiteral("alice"));
            EXPECT_TRUE(child<QLineEdit>(account, "passwordEdit")->text().isEmpty()) << "never shown";
            EXPECT_TRUE(child<QCheckBox>(account, "defaultCheck")->isChecked());
            type(account, "nameEdit", QStringLiteral("Office"));
            // No password was typed, so this check can only succeed with the one kept in the
            // keyring. The new name does not get in its way, since the login is unchanged.
            EXPECT_TRUE(check(account).contains(QStringLiteral("Kontakte")));
            QTest::mouseClick(child<QPushButton>(account, "saveButton"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(list, "editAccountButton"), Qt::LeftButton);
        // The list holds Office alone: a rename replaces the row and does not add a second one.
        EXPECT_EQ(listed(list), QStringList{QStringLiteral("Office")});
    });
    RunAccountsDialog();
    reopen();
    // The name is the key itself, so a rename has to write a new key and take the old one away.
    EXPECT_FALSE(hivetest::KeyExists(HKEY_CURRENT_USER, key("Team")));
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, key("Office"), "User").data, hivetest::Sz("alice"));
    // The default is stored by name and has to follow the rename, or it would point to a profile
    // that is gone.
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, kProfiles, "DefaultProfile").data, hivetest::Sz("Office"));
    EXPECT_EQ(inKeyring(aliceKey()), std::optional<QString>(s_team.alice.password));
}

TEST_F(AccountDialogs, AnEditToAnotherLoginDropsTheOldPasswordAndAnUntickedDefault)
{
    planAlice(QStringLiteral("Team"), true);
    whenOpen("ProfileDialog", [&](QDialog& list) {
        select(list, QStringLiteral("Team"));
        whenOpen("AccountDialog", [&](QDialog& account) {
            // The profile was planned as the default, so the box starts ticked and this click
            // clears it.
            tick(child<QCheckBox>(account, "defaultCheck"));
            type(account, "userEdit", QStringLiteral("bob"));
            // The kept password belongs to alice, so the changed user needs one typed in.
            type(account, "passwordEdit", s_team.bob.password);
            EXPECT_TRUE(check(account).contains(QStringLiteral("Principal: ") + s_server->baseUrl().toString() + "bob/"));
            QTest::mouseClick(child<QPushButton>(account, "saveButton"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(list, "editAccountButton"), Qt::LeftButton);
    });
    RunAccountsDialog();
    reopen();
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, key("Team"), "User").data, hivetest::Sz("bob"));
    // Unticking takes the value away altogether; it is not left behind empty.
    EXPECT_FALSE(hivetest::Get(HKEY_CURRENT_USER, kProfiles, "DefaultProfile").exists);
    // The profile now belongs to bob, so the entry for the old login must go with the edit.
    EXPECT_EQ(inKeyring(aliceKey()), std::nullopt);
    EXPECT_EQ(inKeyring(calendar::dav::credentialKey(url(), QStringLiteral("bob"))), std::optional<QString>(s_team.bob.password));
    // TearDown forgets only alice, so bob's entry is dropped here.
    calendar::dav::forgetPassword(url(), QStringLiteral("bob"));
}

// In each shipped language the account dialogs give every access key to one element only.
TEST_F(AccountDialogs, EveryLanguageHasOwnAccessKeysInTheAccountDialogs)
{
    const QString shipped = testsupport::fixturesDir() + QStringLiteral("/../data/Language.cfg");
    QStringList languages;
    // A temporary object is enough to read the names; the dialogs take their texts from
    // AppLanguage, set in the loop below.
    TRVLanguage(shipped, QStringLiteral("English")).GetLanguages(languages);
    // Stops the test if the catalogue is not found, since the loop would then run zero times and
    // pass without testing anything.
    ASSERT_EQ(languages.size(), 3);
    // Collects the texts that carry an access key, groups them by the letter after the ampersand
    // and expects one text per letter. Case is ignored, so \"&Save\" and \"&server\" would both
    // land under s and fail.
    auto expectOwnKeys = [](QDialog& d) {
        QHash<QChar, QStringList> users;
        QStringList texts;
        // A label's access key only works through a buddy, the field it passes the focus to, so
        // labels without one are left out.
        for (QLabel* label : d.findChildren<QLabel*>())
            if (label->buddy())
                texts << label->text();
        // QCheckBox derives from QAbstractButton, so check boxes are covered along with push
        // buttons.
        for (QAbstractButton* button : d.findChildren<QAbstractButton*>())
            texts << button->text();
        for (const QString& text : texts) {
            // Only the first ampersand counts, and the length test below keeps one at the very end
            // from reading past the text.
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            if (at >= 0 && at + 1 < text.size())
                users[text[at + 1].toLower()] << text;
        }
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            EXPECT_EQ(it.value().size(), 1) << d.objectName().toStdString() << ": "
                                            << it.value().join(QStringLiteral(", ")).toStdString();
    };
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        // The test owns the global while it runs. Deleting a null pointer does nothing, so the
        // first round needs no special case.
        delete AppLanguage;
        // Set before either dialog is opened in this round, so both are built with the new
        // language.
        AppLanguage = new TRVLanguage(shipped, language);
        bool seen = false;
        whenOpen("ProfileDialog", [&](QDialog& list) {
            expectOwnKeys(list);
            whenOpen("AccountDialog", [&](QDialog& account) {
                EXPECT_NE(account.windowTitle(), QString());
                expectOwnKeys(account);
                seen = true;
            });
            QTest::mouseClick(child<QPushButton>(list, "addAccountButton"), Qt::LeftButton);
        });
        RunAccountsDialog();
        EXPECT_TRUE(seen);
    }
    // Back to null and not merely deleted: later tests go through the same global and expect the
    // English texts.
    delete AppLanguage;
    AppLanguage = nullptr;
}

TEST_F(AccountDialogs, RemoveAsksFirstThenTakesProfileAndPassword)
{
    planAlice(QStringLiteral("Team"), false);
    whenOpen("ProfileDialog", [&](QDialog& list) {
        // The order matters: No leaves the profile in place, so the second round can select it
        // again and answer Yes.
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            select(list, QStringLiteral("Team"));
            QString question;
            // Queued before the click, because the question box blocks inside mouseClick. The
            // timer fires in the box's own event loop, when it is the active modal widget.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->objectName(), QStringLiteral("confirmRemove"));
                question = box->text();
                QTest::mouseClick(box->button(answer), Qt::LeftButton);
            });
            QTest::mouseClick(child<QPushButton>(list, "removeAccountButton"), Qt::LeftButton);
            // The click returns only after the box is closed, so the text has been captured by
            // now.
            EXPECT_TRUE(question.contains(QStringLiteral("\u201cTeam\u201d"))) << question.toStdString();
            // Both answers in one line: after No the name must still be listed, after Yes it must
            // not.
            EXPECT_EQ(listed(list).contains(QStringLiteral("Team")), answer == QMessageBox::No);
        }
    });
    RunAccountsDialog();
    reopen();
    EXPECT_FALSE(hivetest::KeyExists(HKEY_CURRENT_USER, key("Team")));
    EXPECT_EQ(inKeyring(aliceKey()), std::nullopt);
}

TEST_F(AccountDialogs, AtLogonANewAccountCanBeAddedAndChosen)
{
    ASSERT_TRUE(hivetest::Put(HKEY_CURRENT_USER, key("Local"), "Store Path", REG_SZ, hivetest::Sz("/srv/vdir")));
    whenOpen("ProfileDialog", [&](QDialog& list) {
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Choose Profile"));
        whenOpen("AccountDialog", [&](QDialog& account) {
            type(account, "nameEdit", QStringLiteral("Server"));
            // Typed with scheme and slash at the end, another form a person might enter.
            type(account, "addressEdit", url() + QStringLiteral("/"));
            type(account, "userEdit", QStringLiteral("alice"));
            type(account, "passwordEdit", s_team.alice.password);
            check(account);
            QTest::mouseClick(child<QPushButton>(account, "saveButton"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(list, "addAccountButton"), Qt::LeftButton);
        // No row is clicked first: OK must take the account just added, which the list has
        // selected by itself.
        QTest::mouseClick(child<QPushButton>(list, "okButton"), Qt::LeftButton);
    });
    QString chosen;
    // Only Local is passed in, as list and as preselection, so the name that comes back can only
    // stem from the account added while the dialog was open.
    EXPECT_TRUE(RunProfileDialog({QStringLiteral("Local")}, QStringLiteral("Local"), chosen));
    EXPECT_EQ(chosen, QStringLiteral("Server"));
}

TEST_F(AccountDialogs, ANameInUseIsRefusedAndNothingIsWritten)
{
    planAlice(QStringLiteral("Team"), false);
    whenOpen("AccountDialog", [&](QDialog& account) {
        // Differs from the existing name in case only, which still counts as in use.
        type(account, "nameEdit", QStringLiteral("TEAM"));
        type(account, "addressEdit", s_server->address());
        type(account, "userEdit", QStringLiteral("alice"));
        type(account, "passwordEdit", s_team.alice.password);
        check(account);
        QTest::mouseClick(child<QPushButton>(account, "saveButton"), Qt::LeftButton);
        // The check went through and Save was clicked, but the refusal keeps the dialog open so
        // the name can be corrected.
        EXPECT_TRUE(account.isVisible());
        EXPECT_EQ(child<QLabel>(account, "resultLabel")->text(),
                  QStringLiteral("A profile named \u201cTEAM\u201d exists already."));
    });
    // The dialog is left without a save, which is reported as false.
    EXPECT_FALSE(RunAccountDialog(nullptr, nullptr));
    EXPECT_EQ(ProfileNames(), QStringList{QStringLiteral("Team")});
}

// A self-signed server: the check names its fingerprint and offers to trust it; trusted, the check
// passes and the profile keeps the fingerprint.
TEST_F(AccountDialogs, ASelfSignedServerCanBeTrustedByItsFingerprint)
{
    QTemporaryDir certs;
    QString certificate, pem;
    if (!QSslSocket::supportsSsl() || !testsupport::makeSelfSignedCertificate(certs.path(), &certificate, &pem))
        GTEST_SKIP() << "no TLS support or no openssl";
    // The expected fingerprint is computed from the certificate file itself, independently of what
    // the dialog shows.
    const QList<QSslCertificate> offered = QSslCertificate::fromPath(certificate);
    ASSERT_FALSE(offered.isEmpty());
    const QByteArray hex = offered.first().digest(QCryptographicHash::Sha256).toHex();
    // A second server of its own, since the shared one speaks plain HTTP. The rule gives each
    // logged-in user access to all collections.
    testsupport::RadicaleServer tls({s_team.alice}, QStringLiteral("[all]\nuser: .+\ncollection: .*\npermissions: RrWw\n"),
                                    certificate, pem);
    whenOpen("AccountDialog", [&](QDialog& account) {
        auto* trust = child<QCheckBox>(account, "trustCheck");
        auto* save = child<QPushButton>(account, "saveButton");
        // The offer to trust stays hidden until a check has met a certificate it does not accept.
        EXPECT_FALSE(trust->isVisibleTo(&account));
        type(account, "nameEdit", QStringLiteral("Tls"));
        type(account, "addressEdit", tls.baseUrl().toString());
        type(account, "userEdit", QStringLiteral("alice"));
        type(account, "passwordEdit", s_team.alice.password);
        const QString refused = check(account);
        // Looks for the first two bytes in display form: hex starting \"a1b2\" becomes \"A1B2\"
        // and then \"A1:B2\".
        EXPECT_TRUE(refused.contains(QString::fromLatin1(hex.left(4).toUpper()).insert(2, QLatin1Char(':'))))
            << refused.toStdString();
        EXPECT_TRUE(trust->isVisibleTo(&account));
        // The box is offered unticked and Save stays disabled, so trust takes a deliberate click
        // and a new check.
        EXPECT_FALSE(trust->isChecked());
        EXPECT_FALSE(save->isEnabled());
        tick(trust);
        EXPECT_TRUE(check(account).startsWith(QStringLiteral("Principal: ")));
        QTest::mouseClick(save, Qt::LeftButton);
    });
    EXPECT_TRUE(RunAccountDialog(nullptr, nullptr));
    reopen();
    // The profile keeps the plain lower-case hex, without the colons and capitals shown in the
    // dialog.
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, key("Tls"), "Trusted Certificate").data, hivetest::Sz(hex.toStdString()));
    // This server has an address of its own, so TearDown would not reach this entry.
    calendar::dav::forgetPassword(tls.baseUrl().toString(), QStringLiteral("alice"));
}

// A server that takes the connection and never answers: the dialog can still be closed at once, and
// closing it ends the check rather than leaving it to run out its time.
TEST_F(AccountDialogs, ClosingDuringACheckOfASilentServerCancelsIt)
{
    // It listens but no code here reads or replies, so the check stays open for as long as the
    // dialog does.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    whenOpen("AccountDialog", [&](QDialog& account) {
        type(account, "nameEdit", QStringLiteral("Silent"));
        type(account, "addressEdit", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        type(account, "userEdit", QStringLiteral("alice"));
        type(account, "passwordEdit", QStringLiteral("x"));
        // Clicked directly and not through check(), which would wait for an end that does not come
        // by itself.
        QTest::mouseClick(child<QPushButton>(account, "checkButton"), Qt::LeftButton);
        // The waiting client and this server share the thread; running events lets both sides of
        // the connection proceed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 10000));
        EXPECT_EQ(child<QLabel>(account, "resultLabel")->text(), QStringLiteral("Checking\u2026"));
        EXPECT_FALSE(child<QPushButton>(account, "saveButton")->isEnabled());
    });
    EXPECT_FALSE(RunAccountDialog(nullptr, nullptr));
    // An unfinished check must leave no profile behind.
    EXPECT_TRUE(ProfileNames().isEmpty());
}

// A store syncing on its own thread finds no password: the provider puts the dialog up on the
// application's thread, and a remembered answer goes to the keyring.
TEST_F(AccountDialogs, TheProviderAsksThroughTheDialogFromASyncThread)
{
    const calendar::dav::PasswordProvider provider(DialogPasswordAsker());
    whenOpen("PasswordDialog", [&](QDialog& d) {
        // The last argument of the provider call below is true, meaning an earlier password was
        // refused, and the dialog has to say so.
        EXPECT_TRUE(child<QLabel>(d, "refusedLabel")->isVisibleTo(&d));
        typeInto(child<QLineEdit>(d, "passwordEdit"), s_team.alice.password);
        tick(child<QCheckBox>(d, "rememberCheck"));
        QTest::mouseClick(child<QPushButton>(d, "okButton"), Qt::LeftButton);
    });
    // launch::async forces a separate thread. A deferred call would never become ready in the loop
    // below.
    auto asked = std::async(std::launch::async, [&] { return provider(url(), QStringLiteral("alice"), true); });
    // The dialog runs on this thread, so it has to keep handling events. Calling get() straight
    // away would block it while the other thread waits for the dialog.
    while (asked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(asked.get(), std::optional<QString>(s_team.alice.password));
    EXPECT_EQ(inKeyring(aliceKey()), std::optional<QString>(s_team.alice.password));
}

TEST(PasswordDialog, NamesTheAccountSaysWhenRefusedAndOffersRememberOnlyWithAKeyring)
{
    struct Case { bool refused; bool keyring; bool tick; bool ok; };
    // Without a keyring the remember box is hidden, so that row does not tick it. The last row
    // ticks it and then cancels, which must give no answer at all.
    const Case cases[] = {
        {false, true, true, true}, {true, true, false, true}, {true, false, false, true}, {false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "refused " << c.refused << " keyring " << c.keyring << " ok " << c.ok);
        calendar::dav::PasswordRequest request{QStringLiteral("https://dav.example.org/remote.php/dav/"),
                                        QStringLiteral("ann@example.org"), c.refused, c.keyring};
        whenOpen("PasswordDialog", [&](QDialog& d) {
            // Only the host of the address is named, without scheme or path, and a user name that
            // itself contains an at sign is shown whole.
            EXPECT_EQ(child<QLabel>(d, "accountLabel")->text(),
                      QStringLiteral("Password for ann@example.org on dav.example.org:"));
            EXPECT_EQ(child<QLabel>(d, "refusedLabel")->isVisibleTo(&d), c.refused);
            EXPECT_EQ(child<QCheckBox>(d, "rememberCheck")->isVisibleTo(&d), c.keyring);
            // Exactly one of the two shows: the offer to remember, or the note that the password
            // lasts for this run only.
            EXPECT_EQ(child<QLabel>(d, "thisRunLabel")->isVisibleTo(&d), !c.keyring);
            auto* edit = child<QLineEdit>(d, "passwordEdit");
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            auto* ok = child<QPushButton>(d, "okButton");
            // An empty password cannot be confirmed; the first text entered enables OK.
            EXPECT_FALSE(ok->isEnabled());
            typeInto(edit, QStringLiteral("Pässwort"));
            EXPECT_TRUE(ok->isEnabled());
            if (c.tick)
                tick(child<QCheckBox>(d, "rememberCheck"));
            QTest::mouseClick(c.ok ? ok : child<QPushButton>(d, "cancelButton"), Qt::LeftButton);
        });
        const std::optional<calendar::dav::PasswordAnswer> answer = RunPasswordDialog(request);
        // A cancelled dialog gives an empty optional, which callers can tell from an answer.
        ASSERT_EQ(answer.has_value(), c.ok);
        if (answer) {
            EXPECT_EQ(answer->password, QStringLiteral("Pässwort"));
            // For the refused row with a keyring the box stays unticked, so remember must be false
            // although it was on offer.
            EXPECT_EQ(answer->remember, c.tick && c.keyring);
        }
    }
}
