// The transport's promises, shown against a responder that misbehaves on demand: bounded waits,
// one try with a refused password, no credentials for another host, no waiting on the UI thread.
#include "calendar/dav/davclient.h"
#include "calendar/dav/davtransport.h"

#include "httpresponder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>

using namespace calendar::dav;
using davtest::CannedAnswer;
using davtest::HttpResponder;
using davtest::RecordedRequest;
using davtest::httpAnswer;
using davtest::offUi;
using namespace std::chrono_literals;

namespace {

// The bounds are short so that failing requests end within seconds, and the transfer timeout of
// 700 ms lies below the 3000 ms deadline, so a stalled transfer normally meets the timeout first.
// Tests that want one bound to act alone change both on the returned copy.
DavSettings quick(const QString& user = QStringLiteral("alice"), const QString& password = QStringLiteral("s3cret"))
{
    DavSettings s;
    s.user = user;
    s.password = password;
    s.transferTimeout = 700ms;
    s.requestDeadline = 3000ms;
    return s;
}

// Runs the blocking send through offUi, since send refuses the UI thread, and turns the thrown
// DavError into a plain return value that the test can examine afterwards.
DavError failureOf(DavTransport& transport, const DavRequest& request)
{
    return offUi([&]() -> DavError {
        // Declared outside the try block so that the message for an unexpected success can still
        // quote the status and body.
        DavReply r;
        try {
            r = transport.send(request);
        } catch (const DavError& e) {
            return e;
        }
        // An unexpected success is thrown as a runtime_error, not a DavError, so it can't pass for
        // the failure a test is waiting for. The body is cut to 200 bytes to keep the message
        // readable.
        throw std::runtime_error("the request succeeded: " + std::to_string(r.status) + " " + r.body.left(200).toStdString());
    });
}

// Everything but the URL stays at the DavRequest defaults; the redirect tests set method, depth
// and body on the result.
DavRequest get(const QUrl& url)
{
    DavRequest r;
    r.url = url;
    return r;
}

} // namespace

TEST(DavTransport, RefusedPasswordIsReportedOnceAndNotRetried)
{
    // The 401 carries a Basic challenge, which a client could take as an invitation to send the
    // same password again. Such a repeat would show up as a second recorded request.
    HttpResponder responder([](const RecordedRequest&) {
        return CannedAnswer{httpAnswer(401, "nope", "text/plain", {{"WWW-Authenticate", "Basic realm=\"Radicale\""}})};
    });
    DavTransport transport(quick());
    const DavError e = failureOf(transport, get(responder.url(QStringLiteral("/alice/"))));
    EXPECT_EQ(e.kind(), DavError::Kind::Unauthorized);
    EXPECT_EQ(e.httpStatus(), 401);
    // Error texts get printed, as the tests here do with what(), so the password must not be part
    // of them.
    EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("s3cret")));
    const auto seen = responder.requests();
    ASSERT_EQ(seen.size(), 1u) << "the refused password was sent again";
    // The header is already on the first and only request, so the credentials go out without
    // waiting for a challenge. Basic authentication is the Base64 form of user, colon and
    // password.
    EXPECT_EQ(seen[0].headers.value("authorization"), "Basic " + QByteArray("alice:s3cret").toBase64());

    // Discovery stops at the first refusal rather than trying its other places with the same password,
    // which would count against the account's lockout on many servers.
    DavClient client(transport);
    try {
        offUi([&] { return client.discover(responder.url().toString()); });
        ADD_FAILURE() << "discovery went on";
    } catch (const DavError& d) {
        EXPECT_EQ(d.kind(), DavError::Kind::Unauthorized);
    }
    // One request came from the direct send and one from discovery, 1 + 1 = 2. A third would mean
    // that discovery tried another place after the refusal.
    EXPECT_EQ(responder.requests().size(), 2u);
}

TEST(DavTransport, SilentServerTimesOutWithinTheBound)
{
    HttpResponder responder([](const RecordedRequest&) { return CannedAnswer{{}, CannedAnswer::Silent}; });
    DavTransport transport(quick());
    QElapsedTimer clock;
    clock.start();
    const DavError e = failureOf(transport, get(responder.url()));
    EXPECT_EQ(e.kind(), DavError::Kind::Timeout);
    // The 3000 ms deadline plus 2000 ms of slack for a busy machine. The 700 ms transfer timeout
    // should end the wait far earlier, but both bounds report Timeout and the test accepts either.
    EXPECT_LT(clock.elapsed(), 3000 + 2000);
}

TEST(DavTransport, TricklingServerIsStoppedByTheDeadline)
{
    // Headers and a promise of more, then a byte now and then: the transfer never stalls long enough
    // for the transfer timeout, so only the request's deadline ends it.
    HttpResponder responder([](const RecordedRequest&) {
        return CannedAnswer{"HTTP/1.1 207 Multi-Status\r\nContent-Length: 100000\r\n\r\n<", CannedAnswer::Silent};
    });
    DavSettings settings = quick();
    // The transfer timeout is raised above the deadline, 5000 ms against 1000 ms, so that the two
    // can be told apart by the time taken.
    settings.transferTimeout = 5000ms;
    settings.requestDeadline = 1000ms;
    DavTransport transport(settings);
    QElapsedTimer clock;
    clock.start();
    const DavError e = failureOf(transport, get(responder.url()));
    EXPECT_EQ(e.kind(), DavError::Kind::Timeout);
    // The limit lies between the deadline and the transfer timeout. A transport that ignored its
    // deadline would also report Timeout, but only after about 5000 ms, and would fail here.
    EXPECT_LT(clock.elapsed(), 4000);
}

TEST(DavTransport, ServerThatStopsMidAnswerGivesANetworkError)
{
    const QByteArray head = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: 5000\r\n\r\n";
    // Three points at which a connection can break. In the last one the status line and headers
    // are complete and only part of the 5000 promised bytes arrive, so a received 207 must not
    // count as success.
    const struct {
        const char* where;
        QByteArray sent;
    } cases[] = {
        {"before answering", QByteArray()},
        {"inside the headers", "HTTP/1.1 207 Multi-Status\r\nContent-Le"},
        {"inside the body", head + "<D:multistatus xmlns:D=\"DAV:\"><D:resp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // The handler borrows c by reference; that holds because the responder is destroyed at the
        // end of the same pass, before c goes.
        HttpResponder responder([&](const RecordedRequest&) { return CannedAnswer{c.sent, CannedAnswer::CutOff}; });
        DavTransport transport(quick());
        QElapsedTimer clock;
        clock.start();
        const DavError e = failureOf(transport, get(responder.url()));
        EXPECT_EQ(e.kind(), DavError::Kind::Network) << e.what();
        // 3000 ms is the whole request deadline from quick(), so the closed connection itself must
        // be noticed instead of being waited out as a timeout.
        EXPECT_LT(clock.elapsed(), 3000);
    }
}

TEST(DavTransport, NoServerAtAllGivesANetworkError)
{
    quint16 port = 0;
    {
        // This responder exists only to obtain a port number. Once the block ends nothing listens
        // there, and a connection to it is refused.
        HttpResponder closed([](const RecordedRequest&) { return CannedAnswer{}; });
        port = closed.port();
    }
    DavTransport transport(quick());
    const DavError e = failureOf(transport, get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    EXPECT_EQ(e.kind(), DavError::Kind::Network);
}

TEST(DavTransport, RedirectToAnotherHostIsNotFollowedWithCredentials)
{
    HttpResponder elsewhere([](const RecordedRequest&) { return CannedAnswer{httpAnswer(207, "<D:multistatus xmlns:D=\"DAV:\"/>")}; },
                            QHostAddress(QStringLiteral("127.0.0.2")));
    const QByteArray target = elsewhere.url(QStringLiteral("/dav/")).toEncoded();
    HttpResponder origin([target](const RecordedRequest& r) {
        if (r.path == "/.well-known/caldav")
            return CannedAnswer{httpAnswer(301, {}, {}, {{"Location", target}})};
        return CannedAnswer{httpAnswer(404)};
    });
    DavTransport transport(quick());
    DavRequest r = get(origin.url(QStringLiteral("/.well-known/caldav")));
    r.method = "PROPFIND";
    const DavError e = failureOf(transport, r);
    EXPECT_EQ(e.kind(), DavError::Kind::Redirect);
    // The error carries the target, so a caller can show it or decide on it, although the
    // transport did not go there with credentials.
    EXPECT_EQ(e.location(), QUrl::fromEncoded(target));
    // The loop also passes when no request arrived at all. What it forbids is an Authorization
    // header on the other host, not a visit without one.
    for (const RecordedRequest& seen : elsewhere.requests())
        EXPECT_FALSE(seen.headers.contains("authorization")) << "credentials went to " << target.constData();
    EXPECT_EQ(origin.requests().size(), 1u);

    // Discovery reports where the server points, rather than a bare "not found".
    DavClient client(transport);
    try {
        // The origin answers 404 on all paths but the well-known one, so discovery meets both a
        // redirect and possibly several misses. The redirect has to win, since it tells the user
        // more.
        offUi([&] { return client.discover(origin.url().toString()); });
        ADD_FAILURE() << "discovery went on";
    } catch (const DavError& d) {
        EXPECT_EQ(d.kind(), DavError::Kind::Redirect);
    }
    for (const RecordedRequest& seen : elsewhere.requests())
        EXPECT_FALSE(seen.headers.contains("authorization"));
}

// Whatever URL a server names, the password goes to the account's origin only: by the settings, or
// else by the first request, and neither to another port nor to another host.
TEST(DavTransport, CredentialsGoOnlyToTheAccountsOrigin)
{
    const auto ok = [](const RecordedRequest&) { return CannedAnswer{httpAnswer(200, "x", "text/plain")}; };
    HttpResponder account(ok);
    HttpResponder otherPort(ok);
    HttpResponder otherHost(ok, QHostAddress(QStringLiteral("127.0.0.2")));
    // In the first pass the settings name the origin. In the second they don't, so the transport
    // has to take it from its first request, which is why the account's server leads the list
    // below.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "origin named in the settings" : "origin of the first request");
        DavSettings settings = quick();
        if (named)
            settings.origin = account.url(QStringLiteral("/dav/principals/"));
        DavTransport transport(settings);
        // The account comes round again at the end to show that visits to other origins neither
        // move the stored origin nor stop later credentials for the right one.
        for (HttpResponder* server : {&account, &otherPort, &otherHost, &account})
            offUi([&] { return transport.send(get(server->url(QStringLiteral("/dav/item.ics")))); });
        // Both passes expect the same value, although the settings named a URL with the path
        // /dav/principals/ and the first request used /dav/item.ics. The path therefore plays no
        // part in the origin.
        EXPECT_EQ(transport.origin(), account.url(QString()));
    }
    // Two visits in each of two passes make 4, and all of them must carry the password.
    ASSERT_EQ(account.requests().size(), 4u);
    for (const RecordedRequest& seen : account.requests())
        EXPECT_EQ(seen.headers.value("authorization"), "Basic " + QByteArray("alice:s3cret").toBase64());
    // One visit to each of two servers in two passes, again 4. Without this count the loop below
    // would pass on empty request lists and prove nothing.
    ASSERT_EQ(otherPort.requests().size() + otherHost.requests().size(), 4u);
    for (const HttpResponder* server : {&otherPort, &otherHost})
        for (const RecordedRequest& seen : server->requests())
            EXPECT_FALSE(seen.headers.contains("authorization")) << "credentials went to port " << server->port();
}

TEST(DavTransport, RedirectOnTheSameOriginIsFollowedWithTheSameRequest)
{
    // The Location here is a bare path, so the transport has to resolve it against the URL it
    // asked for.
    HttpResponder server([](const RecordedRequest& r) {
        if (r.path == "/.well-known/caldav")
            return CannedAnswer{httpAnswer(301, {}, {}, {{"Location", "/dav/"}})};
        return CannedAnswer{httpAnswer(207, "<D:multistatus xmlns:D=\"DAV:\"/>")};
    });
    DavTransport transport(quick());
    DavRequest r = get(server.url(QStringLiteral("/.well-known/caldav")));
    r.method = "PROPFIND";
    r.depth = "0";
    r.body = "<D:propfind xmlns:D=\"DAV:\"/>";
    const DavReply reply = offUi([&] { return transport.send(r); });
    EXPECT_EQ(reply.status, 207);
    // The reply names the URL that finally answered, not the one requested; relative hrefs in the
    // body have to be resolved against it.
    EXPECT_EQ(reply.url.path(), QStringLiteral("/dav/"));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // Some HTTP clients turn a redirected request into a GET without a body. Here the method, the
    // Depth header and the body must all survive, or the server would answer a different question.
    EXPECT_EQ(seen[1].method, "PROPFIND");
    EXPECT_EQ(seen[1].headers.value("depth"), "0");
    EXPECT_EQ(seen[1].body, r.body);
    // The redirect stays on the same scheme, host and port, so the credentials go along.
    EXPECT_TRUE(seen[1].headers.contains("authorization"));
}

TEST(DavTransport, RedirectLoopsEnd)
{
    HttpResponder server([](const RecordedRequest& r) {
        // /a points to /b and /b back to /a, so no answer ever ends the chain.
        return CannedAnswer{httpAnswer(302, {}, {}, {{"Location", r.path == "/a" ? "/b" : "/a"}})};
    });
    DavTransport transport(quick());
    const DavError e = failureOf(transport, get(server.url(QStringLiteral("/a"))));
    // A chain that never ends is reported as Http, which keeps it apart from Redirect, the kind
    // used when the target lies on another host.
    EXPECT_EQ(e.kind(), DavError::Kind::Http);
    // The first request and at most six redirects. This is a ceiling, so the transport may give up
    // sooner.
    EXPECT_LE(server.requests().size(), 7u);
}

TEST(DavTransport, BlockingCallsAreRefusedOnTheUserInterfaceThread)
{
    HttpResponder server([](const RecordedRequest&) { return CannedAnswer{httpAnswer(200, "x", "text/plain")}; });
    DavTransport transport(quick());
    try {
        // Called directly on the test's own thread, which counts as the UI thread here. That is
        // why the other tests wrap their blocking calls in offUi.
        transport.send(get(server.url()));
        ADD_FAILURE() << "waited on the UI thread";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::WrongThread);
    }
    // The thread check comes before any network activity, so a refused call leaves no trace on the
    // server.
    EXPECT_TRUE(server.requests().empty());
    // The same call from a worker goes through.
    EXPECT_EQ(offUi([&] { return transport.send(get(server.url())); }).body, "x");
}

TEST(DavTransport, PasswordsDoNotTravelInClearTextToAnotherMachine)
{
    // The user and password from quick() are what makes plain http unacceptable. The same settings
    // work over http in the other tests because those servers are on loopback, and the proxy test
    // reaches a .invalid host over http because it has no credentials.
    DavTransport transport(quick());
    // Refused before any connection is made: .invalid never resolves, and nothing is sent.
    const DavError e = failureOf(transport, get(QUrl(QStringLiteral("http://caldav.invalid/"))));
    EXPECT_EQ(e.kind(), DavError::Kind::Insecure);
}

TEST(DavTransport, CancelEndsAWaitingRequest)
{
    HttpResponder responder([](const RecordedRequest&) { return CannedAnswer{{}, CannedAnswer::Silent}; });
    DavSettings settings = quick();
    // Both bounds lie far beyond the 5 s wait below, so a result within that time can only come
    // from the cancel.
    settings.transferTimeout = 30000ms;
    settings.requestDeadline = 60000ms;
    DavTransport transport(settings);
    std::promise<DavResult> done;
    auto result = done.get_future();
    // start returns an id at once and delivers the result through the callback, so unlike send it
    // may be called on this thread.
    const quint64 id = transport.start(get(responder.url()), [&done](const DavResult& r) { done.set_value(r); });
    // Waits up to 200 × 10 ms = 2 s for the request to reach the server, so that the cancel meets
    // a request in flight and not one that is still to be sent.
    for (int i = 0; i < 200 && responder.requests().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    transport.cancel(id);
    // Asserted, because get() on a future that is not ready would block the test for as long as
    // the request does.
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    const DavResult r = result.get();
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind(), DavError::Kind::Cancelled);
}

TEST(DavTransport, BadXmlFromTheServerIsAParseError)
{
    HttpResponder server([](const RecordedRequest&) {
        // The HTTP answer is complete and the first response element is intact; only the closing
        // tag is cut. The kind must be Parse and not Network, and the one readable href must not
        // be returned as if it were the full listing.
        return CannedAnswer{httpAnswer(207, "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href></D:multi")};
    });
    DavTransport transport(quick());
    DavClient client(transport);
    try {
        offUi([&] { return client.listItems(server.url(QStringLiteral("/alice/calendar/"))); });
        ADD_FAILURE() << "accepted";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::Parse);
    }
}

TEST(DavTransport, OutboxFreeBusyRequestAndReply)
{
    // The answer as Apple Calendar Server and sabre/dav give it; neither test server has an outbox.
    const QByteArray answer = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<C:schedule-response xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
        "<C:response><C:recipient><D:href>mailto:bob@example.org</D:href></C:recipient>"
        "<C:request-status>2.0;Success</C:request-status><C:calendar-data>BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "METHOD:REPLY\r\nBEGIN:VFREEBUSY\r\nDTSTART:20270302T000000Z\r\nDTEND:20270303T000000Z\r\n"
        "FREEBUSY;FBTYPE=BUSY:20270302T140000Z/20270302T150000Z\r\nEND:VFREEBUSY\r\nEND:VCALENDAR\r\n"
        "</C:calendar-data></C:response></C:schedule-response>";
    HttpResponder server([answer](const RecordedRequest&) { return CannedAnswer{httpAnswer(200, answer)}; });
    DavTransport transport(quick());
    DavClient client(transport);
    const QDateTime start(QDate(2027, 3, 2), QTime(0, 0), Qt::UTC);
    const auto replies = offUi([&] {
        return client.outboxFreeBusy(server.url(QStringLiteral("/alice/outbox/")), QStringLiteral("mailto:alice@example.org"),
                                     {QStringLiteral("mailto:bob@example.org\r\nATTENDEE:mailto:eve@example.org")},
                                     start, start.addDays(1));
    });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].requestStatus, QStringLiteral("2.0;Success"));
    // XML readers turn CR LF in text into LF, so the check stays within a single line of the
    // calendar data.
    EXPECT_TRUE(replies[0].calendarData.contains("FREEBUSY;FBTYPE=BUSY:20270302T140000Z/20270302T150000Z"));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/alice/outbox/");
    EXPECT_TRUE(seen[0].headers.value("content-type").startsWith("text/calendar"));
    const QByteArray& body = seen[0].body;
    EXPECT_TRUE(body.contains("METHOD:REQUEST\r\n"));
    EXPECT_TRUE(body.contains("BEGIN:VFREEBUSY\r\n"));
    EXPECT_TRUE(body.contains("DTSTART:20270302T000000Z\r\n"));
    // The end is start.addDays(1), so 2 March 00:00 UTC becomes 3 March 00:00 UTC. Both times are
    // written in UTC with a trailing Z.
    EXPECT_TRUE(body.contains("DTEND:20270303T000000Z\r\n"));
    EXPECT_TRUE(body.contains("ORGANIZER:mailto:alice@example.org\r\n"));
    // A line break inside an address cannot add a property of its own.
    EXPECT_FALSE(body.contains("\r\nATTENDEE:mailto:eve@example.org"));
    // One recipient was passed, so exactly one line may begin with ATTENDEE. The injected text may
    // remain inside that line, as long as it does not start a new one.
    EXPECT_EQ(body.count("\r\nATTENDEE:"), 1);
}

TEST(DavTransport, AnswerLargerThanTheLimitIsCutOff)
{
    // 65536 bytes against a limit of 4096. The server sends a correct and complete answer, so the
    // limit alone can make the request fail.
    const QByteArray huge(64 * 1024, 'x');
    HttpResponder server([&](const RecordedRequest&) { return CannedAnswer{httpAnswer(200, huge, "text/calendar")}; });
    DavSettings settings = quick();
    settings.maxResponseBytes = 4096;
    DavTransport transport(settings);
    const DavError e = failureOf(transport, get(server.url()));
    // Going over the limit is reported as Parse, the same kind as an unreadable document, not as a
    // network failure.
    EXPECT_EQ(e.kind(), DavError::Kind::Parse) << e.what();
}

TEST(DavTransport, ProxyFromTheEnvironmentButNotForLoopback)
{
    HttpResponder proxy([](const RecordedRequest&) { return CannedAnswer{httpAnswer(200, "via proxy", "text/plain")}; });
    HttpResponder direct([](const RecordedRequest&) { return CannedAnswer{httpAnswer(200, "direct", "text/plain")}; });
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore below needs that difference to choose between unsetting and writing
    // back.
    const QByteArray saved = qgetenv("http_proxy");
    // Set before the transport is constructed, so it applies whether the environment is read at
    // construction or at each request.
    qputenv("http_proxy", proxy.url().toEncoded());
    DavTransport transport(DavSettings{}); // no credentials: plain http to another host is then allowed
    // The proxy answers for a host that does not exist; nothing leaves this machine.
    const DavReply viaProxy = offUi([&] { return transport.send(get(QUrl(QStringLiteral("http://calendar.invalid/dav/")))); });
    const DavReply local = offUi([&] { return transport.send(get(direct.url(QStringLiteral("/dav/")))); });
    // The variable is restored before the first check, because a failing ASSERT returns from the
    // test and would leave the proxy set for the tests after it.
    if (saved.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", saved);
    EXPECT_EQ(viaProxy.body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A proxy receives the full URL in the request line instead of a bare path, which shows that
    // the request was really made in proxy form.
    EXPECT_EQ(proxy.requests()[0].path, "http://calendar.invalid/dav/");
    EXPECT_EQ(local.body, "direct");
    EXPECT_EQ(direct.requests().size(), 1u);
}

TEST(DavTransport, ACompletionThatThrowsLeavesTheWorkerRunning)
{
    HttpResponder server([](const RecordedRequest&) { return CannedAnswer{httpAnswer(200, "ok", "text/plain")}; });
    DavTransport transport(quick());
    std::promise<void> thrown;
    // An exception that left the worker's thread function would end the whole process. Reaching
    // the last line of this test therefore already shows that it was contained.
    transport.start(get(server.url()), [&thrown](const DavResult&) {
        // Fulfilled before the throw, so the waiting test learns that the callback ran.
        thrown.set_value();
        throw std::runtime_error("caller's fault");
    });
    ASSERT_EQ(thrown.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(offUi([&] { return transport.send(get(server.url())); }).body, "ok");
}

TEST(DavTransport, CancelAllAndDestructionEndEveryWaitingRequest)
{
    HttpResponder responder([](const RecordedRequest&) { return CannedAnswer{{}, CannedAnswer::Silent}; });
    DavSettings settings = quick();
    settings.transferTimeout = 30000ms;
    settings.requestDeadline = 60000ms;
    // Declared outside the block so that the promises outlive the transport, whose destruction
    // still runs callbacks that write to them.
    std::vector<std::promise<DavError::Kind>> first(3), second(3);
    {
        DavTransport transport(settings);
        for (auto& done : first)
            transport.start(get(responder.url()), [&done](const DavResult& r) {
                // A success has no error to read, so it is mapped to Http, a kind that the
                // comparison with Cancelled below rejects.
                done.set_value(r.error ? r.error->kind() : DavError::Kind::Http);
            });
        // Waits up to 300 × 10 ms = 3 s until all three requests have arrived, so cancelAll acts
        // on requests that are truly waiting.
        for (int i = 0; i < 300 && responder.requests().size() < first.size(); ++i)
            std::this_thread::sleep_for(10ms);
        transport.cancelAll();
        for (auto& done : first) {
            auto f = done.get_future();
            ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
            EXPECT_EQ(f.get(), DavError::Kind::Cancelled);
        }
        // New requests are accepted after cancelAll, which ends what is pending but does not close
        // the transport. Nothing waits for these to arrive, so destruction may find them at any
        // stage.
        for (auto& done : second)
            transport.start(get(responder.url()), [&done](const DavResult& r) {
                done.set_value(r.error ? r.error->kind() : DavError::Kind::Http);
            });
    }
    // The transport is gone: everything it had was answered, nothing hangs.
    for (auto& done : second) {
        auto f = done.get_future();
        // A wait of zero seconds: the destructor must have run the callbacks before it returned,
        // not merely have asked for the requests to end.
        ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(f.get(), DavError::Kind::Cancelled);
    }
}
