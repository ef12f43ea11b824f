#include "keyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QThread>

namespace zantaro::platform::keyring {
namespace {

const QString ServiceName = QStringLiteral("Zantaro");
// A search opens no prompt, so it answers at once or not at all.
constexpr int SearchLimitMs = 3000;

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
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            return Outcome::Locked;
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

// Where the Secret Service holds a key's entry, learnt without a prompt.
enum class Held { Locked, NotLocked, NoService, Unknown };

// SearchItems answers with the unlocked and the locked entries that match,
// and never prompts. QtKeychain saves a key as the "user" of the "server"
// that is our service name.
void findHeld(const QString& key, QObject* context, std::function<void(Held)> then) {
    static const QMetaType registered [[maybe_unused]] = qDBusRegisterMetaType<QMap<QString, QString>>();
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                               QStringLiteral("/org/freedesktop/secrets"),
                                               QStringLiteral("org.freedesktop.Secret.Service"),
                                               QStringLiteral("SearchItems"));
    call << QVariant::fromValue(
        QMap<QString, QString>{{QStringLiteral("user"), key}, {QStringLiteral("server"), ServiceName}});
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, SearchLimitMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [then](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *call;
        if (reply.isError()) {
            then(reply.error().type() == QDBusError::ServiceUnknown ? Held::NoService : Held::Unknown);
        } else {
            then(reply.argumentAt<1>().isEmpty() ? Held::NotLocked : Held::Locked);
        }
    });
}

// A read QtKeychain found nothing for: a dismissed unlock prompt ends a read
// as "not found" too, and only an entry the keyring does not hold is none.
Outcome notFoundAs(Held held) {
    switch (held) {
        case Held::NotLocked:
        case Held::NoService:  // another keyring answered
            return Outcome::NotFound;
        case Held::Locked:
            return Outcome::Locked;
        case Held::Unknown:
            break;
    }
    return Outcome::Unavailable;
}

class Desktop final : public Backend {
public:
    void startRead(const QString& key, bool mayPrompt, Done done) override {
        onKeyringThread(std::move(done), [key, mayPrompt](QObject* context, Finish finish) {
            auto read = [key, context, finish] {
                auto* job = new QKeychain::ReadPasswordJob(ServiceName);
                job->setKey(key);
                runJob(job, context, [key, context, finish](QKeychain::Job& ended) {
                    ReadResult result{outcomeOf(ended.error()),
                                      static_cast<QKeychain::ReadPasswordJob&>(ended).binaryData()};
                    if (result.outcome != Outcome::NotFound) return finish(std::move(result));
                    findHeld(key, context, [finish](Held held) { finish({notFoundAs(held), {}}); });
                });
            };
            if (mayPrompt) return read();
            findHeld(key, context, [read, finish](Held held) {
                if (held == Held::Locked) return finish({Outcome::Locked, {}});
                if (held == Held::Unknown) return finish({});
                read();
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
