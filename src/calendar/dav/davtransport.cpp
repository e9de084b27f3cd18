/*
 * Carries an account's HTTP requests on one worker thread and sorts every outcome into a reply or
 * a DavError. A request is posted to the worker, where begin() registers it under its id and
 * starts its deadline, send() hands it to Qt, and finished() judges the answer. A redirect goes
 * back through send() under the same id; everything else ends in finish(), which drops the entry
 * and runs the callback. The table of pending requests is touched on the worker thread only and so
 * has no lock, while the origin is read from other threads under a mutex. The blocking send()
 * waits on a future that such a callback fills.
 */
#include "calendar/dav/davtransport.h"

#include "calendar/dav/caldavlog.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

namespace calendar::dav {

namespace {

// Keeps only the hex digits, in lower case, so that "AB:0F" becomes "ab0f" and can be compared
// directly with the output of toHex().
QByteArray normalisedFingerprint(const QByteArray& text)
{
    QByteArray hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += char(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A body shorter than announced; only where no content coding changed the length on the way.
bool truncated(const DavReply& reply)
{
    const QByteArray length = reply.header("Content-Length");
    if (length.isEmpty() || !reply.header("Content-Encoding").isEmpty())
        return false;
    bool ok = false;
    const qint64 expected = length.trimmed().toLongLong(&ok);
    // An unreadable length proves nothing and counts as complete. With 500 announced, a body of
    // 320 bytes is truncated; one longer than announced is not.
    return ok && reply.body.size() < expected;
}

bool isRedirect(int status)
{
    // Other 3xx answers, such as 304, are not redirects here and are never followed.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

DavError statusError(int status, const QUrl& url)
{
    using K = DavError::Kind;
    // User info is stripped because this text ends up in messages and logs, and a URL may carry a
    // password there.
    const QString where = url.toDisplayString(QUrl::RemoveUserInfo);
    switch (status) {
    case 401: return DavError(K::Unauthorized, QStringLiteral("The server refused the user name or password (%1)").arg(where), status, url);
    case 403: return DavError(K::Forbidden, QStringLiteral("Access denied by the server (%1)").arg(where), status, url);
    case 404: return DavError(K::NotFound, QStringLiteral("Not found on the server (%1)").arg(where), status, url);
    default: return DavError(K::Http, QStringLiteral("The server answered %1 (%2)").arg(status).arg(where), status, url);
    }
}

// Proxies as the environment names them; a server on this machine is always reached directly.
class EnvironmentProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        if (isLoopback(query.url()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

} // namespace

// Gives the first header of that name, ignoring case. An absent header and an empty one look the
// same to the caller.
QByteArray DavReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool DavTransport::sameOrigin(const QUrl& a, const QUrl& b)
{
    const int defaultA = a.scheme() == QLatin1String("https") ? 443 : 80;
    const int defaultB = b.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultA) == b.port(defaultB);
}

// Owns the thread and everything that lives on it. Public methods post their work to m_context;
// the private ones run on the worker thread and rely on that instead of locking the table.
class DavTransport::Worker {
public:
    explicit Worker(const DavSettings& settings) : m_settings(settings)
    {
        m_thread.setObjectName(QStringLiteral("rostiva-dav"));
        // Calls and signals aimed at this object run on the worker thread, which is what puts all
        // the lambdas below there.
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }

    // Waits for the worker to run the cleanup, so it must not run on the worker thread itself:
    // destroying the transport from inside a completion would deadlock.
    ~Worker()
    {
        // The manager and its replies belong to the worker thread: end them there, then stop it.
        QMetaObject::invokeMethod(&m_context, [this] {
            abortAll();
            // Whatever the aborts did not already report is completed here, so no registered
            // caller is left waiting. Each finish() removes its entry, which ends the loop.
            while (!m_pending.empty())
                finish(m_pending.begin()->first, DavResult{{}, DavError(DavError::Kind::Cancelled, QStringLiteral("Request cancelled"))});
            m_manager.reset();
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool onWorkerThread() const { return QThread::currentThread() == &m_thread; }

    QUrl origin() const
    {
        std::lock_guard lock(m_originMutex);
        return m_origin;
    }

    void setOrigin(const QUrl& url)
    {
        std::lock_guard lock(m_originMutex);
        m_origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    }

    quint64 start(DavRequest request, Completion done)
    {
        // The id is drawn on the calling thread, so the caller has it before the request has
        // necessarily begun. Ids start at 1.
        const quint64 id = ++m_nextId;
        QMetaObject::invokeMethod(&m_context, [this, id, request = std::move(request), done = std::move(done)]() mutable {
            begin(id, std::move(request), std::move(done));
        }, Qt::QueuedConnection);
        return id;
    }

    void cancel(quint64 id)
    {
        QMetaObject::invokeMethod(&m_context, [this, id] {
            auto it = m_pending.find(id);
            if (it == m_pending.end()) {
                // An id above the highest begun is kept for begin() to find; any other id without
                // an entry is taken as finished and ignored. With 7 the highest begun, cancel(9)
                // is remembered and cancel(5) does nothing.
                if (id > m_highestBegun)
                    m_cancelledEarly.insert(id); // cancelled before it began
                return;
            }
            // The flag must be set before abort(), which reports finished at once: finished()
            // reads it to tell a cancel from a timeout, and the entry is gone by the time abort()
            // returns.
            it->second.cancelled = true;
            if (it->second.reply)
                it->second.reply->abort();
        }, Qt::QueuedConnection);
    }

    void cancelAll()
    {
        // Reaches the requests that have begun when the worker gets to this call; one started
        // afterwards is not affected.
        QMetaObject::invokeMethod(&m_context, [this] { abortAll(); }, Qt::QueuedConnection);
    }

private:
    // One request from begin() to finish(), kept across redirects. The flags record why we aborted
    // a reply, since Qt's error code alone does not tell these cases apart.
    struct Pending {
        DavRequest request;
        Completion done;
        QUrl asked; // the URL the caller asked for: redirects stay on its origin
        // Clears itself when Qt deletes the reply, so the null checks before abort() are enough.
        QPointer<QNetworkReply> reply;
        std::unique_ptr<QTimer> deadline;
        int redirects = 0;
        bool cancelled = false;
        bool overDeadline = false;
        bool tooLarge = false;
    };

    void abortAll()
    {
        // abort() reports finished at once, which removes the entry: walk a copy.
        std::vector<QPointer<QNetworkReply>> replies;
        for (auto& [id, p] : m_pending) {
            // Every entry is marked before the first abort, because an abort runs completions and
            // changes the table.
            p.cancelled = true;
            replies.push_back(p.reply);
        }
        for (const QPointer<QNetworkReply>& reply : replies)
            if (reply)
                reply->abort();
    }

    // Built on first use rather than in the constructor, because the manager must be created on
    // the thread that uses it, and send() is already there.
    QNetworkAccessManager& manager()
    {
        if (!m_manager) {
            // authenticationRequired stays unconnected: the password given is tried once and a
            // refusal reported, never retried.
            m_manager = std::make_unique<QNetworkAccessManager>();
            // Qt must not follow redirects itself: finished() has to check the target's origin and
            // count the hops first.
            m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
            m_manager->setProxyFactory(new EnvironmentProxies); // the manager owns it
        }
        return *m_manager;
    }

    void begin(quint64 id, DavRequest request, Completion done)
    {
        m_highestBegun = std::max(m_highestBegun, id);
        if (m_cancelledEarly.erase(id)) {
            // finish() reports only through an entry, so one is made just to hold the callback.
            m_pending[id].done = std::move(done);
            finish(id, DavResult{{}, DavError(DavError::Kind::Cancelled, QStringLiteral("Request cancelled"), 0, request.url)});
            return;
        }
        Pending& p = m_pending[id];
        p.asked = request.url;
        {
            // The lock ends with this block because send() below reads the origin through the same
            // mutex, which is not recursive. An origin already set is kept, so later requests
            // cannot move it.
            std::lock_guard lock(m_originMutex);
            if (m_origin.isEmpty())
                m_origin = request.url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        }
        p.request = std::move(request);
        p.done = std::move(done);
        p.deadline = std::make_unique<QTimer>();
        p.deadline->setSingleShot(true);
        // Captures the id, not the entry, because the request may be over when the timer fires.
        QObject::connect(p.deadline.get(), &QTimer::timeout, &m_context, [this, id] {
            auto it = m_pending.find(id);
            if (it == m_pending.end())
                return;
            it->second.overDeadline = true;
            if (it->second.reply)
                it->second.reply->abort();
        });
        // Started once per request and not by send(), so all redirects together share this one
        // deadline.
        p.deadline->start(m_settings.requestDeadline);
        send(id);
    }

    // Issues the request as the entry now describes it: called by begin(), and again by finished()
    // for each redirect. The entry must exist, and the credentials check is made afresh for the
    // current URL.
    void send(quint64 id)
    {
        Pending& p = m_pending.at(id);
        const DavRequest& r = p.request;
        // Credentials go to the account's origin only: an href the server names elsewhere is asked
        // without them.
        const bool credentials = !m_settings.user.isEmpty() && DavTransport::sameOrigin(r.url, origin());
        if (!m_settings.user.isEmpty() && !credentials)
            qCInfo(lcCalDav) << r.method << r.url.toDisplayString(QUrl::RemoveUserInfo)
                             << "is not on the account's origin: asked without credentials";
        if (credentials && r.url.scheme() != QLatin1String("https") && !isLoopback(r.url)) {
            // Nothing has gone out yet at this point. finish() destroys the entry that p and r
            // refer to, so neither may be used after it.
            finish(id, DavResult{{}, DavError(DavError::Kind::Insecure,
                QStringLiteral("The password would travel unencrypted to %1; use an https address").arg(r.url.host()),
                0, r.url)});
            return;
        }
        QNetworkRequest nr(r.url);
        // Limits the time without progress, in milliseconds; a server that keeps sending a little
        // is stopped by the deadline instead.
        nr.setTransferTimeout(int(m_settings.transferTimeout.count()));
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Keeps Qt from adding credentials it has cached, so the header set below is the only one
        // and a request elsewhere stays without.
        nr.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        nr.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        nr.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Rostiva"));
        // Basic authentication is sent up front, without waiting for a 401 challenge.
        if (credentials)
            nr.setRawHeader("Authorization", "Basic " + (m_settings.user + QLatin1Char(':') + m_settings.password).toUtf8().toBase64());
        if (!r.depth.isEmpty())
            nr.setRawHeader("Depth", r.depth);
        if (!r.contentType.isEmpty())
            nr.setHeader(QNetworkRequest::ContentTypeHeader, r.contentType);
        // Set last, so a caller's header replaces one of the same name set above.
        for (const auto& [key, value] : r.headers)
            nr.setRawHeader(key, value);

        QNetworkReply* reply = manager().sendCustomRequest(nr, r.method, r.body);
        p.reply = reply;
        QObject::connect(reply, &QNetworkReply::sslErrors, &m_context, [this, reply](const QList<QSslError>& errors) {
            trustPinned(reply, errors);
        });
        // A request can tighten the bound but not widen it: under the default 256 MiB, asking for
        // 1 MiB gives 1 MiB and asking for 512 MiB still gives 256 MiB.
        const qint64 limit = r.maxResponseBytes > 0 ? std::min(r.maxResponseBytes, m_settings.maxResponseBytes)
                                                    : m_settings.maxResponseBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, &m_context, [this, id, reply, limit](qint64 received, qint64) {
            // An answer of exactly the limit still passes. The check runs while data arrives, so
            // an oversized answer is stopped without being read to its end.
            if (received <= limit)
                return;
            auto it = m_pending.find(id);
            if (it != m_pending.end())
                it->second.tooLarge = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, &m_context, [this, id, reply] { finished(id, reply); });
    }

    // Accepts the listed errors, whatever they are, only when the server's own certificate has the
    // pinned digest. Without a pin or a match the handshake fails, and finished() reports Tls with
    // the fingerprint offered.
    void trustPinned(QNetworkReply* reply, const QList<QSslError>& errors)
    {
        const QByteArray pinned = normalisedFingerprint(m_settings.trustedCertificateSha256);
        if (pinned.isEmpty())
            return;
        const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
        if (!peer.isNull() && peer.digest(QCryptographicHash::Sha256).toHex() == pinned)
            reply->ignoreSslErrors(errors);
    }

    // Turns Qt's outcome into a result, and the order of the tests matters: our own abort reasons
    // come first because Qt reports an abort as an error too, then connection failures, then the
    // status. A 404 cut short is therefore a Network error, not NotFound.
    void finished(quint64 id, QNetworkReply* reply)
    {
        auto it = m_pending.find(id);
        // We are inside the reply's own signal, so it may not be deleted directly.
        reply->deleteLater();
        if (it == m_pending.end())
            return;
        Pending& p = it->second;
        const QUrl url = p.request.url;
        DavResult result;
        result.reply.url = url;
        // Becomes 0 when no HTTP answer arrived at all, which the Network case below relies on.
        result.reply.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An aborted reply is already closed and cannot be read.
        if (reply->isOpen())
            result.reply.body = reply->readAll();
        for (const auto& pair : reply->rawHeaderPairs())
            result.reply.headers.append({pair.first, pair.second});

        const QNetworkReply::NetworkError error = reply->error();
        const int status = result.reply.status;
        using K = DavError::Kind;
        if (p.cancelled) {
            result.error = DavError(K::Cancelled, QStringLiteral("Request cancelled"), 0, url);
        } else if (p.tooLarge) {
            // The part received before the abort is dropped, so a caller cannot mistake it for a
            // whole answer.
            result.reply.body.clear();
            const qint64 limit = p.request.maxResponseBytes > 0
                ? std::min(p.request.maxResponseBytes, m_settings.maxResponseBytes) : m_settings.maxResponseBytes;
            result.error = DavError(K::Parse, QStringLiteral("The server's answer is larger than %1 bytes (%2)")
                                    .arg(limit).arg(url.toDisplayString(QUrl::RemoveUserInfo)), status, url);
        } else if (p.overDeadline || error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
            // Only the transfer timeout aborts a reply other than ours, and Qt reports it as cancelled.
            result.error = DavError(K::Timeout, QStringLiteral("The server did not answer in time (%1)").arg(url.host()), 0, url);
        } else if (error == QNetworkReply::SslHandshakeFailedError) {
            const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
            DavError e(K::Tls, QStringLiteral("The server's certificate is not trusted (%1)").arg(url.host()), 0, url);
            if (!peer.isNull())
                e.withCertificate(peer.digest(QCryptographicHash::Sha256).toHex());
            result.error = e;
        } else if (status == 0 || (error != QNetworkReply::NoError && status < 400 && !isRedirect(status))) {
            // Qt also flags 4xx and 5xx answers as errors; those pass by here to be sorted by
            // status below. A 200 whose connection broke while the body was arriving ends here.
            result.error = DavError(K::Network, QStringLiteral("No connection to the server: %1").arg(reply->errorString()), 0, url);
        } else if (truncated(result.reply)) {
            // Qt reports a connection closed short of Content-Length as a success.
            result.error = DavError(K::Network, QStringLiteral("The connection to the server ended mid-answer (%1)").arg(url.host()), status, url);
        } else if (isRedirect(status)) {
            const QUrl target = url.resolved(QUrl::fromEncoded(result.reply.header("Location")));
            if (!target.isValid() || target.isEmpty()) {
                result.error = DavError(K::Parse, QStringLiteral("A redirect without a target (%1)").arg(url.toDisplayString()), status, url);
            } else if (!DavTransport::sameOrigin(target, p.asked)) {
                result.error = DavError(K::Redirect,
                    QStringLiteral("The server sends us on to %1; that address must be given explicitly").arg(target.toDisplayString(QUrl::RemoveUserInfo)),
                    status, url);
                result.error->withLocation(target);
            } else if (++p.redirects > m_settings.maxRedirects) {
                // With a limit of 5, the fifth redirect is followed and the sixth ends here.
                result.error = DavError(K::Http, QStringLiteral("Too many redirects (%1)").arg(url.toDisplayString()), status, url);
            } else {
                qCDebug(lcCalDav) << "following" << status << "to" << target.toDisplayString(QUrl::RemoveUserInfo);
                p.request.url = target;
                // Only 303 turns the request into a plain GET. After 301, 302, 307 and 308 the
                // method and body are repeated, so a PROPFIND stays a PROPFIND.
                if (status == 303) {
                    p.request.method = "GET";
                    p.request.body.clear();
                    p.request.contentType.clear();
                }
                // The same entry goes round again, so this returns without finish() and the caller
                // hears only of the last answer.
                send(id);
                return;
            }
        } else if (status >= 400) {
            result.error = statusError(status, url);
        }
        if (result.error)
            qCDebug(lcCalDav) << p.request.method << url.toDisplayString(QUrl::RemoveUserInfo) << "failed:" << result.error->what();
        finish(id, std::move(result));
    }

    void finish(quint64 id, DavResult result)
    {
        // Taking the entry out first makes the callback run at most once: a second finish() for
        // the same id finds nothing. It also keeps the entry alive here while the callback runs.
        auto node = m_pending.extract(id);
        if (node.empty())
            return;
        Pending& p = node.mapped();
        if (p.deadline) {
            // This may run inside the timer's own timeout: let Qt delete it afterwards.
            p.deadline->stop();
            p.deadline.release()->deleteLater();
        }
        if (!p.done)
            return;
        // The callback runs inside the worker's event loop, which no exception may cross.
        try {
            p.done(result);
        } catch (const std::exception& e) {
            qCWarning(lcCalDav) << "a request's completion failed:" << e.what();
        } catch (...) {
            qCWarning(lcCalDav) << "a request's completion failed";
        }
    }

    // A constant copy, so it can be read on the worker thread without a lock.
    const DavSettings m_settings;
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::map<quint64, Pending> m_pending;
    std::set<quint64> m_cancelledEarly;
    quint64 m_highestBegun = 0;
    // Atomic because start() may be called from several threads at once.
    std::atomic<quint64> m_nextId{0};
    mutable std::mutex m_originMutex;
    QUrl m_origin;
};

// The worker is built from m_settings, so that member must stay declared before m_worker in the
// class.
DavTransport::DavTransport(DavSettings settings)
    : m_settings(std::move(settings)), m_worker(std::make_unique<Worker>(m_settings))
{
    // Set before any request can start, so begin() finds an origin and does not take the first
    // request's.
    if (!m_settings.origin.isEmpty())
        m_worker->setOrigin(m_settings.origin);
}

QUrl DavTransport::origin() const { return m_worker->origin(); }

// Defined here, where Worker is a complete type, as its unique_ptr needs.
DavTransport::~DavTransport() = default;

quint64 DavTransport::start(DavRequest request, Completion done)
{
    return m_worker->start(std::move(request), std::move(done));
}

void DavTransport::cancel(quint64 id) { m_worker->cancel(id); }

void DavTransport::cancelAll() { m_worker->cancelAll(); }

DavReply DavTransport::send(const DavRequest& request)
{
    const QCoreApplication* app = QCoreApplication::instance();
    // On the worker thread the wait would block the very thread that has to deliver the answer.
    if ((app && QThread::currentThread() == app->thread()) || m_worker->onWorkerThread())
        throw DavError(DavError::Kind::WrongThread,
            QStringLiteral("A server request must not wait on the user-interface thread"), 0, request.url);

    // Shared with the callback, which may still run after this function has given up and thrown.
    auto promise = std::make_shared<std::promise<DavResult>>();
    std::future<DavResult> future = promise->get_future();
    const quint64 id = start(request, [promise](const DavResult& r) { promise->set_value(r); });
    // The worker enforces the deadline itself; this is the backstop should its thread be stuck.
    const auto backstop = m_settings.requestDeadline + std::chrono::seconds(5);
    // With the default deadline of 120 s this waits up to 125 s, and after the cancel 2 s more, so
    // 127 s at worst.
    if (future.wait_for(backstop) != std::future_status::ready) {
        cancel(id);
        // If the cancel gets through, its result is in the future and is handled below like any
        // other; only a worker that stays silent leads to this Timeout.
        if (future.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
            throw DavError(DavError::Kind::Timeout, QStringLiteral("The server did not answer in time (%1)").arg(request.url.host()), 0, request.url);
    }
    DavResult result = future.get();
    if (result.error)
        throw *result.error;
    return std::move(result.reply);
}

} // namespace calendar::dav
