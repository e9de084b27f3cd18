#pragma once
// HTTP for a CalDAV/CardDAV account. One worker thread owns the QNetworkAccessManager, so requests
// may be started from any thread; answers come back through a callback (run on the worker thread) or
// through a blocking call, which refuses the user-interface thread. Every request has a bounded time:
// a transfer timeout for a silent server and a deadline for one that trickles. Credentials are sent
// only to the account's origin, whatever URL a server names: a request elsewhere goes without them, and
// a redirect elsewhere is reported, not followed. Proxies come from the environment (http_proxy,
// https_proxy, no_proxy), never for this machine's loopback.
#include "calendar/dav/daverror.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace calendar::dav {

struct DavSettings {
    QString user;
    QString password; // kept in memory only; never logged
    // The account's origin (scheme, host, port): the only one credentials go to. Empty: the origin of
    // the first request sent.
    QUrl origin;
    // SHA-256 of a certificate the user chose to trust (a self-signed server); hex, colons allowed.
    QByteArray trustedCertificateSha256;
    std::chrono::milliseconds transferTimeout{20000};
    std::chrono::milliseconds requestDeadline{120000};
    int maxRedirects = 5;
    // An answer larger than this is cut off and reported: a server cannot make us hold gigabytes.
    qint64 maxResponseBytes = qint64(256) * 1024 * 1024;
};

struct DavRequest {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body;
    QByteArray contentType;
    QByteArray depth; // "0", "1" or empty for none
    QList<QPair<QByteArray, QByteArray>> headers;
    // A tighter bound than the settings' maxResponseBytes for this answer; 0: the settings' bound.
    qint64 maxResponseBytes = 0;
};

struct DavReply {
    int status = 0;
    QUrl url; // where the answer came from, after same-origin redirects
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
};

struct DavResult {
    DavReply reply;
    std::optional<DavError> error;
};

class DavTransport {
public:
    explicit DavTransport(DavSettings settings);
    ~DavTransport();
    DavTransport(const DavTransport&) = delete;
    DavTransport& operator=(const DavTransport&) = delete;

    const DavSettings& settings() const { return m_settings; }
    // Where credentials go: the settings' origin, else that of the first request; empty before then.
    QUrl origin() const;

    using Completion = std::function<void(const DavResult&)>;
    // Starts a request; done runs exactly once, on the worker thread. Returns an id for cancel().
    quint64 start(DavRequest request, Completion done);
    void cancel(quint64 id);
    void cancelAll();

    // Sends and waits, at most the request's deadline; throws DavError. Not on the user-interface
    // thread: the program never waits there for a server.
    DavReply send(const DavRequest& request);

    // Two URLs share an origin when scheme, host and port agree.
    static bool sameOrigin(const QUrl& a, const QUrl& b);

private:
    class Worker;
    DavSettings m_settings;
    std::unique_ptr<Worker> m_worker;
};

} // namespace calendar::dav
