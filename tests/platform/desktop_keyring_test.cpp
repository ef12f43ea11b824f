// The desktop keyring as it is: gnome-keyring's Secret Service in a private
// D-Bus session, reached through QtKeychain. A locked entry reads as locked,
// never as absent, whether the read may open an unlock prompt (none can show
// here, so it ends dismissed) or not; an entry the keyring never held is
// absent. Skipped, with the reason, where the daemon cannot start.
#include "keyring.h"
#include "keyring_queue.h"
#include "secrets_store.h"

#include "support/eventually.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zantaro::platform::keyring {
namespace {

using namespace std::chrono_literals;

const QString SecretsName = QStringLiteral("org.freedesktop.secrets");
const QString SecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString ServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// A session bus and a gnome-keyring daemon of this process alone, its login
// keyring unlocked, in a private home, made once per process: the bus
// address is this process's from then on, and Qt and GLib connect to it
// once.
class PrivateSecretService {
public:
    static PrivateSecretService& shared() {
        static auto* service = new PrivateSecretService;
        return *service;
    }

private:
    PrivateSecretService() {
        const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busDaemon.isEmpty() || keyringDaemon.isEmpty()) {
            failure_ = "dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps.sh installs them)";
            return;
        }
        // No prompt may show on a display: the bus starts the prompter.
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(QString::fromLatin1(display));
        bus_.setProcessEnvironment(environment);
        bus_.setChildProcessModifier(endWithThisProcess);
        daemon_.setChildProcessModifier(endWithThisProcess);
        bus_.start(busDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1")});
        if (!bus_.waitForReadyRead(10000)) {
            failure_ = "dbus-daemon did not start: " + bus_.readAllStandardError().toStdString();
            return;
        }
        const QByteArray address = bus_.readLine().trimmed();
        test::setEnvironment("DBUS_SESSION_BUS_ADDRESS", address.constData());

        const auto runtime = home_.path() / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home_.path().string()));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home_.path() / "data").string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        daemon_.setProcessEnvironment(environment);
        daemon_.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                      QStringLiteral("--components=secrets")});
        if (!daemon_.waitForStarted(10000)) {
            failure_ = "gnome-keyring-daemon did not start";
            return;
        }
        // The login keyring's password on its input, then its end.
        daemon_.write("login-keyring-password");
        daemon_.waitForBytesWritten(5000);
        daemon_.closeWriteChannel();
        for (int tries = 0; tries < 100 && !serviceRuns(); ++tries) QThread::msleep(100);
        if (!serviceRuns()) {
            failure_ = "gnome-keyring-daemon did not take the Secret Service's name: " +
                       daemon_.readAllStandardError().toStdString();
        }
    }
public:
    // Why the service is not there; empty when it runs.
    const std::string& failure() const { return failure_; }

    // Locks the default collection, as the desktop does at a log-in before
    // the user unlocks it.
    bool lockDefaultCollection() {
        auto session = QDBusConnection::sessionBus();
        QDBusReply<QDBusObjectPath> alias = session.call(QDBusMessage::createMethodCall(
                                                             SecretsName, SecretsPath, ServiceInterface,
                                                             QStringLiteral("ReadAlias"))
                                                         << QStringLiteral("default"));
        if (!alias.isValid() || alias.value().path() == QStringLiteral("/")) return false;
        auto lock = QDBusMessage::createMethodCall(SecretsName, SecretsPath, ServiceInterface, QStringLiteral("Lock"));
        lock << QVariant::fromValue(QList<QDBusObjectPath>{alias.value()});
        return session.call(lock).type() == QDBusMessage::ReplyMessage;
    }

    // Stops or continues the daemon: stopped, it takes requests and answers
    // none, as a keyring that hangs.
    bool signalDaemon(int signal) { return ::kill(static_cast<pid_t>(daemon_.processId()), signal) == 0; }

private:
    // QtKeychain's D-Bus connection (GLib's) ends the process when its bus
    // goes, so the bus and the daemon live as long as the process and end
    // with it.
    static void endWithThisProcess() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

    static bool serviceRuns() {
        auto* bus = QDBusConnection::sessionBus().interface();
        return bus && bus->isServiceRegistered(SecretsName);
    }

    test::TempDir home_;
    QProcess bus_;
    QProcess daemon_;
    std::string failure_;
};

// The secrets file's folder of the test's own, set before the private
// service starts the process's D-Bus thread.
struct PrivateDataFolder {
    PrivateDataFolder() { test::setEnvironment("XDG_DATA_HOME", files.path()); }
    test::TempDir files;
};

class DesktopKeyring : public ::testing::Test, protected PrivateDataFolder {
protected:
    void SetUp() override {
        if (!service.failure().empty()) GTEST_SKIP() << service.failure();
        SecretsStore::shared().forceBackendForTesting("keyring");
    }
    void TearDown() override { SecretsStore::shared().forceBackendForTesting(std::nullopt); }

    // The desktop backend's own answer to one read, as the queue gets it.
    static ReadResult readOnce(const QString& key, bool mayPrompt) {
        auto answer = std::make_shared<std::promise<ReadResult>>();
        auto answered = answer->get_future();
        desktopKeyring().startRead(key, mayPrompt, [answer](ReadResult result) { answer->set_value(result); });
        // QtKeychain and the Secret Service answer a dismissed prompt
        // within their own D-Bus time-out.
        if (answered.wait_for(60s) != std::future_status::ready) return {Outcome::Unavailable, "(no answer)"};
        return answered.get();
    }

    // The secret the keyring holds under `key`, as the store saved it.
    static std::optional<QByteArray> keyringValue(const QString& key) {
        const ReadResult read = readOnce(key, false);
        if (read.outcome != Outcome::Ok) return std::nullopt;
        const QJsonValue value = QJsonDocument::fromJson(read.data).object().value(QStringLiteral("value"));
        return QByteArray::fromBase64(value.toString().toLatin1());
    }

    // Whether the private file holds the secret of `key` (a removal mark is
    // no secret).
    static bool fileHoldsSecret(const QString& key) {
        QFile file(QString::fromStdString(SecretsStore::fallbackFilePath().string()));
        if (!file.open(QIODevice::ReadOnly)) return false;
        return QJsonDocument::fromJson(file.readAll()).object().value(key).toObject().contains(QStringLiteral("value"));
    }

    PrivateSecretService& service = PrivateSecretService::shared();
};

// Saved while the keyring is open, then locked as at a log-in: the backend
// answers Locked for what it holds and NotFound for what it never held,
// whether the read may prompt (no prompt can show here: it ends dismissed)
// or not, and the secrets store takes the locked secret for unread.
TEST_F(DesktopKeyring, ALockedEntryReadsAsLockedNeverAsAbsent) {
    const QString saved = QStringLiteral("KEY_SAVE_ACCESS_TOKEN");
    const QString savedByTheStore = QStringLiteral("KEY_SAVE_REFRESH_TOKEN");
    const QString neverSaved = QStringLiteral("KEY_NEVER_SAVED");
    Queue queue(desktopKeyring());
    ASSERT_EQ(queue.write(saved, "token-in-the-keyring", 20s), Outcome::Ok);
    ASSERT_EQ(queue.read(saved, 20s).data, QByteArray("token-in-the-keyring"));
    auto& store = SecretsStore::shared();
    ASSERT_TRUE(store.write(savedByTheStore, "refresh-in-the-keyring"));
    ASSERT_FALSE(std::filesystem::exists(SecretsStore::fallbackFilePath())) << "the keyring did not take it";
    ASSERT_TRUE(service.lockDefaultCollection());

    struct Case {
        const char* what;
        const QString& key;
        bool mayPrompt;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a read that may prompt, whose prompt ends dismissed", saved, true, Outcome::Locked},
        {"a read that may not prompt", saved, false, Outcome::Locked},
        {"an entry never saved, read with a prompt allowed", neverSaved, true, Outcome::NotFound},
        {"an entry never saved, read without a prompt", neverSaved, false, Outcome::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult read = readOnce(c.key, c.mayPrompt);
        EXPECT_EQ(read.outcome, c.outcome) << read.data.toStdString();
        EXPECT_TRUE(read.data.isEmpty());
    }
    EXPECT_EQ(store.readChecked(savedByTheStore).status, SecretRead::Status::Unavailable) << "taken for none";
    EXPECT_EQ(store.readChecked(neverSaved).status, SecretRead::Status::Absent);
}

// A sign-in while the daemon is stopped (it takes the requests and answers
// none) keeps both tokens in the private file; once the daemon answers, they
// move into the keyring and leave the file, whether the run that saved them
// moves them or the next run's first read does.
TEST_F(DesktopKeyring, SecretsKeptInTheFileWhileTheKeyringDidNotAnswerMoveIntoItOnceItAnswers) {
    auto& store = SecretsStore::shared();
    struct Case {
        const char* what;
        std::function<void(const QStringList& keys)> move;
    };
    const Case cases[] = {
        {"moved by the run that saved them",
         [&](const QStringList&) { EXPECT_TRUE(store.moveSecretsToKeyring(SecretsStore::Clock::now() + 20s)); }},
        {"moved by the next run's reads",
         [&](const QStringList& keys) {
             store.resetForTesting();
             for (const QString& key : keys) EXPECT_EQ(store.read(key), key.toUtf8()) << key.toStdString();
         }},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString suffix = QString::number(++run);
        const QStringList keys{QStringLiteral("KEY_SAVE_ACCESS_TOKEN_") + suffix,
                               QStringLiteral("KEY_SAVE_REFRESH_TOKEN_") + suffix};
        ASSERT_TRUE(service.signalDaemon(SIGSTOP));
        for (const QString& key : keys) EXPECT_TRUE(store.write(key, key.toUtf8())) << "neither store took it";
        for (const QString& key : keys) ASSERT_TRUE(fileHoldsSecret(key)) << key.toStdString();
        ASSERT_TRUE(service.signalDaemon(SIGCONT));

        c.move(keys);
        for (const QString& key : keys) {
            // A read that finds the keyring answering moves its own key and
            // sets the store's mover on the rest, which may still be at the
            // next key (on a loaded machine): the file lets a key go, once
            // the keyring took it, within the keyring's limit.
            EXPECT_TRUE(test::eventually([&] { return !fileHoldsSecret(key); }, 20s)) << key.toStdString();
            EXPECT_EQ(keyringValue(key), key.toUtf8()) << key.toStdString();
        }
        EXPECT_FALSE(store.keepsSecretsForKeyring());
    }
}

// The desktop keyring, with something done to its daemon just before the
// first write reaches it.
class BeforeTheFirstWrite final : public Backend {
public:
    explicit BeforeTheFirstWrite(std::function<void()> action) : action_(std::move(action)) {}

    void startRead(const QString& key, bool mayPrompt, Done done) override {
        desktopKeyring().startRead(key, mayPrompt, std::move(done));
    }
    void startWrite(const QString& key, const QByteArray& data, Done done) override {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            action = std::exchange(action_, nullptr);
        }
        if (action) action();
        desktopKeyring().startWrite(key, data, std::move(done));
    }
    void startRemove(const QString& key, Done done) override { desktopKeyring().startRemove(key, std::move(done)); }

private:
    std::mutex mutex_;
    std::function<void()> action_;
};

// A secret a run kept in the private file, on its way into the keyring: the
// keyring answers the move's read (it holds no copy) but does not take the
// write, its daemon stopped as the write reaches it (it takes the request
// and answers none: the move's limit passes) or its collection locked (as at
// a log-in; the unlock prompt ends dismissed, as none can show here). The
// secret stays in the file and reads back, as long as the keyring keeps
// failing; a stopped daemon that goes on takes it at the next move, and only
// then does it leave the file.
TEST_F(DesktopKeyring, ASecretTheKeyringDoesNotTakeDuringItsMoveStaysInTheFile) {
    struct Case {
        const char* what;
        const char* key;
        std::function<void()> beforeTheMove;
        std::function<void()> atTheWrite;
        std::function<void()> afterwards;  // the daemon going on; null when it cannot
    };
    const Case cases[] = {
        {"the daemon stopped as the write reaches it", "KEY_SAVE_REFRESH_TOKEN_STOPPED", [] {},
         [&] { ASSERT_TRUE(service.signalDaemon(SIGSTOP)); }, [&] { ASSERT_TRUE(service.signalDaemon(SIGCONT)); }},
        // Last: nothing here unlocks the collection again.
        {"the collection locked", "PASSWORD-AUTH-PROXY-LOCKED", [&] { ASSERT_TRUE(service.lockDefaultCollection()); },
         [] {}, nullptr},
    };
    auto& store = SecretsStore::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = QString::fromLatin1(c.key);
        const QByteArray secret = "kept-" + QByteArray(c.key);
        // A run that kept it in the file.
        store.forceBackendForTesting("file");
        ASSERT_TRUE(store.write(key, secret));
        ASSERT_TRUE(fileHoldsSecret(key));
        // The next run, on the desktop's keyring.
        store.forceBackendForTesting("keyring");
        BeforeTheFirstWrite keyring(c.atTheWrite);
        store.setKeyringForTesting(&keyring);
        ASSERT_TRUE(store.keepsSecretsForKeyring());
        c.beforeTheMove();

        EXPECT_FALSE(store.moveSecretsToKeyring(SecretsStore::Clock::now() + 3s)) << "the keyring took it";
        EXPECT_TRUE(fileHoldsSecret(key)) << "the file let it go";
        const SecretRead read = store.readChecked(key, SecretsStore::Clock::now() + 1s);
        EXPECT_EQ(read.status, SecretRead::Status::Found);
        EXPECT_EQ(read.value, secret);

        if (c.afterwards) {
            c.afterwards();
            EXPECT_TRUE(store.moveSecretsToKeyring(SecretsStore::Clock::now() + 20s));
            EXPECT_EQ(keyringValue(key), secret);
            EXPECT_FALSE(fileHoldsSecret(key));
        }
        store.setKeyringForTesting(nullptr);
    }
}

}  // namespace
}  // namespace zantaro::platform::keyring
