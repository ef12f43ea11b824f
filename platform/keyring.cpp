#include "keyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QThread>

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

using Finish = std::function<void(ReadResult)>;

// Runs `work` on the keyring thread with an object that lives there, for the
// request's signals, and `finish`, which answers the request and lets the
// object go. Without a Qt application object nothing runs there.
void onKeyringThread(Backend::Done done, std::function<void(QObject* context, Finish finish)> work) {
    if (!QCoreApplication::instance()) return done({});
    auto* context = new QObject;
    context->moveToThread(keyringThread());
    QMetaObject::invokeMethod(
        context,
        [context, done = std::move(done), work = std::move(work)] {
            work(context, [context, done](ReadResult result) {
                done(std::move(result));
                context->deleteLater();
            });
        },
        Qt::QueuedConnection);
}

void runJob(QKeychain::Job* job, QObject* context, std::function<void(QKeychain::Job&)> ended) {
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, context, [ended](QKeychain::Job* job) { ended(*job); });
    job->start();
}

// A write or a removal: the job (made there, where it lives) answers by its
// outcome.
void runAlone(std::function<QKeychain::Job*()> makeJob, Backend::Done done) {
    onKeyringThread(std::move(done), [makeJob](QObject* context, Finish finish) {
        runJob(makeJob(), context, [finish](QKeychain::Job& ended) { finish({outcomeOf(ended.error()), {}}); });
    });
}

class Desktop final : public Backend {
public:
    void startRead(const QString& key, Done done) override {
        onKeyringThread(std::move(done), [key](QObject* context, Finish finish) {
            auto* job = new QKeychain::ReadPasswordJob(ServiceName);
            job->setKey(key);
            runJob(job, context, [finish](QKeychain::Job& ended) {
                finish({outcomeOf(ended.error()), static_cast<QKeychain::ReadPasswordJob&>(ended).binaryData()});
            });
        });
    }

    void startWrite(const QString& key, const QByteArray& data, Done done) override {
        runAlone(
            [key, data]() -> QKeychain::Job* {
                auto* job = new QKeychain::WritePasswordJob(ServiceName);
                job->setKey(key);
                job->setBinaryData(data);
                return job;
            },
            std::move(done));
    }

    void startRemove(const QString& key, Done done) override {
        runAlone(
            [key]() -> QKeychain::Job* {
                auto* job = new QKeychain::DeletePasswordJob(ServiceName);
                job->setKey(key);
                return job;
            },
            std::move(done));
    }
};

}  // namespace

Backend& desktopKeyring() {
    static auto* desktop = new Desktop;
    return *desktop;
}

}  // namespace zantaro::platform::keyring
