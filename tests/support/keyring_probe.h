#pragma once
// What the Secret Service itself holds for Rostiva under a key, read directly through QtKeychain and
// past any copy a process keeps in memory. For tests that run in a session with a keyring of its own.
#include <gtest/gtest.h>

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <optional>

namespace testsupport {

inline std::optional<QString> inKeyring(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(QStringLiteral("rostiva"));
    job->setKey(key);
    std::optional<QString> found;
    bool done = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        done = true;
        if (j->error() == QKeychain::NoError)
            found = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job->start();
    if (!done)
        loop.exec();
    EXPECT_TRUE(done) << "the keyring did not answer";
    return found;
}

} // namespace testsupport
