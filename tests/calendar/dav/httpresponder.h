/*
 * Answers HTTP requests with whatever a handler function returns, so a test scripts the server by
 * writing that function. The constructor starts the thread and returns once the port is known; the
 * server, its sockets and their timers live on that thread, reached through m_context. accept()
 * gives each connection a buffer, and serve() cuts requests out of it, records them, calls the
 * handler and acts on the answer's mode. The handler therefore runs on the responder's thread,
 * while requests() copies the record under the mutex for the caller.
 */
#pragma once
// A tiny HTTP server for the cases no real server shows on demand: silence, a connection cut mid-answer,
// a redirect to another host, a recorded scheduling answer. It runs on its own thread (the client under
// test blocks the calling one) and records every request it sees, headers included.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace davtest {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    // A header sent twice keeps its last value, since insert() replaces.
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct CannedAnswer {
    // Trickle sends `raw` one byte per `interval`; Stream sends `raw`, then whatever `more` gives, chunk by
    // chunk as the client takes it, until it gives nothing: an answer of any size that the responder never
    // holds whole.
    enum Mode { Reply, Silent, CutOff, Trickle, Stream };
    QByteArray raw;   // the bytes sent (for CutOff, sent before the connection is closed)
    Mode mode = Reply;
    std::chrono::milliseconds interval{0};
    // Called only in Stream mode, on the responder's thread; once it returns an empty chunk it is
    // not called again.
    std::function<QByteArray()> more{};
};

// Content-Length is sent even for an empty body, so the client knows where the answer ends on a
// connection that stays open. httpAnswer(404) gives the status line, "Content-Length: 0" and the
// blank line, with no Content-Type.
inline QByteArray httpAnswer(int status, const QByteArray& body = {}, const QByteArray& contentType = "application/xml; charset=utf-8",
                             const QList<QPair<QByteArray, QByteArray>>& headers = {})
{
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\n";
    if (!body.isEmpty())
        raw += "Content-Type: " + contentType + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [k, v] : headers)
        raw += k + ": " + v + "\r\n";
    return raw + "\r\n" + body;
}

class HttpResponder {
public:
    using Handler = std::function<CannedAnswer(const RecordedRequest&)>;

    explicit HttpResponder(Handler handler, const QHostAddress& address = QHostAddress::LocalHost)
        : m_handler(std::move(handler))
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        // The server has to be created on the thread whose event loop serves it. The call blocks,
        // so m_port can be read right after it; listening on port 0 lets the system pick a free
        // one, and an m_port still 0 means listen() failed.
        QMetaObject::invokeMethod(&m_context, [this, address] {
            m_server = std::make_unique<QTcpServer>();
            if (m_server->listen(address, 0))
                m_port = m_server->serverPort();
            QObject::connect(m_server.get(), &QTcpServer::newConnection, &m_context, [this] { accept(); });
        }, Qt::BlockingQueuedConnection);
        if (!m_port)
            throw std::runtime_error("responder cannot listen on " + address.toString().toStdString());
        m_host = address.toString();
    }

    ~HttpResponder()
    {
        QMetaObject::invokeMethod(&m_context, [this] {
            // Sockets go before the server: they are its children, so deleting the server first
            // would delete them a second time through their unique_ptrs.
            m_sockets.clear();
            m_server.reset();
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }
    QUrl url(const QString& path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(m_host).arg(m_port).arg(path));
    }
    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void accept()
    {
        while (QTcpSocket* s = m_server->nextPendingConnection()) {
            m_sockets.emplace_back(s);
            auto buffer = std::make_shared<QByteArray>();
            // The buffer belongs to one connection and outlives each read, so a request arriving
            // in pieces is put together here.
            QObject::connect(s, &QTcpSocket::readyRead, &m_context, [this, s, buffer] {
                *buffer += s->readAll();
                serve(s, *buffer);
            });
        }
    }

    void serve(QTcpSocket* s, QByteArray& buffer)
    {
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            RecordedRequest r;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = r.headers.value("content-length").toLongLong();
            // The body is not all here yet. The buffer is left as it was, and the headers are
            // parsed again at the next read.
            if (buffer.size() < end + 4 + length)
                return;
            r.body = buffer.mid(end + 4, length);
            // Keeps what follows for the next turn of the loop: "GET / HTTP/1.1" with its blank
            // line has end = 14 and no body, so 18 bytes go.
            buffer.remove(0, end + 4 + length);
            {
                // Recorded before the handler runs, so requests left unanswered are seen too. The
                // lock ends first, so a handler may call requests() itself.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(r);
            }
            const CannedAnswer answer = m_handler(r);
            if (answer.mode == CannedAnswer::Silent)
                return;
            if (answer.mode == CannedAnswer::Trickle) {
                trickle(s, answer);
                return;
            }
            if (answer.mode == CannedAnswer::Stream) {
                stream(s, answer);
                return;
            }
            s->write(answer.raw);
            // abort() throws away unsent data, so the bytes are pushed out before a CutOff.
            s->flush();
            if (answer.mode == CannedAnswer::CutOff) {
                s->abort();
                return;
            }
        }
    }

    void trickle(QTcpSocket* s, const CannedAnswer& answer)
    {
        auto timer = new QTimer(s); // goes with the socket
        // A shared copy, because the answer is a local of serve() and is gone before the first
        // tick.
        auto left = std::make_shared<QByteArray>(answer.raw);
        QObject::connect(timer, &QTimer::timeout, s, [s, timer, left] {
            if (left->isEmpty() || s->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            s->write(left->left(1));
            left->remove(0, 1);
        });
        timer->start(answer.interval);
    }

    void stream(QTcpSocket* s, const CannedAnswer& answer)
    {
        s->write(answer.raw);
        auto more = std::make_shared<std::function<QByteArray()>>(answer.more);
        const auto refill = [s, more] {
            // Tops the socket up to about 1 MiB of unsent data and stops; bytesWritten calls it
            // again as the client reads.
            while (*more && s->bytesToWrite() < 1024 * 1024) {
                const QByteArray chunk = (*more)();
                if (chunk.isEmpty()) {
                    *more = nullptr;
                    break;
                }
                s->write(chunk);
            }
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, refill);
        refill();
    }

    Handler m_handler;
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    quint16 m_port = 0;
    QString m_host;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

// Runs a blocking client call on another thread, as the program does; rethrows what it throws.
template <class F>
auto offUi(F&& f)
{
    // launch::async forces a new thread; a deferred call would run inside get(), on the calling
    // one.
    return std::async(std::launch::async, std::forward<F>(f)).get();
}

} // namespace davtest
