/*
 * Keeps calendar passwords in process memory and, where it answers, in the desktop's secret
 * service through QtKeychain. PasswordProvider looks in memory, then in the service, then asks the
 * user, and keeps the answer in memory alone or in both. Keychain jobs run on the application's
 * thread whichever thread asks, and the wait for them is bounded. When the service fails or does
 * not answer in time, `g_available` becomes 0 and later calls go by memory only.
 */
#include "calendar/dav/credentials.h"

#include "calendar/dav/caldavlog.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace calendar::dav {

namespace {

// Entries are filed under this name and a key from credentialKey; a change to either makes
// passwords already stored impossible to find.
const QString kService = QStringLiteral("rostiva");
// Read to learn whether the service answers at all; it is never written.
const QString kProbeKey = QStringLiteral("rostiva secret service probe");

std::atomic<long long> g_timeoutMs{10000};

// -1 not asked yet, 0 unavailable, 1 available.
std::atomic<int> g_available{-1};

QMutex& memoryMutex()
{
    static QMutex mutex;
    return mutex;
}

// Callers hold memoryMutex() for as long as they use the map or an iterator into it.
std::map<QString, QString>& memory()
{
    static std::map<QString, QString> passwords;
    return passwords;
}

enum class JobKind { Read, Write, Delete };

// The defaults describe a job that timed out: `finished` is false although `error` says NoError,
// so `finished` has to be tested first.
struct JobResult {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// Runs one keychain job on the calling thread, which must be the application's: the Secret Service's
// answers arrive through that thread's event loop. Bounded: a job that does not finish in time is left
// to finish (and delete itself) on its own.
JobResult runJobHere(JobKind kind, const QString& key, const QString& data)
{
    JobResult result;
    QKeychain::Job* job = nullptr;
    switch (kind) {
    case JobKind::Read:
        job = new QKeychain::ReadPasswordJob(kService);
        break;
    case JobKind::Write: {
        auto* write = new QKeychain::WritePasswordJob(kService);
        write->setTextData(data);
        job = write;
        break;
    }
    case JobKind::Delete:
        job = new QKeychain::DeletePasswordJob(kService);
        break;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a password in a plain file
    job->setKey(key);

    QEventLoop loop;
    // `loop` is the context of this connection: when the wait times out and `loop` goes, the
    // connection goes too, and a job that ends late cannot write into the dead `result`.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&result, &loop, kind](QKeychain::Job* done) {
        result.finished = true;
        result.error = done->error();
        result.errorText = done->errorString();
        if (kind == JobKind::Read && done->error() == QKeychain::NoError)
            result.text = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
        loop.quit();
    });
    QTimer::singleShot(std::chrono::milliseconds(g_timeoutMs.load()), &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(); quit() before exec() has no effect, so entering the loop
    // then would wait for the timer.
    if (!result.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

// The same from any thread: a job asked for on another thread runs on the application's thread,
// and the caller waits a bounded time.
JobResult runJob(JobKind kind, const QString& key, const QString& data = {})
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        JobResult none;
        none.finished = true;
        none.error = QKeychain::NoBackendAvailable;
        none.errorText = QStringLiteral("no application object");
        return none;
    }
    if (QThread::currentThread() == app->thread())
        return runJobHere(kind, key, data);

    // Held by shared_ptr because the caller may give up waiting while the queued call is yet to
    // run; for the same reason the lambda copies `key` and `data`.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool ready = false;
        JobResult result;
    };
    auto shared = std::make_shared<Shared>();
    QMetaObject::invokeMethod(app, [shared, kind, key, data] {
        JobResult r = runJobHere(kind, key, data);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(r);
        shared->ready = true;
        shared->done.notify_all();
    }, Qt::QueuedConnection);
    // At the default of 10000 ms the wait below is limited to 2 * 10000 + 1000 = 21000 ms, after
    // which the caller gets an unfinished result.
    std::unique_lock<std::mutex> lock(shared->mutex);
    // Room for the job's own time plus the wait for the application's thread to take it up.
    shared->done.wait_for(lock, std::chrono::milliseconds(2 * g_timeoutMs.load() + 1000), [&] { return shared->ready; });
    return shared->ready ? shared->result : JobResult{};
}

// A failure of the service itself (not a missing entry) means the service is not there for us.
bool serviceFailed(const JobResult& r, const char* what)
{
    if (!r.finished) {
        qCWarning(lcCalDav) << "The Secret Service did not answer in time (" << what
                                 << "); passwords are kept for this run only";
        g_available = 0;
        return true;
    }
    // A missing entry still proves that the service answered.
    if (r.error == QKeychain::NoError || r.error == QKeychain::EntryNotFound)
        return false;
    qCWarning(lcCalDav) << "The Secret Service failed (" << what << "):" << r.errorText
                             << "; passwords are kept for this run only";
    g_available = 0;
    return true;
}

void keepInMemory(const QString& key, const QString& password)
{
    QMutexLocker lock(&memoryMutex());
    memory()[key] = password;
}

void dropFromMemory(const QString& key)
{
    QMutexLocker lock(&memoryMutex());
    memory().erase(key);
}

// The asker runs on the user-interface thread; a caller on another thread waits for the user.
std::optional<PasswordAnswer> askOnUiThread(const PasswordAsker& asker, const PasswordRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to one's own thread would deadlock, so there the asker is called
    // directly. Elsewhere the captured references stay valid because the call waits.
    if (!app || QThread::currentThread() == app->thread())
        return asker(request);
    std::optional<PasswordAnswer> answer;
    QMetaObject::invokeMethod(app, [&] { answer = asker(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

// The path is dropped, so all calendars of one server share an entry per user. An https URL with
// host CAL and no port gives host cal and port 443; other schemes get 80. Text without a host is
// used as it stands, trimmed.
QString credentialKey(const QString& url, const QString& user)
{
    const QUrl u(url.trimmed(), QUrl::TolerantMode);
    QString origin;
    if (u.isValid() && !u.host().isEmpty()) {
        const int defaultPort = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
        origin = QStringLiteral("%1://%2:%3").arg(u.scheme().toLower(), u.host().toLower()).arg(u.port(defaultPort));
    } else {
        origin = url.trimmed();
    }
    return user.trimmed() + QLatin1Char('@') + origin;
}

void setSecretServiceTimeout(std::chrono::milliseconds timeout)
{
    g_timeoutMs = timeout.count();
}

// The first call asks and may block for the whole timeout; later ones return the kept result. A
// probe that finds no entry counts as available, while a failed one has already set `g_available`
// to 0 in serviceFailed.
bool secretServiceAvailable()
{
    const int known = g_available.load();
    if (known >= 0)
        return known == 1;
    const JobResult probe = runJob(JobKind::Read, kProbeKey);
    if (!serviceFailed(probe, "probe"))
        g_available = 1;
    return g_available.load() == 1;
}

std::optional<QString> readPassword(const QString& url, const QString& user)
{
    const QString key = credentialKey(url, user);
    {
        QMutexLocker lock(&memoryMutex());
        const auto it = memory().find(key);
        if (it != memory().end())
            return it->second;
    }
    if (!secretServiceAvailable())
        return std::nullopt;
    const JobResult r = runJob(JobKind::Read, key);
    if (serviceFailed(r, "read") || r.error != QKeychain::NoError)
        return std::nullopt;
    // Later reads are then answered from memory, even if the service fails in the meantime.
    keepInMemory(key, r.text);
    return r.text;
}

PasswordKept storePassword(const QString& url, const QString& user, const QString& password)
{
    const QString key = credentialKey(url, user);
    // Done before the write, so the password serves this run even if the service fails.
    keepInMemory(key, password);
    if (!secretServiceAvailable())
        return PasswordKept::ThisRunOnly;
    const JobResult r = runJob(JobKind::Write, key, password);
    if (serviceFailed(r, "store") || r.error != QKeychain::NoError)
        return PasswordKept::ThisRunOnly;
    return PasswordKept::SecretService;
}

void rememberForThisRun(const QString& url, const QString& user, const QString& password)
{
    keepInMemory(credentialKey(url, user), password);
}

void forgetPassword(const QString& url, const QString& user)
{
    const QString key = credentialKey(url, user);
    dropFromMemory(key);
    if (!secretServiceAvailable())
        return;
    // Called for its effect on `g_available`; an entry that was not there is no failure.
    serviceFailed(runJob(JobKind::Delete, key), "delete");
}

PasswordProvider::PasswordProvider(PasswordAsker asker) : m_asker(std::move(asker)) {}

std::optional<QString> PasswordProvider::operator()(const QString& url, const QString& user,
                                                     bool previousRefused) const
{
    // After a refusal readPassword is skipped altogether, since the service may still hold the
    // refused password and would hand it out again.
    if (previousRefused)
        dropFromMemory(credentialKey(url, user)); // the kept one was just refused: ask for another
    else if (std::optional<QString> known = readPassword(url, user))
        return known;
    if (!m_asker)
        return std::nullopt;
    PasswordRequest request;
    request.url = url;
    request.user = user;
    request.previousRefused = previousRefused;
    request.offerRemember = secretServiceAvailable();
    const std::optional<PasswordAnswer> answer = askOnUiThread(m_asker, request);
    if (!answer)
        return std::nullopt;
    // A wish to remember that was not on offer falls back to memory, without another try at the
    // service.
    if (answer->remember && request.offerRemember)
        storePassword(url, user, answer->password);
    else
        rememberForThisRun(url, user, answer->password);
    return answer->password;
}

} // namespace calendar::dav
