// TLS is always verified: a self-signed server is refused, with its certificate named so the user can
// choose to trust it; once trusted by its SHA-256 fingerprint, that certificate and no other is accepted.
#include "calendar/dav/davclient.h"

#include "davservers.h"
#include "httpresponder.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslSocket>
#include <QTemporaryDir>

using namespace calendar::dav;
using davtest::offUi;
using testsupport::DavTeam;
using testsupport::RadicaleServer;

// Checks that a Radicale with a self-signed certificate is reached only when the settings carry
// that certificate's SHA-256 fingerprint. Suite setup makes two certificates, serves the first and
// keeps both fingerprints. The tests differ in the pin they hand to settings(): none, the right
// one in two spellings, or the other certificate's. Setup returns early when TLS or a certificate
// is missing, and SetUp then stops the test on the null server.
class DavTls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_certs = new QTemporaryDir;
        QString certificate, key, otherKey;
        if (!QSslSocket::supportsSsl() || !testsupport::makeSelfSignedCertificate(s_certs->path(), &certificate, &key))
            return;
        const auto certs = QSslCertificate::fromPath(certificate);
        if (certs.isEmpty())
            return;
        // The 32 bytes of the digest become 64 lower-case hex digits, the form the tests expect
        // from certificateSha256().
        s_fingerprint = certs.first().digest(QCryptographicHash::Sha256).toHex();
        // Only the fingerprint of the second certificate is needed, so its directory may vanish
        // when setup returns. The served one stays in s_certs for as long as the server runs.
        QTemporaryDir other;
        QString otherCertificate;
        if (testsupport::makeSelfSignedCertificate(other.path(), &otherCertificate, &otherKey) && !QSslCertificate::fromPath(otherCertificate).isEmpty())
            s_otherFingerprint = QSslCertificate::fromPath(otherCertificate).first().digest(QCryptographicHash::Sha256).toHex();
        DavTeam team;
        const QString rights = QStringLiteral("[all]\nuser: .+\ncollection: .*\npermissions: RrWw\n");
        s_server = new RadicaleServer({team.alice}, rights, certificate, key);
    }
    static void TearDownTestSuite()
    {
        // The server goes first, as its certificate and key lie in the directory that s_certs
        // removes.
        delete s_server;
        delete s_certs;
        s_server = nullptr;
        s_certs = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr) << "no TLS support or no openssl to make a certificate";
        ASSERT_FALSE(s_otherFingerprint.isEmpty());
    }

    static DavSettings settings(const QByteArray& pin)
    {
        DavTeam team;
        DavSettings s;
        s.user = team.alice.name;
        s.password = team.alice.password;
        s.trustedCertificateSha256 = pin;
        s.transferTimeout = std::chrono::milliseconds(5000);
        s.requestDeadline = std::chrono::milliseconds(20000);
        return s;
    }

    static inline QTemporaryDir* s_certs = nullptr;
    static inline RadicaleServer* s_server = nullptr;
    static inline QByteArray s_fingerprint;
    static inline QByteArray s_otherFingerprint;
};

TEST_F(DavTls, SelfSignedServerIsRefusedAndItsCertificateNamed)
{
    DavTransport transport(settings({}));
    DavClient client(transport);
    try {
        offUi([&] { return client.discover(s_server->baseUrl().toString()); });
        ADD_FAILURE() << "an unverified certificate was accepted";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::Tls) << e.what();
        EXPECT_EQ(e.certificateSha256(), s_fingerprint);
    }
}

TEST_F(DavTls, TrustedFingerprintIsAcceptedInAnyCommonSpelling)
{
    // As a user may paste it: upper case with colons, as openssl and browsers print it.
    QByteArray spelled;
    // Walks the digits in pairs and puts a colon before each pair but the first, where i is 0:
    // "ab12cd" becomes "AB:12:CD".
    for (int i = 0; i < s_fingerprint.size(); i += 2)
        spelled += (i ? ":" : "") + s_fingerprint.mid(i, 2).toUpper();
    for (const QByteArray& pin : {s_fingerprint, spelled}) {
        DavTransport transport(settings(pin));
        DavClient client(transport);
        const DavDiscovery d = offUi([&] { return client.discover(s_server->baseUrl().toString()); });
        EXPECT_EQ(d.principal.url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(d.principal.url.path(), QStringLiteral("/alice/"));
    }
}

TEST_F(DavTls, AnotherCertificatesFingerprintDoesNotHelp)
{
    DavTransport transport(settings(s_otherFingerprint));
    DavClient client(transport);
    try {
        offUi([&] { return client.discover(s_server->baseUrl().toString()); });
        ADD_FAILURE() << "a certificate was accepted under another's fingerprint";
    } catch (const DavError& e) {
        EXPECT_EQ(e.kind(), DavError::Kind::Tls);
        // The error names the certificate the server presented, not the pin that failed to match
        // it.
        EXPECT_EQ(e.certificateSha256(), s_fingerprint);
    }
}
