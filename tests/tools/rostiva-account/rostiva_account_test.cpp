// rostiva-account run as a script runs it, against a real Radicale holding the team. The profiles are
// read back from the hive the tool wrote, the password from the Secret Service of the test's own
// session (tests/support/with-secret-service.sh), or, in the suite without one, from nowhere.
#include "calendar/dav/credentials.h"
#include "messaging/profiles.h"

#include "davservers.h"
#include "hive_fixture.h"
#include "keyring_probe.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QStandardPaths>

using calendar::dav::credentialKey;
using testsupport::inKeyring;

namespace {

// Result of one run of the tool. The code stays -1 when the tool hangs, crashes or cannot be
// started, so a check for 0, 1 or 2 fails in those cases instead of passing by accident.
struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

const std::string kProfiles = messaging::kProfilesKey;

// Registry path of one profile below the profiles key. The backslash separates key levels, so a
// name that holds one would address a nested key.
std::string profileKey(const std::string& name)
{
    return kProfiles + '\\' + name;
}

} // namespace

// One Radicale server serves the whole suite, while each test gets its own hive folder from
// HiveTest. The keyring belongs to the session and outlives a test, and alice's entry has the same
// key in every test that uses this server. Tests therefore remove the profiles they add; a
// leftover password would break the checks elsewhere that expect none.
class AccountTool : public hivetest::HiveTest {
protected:
    // The smart pointer gives up ownership here, because the server has to outlive this function;
    // TearDownTestSuite deletes it.
    static void SetUpTestSuite() { s_server = testsupport::startRadicaleWithTeam(s_team).release(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        // AccountToolWithoutKeyring inherits these statics and goes through the same set-up and
        // tear-down, so the pointer must not dangle between the two suites.
        s_server = nullptr;
    }

    // The tool with this test's hive (XDG_CONFIG_HOME) and the session's keyring; `input` is its
    // standard input, a pipe, as in a script.
    ToolRun run(const QStringList& args, const QByteArray& input = {}) const
    {
        // Starting from the full environment keeps what the tool needs to reach the session's
        // keyring; the config home alone is replaced below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test program's own XDG_CONFIG_HOME is one folder for the whole run. This one lies in
        // the test's folder, where userPath() names config/rostiva/user.reg, so the test and the
        // tool work on the same hive file.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(path("config")));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(testsupport::binDir() + QStringLiteral("/rostiva-account"), args);
        p.write(input);
        // Gives the tool an end of file once the input is written. Without it, a run with an empty
        // input or a password without a line end could wait for more until the time limit.
        p.closeWriteChannel();
        ToolRun r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            // Waits for the killed process to be gone before the QProcess is destroyed at the
            // return.
            p.waitForFinished();
            ADD_FAILURE() << "rostiva-account did not finish";
            return r;
        }
        // exitCode() means something only after a normal exit; a crash is reported as -1.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // The password goes to standard input exactly as given, so the caller decides on the line end.
    // The address has no scheme, which leaves it to the tool to complete it; extra arguments
    // follow the user name.
    ToolRun addAlice(const QString& name, const QByteArray& password, const QStringList& extra = {}) const
    {
        return run(QStringList{QStringLiteral("add"), name, QStringLiteral("--url"), s_server->address(),
                               QStringLiteral("--user"), QStringLiteral("alice")} + extra,
                   password);
    }

    QString serviceUrl() const { return QStringLiteral("http://%1").arg(s_server->address()); }
    QString aliceKey() const { return credentialKey(serviceUrl(), QStringLiteral("alice")); }
    // The raw bytes of the hive file, so that a search covers whatever key or value a secret might
    // have ended up in.
    std::string hiveText() const { return readFile(userPath()); }

    static inline testsupport::DavTeam s_team;
    static inline testsupport::RadicaleServer* s_server = nullptr;
};

TEST_F(AccountTool, AddChecksTheLoginShowsWhatItFoundAndStoresProfileAndPasswordApart)
{
    // addAlice() dereferences s_server, so a server that did not start has to end the test here.
    ASSERT_TRUE(s_server && s_server->running());
    const ToolRun r = addAlice(QStringLiteral("Team"), s_team.alice.password.toUtf8() + '\n');
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The leading slash replaces the path of the base URL. Principal and calendar home are the
    // same address on this server, hence one string for both checks.
    const QString principal = s_server->baseUrl().resolved(QUrl(QStringLiteral("/alice/"))).toString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Principal: ") + principal)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Calendar home: ") + principal)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("address book: Kontakte"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("calendar: alice's calendar"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("stored in the desktop's Secret Service"))) << r.out.toStdString();

    // The tool wrote the file from another process; the hives must be read afresh before the
    // registry calls show its values.
    reopen();
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, profileKey("Team"), "Store Kind").data, hivetest::Sz("caldav"));
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, profileKey("Team"), "Store Path").data,
              hivetest::Sz(serviceUrl().toStdString()));
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, profileKey("Team"), "User").data, hivetest::Sz("alice"));
    // Adding a profile does not make it the default unless --default is given.
    EXPECT_FALSE(hivetest::Get(HKEY_CURRENT_USER, kProfiles, "DefaultProfile").exists);

    EXPECT_EQ(inKeyring(aliceKey()), std::optional<QString>(s_team.alice.password));
    // The password is in the keyring only: not in the hive, not on the screen.
    EXPECT_EQ(hiveText().find("Pässwort"), std::string::npos);
    EXPECT_FALSE(r.out.contains(s_team.alice.password) || r.err.contains(s_team.alice.password));

    // Profile names differ only by more than case: "TEAM" collides with the stored "Team", and
    // "team" removes it below.
    const ToolRun again = addAlice(QStringLiteral("TEAM"), s_team.alice.password.toUtf8());
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("exists already"))) << again.err.toStdString();

    // Takes alice's password out of the shared keyring as well, which the next tests rely on.
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("team")}).code, 0);
}

TEST_F(AccountTool, AWrongPasswordIsRefusedAndNothingIsStored)
{
    // A refused login ends with code 1; code 2 is kept for wrong use of the command line.
    const ToolRun r = addAlice(QStringLiteral("Wrong"), "not-her-password\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("refused the password for alice"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was stored"))) << r.err.toStdString();
    reopen();
    EXPECT_FALSE(hivetest::KeyExists(HKEY_CURRENT_USER, profileKey("Wrong")));
    // Holds only if earlier tests have cleaned up, since the key is the same for every profile of
    // alice on this server.
    EXPECT_EQ(inKeyring(aliceKey()), std::nullopt);

    // No server at all: a clear message, nothing stored, no hang.
    const ToolRun dead = run({QStringLiteral("add"), QStringLiteral("Dead"), QStringLiteral("--url"),
                              QStringLiteral("127.0.0.1:1"), QStringLiteral("--user"), QStringLiteral("alice")},
                             "x\n");
    // A tool that hung would come back from run() with -1 after 60 seconds and fail here.
    EXPECT_EQ(dead.code, 1);
    EXPECT_TRUE(dead.err.contains(QStringLiteral("could not be checked"))) << dead.err.toStdString();
    reopen();
    EXPECT_FALSE(hivetest::KeyExists(HKEY_CURRENT_USER, profileKey("Dead")));
}

// Xandikos has one principal and no logins of its own: discovery from the bare host finds its
// calendars and address book all the same.
TEST_F(AccountTool, AddFindsXandikosCollectionsFromTheBareHost)
{
    // The server lives as long as this local pointer, that is to the end of the test, beyond the
    // removal in the last line.
    const auto xandikos = testsupport::startXandikosWithTeam();
    const ToolRun r = run({QStringLiteral("add"), QStringLiteral("Xandikos"), QStringLiteral("--url"),
                           xandikos->address(), QStringLiteral("--user"), QStringLiteral("user")},
                          "any\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The base URL has to end in a slash for this plain joining to give the address of /user/.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Principal: ") + xandikos->baseUrl().toString() + "user/"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("calendar: Team"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("address book: "))) << r.out.toStdString();
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("Xandikos")}).code, 0);
}

// TLS is always verified: a self-signed server is refused with its fingerprint named, and accepted
// once the user trusts that fingerprint, which the profile then keeps.
TEST_F(AccountTool, ASelfSignedServerIsRefusedUntilItsFingerprintIsTrusted)
{
    QTemporaryDir certs;
    QString certificate, key;
    if (!QSslSocket::supportsSsl() || !testsupport::makeSelfSignedCertificate(certs.path(), &certificate, &key))
        GTEST_SKIP() << "no TLS support or no openssl";
    const QList<QSslCertificate> offered = QSslCertificate::fromPath(certificate);
    ASSERT_FALSE(offered.isEmpty());
    // The expected fingerprint is worked out here from the certificate file, independently of the
    // tool. SHA-256 gives 32 bytes, so 64 hex digits, which the loop cuts into 32 upper-case
    // pairs: "ab01" would become "AB:01".
    const QByteArray hex = offered.first().digest(QCryptographicHash::Sha256).toHex();
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2)).toUpper();
    const QString shown = pairs.join(QLatin1Char(':'));

    // A separate server with alice as its one user, so the certificate does not affect the plain
    // HTTP server the other tests share.
    testsupport::RadicaleServer tls({s_team.alice}, QStringLiteral("[all]\nuser: .+\ncollection: .*\npermissions: RrWw\n"),
                                    certificate, key);
    const QStringList add{QStringLiteral("add"), QStringLiteral("Tls"), QStringLiteral("--url"), tls.baseUrl().toString(),
                          QStringLiteral("--user"), QStringLiteral("alice")};
    // The first run differs from the accepted one below in nothing but the missing
    // --trust-certificate, so the refusal can come from the certificate alone.
    const ToolRun refused = run(add, s_team.alice.password.toUtf8());
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("certificate is not trusted"))) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(shown)) << refused.err.toStdString();
    reopen();
    EXPECT_FALSE(hivetest::KeyExists(HKEY_CURRENT_USER, profileKey("Tls")));

    const ToolRun trusted = run(add + QStringList{QStringLiteral("--trust-certificate"), shown},
                                s_team.alice.password.toUtf8());
    ASSERT_EQ(trusted.code, 0) << trusted.err.toStdString();
    reopen();
    // The profile keeps the fingerprint in the form in which it was shown and passed, with colons
    // and capitals.
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, profileKey("Tls"), "Trusted Certificate").data,
              hivetest::Sz(shown.toStdString()));
    EXPECT_TRUE(run({QStringLiteral("list")}).out.contains(QStringLiteral("trusted certificate: ") + shown));

    // Another certificate than the one trusted is refused as before.
    QStringList other = add;
    // Index 1 is the profile name after "add". A new name is needed because "Tls" exists by now,
    // and the run would otherwise fail for that reason.
    other[1] = QStringLiteral("Other");
    // 64 digits are the length of a SHA-256 fingerprint in plain hex, but not the one of this
    // server, so the run has to fail on the comparison.
    const ToolRun wrongPin = run(other + QStringList{QStringLiteral("--trust-certificate"), QString(64, QLatin1Char('a'))},
                                 s_team.alice.password.toUtf8());
    EXPECT_EQ(wrongPin.code, 1);
    EXPECT_TRUE(wrongPin.err.contains(QStringLiteral("certificate is not trusted"))) << wrongPin.err.toStdString();
    // "Other" was refused and left no profile, so "Tls" is the only one to remove.
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("Tls")}).code, 0);
}

// The password is the first line without its line end: "pw\n", "pw\r\n", "pw" and "pw\nsecond
// line\n" all have to give "pw". An empty input and an empty first line count as no password and
// end with code 1.
TEST_F(AccountTool, ThePasswordOnStandardInputMayEndInAnyLineEnd)
{
    const QByteArray password = s_team.alice.password.toUtf8();
    struct Case { const char* name; QByteArray input; int code; };
    const Case cases[] = {
        {"Newline", password + "\n", 0},
        {"CrLf", password + "\r\n", 0},
        {"NoEnd", password, 0},
        {"OnlyTheFirstLine", password + "\nsecond line\n", 0},
        {"Empty", "", 1},
        {"EmptyLine", "\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = addAlice(QString::fromLatin1(c.name), c.input);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (c.code == 0) {
            // An exact comparison, so a carriage return left at the end or a second line taken
            // along would show here.
            EXPECT_EQ(inKeyring(aliceKey()), std::optional<QString>(s_team.alice.password));
            // Removing the profile also clears the keyring, so the next case cannot pass on the
            // password this one stored.
            EXPECT_EQ(run({QStringLiteral("remove"), QString::fromLatin1(c.name)}).code, 0);
        } else {
            EXPECT_TRUE(r.err.contains(QStringLiteral("no password"))) << r.err.toStdString();
        }
    }
}

// On a terminal (a pseudo-terminal made by script(1)) the password is asked for and not echoed.
TEST_F(AccountTool, OnATerminalThePasswordIsAskedWithoutEcho)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "script(1) is not installed";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(path("config")));
    // script hands the command to a shell, so the quotes keep a folder name with spaces in one
    // piece.
    const QString command = QStringLiteral("'%1/rostiva-account' add Tty --url %2 --user alice")
                                .arg(testsupport::binDir(), s_server->address());
    QProcess p;
    p.setProcessEnvironment(env);
    // -q leaves out script's own messages, -e passes on the exit code of the command, which the
    // check of exitCode() below needs, and -c names the command. The recording goes to /dev/null;
    // the output still arrives on standard output.
    p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    QByteArray screen;
    const QByteArray prompt = "Password for alice on 127.0.0.1: ";
    // The prompt may arrive in pieces, so output is gathered until it is complete. The loop also
    // ends when nothing comes for 20 seconds or the process exits.
    while (!screen.contains(prompt) && p.waitForReadyRead(20000))
        screen += p.readAllStandardOutput();
    ASSERT_TRUE(screen.contains(prompt)) << screen.toStdString();
    // Must not be sent before the prompt has been seen: a terminal echoes its input until the
    // program turns echo off, and an early password would show up on the screen.
    p.write(s_team.alice.password.toUtf8() + '\n');
    ASSERT_TRUE(p.waitForFinished(60000));
    screen += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << screen.toStdString();
    EXPECT_TRUE(screen.contains("Added the messaging profile \"Tty\"")) << screen.toStdString();
    // The pseudo-terminal carries the tool's output, its error messages and any echo together, so
    // this one buffer covers them.
    EXPECT_FALSE(screen.contains(s_team.alice.password.toUtf8())) << "echoed: " << screen.toStdString();
    EXPECT_EQ(inKeyring(aliceKey()), std::optional<QString>(s_team.alice.password));
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("Tty")}).code, 0);
}

TEST_F(AccountTool, ListShowsTheProfilesAndTheDefaultAndRemoveTakesProfileDefaultAndPassword)
{
    // This profile is planted without a "Store Kind", and the list below still shows it as vdir:
    // that is the kind a profile has when none is stored.
    ASSERT_TRUE(hivetest::Put(HKEY_CURRENT_USER, profileKey("Local"), "Store Path", REG_SZ, hivetest::Sz("/srv/vdir")));
    ASSERT_TRUE(hivetest::Put(HKEY_CURRENT_USER, profileKey("Local"), "User", REG_SZ, hivetest::Sz("ann@example.org")));
    // With a default already in place, --default has to replace it and not merely fill a gap.
    ASSERT_TRUE(hivetest::Put(HKEY_CURRENT_USER, kProfiles, "DefaultProfile", REG_SZ, hivetest::Sz("Local")));

    const ToolRun added = addAlice(QStringLiteral("Server"), s_team.alice.password.toUtf8(), {QStringLiteral("--default")});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains(QStringLiteral("as the default profile"))) << added.out.toStdString();
    reopen();
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, kProfiles, "DefaultProfile").data, hivetest::Sz("Server"));

    const ToolRun listed = run({QStringLiteral("list")});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    const QString expected = QStringLiteral("Local\n  kind: vdir\n  folder: /srv/vdir\n  user: ann@example.org\n"
                                            "Server  (default)\n  kind: caldav\n  address: %1\n  user: alice\n"
                                            "  password: stored in the Secret Service\n")
                                 .arg(serviceUrl());
    // The whole text is compared, so order, indentation and absent lines count too: the folder
    // profile has no password line, and only "Server" is marked as the default.
    EXPECT_EQ(listed.out, expected);

    // The name is given in other capitals than it was stored with; the message below has to name
    // the profile as stored.
    const ToolRun removed = run({QStringLiteral("remove"), QStringLiteral("SERVER")});
    EXPECT_EQ(removed.code, 0) << removed.err.toStdString();
    EXPECT_TRUE(removed.out.contains(QStringLiteral("\"Server\" and its password"))) << removed.out.toStdString();
    reopen();
    EXPECT_FALSE(hivetest::KeyExists(HKEY_CURRENT_USER, profileKey("Server")));
    // Removing the default profile takes the setting away altogether; it does not go back to
    // "Local", although that profile remains.
    EXPECT_FALSE(hivetest::Get(HKEY_CURRENT_USER, kProfiles, "DefaultProfile").exists);
    EXPECT_TRUE(hivetest::KeyExists(HKEY_CURRENT_USER, profileKey("Local")));
    EXPECT_EQ(inKeyring(aliceKey()), std::nullopt);

    const ToolRun unknown = run({QStringLiteral("remove"), QStringLiteral("Server")});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("no messaging profile named"))) << unknown.err.toStdString();
}

// Both profiles have the same address and user and so share one keyring entry. Removing "One" must
// leave it, because "Two" still needs it; removing "Two" deletes it.
TEST_F(AccountTool, APasswordTwoProfilesShareStaysUntilTheLastOneGoes)
{
    ASSERT_EQ(addAlice(QStringLiteral("One"), s_team.alice.password.toUtf8()).code, 0);
    ASSERT_EQ(addAlice(QStringLiteral("Two"), s_team.alice.password.toUtf8()).code, 0);
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("One")}).code, 0);
    EXPECT_EQ(inKeyring(aliceKey()), std::optional<QString>(s_team.alice.password));
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("Two")}).code, 0);
    EXPECT_EQ(inKeyring(aliceKey()), std::nullopt);
}

// Names that cannot be a registry key, and a password typed into the address: neither gets stored.
TEST_F(AccountTool, HostileNamesAndAddressesStoreNothingTheyShouldNot)
{
    // The name reads Team\..\Other once the C++ escapes are resolved. Used as part of a registry
    // path it would spread over several key levels.
    const ToolRun slash = addAlice(QStringLiteral("Team\\..\\Other"), s_team.alice.password.toUtf8());
    EXPECT_EQ(slash.code, 1);
    EXPECT_TRUE(slash.err.contains(QStringLiteral("backslash"))) << slash.err.toStdString();
    const ToolRun blank = addAlice(QStringLiteral("   "), s_team.alice.password.toUtf8());
    // Any failure will do here, whether the blank name is taken as wrong use or as a bad name.
    EXPECT_NE(blank.code, 0);

    // The user and password part of the address has to be dropped. Logging in still works, as the
    // real password comes on standard input.
    const QString address = QStringLiteral("http://alice:leaked-secret@%1/").arg(s_server->address());
    const ToolRun r = run({QStringLiteral("add"), QStringLiteral("Inline"), QStringLiteral("--url"), address,
                           QStringLiteral("--user"), QStringLiteral("alice")},
                          s_team.alice.password.toUtf8());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("leaked-secret"))) << r.out.toStdString();
    reopen();
    EXPECT_EQ(hiveText().find("leaked-secret"), std::string::npos);
    // The slash typed at the end of the address is kept, unlike in serviceUrl(), which stands for
    // an address typed without one.
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, profileKey("Inline"), "Store Path").data,
              hivetest::Sz(serviceUrl().toStdString() + "/"));
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("Inline")}).code, 0);
    reopen();
    // Creating Team\..\Other as a path would have made "Team" on the way, so its absence shows
    // that nothing of that name was written.
    EXPECT_FALSE(hivetest::KeyExists(HKEY_CURRENT_USER, profileKey("Team")));
}

TEST_F(AccountTool, WrongUseGivesTheUsage)
{
    // In turn: no command, an unknown command, add without its options, an option without its
    // value, and remove without a name.
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("frobnicate")},
                                    QStringList{QStringLiteral("add"), QStringLiteral("X")},
                                    QStringList{QStringLiteral("add"), QStringLiteral("X"), QStringLiteral("--url")},
                                    QStringList{QStringLiteral("remove")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: rostiva-account"))) << r.err.toStdString();
    }
    reopen();
    // Not even the parent key of the profiles may appear, so wrong use leaves the hive without a
    // trace of a profile.
    EXPECT_FALSE(hivetest::KeyExists(HKEY_CURRENT_USER, kProfiles));
}

// The same tool where no Secret Service runs (a bare server, a kiosk): the login is still checked and
// the profile written, and the tool says the password will be asked at logon.
class AccountToolWithoutKeyring : public AccountTool {};

// Nothing in the fixture turns the keyring off. The outcome depends on the session the program is
// started in: this test needs one without a Secret Service, whereas the AccountTool tests that
// read the keyring need one that has it.
TEST_F(AccountToolWithoutKeyring, AddSaysThePasswordIsNotStored)
{
    const ToolRun r = addAlice(QStringLiteral("Kiosk"), s_team.alice.password.toUtf8() + '\n');
    // A password that cannot be stored is not an error: the profile is written and the code is 0.
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("No Secret Service is running: the password is not stored and will "
                                              "be asked at logon.")))
        << r.out.toStdString();
    reopen();
    EXPECT_EQ(hivetest::Get(HKEY_CURRENT_USER, profileKey("Kiosk"), "Store Kind").data, hivetest::Sz("caldav"));
    EXPECT_EQ(hiveText().find("Pässwort"), std::string::npos);

    const ToolRun listed = run({QStringLiteral("list")});
    EXPECT_TRUE(listed.out.contains(QStringLiteral("password: not stored (no Secret Service; asked at logon)")))
        << listed.out.toStdString();
    // Removing has to succeed as well when there is no keyring to delete a password from.
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("Kiosk")}).code, 0);
}
