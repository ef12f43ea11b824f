#include "keyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QThread>

#include <future>
#include <memory>

namespace zantaro::platform::keyring {
namespace {

const QString ServiceName = QStringLiteral("Zantaro");

QThread* keyringThread() {
    static auto* thread = [] {
        auto* created = new QThread;
        created->setObjectName(QStringLiteral("zantaro-keyring"));
        created->start();
        return created;
    }();
    return thread;
}

Outcome outcomeOf(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError:
            return Outcome::Ok;
        case QKeychain::EntryNotFound:
            return Outcome::NotFound;
        default:
            return Outcome::Unavailable;
    }
}

// Makes the job on the keyring thread, runs it there and waits for its end.
template <typename MakeJob>
ReadResult runJob(MakeJob makeJob, std::chrono::milliseconds limit) {
    if (!QCoreApplication::instance()) return {};
    auto promise = std::make_shared<std::promise<ReadResult>>();
    auto answered = promise->get_future();
    auto* context = new QObject;
    context->moveToThread(keyringThread());
    QMetaObject::invokeMethod(
        context,
        [context, promise, makeJob] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, context, [context, promise](QKeychain::Job* finished) {
                ReadResult result{outcomeOf(finished->error()), {}};
                if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
                    result.data = reader->binaryData();
                }
                promise->set_value(std::move(result));
                context->deleteLater();
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (answered.wait_for(limit) != std::future_status::ready) return {};
    return answered.get();
}

}  // namespace

ReadResult read(const QString& key, std::chrono::milliseconds limit) {
    return runJob(
        [key] {
            auto* job = new QKeychain::ReadPasswordJob(ServiceName);
            job->setKey(key);
            return job;
        },
        limit);
}

Outcome write(const QString& key, const QByteArray& data, std::chrono::milliseconds limit) {
    return runJob(
               [key, data] {
                   auto* job = new QKeychain::WritePasswordJob(ServiceName);
                   job->setKey(key);
                   job->setBinaryData(data);
                   return job;
               },
               limit)
        .outcome;
}

Backend& desktopKeyring() {
    struct Desktop final : Backend {
        ReadResult read(const QString& key, std::chrono::milliseconds limit) override {
            return keyring::read(key, limit);
        }
        Outcome write(const QString& key, const QByteArray& data, std::chrono::milliseconds limit) override {
            return keyring::write(key, data, limit);
        }
        Outcome remove(const QString& key, std::chrono::milliseconds limit) override {
            return keyring::remove(key, limit);
        }
    };
    static auto* desktop = new Desktop;
    return *desktop;
}

Outcome remove(const QString& key, std::chrono::milliseconds limit) {
    return runJob(
               [key] {
                   auto* job = new QKeychain::DeletePasswordJob(ServiceName);
                   job->setKey(key);
                   return job;
               },
               limit)
        .outcome;
}

}  // namespace zantaro::platform::keyring
