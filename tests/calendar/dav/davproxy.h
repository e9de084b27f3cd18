#pragma once
// A real server behind a meddling proxy: every request goes on to the server unchanged, and a test may
// answer some itself (a canned answer, silence, a cut connection) or spoil what the server answered
// (broken XML, a cut-off item). So the faults a store must survive happen on top of a real server's
// real data, at the request the test picks.
#include "davservers.h"
#include "httpresponder.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <functional>
#include <mutex>
#include <optional>

namespace davtest {

class DavProxy {
public:
    // A canned answer instead of the server's; nullopt passes the request on.
    using Before = std::function<std::optional<CannedAnswer>(const RecordedRequest&)>;
    // Changes the server's answer before it goes back.
    using After = std::function<void(const RecordedRequest&, int& status, QByteArray& body)>;

    explicit DavProxy(QUrl upstream)
        : m_upstream(std::move(upstream)), m_responder([this](const RecordedRequest& r) { return serve(r); })
    {
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_responder.port()); }
    QUrl url(const QString& path = QStringLiteral("/")) const { return m_responder.url(path); }
    std::vector<RecordedRequest> requests() const { return m_responder.requests(); }

    void setBefore(Before before)
    {
        std::lock_guard lock(m_mutex);
        m_before = std::move(before);
    }
    void setAfter(After after)
    {
        std::lock_guard lock(m_mutex);
        m_after = std::move(after);
    }
    // From now on, every request after the next `count` gets its connection cut (a server dying);
    // a negative count passes everything again.
    void cutAfter(int count)
    {
        std::lock_guard lock(m_mutex);
        m_cutAfter = count;
    }

private:
    CannedAnswer serve(const RecordedRequest& r)
    {
        Before before;
        After after;
        {
            std::lock_guard lock(m_mutex);
            if (m_cutAfter == 0)
                return {QByteArray(), CannedAnswer::CutOff};
            if (m_cutAfter > 0)
                --m_cutAfter;
            before = m_before;
            after = m_after;
        }
        if (before)
            if (std::optional<CannedAnswer> canned = before(r))
                return *canned;
        QByteArray contentType;
        QByteArray etag;
        QByteArray location;
        QByteArray body;
        int status = forward(r, contentType, etag, location, body);
        if (status == 0)
            return {QByteArray(), CannedAnswer::CutOff};
        if (after)
            after(r, status, body);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!etag.isEmpty())
            headers.append({"ETag", etag});
        if (!location.isEmpty())
            headers.append({"Location", location});
        return {httpAnswer(status, body, contentType.isEmpty() ? QByteArray("text/plain") : contentType, headers)};
    }

    int forward(const RecordedRequest& r, QByteArray& contentType, QByteArray& etag, QByteArray& location, QByteArray& body)
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QUrl target = m_upstream;
        const QUrl asked(QString::fromUtf8(r.path));
        target.setPath(asked.path(QUrl::FullyEncoded), QUrl::StrictMode);
        target.setQuery(asked.query());
        QNetworkRequest request(target);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(10000);
        for (const char* name : {"authorization", "depth", "content-type", "originator", "recipient"})
            if (r.headers.contains(name))
                request.setRawHeader(name, r.headers.value(name));
        QNetworkReply* reply = manager.sendCustomRequest(request, r.method, r.body);
        testsupport::awaitReply(reply);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        contentType = reply->rawHeader("Content-Type");
        etag = reply->rawHeader("ETag");
        location = reply->rawHeader("Location");
        body = reply->readAll();
        reply->deleteLater();
        return status;
    }

    QUrl m_upstream;
    std::mutex m_mutex;
    Before m_before;
    After m_after;
    int m_cutAfter = -1;
    HttpResponder m_responder; // last: it calls serve() until it is gone
};

} // namespace davtest
