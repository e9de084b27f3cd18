#pragma once
// The passwords of CalDAV/CardDAV accounts. They live in the desktop's Secret Service (through
// QtKeychain) under the service "rostiva" and a key made of the server's origin and the user name, so an
// account is found from any URL on its server. Where no Secret Service answers (no D-Bus session, a
// bare server, a kiosk) passwords are kept in memory for this run only. A password is never written to
// the registry, a log or the screen.
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace calendar::dav {

// The key a password is stored under: "user@scheme://host:port".
QString credentialKey(const QString& url, const QString& user);

// Whether the Secret Service answered; asked once per process, and false again after a later
// failure of the service.
bool secretServiceAvailable();

// The password of this run's memory, else the one in the Secret Service, else none.
std::optional<QString> readPassword(const QString& url, const QString& user);

enum class PasswordKept { SecretService, ThisRunOnly };
// Keeps the password for this run and, where the Secret Service answers, stores it there (replacing
// an earlier one).
PasswordKept storePassword(const QString& url, const QString& user, const QString& password);
// Keeps the password for this run only; an entry in the Secret Service is left as it is.
void rememberForThisRun(const QString& url, const QString& user, const QString& password);
// Forgets the password in memory and in the Secret Service.
void forgetPassword(const QString& url, const QString& user);

// How long one Secret Service call may take before it counts as unavailable (a locked collection
// whose unlock prompt nobody can answer, a service that hangs).
void setSecretServiceTimeout(std::chrono::milliseconds timeout);

// What the password dialog is told, and what it answers.
struct PasswordRequest {
    QString url;
    QString user;
    bool previousRefused = false; // the server refused the password tried last
    bool offerRemember = false;   // the Secret Service answers, so the password can be stored
};
struct PasswordAnswer {
    QString password;
    bool remember = false;
};
using PasswordAsker = std::function<std::optional<PasswordAnswer>(const PasswordRequest&)>;

// The password source of a CalDAV store: this run's memory first, then the Secret Service, else the
// asker (the program's password dialog). After a refusal the stored password is not offered again: the
// user is asked. The asker runs on the user-interface thread (a caller on another thread waits for it);
// an asker with nobody to ask answers nothing, and a missing password stays missing.
class PasswordProvider {
public:
    explicit PasswordProvider(PasswordAsker asker);

    std::optional<QString> operator()(const QString& url, const QString& user, bool previousRefused) const;

private:
    PasswordAsker m_asker;
};

} // namespace calendar::dav
