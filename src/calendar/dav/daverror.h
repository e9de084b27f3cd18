#pragma once
// What can go wrong talking to a CalDAV/CardDAV server, sorted so that a caller can react: ask for the
// password again on Unauthorized, offer to trust a certificate on Tls, show the last synced data on
// Network or Timeout.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <stdexcept>

namespace calendar::dav {

class DavError : public std::runtime_error {
public:
    enum class Kind {
        Network,       // refused, reset, closed mid-answer, unknown host
        Timeout,       // no progress within the transfer time, or over the request's deadline
        Cancelled,     // cancelled by the caller
        Tls,           // certificate not trusted; certificateSha256() names the one offered
        Unauthorized,  // 401: user or password refused
        Forbidden,     // 403
        NotFound,      // 404
        Http,          // any other status of 400 and above
        Redirect,      // a redirect to another origin, not followed; location() says where
        Insecure,      // credentials would travel in clear text
        Parse,         // the answer is not what the protocol says, or larger than the request allows
        WrongThread,   // a blocking call from the user-interface thread
        SyncTokenInvalid, // the server no longer knows the sync token: list everything again
    };

    DavError(Kind kind, const QString& message, int httpStatus = 0, const QUrl& url = {})
        : std::runtime_error(message.toStdString()), m_kind(kind), m_httpStatus(httpStatus), m_url(url) {}

    Kind kind() const { return m_kind; }
    int httpStatus() const { return m_httpStatus; }
    QUrl url() const { return m_url; }
    QUrl location() const { return m_location; }
    QByteArray certificateSha256() const { return m_certificateSha256; }

    DavError& withLocation(const QUrl& location) { m_location = location; return *this; }
    DavError& withCertificate(const QByteArray& sha256) { m_certificateSha256 = sha256; return *this; }

private:
    Kind m_kind;
    int m_httpStatus;
    QUrl m_url;
    QUrl m_location;
    QByteArray m_certificateSha256;
};

} // namespace calendar::dav
