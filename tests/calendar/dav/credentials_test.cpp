// Account passwords against a real Secret Service (gnome-keyring in a private D-Bus session, see
// tests/support/with-secret-service.sh), and the in-memory fallback where no session bus answers.
// Each suite runs under its own environment, so each is its own CTest entry.
#include "calendar/dav/credentials.h"
#include "keyring_probe.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <future>
#include <vector>

using namespace calendar::dav;
using testsupport::inKeyring;

namespace {

// Only ever the server half of the account key; no test here sends a request to it.
const QString kUrl = QStringLiteral("http://127.0.0.1:5232/alice/");

// Runs `work` on another thread while this one keeps its event loop turning, as the program's
// user-interface thread does while a store syncs.
template <typename F>
auto onWorkerThread(F work)
{
    // The async policy is needed: a deferred task would never report ready, and the loop below
    // would not end.
    auto result = std::async(std::launch::async, work);
    // Turning the event loop in 5 ms steps lets calls the worker hands to this thread run. A plain
    // get() would block both threads as soon as the worker waits for this one.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

// Stands in for the password dialog: it records what was asked and replies with `answer`, where an
// empty answer means the user cancelled.
struct AskLog {
    std::vector<PasswordRequest> requests;
    std::optional<PasswordAnswer> answer;
    PasswordAsker asker()
    {
        // The answer is read at the time of the call, so a test can change it between questions.
        // The lambda holds `this`, so the log has to outlive the provider built from it.
        return [this](const PasswordRequest& r) {
            requests.push_back(r);
            return answer;
        };
    }
};

} // namespace

TEST(SecretService, StoresReadsOverwritesAndDeletesInTheKeyring)
{
    ASSERT_TRUE(secretServiceAvailable());
    const QString key = credentialKey(kUrl, QStringLiteral("alice"));
    // The probe looks in the keyring itself, so a value held only in memory cannot satisfy these
    // checks. This one also fails if an earlier run left the account behind.
    EXPECT_EQ(inKeyring(key), std::nullopt);

    EXPECT_EQ(storePassword(kUrl, QStringLiteral("alice"), QStringLiteral("alice-Pässwort")), PasswordKept::SecretService);
    EXPECT_EQ(inKeyring(key), std::optional<QString>(QStringLiteral("alice-Pässwort")));
    EXPECT_EQ(readPassword(kUrl, QStringLiteral("alice")), std::optional<QString>(QStringLiteral("alice-Pässwort")));

    EXPECT_EQ(storePassword(kUrl, QStringLiteral("alice"), QStringLiteral("second")), PasswordKept::SecretService);
    EXPECT_EQ(inKeyring(key), std::optional<QString>(QStringLiteral("second")));

    forgetPassword(kUrl, QStringLiteral("alice"));
    EXPECT_EQ(inKeyring(key), std::nullopt);
    EXPECT_EQ(readPassword(kUrl, QStringLiteral("alice")), std::nullopt);
}

TEST(SecretService, OneAccountIsFoundFromAnyUrlOfItsServerAndNoOtherAccountIs)
{
    ASSERT_TRUE(secretServiceAvailable());
    storePassword(QStringLiteral("https://dav.example.org/remote.php/dav/"), QStringLiteral("bob"), QStringLiteral("b0b"));
    struct Case { QString url; QString user; bool found; };
    // Scheme, host, port and user make the account, the path does not. The host ignores case and
    // 443 is the https default, so DAV.example.org:443 is still bob's server, while port 8443 or
    // plain http is a different one.
    const Case cases[] = {
        {QStringLiteral("https://DAV.example.org:443/principals/bob/"), QStringLiteral("bob"), true},
        {QStringLiteral("https://dav.example.org/.well-known/caldav"), QStringLiteral("bob"), true},
        {QStringLiteral("https://dav.example.org:8443/remote.php/dav/"), QStringLiteral("bob"), false},
        {QStringLiteral("http://dav.example.org/remote.php/dav/"), QStringLiteral("bob"), false},
        {QStringLiteral("https://dav.example.org/remote.php/dav/"), QStringLiteral("bobby"), false},
        {QStringLiteral("https://evil.example.org/remote.php/dav/"), QStringLiteral("bob"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString() + " " + c.user.toStdString());
        EXPECT_EQ(readPassword(c.url, c.user).has_value(), c.found);
    }
    forgetPassword(QStringLiteral("https://dav.example.org/"), QStringLiteral("bob"));
}

TEST(SecretService, AWorkerThreadReadsAndStoresThroughTheApplicationThread)
{
    ASSERT_TRUE(secretServiceAvailable());
    const QString url = QStringLiteral("http://127.0.0.1:5233/");
    // Capturing by reference works because onWorkerThread returns only after the work has
    // finished.
    EXPECT_EQ(onWorkerThread([&] { return storePassword(url, QStringLiteral("carol"), QStringLiteral("c")); }),
              PasswordKept::SecretService);
    EXPECT_EQ(inKeyring(credentialKey(url, QStringLiteral("carol"))), std::optional<QString>(QStringLiteral("c")));
    onWorkerThread([&] {
        forgetPassword(url, QStringLiteral("carol"));
        return 0;
    });
    EXPECT_EQ(inKeyring(credentialKey(url, QStringLiteral("carol"))), std::nullopt);
}

TEST(SecretService, TheProviderAsksOnlyWhenNothingIsStoredOrTheStoredOneWasRefused)
{
    ASSERT_TRUE(secretServiceAvailable());
    const QString url = QStringLiteral("http://127.0.0.1:5234/");
    const QString user = QStringLiteral("dora");
    AskLog log;
    const PasswordProvider provider(log.asker());

    // Nothing stored: the dialog is asked, offers to remember, and a remembered password lands in the keyring.
    log.answer = PasswordAnswer{QStringLiteral("first"), true};
    EXPECT_EQ(provider(url, user, false), std::optional<QString>(QStringLiteral("first")));
    ASSERT_EQ(log.requests.size(), 1u);
    EXPECT_FALSE(log.requests[0].previousRefused);
    EXPECT_TRUE(log.requests[0].offerRemember);
    EXPECT_EQ(log.requests[0].user, user);
    EXPECT_EQ(inKeyring(credentialKey(url, user)), std::optional<QString>(QStringLiteral("first")));

    // Stored: no question.
    EXPECT_EQ(provider(url, user, false), std::optional<QString>(QStringLiteral("first")));
    EXPECT_EQ(log.requests.size(), 1u);

    // Refused: asked again, told so; not remembered, so the keyring keeps what it had.
    log.answer = PasswordAnswer{QStringLiteral("second"), false};
    // The third argument says that the server refused the last password, which makes the provider
    // skip what it has stored and ask.
    EXPECT_EQ(provider(url, user, true), std::optional<QString>(QStringLiteral("second")));
    ASSERT_EQ(log.requests.size(), 2u);
    EXPECT_TRUE(log.requests[1].previousRefused);
    EXPECT_EQ(inKeyring(credentialKey(url, user)), std::optional<QString>(QStringLiteral("first")));
    // "second" was not remembered, yet it wins over the "first" still in the keyring, because this
    // run's password is looked at before the stored one.
    EXPECT_EQ(provider(url, user, false), std::optional<QString>(QStringLiteral("second"))); // this run's

    // Refused and cancelled: no password.
    log.answer.reset();
    // A cancelled question must not fall back to "second" or "first", since a refused password
    // would only be sent again.
    EXPECT_EQ(provider(url, user, true), std::nullopt);
    EXPECT_EQ(log.requests.size(), 3u);

    // Refused, asked from a sync thread: the question still comes, on the application's thread.
    log.answer = PasswordAnswer{QStringLiteral("third"), true};
    EXPECT_EQ(onWorkerThread([&] { return provider(url, user, true); }), std::optional<QString>(QStringLiteral("third")));
    EXPECT_EQ(inKeyring(credentialKey(url, user)), std::optional<QString>(QStringLiteral("third")));
    forgetPassword(url, user);
}

// Without a session bus: every password is kept for this run only, and nothing hangs.
TEST(NoSecretService, PasswordsAreKeptForThisRunOnlyAndNeverLogged)
{
    std::vector<QString> logged;
    // A Qt message handler is a plain function pointer, so the lambda can capture nothing and
    // reaches the vector through this static pointer.
    static std::vector<QString>* sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        sink->push_back(m);
    });
    // Debug output is switched on as well, so that the search for the password covers the most
    // talkative setting.
    QLoggingCategory::setFilterRules(QStringLiteral("rostiva.*=true"));

    EXPECT_FALSE(secretServiceAvailable());
    const QString secret = QStringLiteral("kiosk-S3cret");
    EXPECT_EQ(storePassword(kUrl, QStringLiteral("alice"), secret), PasswordKept::ThisRunOnly);
    EXPECT_EQ(readPassword(kUrl, QStringLiteral("alice")), std::optional<QString>(secret));
    forgetPassword(kUrl, QStringLiteral("alice"));
    EXPECT_EQ(readPassword(kUrl, QStringLiteral("alice")), std::nullopt);

    AskLog log;
    log.answer = PasswordAnswer{secret, true};
    const PasswordProvider provider(log.asker());
    EXPECT_EQ(provider(kUrl, QStringLiteral("alice"), false), std::optional<QString>(secret));
    ASSERT_EQ(log.requests.size(), 1u);
    // There is no keyring to remember in, so the dialog must not offer it. The answer says
    // remember all the same, and the password is still kept for the run: the next call asks
    // nothing.
    EXPECT_FALSE(log.requests[0].offerRemember);
    EXPECT_EQ(provider(kUrl, QStringLiteral("alice"), false), std::optional<QString>(secret));
    EXPECT_EQ(log.requests.size(), 1u);

    // The handler has to go before `logged` leaves scope, or a later message would be pushed into
    // a destroyed vector.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // Without a logged line the loop below would pass without checking anything.
    EXPECT_FALSE(logged.empty()) << "the fallback is logged";
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

TEST(NoSecretService, WithoutAnAskerAMissingPasswordStaysMissing)
{
    // The braces matter: with parentheses this line would declare a function instead of a
    // provider.
    const PasswordProvider provider{PasswordAsker()};
    EXPECT_EQ(provider(QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("nobody"), false), std::nullopt);
    EXPECT_EQ(provider(QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("nobody"), true), std::nullopt);
}
