/*
 * Reads, saves and removes the proxy login's password through the shared secrets store on executor
 * jobs, and reports each outcome to `done` through runOnMainThread. A save writes the store first
 * and queues the hand-over to the core with runInCoreOrder only after the write succeeded. A drop
 * queues the empty login first and the removal second. Saves and removals both run on the
 * loginSecret executor, so waitForLoginSaves waits for either kind.
 */
#include "shell/core_link/proxy_login_secret.h"

#include "shell/base/main_thread.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/settings/settings_keys.h"
#include "threads/executors.h"

#include <future>

namespace zantaro::shell::settings {
namespace {

QString passwordKey() {
    return QString::fromLatin1(authProxyPasswordKey);
}

}  // namespace

void readLoginPassword(std::function<void(platform::SecretRead)> done) {
    executors::shortJobs().start([done = std::move(done)] {
        auto stored = platform::SecretsStore::shared().readChecked(passwordKey());
        runOnMainThread([done, stored = std::move(stored)] { done(stored); });
    });
}

void saveLoginPassword(const QString& password, std::function<void(bool written, bool applied)> done) {
    executors::loginSecret().start([password, done = std::move(done)] {
        // A failed write answers (false, false) and queues nothing for the core.
        if (!platform::SecretsStore::shared().write(passwordKey(), password.toUtf8())) {
            return runOnMainThread([done] { done(false, false); });
        }
        runInCoreOrder([password, done] {
            const bool applied = handToCore(savedProxyAuth(password));
            runOnMainThread([done, applied] { done(true, applied); });
        });
    });
}

void dropLoginPassword(std::function<void(bool applied)> done) {
    runInCoreOrder([done = std::move(done)] {
        const bool applied = handToCore(ProxyAuth{});
        runOnMainThread([done, applied] { done(applied); });
    });
    executors::loginSecret().start([] { platform::SecretsStore::shared().remove(passwordKey()); });
}

// An unread password returns false before anything is queued; `stillWaits` is asked inside the
// ordered call, so a wait that ended while the call was queued hands nothing over.
bool readLoginForWait(std::function<bool()> stillWaits) {
    const ProxyAuth auth = savedProxyAuth();
    if (auth.passwordUnread) return false;
    runInCoreOrder([auth, stillWaits = std::move(stillWaits)] {
        if (stillWaits()) handSavedLoginToCore(auth);
    });
    return true;
}

ProxyAuth readSavedLoginWhile(const std::function<void()>& alongside) {
    // The promise sits in a shared_ptr so the job's copy keeps it alive; get() blocks after
    // `alongside` returns until the job has set the value.
    auto read = std::make_shared<std::promise<ProxyAuth>>();
    auto login = read->get_future();
    executors::shortJobs().start([read] { read->set_value(savedProxyAuth()); });
    alongside();
    return login.get();
}

bool waitForLoginSaves(std::chrono::milliseconds limit) {
    return executors::loginSecret().waitForDone(static_cast<int>(limit.count()));
}

}  // namespace zantaro::shell::settings
