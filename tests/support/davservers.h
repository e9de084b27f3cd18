#pragma once
// Real CalDAV/CardDAV servers for tests: Radicale and Xandikos started on loopback on a free port, with
// their storage in a temporary folder, stopped (killed) when the object goes. Data is uploaded with
// plain HTTP requests that do not go through the client under test. Shared here because store, program
// and benchmark tests all want the same servers and the same team.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class QNetworkReply;

#include <memory>
#include <vector>

namespace testsupport {

struct DavUser {
    QString name;
    QString password;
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

protected:
    DavServer();
    // Starts the program (the port is appended by argsFor) and waits a bounded time for the port.
    void launch(const QString& program, const std::function<QStringList(quint16)>& argsFor);
    QTemporaryDir m_dir;
    bool m_tls = false;

private:
    std::unique_ptr<QProcess> m_process;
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

// Runs the calling thread's event loop until the reply is finished, for 15 seconds at the most; an
// unfinished reply is aborted then.
void awaitReply(QNetworkReply* reply);

// The team's files (tests/support/davteam): calendars and vCards in the shapes real clients write.
QByteArray davTeamFile(const QString& name);
std::unique_ptr<RadicaleServer> startRadicaleWithTeam(const DavTeam& team = {});
// Xandikos holds one person: the team's alice calendar and address book go into its defaults.
std::unique_ptr<XandikosServer> startXandikosWithTeam();

} // namespace testsupport
