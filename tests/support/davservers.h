#pragma once
// Real CalDAV/CardDAV servers for tests: Radicale, Xandikos and Cyrus IMAP started on loopback on a
// free port, with their storage in a temporary folder, stopped (killed) when the object goes. Data is
// uploaded with plain HTTP requests that do not go through the client under test. Shared here because
// store, program and benchmark tests all want the same servers and the same team.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class QNetworkReply;

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

struct DavUser {
    QString name;
    QString password;
};

// A raw answer, for the tests that look at what the server itself says.
struct DavAnswer {
    int status = 0; // 0: no answer
    QByteArray body;
    QByteArray location;
    QByteArray contentType;
};

class DavServer {
public:
    virtual ~DavServer();
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    QUrl baseUrl() const;             // http://127.0.0.1:PORT/ (https with a certificate)
    QString address() const;          // 127.0.0.1:PORT, a bare host as a user would type it
    quint16 port() const { return m_port; }
    bool running() const;
    void stop();                      // kill now, as a server that dies would
    QString folder() const { return m_dir.path(); }

    // One plain HTTP request, as the given user (or none); returns the status, 0 on no answer.
    int request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QByteArray& contentType = {}, const DavUser* as = nullptr, const QByteArray& depth = {},
                QByteArray* answer = nullptr);
    // The same, failing the test (by exception) on anything but success.
    void put(const QString& path, const QByteArray& body, const DavUser* as = nullptr);
    void remove(const QString& path, const DavUser* as = nullptr);
    void makeCalendar(const QString& path, const QString& displayName, const DavUser* as = nullptr);
    void makeAddressBook(const QString& path, const QString& displayName, const DavUser* as = nullptr);
    // One request with the given extra headers; a redirect is answered, not followed.
    DavAnswer exchange(const QByteArray& method, const QString& path, const QByteArray& body = {},
                       const std::vector<std::pair<QByteArray, QByteArray>>& headers = {}, const DavUser* as = nullptr);

protected:
    DavServer();
    // Starts the program (the port is appended by argsFor) and waits a bounded time for the port.
    void launch(const QString& program, const std::function<QStringList(quint16)>& argsFor);
    // The last lines the program wrote, for the message of a failure.
    QString logTail() const;
    QTemporaryDir m_dir;
    bool m_tls = false;
    // The program forks workers of its own: it gets a process group, and stop() takes the workers
    // down with it so that no worker keeps the port open.
    bool m_forksWorkers = false;

private:
    std::unique_ptr<QProcess> m_process;
    qint64 m_processGroup = 0;
    quint16 m_port = 0;
};

// Radicale with htpasswd (plain) users and a rights file; the storage is empty at start. Given a
// certificate and key (PEM files), it speaks only https.
class RadicaleServer : public DavServer {
public:
    RadicaleServer(const std::vector<DavUser>& users, const QString& rights, const QString& certificate = {},
                   const QString& key = {});
};

// A self-signed certificate for 127.0.0.1 and localhost, made with openssl in the folder given;
// returns false when openssl is missing or fails.
bool makeSelfSignedCertificate(const QString& folder, QString* certificate, QString* key);

// Xandikos with its default principal /user/, one calendar and one address book; it has no logins.
class XandikosServer : public DavServer {
public:
    XandikosServer();
};

// The team the server tests share: alice, bob and carol, each with a calendar ("calendar"); alice's
// address book ("contacts") with the three and two groups. bob's calendar is readable by everyone;
// carol's only by carol (Radicale has no free/busy-only right, so that is the closest it comes).
struct DavTeam {
    DavUser alice{QStringLiteral("alice"), QStringLiteral("alice-Pässwort")};
    DavUser bob{QStringLiteral("bob"), QStringLiteral("bob-secret")};
    DavUser carol{QStringLiteral("carol"), QStringLiteral("carol-secret")};
};

// Cyrus IMAP 3.6: its httpd (CalDAV, CardDAV, free/busy) and the imapd that cyradm talks to, on two
// loopback ports. Configuration, spool, SASL users (a private sasldb), sockets and pid file live in the
// server's folder, nothing under /etc or /var. Run by root, the services drop to the cyrus user the
// package made; run by anyone else, they run as that user. The given users get their mailboxes
// (user/NAME) at once; their DAV collections appear on their first request. Users' addresses are
// NAME@example.org.
class CyrusServer : public DavServer {
public:
    explicit CyrusServer(const std::vector<DavUser>& users);

    quint16 imapPort() const { return m_imapPort; }
    const DavUser& admin() const { return m_admin; }
    // Runs cyradm as the admin with one command a line ("sam user/bob/#calendars alice lr");
    // throws with what cyradm said when a command fails.
    void cyradm(const QStringList& commands);
    // Gives `identifier` exactly `rights` (IMAP ACL letters) on a mailbox, as an administrator does.
    void setAcl(const QString& mailbox, const QString& identifier, const QString& rights);

private:
    quint16 m_imapPort = 0;
    DavUser m_admin;
};

// Runs the calling thread's event loop until the reply is finished, for 15 seconds at the most; an
// unfinished reply is aborted then.
void awaitReply(QNetworkReply* reply);

// The team's files (tests/support/davteam): calendars and vCards in the shapes real clients write.
QByteArray davTeamFile(const QString& name);
std::unique_ptr<RadicaleServer> startRadicaleWithTeam(const DavTeam& team = {});
// Xandikos holds one person: the team's alice calendar and address book go into its defaults.
std::unique_ptr<XandikosServer> startXandikosWithTeam();
// Cyrus with the team in its own shapes: every calendar is the user's "Default" (the one Cyrus makes),
// alice's cards in her "Default" address book. bob lets alice read his calendar by an ACL (on the
// calendar and on his calendar home, which makes his principal readable to her) and shares "projects"
// with her the CalendarServer way, an invite she has accepted. carol's calendar (three items) keeps the
// default ACL: others see only her free/busy. Cyrus 3.6 has no calendar-proxy groups, so no delegation.
std::unique_ptr<CyrusServer> startCyrusWithTeam(const DavTeam& team = {});

} // namespace testsupport
