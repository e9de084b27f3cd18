#include "demoserver.h"

#include "demostore.h"
#include "messaging/profiles.h"
#include "platform/registry/regkey.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <map>
#include <sys/prctl.h>

namespace demo {

namespace {

const char* const kProfileName = "Demo Server";
const char* const kRadicale = "/usr/bin/radicale";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

quint16 choosePort(quint16 wanted)
{
    QTcpServer probe;
    if (wanted && probe.listen(QHostAddress::LocalHost, wanted))
        return wanted;
    if (!wanted && probe.listen(QHostAddress::LocalHost, 5232))
        return 5232;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool portOpen(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

class Uploader {
public:
    explicit Uploader(quint16 port) : m_base(QStringLiteral("http://127.0.0.1:%1/").arg(port))
    {
        m_manager.setProxy(QNetworkProxy::NoProxy);
    }

    // One request as `login`; the status, 0 when the server did not answer.
    int send(const QByteArray& method, const QString& path, const QString& login, const QByteArray& body = {},
             const QByteArray& contentType = {}, const QByteArray& depth = {})
    {
        QNetworkRequest r(m_base.resolved(QUrl(path)));
        r.setTransferTimeout(10000);
        if (!contentType.isEmpty())
            r.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        if (!depth.isEmpty())
            r.setRawHeader("Depth", depth);
        r.setRawHeader("Authorization", "Basic " + (login + QLatin1Char(':') + QLatin1String(kDemoServerPassword)).toUtf8().toBase64());
        QNetworkReply* reply = m_manager.sendCustomRequest(r, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!reply->isFinished())
            reply->abort();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

private:
    QUrl m_base;
    QNetworkAccessManager m_manager;
};

QByteArray collectionBody(bool addressBook, const QString& name)
{
    const QByteArray display = "<D:displayname>" + name.toHtmlEscaped().toUtf8() + "</D:displayname>";
    if (addressBook)
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:mkcol xmlns:D=\"DAV:\" "
               "xmlns:A=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop><D:resourcetype><D:collection/>"
               "<A:addressbook/></D:resourcetype>" + display + "</D:prop></D:set></D:mkcol>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><C:mkcalendar xmlns:D=\"DAV:\" "
           "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>" + display +
           "<C:supported-calendar-component-set><C:comp name=\"VEVENT\"/></C:supported-calendar-component-set>"
           "</D:prop></D:set></C:mkcalendar>";
}

LONG setString(HKEY key, const char* name, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.constData()), DWORD(bytes.size() + 1));
}

bool registerProfile(const QString& address, const QString& login, QString& report)
{
    const std::string profiles = messaging::kProfilesKey;
    RegKey profile;
    LONG rc = profile.create(HKEY_CURRENT_USER, profiles + '\\' + kProfileName, KEY_WRITE);
    if (rc == ERROR_SUCCESS)
        rc = setString(profile.get(), messaging::kStoreKindValue, QStringLiteral("caldav"));
    if (rc == ERROR_SUCCESS)
        rc = setString(profile.get(), messaging::kStorePathValue, address);
    if (rc == ERROR_SUCCESS)
        rc = setString(profile.get(), messaging::kUserValue, login);
    RegKey parent;
    if (rc == ERROR_SUCCESS)
        rc = parent.create(HKEY_CURRENT_USER, profiles, KEY_WRITE);
    if (rc == ERROR_SUCCESS)
        rc = setString(parent.get(), messaging::kDefaultProfileValue, QString::fromLatin1(kProfileName));
    if (rc != ERROR_SUCCESS) {
        report += QStringLiteral("Could not register the messaging profile \"%1\": %2\n")
                      .arg(QString::fromLatin1(kProfileName), QString::fromStdString(SysErrorMessage(rc)));
        return false;
    }
    return true;
}

} // namespace

QString DemoServerFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/rostiva/demo-server"));
}

int RunDemoServer(const QDate& today, quint16 wantedPort, QString& report)
{
    if (!QFile::exists(QString::fromLatin1(kRadicale))) {
        report = QStringLiteral("Radicale is not installed (%1); scripts/setup.sh installs it.\n").arg(QString::fromLatin1(kRadicale));
        return 1;
    }
    const QString folder = DemoServerFolder();
    // Each start serves the team of its day: the collections of an earlier run go.
    QDir(folder + QStringLiteral("/collections")).removeRecursively();
    if (!QDir().mkpath(folder)) {
        report = QStringLiteral("Could not create %1.\n").arg(folder);
        return 1;
    }

    // Login names are the calendar folders of the demo store (first.last), one per colleague with a calendar.
    const StoreFiles files = BuildDemoStore(today);
    std::map<QString, std::map<QString, QByteArray>> calendars; // login -> item file -> content
    QStringList private_;
    for (const auto& [path, bytes] : files) {
        const QString dir = path.section(QLatin1Char('/'), 0, 0);
        const QString name = path.section(QLatin1Char('/'), 1);
        if (dir == QLatin1String("contacts"))
            continue;
        if (name.endsWith(QLatin1String(".ics")))
            calendars[dir][name] = bytes;
        else if (name == QLatin1String("sharing"))
            private_ << dir;
        else if (name == QLatin1String("owner"))
            calendars[dir];
    }
    const QString user = DemoUser().email.section(QLatin1Char('@'), 0, 0);

    QByteArray users;
    for (const auto& [login, items] : calendars)
        users += login.toUtf8() + ':' + kDemoServerPassword + '\n';
    // First match wins. Radicale knows no free/busy-only right: a calendar shared as free/busy only in
    // the demo store is private on the server.
    QString rights = QStringLiteral(
        "[root]\nuser: .+\ncollection:\npermissions: R\n"
        "[own-principal]\nuser: .+\ncollection: {user}\npermissions: RW\n"
        "[other-principals]\nuser: .+\ncollection: [^/]+\npermissions: R\n"
        "[own-collections]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n");
    for (const QString& login : private_)
        rights += QStringLiteral("[private-%1]\nuser: .+\ncollection: %2/calendar\npermissions:\n")
                      .arg(login, QRegularExpression::escape(login));
    rights += QStringLiteral("[shared]\nuser: .+\ncollection: [^/]+/calendar\npermissions: r\n");

    const quint16 port = choosePort(wantedPort);
    if (!port) {
        report = QStringLiteral("No free port on 127.0.0.1.\n");
        return 1;
    }
    const QString config = QStringLiteral(
        "[server]\nhosts = 127.0.0.1:%1\n"
        "[auth]\ntype = htpasswd\nhtpasswd_filename = %2/users\nhtpasswd_encryption = plain\ndelay = 0\n"
        "[rights]\ntype = from_file\nfile = %2/rights\n"
        "[storage]\nfilesystem_folder = %2/collections\n"
        "[web]\ntype = none\n"
        "[logging]\nlevel = warning\n").arg(port).arg(folder);
    if (!writeFile(folder + QStringLiteral("/users"), users) || !writeFile(folder + QStringLiteral("/rights"), rights.toUtf8())
        || !writeFile(folder + QStringLiteral("/config"), config.toUtf8())) {
        report = QStringLiteral("Could not write the server's configuration to %1.\n").arg(folder);
        return 1;
    }

    QProcess server;
    server.setProgram(QString::fromLatin1(kRadicale));
    server.setArguments({QStringLiteral("--config"), folder + QStringLiteral("/config")});
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    // The server ends with this process, however it ends.
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start();
    if (!server.waitForStarted(5000)) {
        report = QStringLiteral("Could not start Radicale: %1\n").arg(server.errorString());
        return 1;
    }
    bool up = false;
    for (int i = 0; i < 100 && !up && server.state() == QProcess::Running; ++i) {
        up = portOpen(port);
        if (!up)
            QThread::msleep(100);
    }
    if (!up) {
        report = QStringLiteral("Radicale did not come up on port %1.\n").arg(port);
        return 1;
    }

    Uploader upload(port);
    int failures = 0;
    const auto expect = [&](int status, int wanted) {
        if (status != wanted && !(wanted == 201 && status == 204))
            ++failures;
    };
    std::map<QString, QString> fullNames;
    for (const TeamMember& m : DemoTeam())
        fullNames[m.email.section(QLatin1Char('@'), 0, 0)] = m.name;
    for (const auto& [login, items] : calendars) {
        // Radicale makes a principal at its owner's first request.
        upload.send("PROPFIND", QStringLiteral("/%1/").arg(login), login, {}, "application/xml", "0");
        expect(upload.send("PROPPATCH", QStringLiteral("/%1/").arg(login), login,
                           "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop>"
                           "<D:displayname>" + fullNames[login].toHtmlEscaped().toUtf8() + "</D:displayname>"
                           "</D:prop></D:set></D:propertyupdate>", "application/xml; charset=utf-8"), 207);
        expect(upload.send("MKCALENDAR", QStringLiteral("/%1/calendar/").arg(login), login, collectionBody(false, login),
                           "application/xml; charset=utf-8"), 201);
        for (const auto& [name, bytes] : items)
            expect(upload.send("PUT", QStringLiteral("/%1/calendar/%2").arg(login, name), login, bytes, "text/calendar; charset=utf-8"), 201);
    }
    if (failures) {
        report = QStringLiteral("%1 uploads to the demo server failed.\n").arg(failures);
        return 1;
    }

    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    if (!registerProfile(address, user, report))
        return 1;
    QTextStream out(stdout);
    out << "Radicale serves the demo team for " << today.toString(Qt::ISODate) << " at http://" << address << "/ ("
        << calendars.size() << " calendars, data in " << folder << ").\n"
        << "Registered the messaging profile \"" << kProfileName << "\" as the default profile; it logs on as " << user
        << ".\nEvery demo login has the password \"" << kDemoServerPassword << "\": start Rostiva with\n"
        << "  ROSTIVA_CALDAV_PASSWORD=" << kDemoServerPassword << " rostiva\n"
        << "Stop the server with Ctrl+C.\n";
    out.flush();
    server.waitForFinished(-1);
    report = QStringLiteral("The demo server ended.\n");
    return server.exitStatus() == QProcess::NormalExit ? 0 : 1;
}

} // namespace demo
