/*
 * Runs real CalDAV and CardDAV servers as child processes on loopback and fills them with a small
 * team's calendars and contacts. Each server's constructor puts its files in a temporary folder
 * and calls launch, which picks a port, has the arguments made for it and returns once the port
 * accepts connections. Requests then go over HTTP through one function, each with its own network
 * manager. The functions that set up a team depend on order: accounts and homes first, then
 * collections, then their items, and for Cyrus the sharing and access rights last. Setup failures
 * are thrown as std::runtime_error, and destroying the server object stops its processes.
 */
#include "davservers.h"

#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QXmlStreamReader>

#include <stdexcept>

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Binding to port 0 lets the system choose an unused port. The probe closes on return, so the
// number is free but no longer reserved; callers must cope with somebody else taking it.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on loopback");
    return probe.serverPort();
}

// A completed TCP connection is enough; nothing is sent, so this tells that something listens, not
// that it answers requests. Each try blocks for 200 ms at most.
bool portOpen(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// A file that cannot be opened reads as empty text, so a missing log does not hide the error it
// was to be added to.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Truncating matters for configurations: a second launch attempt writes the same file again for
// another port.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The processes of a process group but its leader, from /proc.
std::vector<pid_t> groupMembers(pid_t group)
{
    std::vector<pid_t> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        // /proc also holds entries such as "self" and "meminfo"; only names that are numbers are
        // processes. The leader is left out because stop() ends it separately.
        if (!number || pid == group)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process can end between the listing and this read, which is no error here: it is
        // simply no longer a member.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid pgrp ...": the command may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        // Cutting after the last ")" and the space behind it leaves state, parent and group as
        // fields 0, 1 and 2. "812 (a b) S 800 800 ..." becomes "S", "800", "800", so fields[2] is
        // the group whatever the command is called.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group)
            members.push_back(pid);
    }
    return members;
}

// Kills the workers of a group while their leader lives, so that it reaps them, and waits a
// bounded time for that.
void killWorkers(pid_t group)
{
    for (pid_t pid : groupMembers(group))
        ::kill(pid, SIGKILL);
    QElapsedTimer clock;
    clock.start();
    // A killed process stays in /proc as a zombie, still in its group, until its parent collects
    // it. The loop therefore ends when the leader has done so, or after 2 s if it does not.
    while (!groupMembers(group).empty() && clock.elapsed() < 2000)
        QThread::msleep(10);
}

// Sends one request and blocks until it is answered or given up. The manager lives only for this
// call, so no cookies, connections or cached logins pass from one user's request to the next.
// Without an HTTP answer the status is 0, since the missing attribute converts to 0.
DavAnswer send(const QUrl& url, const QByteArray& method, const QByteArray& body,
               const std::vector<std::pair<QByteArray, QByteArray>>& headers, const DavUser* as, bool followRedirects)
{
    QNetworkAccessManager manager;
    QNetworkRequest r(url);
    // Shorter than the 15 s of awaitReply, so a stalled transfer normally ends through Qt's own
    // timeout.
    r.setTransferTimeout(10000);
    // With the manual policy a redirect comes back as itself, so a test can look at its 3xx status
    // and Location.
    if (!followRedirects)
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers)
        r.setRawHeader(name, value);
    // The credentials go out with the first request instead of waiting for a 401 challenge. Basic
    // joins name and password with a colon, so a name must not contain one. A null user sends the
    // request anonymously.
    if (as)
        r.setRawHeader("Authorization", "Basic " + (as->name + QLatin1Char(':') + as->password).toUtf8().toBase64());
    QNetworkReply* reply = manager.sendCustomRequest(r, method, body);
    awaitReply(reply);
    DavAnswer answer;
    answer.body = reply->readAll();
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.location = reply->rawHeader("Location");
    answer.contentType = reply->rawHeader("Content-Type");
    reply->deleteLater();
    return answer;
}

} // namespace

// Derived constructors write into this folder at once, so a folder that could not be made has to
// stop them here.
DavServer::DavServer()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the server");
}

// The body runs before the members go, so the processes end while their folder still exists. It
// also runs when a derived constructor throws, because the base part is complete by then.
DavServer::~DavServer() { stop(); }

QUrl DavServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port));
}

QString DavServer::address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

bool DavServer::running() const { return m_process && m_process->state() == QProcess::Running; }

// Ends the workers first, then the leader, then looks for workers once more. A second call does
// nothing, as the process object is gone after the first, so launch and the destructor can both
// use it.
void DavServer::stop()
{
    if (!m_process)
        return;
    // The group outlives a leader that died by itself for as long as one of its workers lives.
    const pid_t group = pid_t(m_processGroup);
    // A value of 0 stands for a server without a group of its own. It must never be searched for:
    // kernel threads report group 0 in /proc.
    m_processGroup = 0;
    if (group > 0)
        killWorkers(group);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waiting also collects the exit status, so the server does not stay behind as a zombie of
        // the test program.
        m_process->waitForFinished(5000);
    }
    // A worker forked between the two steps has nobody to reap it now, but it must not keep serving.
    if (group > 0)
        for (pid_t pid : groupMembers(group))
            ::kill(pid, SIGKILL);
    m_process.reset();
}

// Gives the last 4000 characters for error messages. All launch attempts append to the same log,
// so the output of an earlier attempt can be part of it.
QString DavServer::logTail() const
{
    const QString log = readAll(m_dir.filePath(QStringLiteral("server.log")));
    return log.size() > 4000 ? log.right(4000) : log;
}

// Starts the program and returns once its port accepts connections. argsFor is called again for
// each attempt with that attempt's port, and it is the place to write configuration files that
// name the port. Members it reads, and m_forksWorkers, must be set before the call.
void DavServer::launch(const QString& program, const std::function<QStringList(quint16)>& argsFor)
{
    // Another process may take the port between probing and binding: try a few ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(program);
        m_process->setArguments(argsFor(m_port));
        // Output and errors share one file. Opening both for appending keeps them from overwriting
        // each other and keeps what earlier attempts wrote.
        m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
        // Runs in the child between fork and exec and makes it the leader of a new process group.
        // The group number then equals the child's process id, which is what is stored below, and
        // the test program itself stays outside the group.
        if (m_forksWorkers)
            m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process->start();
        // A program that cannot be started at all is not tried again, since another port would not
        // change that.
        if (!m_process->waitForStarted(5000))
            throw std::runtime_error(("cannot start " + program + ": " + m_process->errorString()).toStdString());
        if (m_forksWorkers)
            m_processGroup = m_process->processId();
        // Bounded wait for the port: 20 s at most, though the servers need well under a second.
        for (int i = 0; i < 100 && m_process->state() == QProcess::Running; ++i) {
            if (portOpen(m_port))
                return;
            // The first 20 pauses last 25 ms, so a quick server costs little time; the other 80
            // last 200 ms. That is 0.5 s + 16 s = 16.5 s of sleeping, plus the time of the
            // connection attempts.
            QThread::msleep(i < 20 ? 25 : 200);
        }
        // Clears away this attempt's process and its workers before the next one takes over
        // m_process and m_processGroup.
        stop();
    }
    throw std::runtime_error(("server did not come up: " + program + "\n" + logTail()).toStdString());
}

// The short form for tests that need a status and perhaps the body. It follows redirects, so the
// status is that of the final answer. Empty contentType and depth leave their headers out, and
// answer may be null.
int DavServer::request(const QByteArray& method, const QString& path, const QByteArray& body, const QByteArray& contentType,
                       const DavUser* as, const QByteArray& depth, QByteArray* answer)
{
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    if (!contentType.isEmpty())
        headers.emplace_back("Content-Type", contentType);
    if (!depth.isEmpty())
        headers.emplace_back("Depth", depth);
    DavAnswer a = send(baseUrl().resolved(QUrl(path)), method, body, headers, as, true);
    if (answer)
        *answer = std::move(a.body);
    return a.status;
}

// The full form: any headers, the whole answer, and redirects returned instead of followed.
DavAnswer DavServer::exchange(const QByteArray& method, const QString& path, const QByteArray& body,
                              const std::vector<std::pair<QByteArray, QByteArray>>& headers, const DavUser* as)
{
    return send(baseUrl().resolved(QUrl(path)), method, body, headers, as, false);
}

// Stores one item, with the content type chosen by the path's suffix: ".vcf" is a vCard, anything
// else counts as iCalendar. Any 2xx will do, because servers answer differently for a new item and
// a replaced one. Other statuses throw with the server's explanation.
void DavServer::put(const QString& path, const QByteArray& body, const DavUser* as)
{
    const QByteArray type = path.endsWith(QLatin1String(".vcf")) ? "text/vcard; charset=utf-8" : "text/calendar; charset=utf-8";
    QByteArray answer;
    const int status = request("PUT", path, body, type, as, {}, &answer);
    if (status < 200 || status > 299)
        throw std::runtime_error(QStringLiteral("PUT %1 gave %2: %3").arg(path).arg(status).arg(QString::fromUtf8(answer)).toStdString());
}

// The path may name an item or a whole collection. Deleting something that is not there gives a
// status outside 2xx and so throws.
void DavServer::remove(const QString& path, const DavUser* as)
{
    const int status = request("DELETE", path, {}, {}, as);
    if (status < 200 || status > 299)
        throw std::runtime_error(QStringLiteral("DELETE %1 gave %2").arg(path).arg(status).toStdString());
}

void DavServer::makeCalendar(const QString& path, const QString& displayName, const DavUser* as)
{
    // The name is escaped because it becomes XML text: "R&D" has to be sent as "R&amp;D" or the
    // body would not parse. The component set limits the calendar to events.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>"
        "<D:displayname>" + displayName.toHtmlEscaped().toUtf8() + "</D:displayname>"
        "<C:supported-calendar-component-set><C:comp name=\"VEVENT\"/></C:supported-calendar-component-set>"
        "</D:prop></D:set></C:mkcalendar>";
    QByteArray answer;
    const int status = request("MKCALENDAR", path, body, "application/xml; charset=utf-8", as, {}, &answer);
    // Only 201 means that the collection was created, so asking for a path that already exists
    // throws as well.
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

// The users and rights files do not depend on the port and are written once; the configuration
// names the port and is written anew in the callback. An empty certificate path means plain HTTP,
// otherwise both PEM files are used and baseUrl() gives https.
RadicaleServer::RadicaleServer(const std::vector<DavUser>& users, const QString& rights, const QString& certificate,
                               const QString& key)
{
    m_tls = !certificate.isEmpty();
    const QString tls = m_tls ? QStringLiteral("ssl = True\ncertificate = %1\nkey = %2\n").arg(certificate, key) : QString();
    QByteArray htpasswd;
    // One "name:password" line per user in clear text, matching htpasswd_encryption = plain in the
    // configuration. A colon in a name would shift the border between the two.
    for (const DavUser& u : users)
        htpasswd += u.name.toUtf8() + ':' + u.password.toUtf8() + '\n';
    writeFile(m_dir.filePath(QStringLiteral("users")), htpasswd);
    writeFile(m_dir.filePath(QStringLiteral("rights")), rights.toUtf8());
    launch(QStringLiteral("/usr/bin/radicale"), [this, tls](quint16 port) {
        // The port is filled in first and the folder and TLS lines together afterwards, so a "%"
        // within those texts is not taken for a placeholder. With delay = 0 a refused login is
        // answered without a pause.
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

// Needs no configuration file: the arguments carry everything. No accounts are set up, so requests
// to it go without a user.
XandikosServer::XandikosServer()
{
    launch(QStringLiteral("/usr/bin/xandikos"), [this](quint16 port) {
        return QStringList{QStringLiteral("--defaults"), QStringLiteral("-d"), m_dir.filePath(QStringLiteral("data")),
                           QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port)};
    });
}

namespace {

// The SASL realm of the users: Cyrus looks them up under its server name.
const QString kCyrusServerName = QStringLiteral("localhost");

// Runs a command-line tool to its end (20 s at most); throws with what it said when it fails.
QByteArray runTool(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess tool;
    // A locale the machine lacks would only add warnings to what the tool says.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    if (!tool.waitForStarted(5000))
        throw std::runtime_error(("cannot start " + program + ": " + tool.errorString()).toStdString());
    tool.write(input);
    // Closing the input tells the tool that no more will come. Without it, a tool that reads
    // commands up to the end of its input would wait until the timeout.
    tool.closeWriteChannel();
    const bool finished = tool.waitForFinished(20000);
    if (!finished)
        tool.kill();
    // Both streams are read before the check because they go into the message. The message names
    // only the first argument, since cyradm's arguments also hold the admin's password.
    const QByteArray errors = tool.readAllStandardError();
    const QByteArray output = tool.readAllStandardOutput();
    // cyradm goes on after a failed command and ends with 0: what it writes to stderr is the failure.
    if (!finished || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0 || !errors.trimmed().isEmpty())
        throw std::runtime_error((program + QLatin1Char(' ') + args.value(0) + " failed: " + QString::fromUtf8(errors + output))
                                     .toStdString());
    return output;
}

// Returns false at the end of the time and leaves the message to the caller. The last connection
// attempt may run a little past the limit.
bool waitForPort(quint16 port, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        if (portOpen(port))
            return true;
        QThread::msleep(25);
    }
    return false;
}

// Hands the server's folder to the user its services run as.
void giveTo(const QString& folder, uid_t uid, gid_t gid)
{
    // The iterator below yields only what lies inside the folder, so the folder itself is handed
    // over here.
    if (::chown(QFile::encodeName(folder).constData(), uid, gid) != 0)
        throw std::runtime_error("cannot hand " + folder.toStdString() + " to the cyrus user");
    // Hidden and System are needed to reach dot files, sockets and dangling links, which the
    // iterator would otherwise pass over. lchown then changes a link itself and not what it points
    // to.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0)
            throw std::runtime_error("cannot hand " + it.filePath().toStdString() + " to the cyrus user");
}

} // namespace

// Works in a fixed order: accounts in the password database, then the server with its
// configuration, then, once IMAP answers, a mailbox for each user. The admin gets a random
// password for each server and is needed later, because mailboxes and rights are managed in the
// admin's name.
CyrusServer::CyrusServer(const std::vector<DavUser>& users)
    : m_admin{QStringLiteral("admin"), QUuid::createUuid().toString(QUuid::WithoutBraces)}
{
    // Checked first so that a machine without Cyrus gets a message naming the program, not a
    // server that never comes up.
    for (const char* program : {"/usr/sbin/cyrmaster", "/usr/lib/cyrus/bin/httpd", "/usr/sbin/saslpasswd2", "/usr/bin/cyradm"})
        if (!QFileInfo(QString::fromLatin1(program)).isExecutable())
            throw std::runtime_error(std::string(program) + " is missing (scripts/setup.sh installs Cyrus IMAP)");
    // Must be set before launch, which reads it to put the master into a process group. stop()
    // needs that group to find the workers the master forks.
    m_forksWorkers = true;

    // The services refuse to run as root: root's server drops to the package's cyrus user, who then
    // needs the folder; anyone else's runs as themselves.
    QString serviceUser;
    uid_t ownerUid = 0;
    gid_t ownerGid = 0;
    if (::geteuid() == 0) {
        const passwd* cyrus = ::getpwnam("cyrus");
        if (!cyrus)
            throw std::runtime_error("no cyrus user (the cyrus-common package makes it)");
        ownerUid = cyrus->pw_uid;
        ownerGid = cyrus->pw_gid;
    } else {
        const passwd* self = ::getpwuid(::geteuid());
        if (!self)
            throw std::runtime_error("the user running the tests has no name");
        serviceUser = QString::fromLocal8Bit(self->pw_name);
    }

    const QString dir = m_dir.path();
    const QString sasldb = dir + QStringLiteral("/sasldb2");
    std::vector<DavUser> accounts = users;
    accounts.push_back(m_admin);
    // With -p the tool reads the password from its input, so it does not appear among the
    // arguments. The file is the one the configuration names as sasl_sasldb_path, and the realm
    // must equal servername or the logins fail.
    for (const DavUser& u : accounts)
        runTool(QStringLiteral("/usr/sbin/saslpasswd2"),
                {QStringLiteral("-p"), QStringLiteral("-c"), QStringLiteral("-f"), sasldb, QStringLiteral("-u"), kCyrusServerName, u.name},
                u.password.toUtf8());

    launch(QStringLiteral("/usr/sbin/cyrmaster"), [&](quint16 httpPort) {
        // The HTTP port is not bound yet, so the system could hand out the same number a second
        // time.
        do
            m_imapPort = freePort();
        while (m_imapPort == httpPort);
        // Every path Cyrus would otherwise take from /var/lib/cyrus, /var/spool/cyrus or /run/cyrus
        // follows configdirectory or is named here.
        QString config = QStringLiteral(
            "configdirectory: %1/config\n"
            "partition-default: %1/spool\n"
            "sievedir: %1/sieve\n"
            "servername: %2\n"
            "admins: %3\n"
            "unixhierarchysep: yes\n"
            "sasl_pwcheck_method: auxprop\n"
            "sasl_auxprop_plugin: sasldb\n"
            "sasl_sasldb_path: %1/sasldb2\n"
            "sasl_mech_list: PLAIN LOGIN\n"
            "allowplaintext: yes\n"
            "httpmodules: caldav carddav freebusy\n"
            "calendar_user_address_set: example.org\n"
            // Sharees are named by mailto:USER@defaultdomain, "internal" unless set.
            "defaultdomain: example.org\n"
            "syslog_prefix: rostiva-cyrus-%4\n").arg(dir, kCyrusServerName, m_admin.name).arg(httpPort);
        if (!serviceUser.isEmpty())
            config += QStringLiteral("cyrus_user: %1\n").arg(serviceUser);
        const QString configFile = dir + QStringLiteral("/imapd.conf");
        writeFile(configFile, config.toUtf8());
        // The services create little of their tree themselves: without these folders the workers
        // accept unlocked and the databases have no recovery stamp.
        for (const char* folder : {"config/db", "config/socket", "config/proc", "config/lock", "config/log", "spool", "sieve"})
            if (!QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(folder)))
                throw std::runtime_error(std::string("cannot make the server's ") + folder);
        // The master passes no -C to the programs it starts: each command names the configuration.
        const QString services = QStringLiteral(
            "START {\n"
            "  recover cmd=\"ctl_cyrusdb -C %1 -r\"\n"
            "}\n"
            "SERVICES {\n"
            "  imap cmd=\"imapd -C %1\" listen=\"127.0.0.1:%2\" prefork=0\n"
            "  http cmd=\"httpd -C %1\" listen=\"127.0.0.1:%3\" prefork=0\n"
            "}\n").arg(configFile).arg(m_imapPort).arg(httpPort);
        writeFile(dir + QStringLiteral("/cyrus.conf"), services.toUtf8());
        // Has to come after the last file is written, since whatever root creates later would
        // still belong to root. It runs on each attempt, as each one writes the files again.
        if (::geteuid() == 0)
            giveTo(dir, ownerUid, ownerGid);
        // -D keeps the services' stderr, the only log besides syslog.
        return QStringList{QStringLiteral("-C"), configFile, QStringLiteral("-M"), dir + QStringLiteral("/cyrus.conf"),
                           QStringLiteral("-p"), dir + QStringLiteral("/master.pid"), QStringLiteral("-D")};
    });
    // The master opens both ports together; the IMAP one is bounded like the first.
    if (!waitForPort(m_imapPort, 10000))
        throw std::runtime_error(("Cyrus imapd did not come up (its log goes to syslog as rostiva-cyrus-" + QString::number(port())
                                  + ")\n" + logTail()).toStdString());
    // All mailboxes are made in one cyradm session. The list runs over users and not accounts, so
    // the admin gets a login but no mailbox.
    QStringList create;
    for (const DavUser& u : users)
        create << QStringLiteral("cm user/") + u.name;
    cyradm(create);
}

// Feeds the commands to one session, one per line. It speaks IMAP to m_imapPort, so it works only
// once that port is open. runTool throws if any command writes to stderr, though earlier commands
// of the same call have taken effect by then.
void CyrusServer::cyradm(const QStringList& commands)
{
    runTool(QStringLiteral("/usr/bin/cyradm"),
            {QStringLiteral("--norc"), QStringLiteral("--notls"), QStringLiteral("--user"), m_admin.name, QStringLiteral("-w"),
             m_admin.password, QStringLiteral("--auth"), QStringLiteral("PLAIN"), QStringLiteral("127.0.0.1"),
             QString::number(m_imapPort)},
            commands.join(QLatin1Char('\n')).toUtf8() + '\n');
}

// Sets the identifier's rights on one mailbox, as in "sam user/bob/#calendars alice lr", replacing
// the rights it had there. The parts go into the line unquoted, so none may contain a space.
void CyrusServer::setAcl(const QString& mailbox, const QString& identifier, const QString& rights)
{
    cyradm({QStringLiteral("sam %1 %2 %3").arg(mailbox, identifier, rights)});
}

// Both paths are filled in before openssl runs, so they say nothing about success; only the result
// does. It is also false when openssl cannot be started.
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

// Runs a local event loop until the reply finishes or 15 s have passed. Call it right after
// sending: for a reply that has already finished, the signal would not come again and the wait
// would last the full time.
void awaitReply(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending when the reply comes early
    // is dropped together with the loop.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    // Aborting finishes the reply with an error, so the caller can read it like any failed one.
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
    // Going through plain LF first copes with files of either kind. Replacing "\n" directly would
    // turn an existing "\r\n" into "\r\r\n".
    data.replace("\r\n", "\n");
    data.replace("\n", "\r\n");
    return data;
}

// The rights are patterns over whole paths. For bob/calendar, alice matches neither her own
// collections nor the one-level principal rule and falls through to bob-shared, which lets her
// read. For carol/calendar she matches no rule and is refused. Capital letters are rights on plain
// collections, small ones on calendars and address books.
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
        // This request counts only for its side effect, so its status is not looked at;
        // makeCalendar then needs the principal to exist and throws if it cannot create the
        // calendar.
        server->request("PROPFIND", QStringLiteral("/%1/").arg(u->name), {}, "application/xml", u, "0");
        server->makeCalendar(QStringLiteral("/%1/calendar/").arg(u->name), u->name + QStringLiteral("'s calendar"), u);
    }
    // Each item is stored as its owner, since the rules let nobody write to another user's
    // collections.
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

// The server has a single user, so bob's meeting goes into a second calendar named "Team" instead
// of an account of his own. Only that calendar is created here; the first calendar and the address
// book come with the server's defaults.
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

namespace {

// The CalendarServer sharing exchange as Apple Calendar does it: the owner POSTs a share request to
// the collection; the sharee finds the invite among her notifications and replies to her calendar
// home. Returns where the calendar appears in the sharee's home.
QString shareCalendar(DavServer& server, const QString& collection, const DavUser& owner, const DavUser& sharee)
{
    // The sharee is named by an address in example.org, the domain the configuration gives as
    // defaultdomain. CS:read offers her read access only.
    const QByteArray share = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<CS:share xmlns:D=\"DAV:\" xmlns:CS=\"http://calendarserver.org/ns/\"><CS:set>"
        "<D:href>mailto:" + sharee.name.toUtf8() + "@example.org</D:href><CS:summary>Projects</CS:summary><CS:read/>"
        "</CS:set></CS:share>";
    // Cyrus takes the request as text/xml; as application/xml it answers 403.
    QByteArray answer;
    int status = server.request("POST", collection, share, "text/xml; charset=utf-8", &owner, {}, &answer);
    if (status != 204)
        throw std::runtime_error(QStringLiteral("sharing %1 gave %2: %3").arg(collection).arg(status).arg(QString::fromUtf8(answer)).toStdString());

    const QString notifications = QStringLiteral("/dav/notifications/user/%1/").arg(sharee.name);
    const QByteArray listing = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<D:propfind xmlns:D=\"DAV:\" xmlns:CS=\"http://calendarserver.org/ns/\"><D:prop><CS:notificationtype/></D:prop></D:propfind>";
    // Depth 1 lists the notifications inside the collection and not just the collection itself.
    status = server.request("PROPFIND", notifications, listing, "application/xml; charset=utf-8", &sharee, "1", &answer);
    if (status != 207)
        throw std::runtime_error(QStringLiteral("listing %1 gave %2").arg(notifications).arg(status).toStdString());
    QStringList invites;
    {
        QXmlStreamReader xml(answer);
        QString href;
        // In a multistatus answer each response gives its href before its properties. The last
        // href read is therefore the address of the notification whose type turns up next.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("href") && xml.namespaceUri() == QLatin1String("DAV:"))
                href = xml.readElementText();
            else if (xml.name() == QLatin1String("invite-notification"))
                invites << href;
        }
    }
    for (const QString& invite : invites) {
        if (server.request("GET", invite, {}, {}, &sharee, {}, &answer) != 200)
            continue;
        // Both the host URL and the organizer wrap their address in an href. parent remembers
        // which of the two was opened last and is cleared once its href is read, so other hrefs,
        // such as the sharee's own, are ignored.
        QString uid, host, organizer, parent;
        QXmlStreamReader xml(answer);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("uid"))
                uid = xml.readElementText();
            else if (xml.name() == QLatin1String("hosturl") || xml.name() == QLatin1String("organizer"))
                parent = xml.name().toString();
            else if (xml.name() == QLatin1String("href") && parent == QLatin1String("hosturl"))
                host = xml.readElementText(), parent.clear();
            else if (xml.name() == QLatin1String("href") && parent == QLatin1String("organizer"))
                organizer = xml.readElementText(), parent.clear();
        }
        // Invites to other calendars are passed over. The comparison is exact, so collection must
        // be written as the server writes it, with the slash at the end.
        if (host != collection)
            continue;
        // The uid in in-reply-to ties the answer to this invite, and the host URL repeats which
        // calendar is meant.
        const QByteArray reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<CS:invite-reply xmlns:D=\"DAV:\" xmlns:CS=\"http://calendarserver.org/ns/\">"
            "<D:href>" + organizer.toUtf8() + "</D:href><CS:invite-accepted/>"
            "<CS:hosturl><D:href>" + host.toUtf8() + "</D:href></CS:hosturl>"
            "<CS:in-reply-to>" + uid.toUtf8() + "</CS:in-reply-to><CS:summary>Projects</CS:summary></CS:invite-reply>";
        const QString home = QStringLiteral("/dav/calendars/user/%1/").arg(sharee.name);
        status = server.request("POST", home, reply, "text/xml; charset=utf-8", &sharee, {}, &answer);
        QXmlStreamReader sharedAs(answer);
        // The answer names the new place in the sharee's home, and its first href is returned. A
        // status other than 200, or an answer without an href, ends in the throw below without
        // trying further invites.
        while (status == 200 && !sharedAs.atEnd())
            if (sharedAs.readNext() == QXmlStreamReader::StartElement && sharedAs.name() == QLatin1String("href"))
                return sharedAs.readElementText();
        throw std::runtime_error(QStringLiteral("accepting the invite to %1 gave %2: %3").arg(collection).arg(status)
                                     .arg(QString::fromUtf8(answer)).toStdString());
    }
    throw std::runtime_error(("no invite to " + collection + " among " + notifications).toStdString());
}

} // namespace

// Builds the team in three steps: homes, then items, then what alice may see of bob's. She gets
// "projects" through an invite and "Default" through an ACL, so both ways of sharing are there to
// test, while nothing of carol's is shared.
std::unique_ptr<CyrusServer> startCyrusWithTeam(const DavTeam& team)
{
    auto server = std::make_unique<CyrusServer>(std::vector<DavUser>{team.alice, team.bob, team.carol});
    // A user's first request makes their Default calendar, Inbox, Outbox, Default address book and
    // notification collection.
    const QByteArray displayName = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:displayname/></D:prop></D:propfind>";
    // The items below go into the Default collections, so these requests must succeed first; that
    // is why the status is checked here.
    for (const DavUser* u : {&team.alice, &team.bob, &team.carol}) {
        const QString home = QStringLiteral("/dav/calendars/user/%1/").arg(u->name);
        const int status = server->request("PROPFIND", home, displayName, "application/xml; charset=utf-8", u, "0");
        if (status != 207)
            throw std::runtime_error(QStringLiteral("PROPFIND %1 gave %2").arg(home).arg(status).toStdString());
    }
    // Stores a team file under a name of its own in one of the owner's calendars, logged in as
    // that owner.
    const auto putItem = [&](const DavUser& owner, const char* calendar, const char* name, const char* file) {
        server->put(QStringLiteral("/dav/calendars/user/%1/%2/%3").arg(owner.name, QLatin1String(calendar), QLatin1String(name)),
                    davTeamFile(QLatin1String(file)), &owner);
    };
    putItem(team.alice, "Default", "standup.ics", "alice-standup.ics");
    putItem(team.alice, "Default", "review.ics", "alice-review.ics");
    putItem(team.bob, "Default", "weekly.ics", "bob-weekly.ics");
    putItem(team.bob, "Default", "offsite.ics", "bob-offsite.ics");
    putItem(team.carol, "Default", "private.ics", "carol-private.ics");
    putItem(team.carol, "Default", "call.ics", "carol-call.ics");
    putItem(team.carol, "Default", "workshop.ics", "carol-workshop.ics");
    for (const char* card : {"alice", "bob", "carol", "zoe", "team-group", "apple-group"})
        server->put(QStringLiteral("/dav/addressbooks/user/alice/Default/%1.vcf").arg(QLatin1String(card)),
                    davTeamFile(QStringLiteral("%1.vcf").arg(QLatin1String(card))), &team.alice);

    // bob's second calendar comes before any right of alice's on his home: a new mailbox starts with
    // its parent's ACL, and this one is to reach her only by the invite.
    server->makeCalendar(QStringLiteral("/dav/calendars/user/bob/projects/"), QStringLiteral("Projects"), &team.bob);
    putItem(team.bob, "projects", "kickoff.ics", "bob-projects.ics");
    // The place of the calendar in alice's home is not needed here; a failed exchange would have
    // thrown.
    shareCalendar(*server, QStringLiteral("/dav/calendars/user/bob/projects/"), team.bob, team.alice);

    // Reading bob's calendar takes "lr" on it; reading his principal takes "lr" on his calendar home.
    server->setAcl(QStringLiteral("user/bob/#calendars/Default"), team.alice.name, QStringLiteral("lr"));
    // Changing the rights on the home leaves the calendars already in it as they are, so Default
    // needed its own entry and "projects" gains nothing from this one.
    server->setAcl(QStringLiteral("user/bob/#calendars"), team.alice.name, QStringLiteral("lr"));
    return server;
}

} // namespace testsupport
