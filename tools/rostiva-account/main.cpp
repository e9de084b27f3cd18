// rostiva-account: CalDAV/CardDAV server accounts as messaging profiles, for scripts and terminals.
// The login is checked against the server before anything is stored; the password goes to the
// desktop's Secret Service, never to the registry or the screen.
#include "calendar/dav/credentials.h"
#include "messaging/accounts.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

const char* const kUsage =
    "Usage: rostiva-account add NAME --url URL --user USER [--default] [--trust-certificate SHA256]\n"
    "       rostiva-account list\n"
    "       rostiva-account remove NAME\n"
    "\n"
    "  add     checks the login against the server (discovery of the principal, calendar home and\n"
    "          address books), then registers the messaging profile NAME for the account and stores\n"
    "          the password in the desktop's Secret Service. The password is read from standard input\n"
    "          when that is not a terminal, else asked for without echo. URL may be a bare host.\n"
    "  --default  makes NAME the default profile\n"
    "  --trust-certificate SHA256  accepts the server's self-signed certificate with this SHA-256\n"
    "          fingerprint (hex; add without it to see the fingerprint the server offers)\n"
    "  list    shows the messaging profiles\n"
    "  remove  removes the profile NAME and the password stored for it\n"
    "  --help  shows this text\n";

// One line from standard input; on a terminal asked for with the echo off.
bool readPassword(const QString& prompt, QString& password)
{
    std::string line;
    if (isatty(STDIN_FILENO)) {
        // The echo goes off before the prompt shows, so nothing typed after it is ever echoed.
        termios saved{};
        const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
        if (terminal) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        const bool got = bool(std::getline(std::cin, line));
        if (terminal)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
        if (!got)
            return false;
    } else if (!std::getline(std::cin, line) && line.empty()) {
        return false;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    password = QString::fromUtf8(line.c_str());
    return !password.isEmpty();
}

// Hex in pairs, as certificate viewers show a fingerprint.
QString fingerprint(const QByteArray& hex)
{
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2)).toUpper();
    return pairs.join(QLatin1Char(':'));
}

QString collectionLine(const calendar::dav::DavCollection& c)
{
    return c.displayName.isEmpty() ? c.url.toDisplayString()
                                   : QStringLiteral("%1 (%2)").arg(c.displayName, c.url.toDisplayString());
}

QString urlList(const QList<QUrl>& urls)
{
    QStringList shown;
    for (const QUrl& u : urls)
        shown << u.toDisplayString();
    return shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", "));
}

int add(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QString name, url, user, trusted;
    bool makeDefault = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--url") && i + 1 < args.size())
            url = args[++i];
        else if (a == QLatin1String("--user") && i + 1 < args.size())
            user = args[++i];
        else if (a == QLatin1String("--default"))
            makeDefault = true;
        else if (a == QLatin1String("--trust-certificate") && i + 1 < args.size())
            trusted = args[++i].trimmed();
        else if (!a.startsWith(QLatin1String("--")) && name.isEmpty())
            name = a;
        else {
            err << "rostiva-account: unexpected argument " << a << "\n\n" << kUsage;
            return 2;
        }
    }
    if (name.isEmpty() || url.trimmed().isEmpty() || user.trimmed().isEmpty()) {
        err << kUsage;
        return 2;
    }
    const QString problem = messaging::ProfileNameProblem(name);
    if (!problem.isEmpty()) {
        err << "rostiva-account: " << problem << '\n';
        return 1;
    }
    const QUrl service = calendar::dav::DavClient::serviceUrl(url);
    QString password;
    if (!readPassword(QStringLiteral("Password for %1 on %2: ").arg(user, service.host()), password)) {
        err << "rostiva-account: no password was given.\n";
        return 1;
    }

    messaging::AccountCheck check;
    try {
        check = messaging::CheckAccount(url, user, password, std::chrono::seconds(20), trusted.toLatin1());
    } catch (const calendar::dav::DavError& e) {
        if (e.kind() == calendar::dav::DavError::Kind::Tls && !e.certificateSha256().isEmpty())
            err << "rostiva-account: the server's certificate is not trusted. Its SHA-256 fingerprint is\n  "
                << fingerprint(e.certificateSha256()) << "\nIf that is the server's own certificate (ask its "
                << "administrator), add the account with --trust-certificate and that fingerprint.\n"
                << "Nothing was stored.\n";
        else if (e.kind() == calendar::dav::DavError::Kind::Unauthorized)
            err << "rostiva-account: the server refused the password for " << user << "; nothing was stored.\n";
        else
            err << "rostiva-account: the account could not be checked: " << e.what() << "\nNothing was stored.\n";
        return 1;
    }

    const auto& principal = check.discovery.principal;
    out << "Principal: " << principal.url.toDisplayString();
    if (!principal.displayName.isEmpty())
        out << " (" << principal.displayName << ')';
    out << '\n';
    out << "Calendar home: " << urlList(principal.calendarHomes) << '\n';
    for (const auto& c : check.calendars)
        out << "  calendar: " << collectionLine(c) << '\n';
    out << "Address book home: " << urlList(principal.addressbookHomes) << '\n';
    for (const auto& c : check.addressBooks)
        out << "  address book: " << collectionLine(c) << '\n';

    try {
        messaging::WriteServerProfile(name, check.serviceUrl, user, makeDefault, {}, trusted);
    } catch (const messaging::AccountError& e) {
        err << "rostiva-account: " << e.message() << '\n';
        return 1;
    }
    out << "Added the messaging profile \"" << name.trimmed() << "\" for " << user << " at "
        << check.serviceUrl.toDisplayString() << (makeDefault ? " as the default profile" : "") << ".\n";
    if (calendar::dav::storePassword(check.serviceUrl.toString(), user, password) ==
        calendar::dav::PasswordKept::SecretService)
        out << "The password is stored in the desktop's Secret Service.\n";
    else
        out << "No Secret Service is running: the password is not stored and will be asked at logon.\n";
    return 0;
}

int list(QTextStream& out)
{
    const auto entries = messaging::ListProfileEntries();
    if (entries.empty()) {
        out << "No messaging profiles.\n";
        return 0;
    }
    for (const auto& e : entries) {
        out << e.name << (e.isDefault ? "  (default)" : "") << '\n';
        out << "  kind: " << e.storeKind << '\n';
        out << (e.storeKind == QLatin1String(messaging::kServerStoreKind) ? "  address: " : "  folder: ")
            << e.storePath << '\n';
        out << "  user: " << e.user << '\n';
        if (!e.trustedCertificate.isEmpty())
            out << "  trusted certificate: " << e.trustedCertificate << '\n';
        if (e.storeKind == QLatin1String(messaging::kServerStoreKind)) {
            if (!calendar::dav::secretServiceAvailable())
                out << "  password: not stored (no Secret Service; asked at logon)\n";
            else if (calendar::dav::readPassword(e.storePath, e.user))
                out << "  password: stored in the Secret Service\n";
            else
                out << "  password: not stored (asked at logon)\n";
        }
    }
    return 0;
}

int remove(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() != 1) {
        err << kUsage;
        return 2;
    }
    try {
        const messaging::ProfileEntry removed = messaging::RemoveProfile(args[0]);
        out << "Removed the messaging profile \"" << removed.name << "\"";
        if (removed.storeKind == QLatin1String(messaging::kServerStoreKind))
            out << " and its password";
        out << ".\n";
    } catch (const messaging::AccountError& e) {
        err << "rostiva-account: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The Secret Service answers through the event loop of the application's thread.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        err << kUsage;
        return 2;
    }
    const QString verb = args[0];
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h")) {
        out << kUsage;
        return 0;
    }
    if (verb == QLatin1String("add"))
        return add(args.mid(1), out, err);
    if (verb == QLatin1String("list") && args.size() == 1)
        return list(out);
    if (verb == QLatin1String("remove"))
        return remove(args.mid(1), out, err);
    err << "rostiva-account: unknown command " << verb << "\n\n" << kUsage;
    return 2;
}
