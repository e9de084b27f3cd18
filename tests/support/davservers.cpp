#include "davservers.h"

#include "test_support.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace testsupport {

namespace {

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on loopback");
    return probe.serverPort();
}

bool portOpen(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

DavServer::DavServer()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the server");
}

DavServer::~DavServer() { stop(); }

QUrl DavServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port));
}

QString DavServer::address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

bool DavServer::running() const { return m_process && m_process->state() == QProcess::Running; }

void DavServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

void DavServer::launch(const QString& program, const std::function<QStringList(quint16)>& argsFor)
{
    // Another process may take the port between probing and binding: try a few ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(program);
        m_process->setArguments(argsFor(m_port));
        m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_process->start();
        if (!m_process->waitForStarted(5000))
            throw std::runtime_error(("cannot start " + program + ": " + m_process->errorString()).toStdString());
        // Bounded wait for the port: 20 s at most, though the servers need well under a second.
        for (int i = 0; i < 100 && m_process->state() == QProcess::Running; ++i) {
            if (portOpen(m_port))
                return;
            QThread::msleep(i < 20 ? 25 : 200);
        }
        stop();
    }
    throw std::runtime_error(("server did not come up: " + program + "\n" + readAll(m_dir.filePath(QStringLiteral("server.log")))).toStdString());
}

int DavServer::request(const QByteArray& method, const QString& path, const QByteArray& body, const QByteArray& contentType,
                       const DavUser* as, const QByteArray& depth, QByteArray* answer)
{
    QNetworkAccessManager manager;
    QNetworkRequest r(baseUrl().resolved(QUrl(path)));
    r.setTransferTimeout(10000);
    if (!contentType.isEmpty())
        r.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!depth.isEmpty())
        r.setRawHeader("Depth", depth);
    if (as)
        r.setRawHeader("Authorization", "Basic " + (as->name + QLatin1Char(':') + as->password).toUtf8().toBase64());
    QNetworkReply* reply = manager.sendCustomRequest(r, method, body);
    awaitReply(reply);
    if (answer)
        *answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

void DavServer::put(const QString& path, const QByteArray& body, const DavUser* as)
{
    const QByteArray type = path.endsWith(QLatin1String(".vcf")) ? "text/vcard; charset=utf-8" : "text/calendar; charset=utf-8";
    QByteArray answer;
    const int status = request("PUT", path, body, type, as, {}, &answer);
    if (status < 200 || status > 299)
        throw std::runtime_error(QStringLiteral("PUT %1 gave %2: %3").arg(path).arg(status).arg(QString::fromUtf8(answer)).toStdString());
}

void DavServer::remove(const QString& path, const DavUser* as)
{
    const int status = request("DELETE", path, {}, {}, as);
    if (status < 200 || status > 299)
        throw std::runtime_error(QStringLiteral("DELETE %1 gave %2").arg(path).arg(status).toStdString());
}

void DavServer::makeCalendar(const QString& path, const QString& displayName, const DavUser* as)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>"
        "<D:displayname>" + displayName.toHtmlEscaped().toUtf8() + "</D:displayname>"
        "<C:supported-calendar-component-set><C:comp name=\"VEVENT\"/></C:supported-calendar-component-set>"
        "</D:prop></D:set></C:mkcalendar>";
    QByteArray answer;
    const int status = request("MKCALENDAR", path, body, "application/xml; charset=utf-8", as, {}, &answer);
    if (status != 201)
        throw std::runtime_error(QStringLiteral("MKCALENDAR %1 gave %2: %3").arg(path).arg(status).arg(QString::fromUtf8(answer)).toStdString());
}

void DavServer::makeAddressBook(const QString& path, const QString& displayName, const DavUser* as)
{
    // Extended MKCOL (RFC 5689), as CardDAV clients create address books.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<D:mkcol xmlns:D=\"DAV:\" xmlns:A=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
        "<D:resourcetype><D:collection/><A:addressbook/></D:resourcetype>"
        "<D:displayname>" + displayName.toHtmlEscaped().toUtf8() + "</D:displayname>"
        "</D:prop></D:set></D:mkcol>";
    QByteArray answer;
    const int status = request("MKCOL", path, body, "application/xml; charset=utf-8", as, {}, &answer);
    if (status != 201)
        throw std::runtime_error(QStringLiteral("MKCOL %1 gave %2: %3").arg(path).arg(status).arg(QString::fromUtf8(answer)).toStdString());
}

RadicaleServer::RadicaleServer(const std::vector<DavUser>& users, const QString& rights, const QString& certificate,
                               const QString& key)
{
    m_tls = !certificate.isEmpty();
    const QString tls = m_tls ? QStringLiteral("ssl = True\ncertificate = %1\nkey = %2\n").arg(certificate, key) : QString();
    QByteArray htpasswd;
    for (const DavUser& u : users)
        htpasswd += u.name.toUtf8() + ':' + u.password.toUtf8() + '\n';
    writeFile(m_dir.filePath(QStringLiteral("users")), htpasswd);
    writeFile(m_dir.filePath(QStringLiteral("rights")), rights.toUtf8());
    launch(QStringLiteral("/usr/bin/radicale"), [this, tls](quint16 port) {
        const QString config = QStringLiteral(
            "[server]\nhosts = 127.0.0.1:%1\n%3"
            "[auth]\ntype = htpasswd\nhtpasswd_filename = %2/users\nhtpasswd_encryption = plain\ndelay = 0\n"
            "[rights]\ntype = from_file\nfile = %2/rights\n"
            "[storage]\nfilesystem_folder = %2/collections\n"
            "[web]\ntype = none\n"
            "[logging]\nlevel = warning\n").arg(port).arg(m_dir.path(), tls);
        writeFile(m_dir.filePath(QStringLiteral("config")), config.toUtf8());
        return QStringList{QStringLiteral("--config"), m_dir.filePath(QStringLiteral("config"))};
    });
}

XandikosServer::XandikosServer()
{
    launch(QStringLiteral("/usr/bin/xandikos"), [this](quint16 port) {
        return QStringList{QStringLiteral("--defaults"), QStringLiteral("-d"), m_dir.filePath(QStringLiteral("data")),
                           QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port)};
    });
}

bool makeSelfSignedCertificate(const QString& folder, QString* certificate, QString* key)
{
    *certificate = folder + QStringLiteral("/cert.pem");
    *key = folder + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), *key, QStringLiteral("-out"), *certificate});
    return openssl.waitForFinished(20000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

void awaitReply(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!reply->isFinished())
        reply->abort();
}

QByteArray davTeamFile(const QString& name)
{
    QFile f(fixturesDir() + QStringLiteral("/support/davteam/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing team file " + name.toStdString());
    // Servers and clients exchange iCalendar and vCard with CRLF line ends.
    QByteArray data = f.readAll();
    data.replace("\r\n", "\n");
    data.replace("\n", "\r\n");
    return data;
}

std::unique_ptr<RadicaleServer> startRadicaleWithTeam(const DavTeam& team)
{
    // First matching rule wins. Everyone lists the principals; each owns their own collections;
    // bob's calendar is readable by all; carol's by nobody else.
    const QString rights = QStringLiteral(
        "[root]\nuser: .+\ncollection:\npermissions: R\n"
        "[own-principal]\nuser: .+\ncollection: {user}\npermissions: RW\n"
        "[other-principals]\nuser: .+\ncollection: [^/]+\npermissions: R\n"
        "[own-collections]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n"
        "[bob-shared]\nuser: .+\ncollection: bob/calendar\npermissions: r\n");
    auto server = std::make_unique<RadicaleServer>(std::vector<DavUser>{team.alice, team.bob, team.carol}, rights);
    // Radicale creates a principal collection on a user's first request.
    for (const DavUser* u : {&team.alice, &team.bob, &team.carol}) {
        server->request("PROPFIND", QStringLiteral("/%1/").arg(u->name), {}, "application/xml", u, "0");
        server->makeCalendar(QStringLiteral("/%1/calendar/").arg(u->name), u->name + QStringLiteral("'s calendar"), u);
    }
    server->put(QStringLiteral("/alice/calendar/standup.ics"), davTeamFile(QStringLiteral("alice-standup.ics")), &team.alice);
    server->put(QStringLiteral("/alice/calendar/review.ics"), davTeamFile(QStringLiteral("alice-review.ics")), &team.alice);
    server->put(QStringLiteral("/bob/calendar/weekly.ics"), davTeamFile(QStringLiteral("bob-weekly.ics")), &team.bob);
    server->put(QStringLiteral("/bob/calendar/offsite.ics"), davTeamFile(QStringLiteral("bob-offsite.ics")), &team.bob);
    server->put(QStringLiteral("/carol/calendar/private.ics"), davTeamFile(QStringLiteral("carol-private.ics")), &team.carol);
    server->makeAddressBook(QStringLiteral("/alice/contacts/"), QStringLiteral("Kontakte"), &team.alice);
    for (const char* card : {"alice", "bob", "carol", "zoe", "team-group", "apple-group"})
        server->put(QStringLiteral("/alice/contacts/%1.vcf").arg(QLatin1String(card)),
                    davTeamFile(QStringLiteral("%1.vcf").arg(QLatin1String(card))), &team.alice);
    return server;
}

std::unique_ptr<XandikosServer> startXandikosWithTeam()
{
    auto server = std::make_unique<XandikosServer>();
    server->put(QStringLiteral("/user/calendars/calendar/standup.ics"), davTeamFile(QStringLiteral("alice-standup.ics")));
    server->put(QStringLiteral("/user/calendars/calendar/review.ics"), davTeamFile(QStringLiteral("alice-review.ics")));
    server->makeCalendar(QStringLiteral("/user/calendars/team/"), QStringLiteral("Team"));
    server->put(QStringLiteral("/user/calendars/team/weekly.ics"), davTeamFile(QStringLiteral("bob-weekly.ics")));
    for (const char* card : {"alice", "bob", "carol", "zoe", "team-group", "apple-group"})
        server->put(QStringLiteral("/user/contacts/addressbook/%1.vcf").arg(QLatin1String(card)),
                    davTeamFile(QStringLiteral("%1.vcf").arg(QLatin1String(card))));
    return server;
}

} // namespace testsupport
