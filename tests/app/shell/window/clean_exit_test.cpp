// The way out of the application: the core calls queued before it run, the
// core then keeps its data file as it is (its safe exit; never the stop of a
// sign-out), and the secrets store's queued writes reach it, each wait
// bounded. Against the recording fake core and a keyring that answers
// slowly or not at all.
#include "shell/window/clean_exit.h"

#include "app/shell/app_fixture.h"
#include "keyring.h"
#include "service/saved_names.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/proxy_login_secret.h"
#include "shell/settings/settings_keys.h"

#include <QElapsedTimer>

#include <thread>

namespace zantaro::shell {
namespace {

using test::FakeCore;
using namespace std::chrono_literals;

// A keyring whose removals take `delay` each.
class SlowKeyring final : public platform::keyring::Backend {
public:
    using Outcome = platform::keyring::Outcome;
    using ReadResult = platform::keyring::ReadResult;

    explicit SlowKeyring(std::chrono::milliseconds delay) : delay_(delay) {}
    ~SlowKeyring() override {
        for (auto& removal : removals_) removal.join();
    }

    void startRead(const QString& key, bool, Done done) override {
        std::unique_lock lock(mutex_);
        auto found = entries_.find(key);
        ReadResult result = found == entries_.end() ? ReadResult{Outcome::NotFound, {}} : ReadResult{Outcome::Ok, found->second};
        lock.unlock();
        done(std::move(result));
    }
    void startWrite(const QString& key, const QByteArray& data, Done done) override {
        std::unique_lock lock(mutex_);
        entries_[key] = data;
        lock.unlock();
        done({Outcome::Ok, {}});
    }
    void startRemove(const QString& key, Done done) override {
        std::lock_guard lock(mutex_);
        removals_.emplace_back([this, key, done] {
            std::this_thread::sleep_for(delay_);
            std::unique_lock lock(mutex_);
            const bool erased = entries_.erase(key);
            lock.unlock();
            done({erased ? Outcome::Ok : Outcome::NotFound, {}});
        });
    }
    bool holds(const QString& key) const {
        std::lock_guard lock(mutex_);
        return entries_.contains(key);
    }

private:
    std::chrono::milliseconds delay_;
    mutable std::mutex mutex_;
    std::map<QString, QByteArray> entries_;
    std::vector<std::thread> removals_;
};

class CleanExitTest : public test::AppTest {
protected:
    void TearDown() override {
        platform::SecretsStore::shared().setKeyringForTesting(nullptr);
        AppTest::TearDown();
    }

    // The secrets live in `keyring` from now on.
    static void useKeyring(SlowKeyring& keyring) { platform::SecretsStore::shared().setKeyringForTesting(&keyring); }
};

// A sign-out queued just before the way out still empties the data file
// (its stop runs first); the way out itself keeps it and never stops a port.
TEST_F(CleanExitTest, QueuedCoreCallsRunFirstThenTheCoreKeepsItsDataFile) {
    FakeCore::instance().holdCheckFreePort(true);
    runInCoreOrder([] { SZantaroCore::shared().checkFreePort(60000); });
    runInCoreOrder([] { SZantaroCore::shared().stopAll(); });
    std::thread release([] {
        std::this_thread::sleep_for(200ms);
        FakeCore::instance().holdCheckFreePort(false);
    });
    leaveCleanly();
    release.join();
    EXPECT_EQ(coreCallsWithout({}), (std::vector<std::string>{"CheckFreePort", "StopAll", "SafeExit"}));
}

TEST_F(CleanExitTest, ACoreCallThatHangsDoesNotHoldTheWayOut) {
    FakeCore::instance().holdCheckFreePort(true);
    runInCoreOrder([] { SZantaroCore::shared().checkFreePort(60000); });
    QElapsedTimer took;
    took.start();
    leaveCleanly({.coreCalls = 200ms, .secrets = 200ms});
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(FakeCore::instance().callsTo("SafeExit").size(), 1u);
    FakeCore::instance().holdCheckFreePort(false);
}

// Signing out just before quitting: the tokens' removal reaches a slow
// keyring before the process goes, and a keyring that never answers in time
// holds the way out no longer than its limit.
TEST_F(CleanExitTest, TheSignOutsRemovalOfTheTokensReachesTheKeyringBeforeTheExit) {
    SlowKeyring keyring(300ms);
    useKeyring(keyring);
    saveDemoSignIn();
    service::TokenRecords::waitForSaves();
    const QString accessKey = QString::fromLatin1(service::saved::accessTokenKey);
    ASSERT_TRUE(keyring.holds(accessKey));

    AppDataManager::shared().logout();
    leaveCleanly();
    EXPECT_FALSE(keyring.holds(accessKey)) << "the sign-out's removal was still queued at the exit";

    SlowKeyring hanging(3000ms);
    useKeyring(hanging);
    saveDemoSignIn();
    AppDataManager::shared().logout();
    QElapsedTimer took;
    took.start();
    leaveCleanly({.coreCalls = 200ms, .secrets = 300ms});
    EXPECT_LT(took.elapsed(), 2000);
    service::TokenRecords::waitForSaves();
}

// Turning the proxy login off just before quitting: the core hears it
// before it stops, and the password's removal, saved beside the core calls,
// reaches a slow keyring before the process goes.
TEST_F(CleanExitTest, ALoginTurnedOffJustBeforeTheExitLeavesNoPasswordInTheKeyring) {
    SlowKeyring keyring(300ms);
    useKeyring(keyring);
    const QString key = QString::fromLatin1(settings::authProxyPasswordKey);
    ASSERT_TRUE(platform::SecretsStore::shared().write(key, "local-pass"));
    ASSERT_TRUE(keyring.holds(key));

    settings::dropLoginPassword([](bool) {});
    leaveCleanly();
    EXPECT_FALSE(keyring.holds(key)) << "the password's removal was still queued at the exit";
    EXPECT_EQ(coreCallsWithout({}), (std::vector<std::string>{"UpdateAuth", "SafeExit"}));
}

}  // namespace
}  // namespace zantaro::shell
