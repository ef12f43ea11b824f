#include "shell/core_link/proxy_login_wait.h"

#include "secrets_store.h"
#include "shell/base/console.h"
#include "shell/base/main_thread.h"
#include "shell/core_link/proxy_login_secret.h"
#include "threads/executors.h"

#include <algorithm>

namespace zantaro::shell {
namespace {

using std::chrono::milliseconds;

// A keyring unlocked a moment after the start is read soon; one that stays
// away is asked as seldom as the token records ask it.
std::atomic<int64_t> firstPauseMs{milliseconds(ProxyLoginWait::FirstPause).count()};
std::atomic<int64_t> longestPauseMs{milliseconds(platform::SecretRead::LongestRetryPause).count()};

milliseconds firstPause() {
    return milliseconds(firstPauseMs.load());
}

}  // namespace

ProxyLoginWait& ProxyLoginWait::shared() {
    static auto* wait = onMainThread(new ProxyLoginWait);
    return *wait;
}

ProxyLoginWait::ProxyLoginWait() : nextPause_(firstPause()) {
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, &ProxyLoginWait::readAgain);
}

void ProxyLoginWait::handedOver(bool waits, bool savedLoginOn) {
    savedLoginInForce_ = savedLoginOn;
    const bool changed = waiting_.exchange(waits) != waits;
    if (!changed && !waits) return;
    // Once per wait, however often the read is tried again.
    if (changed && waits) {
        console::printLine(
            QStringLiteral("proxy login waits for the keyring: the ports let no client in until it answers"));
    }
    runOnMainThread([this, changed, generation = generation_.load()] {
        if (generation != generation_.load()) return;
        followNeed();
        if (changed) emit waitingChanged();
    });
}

void ProxyLoginWait::askAgain() {
    asked_ = true;
    followNeed();
}

void ProxyLoginWait::followNeed() {
    if (!waiting() && !asked_) {
        pause_.stop();
        nextPause_ = firstPause();
        return;
    }
    if (reading_ || pause_.isActive()) return;
    pause_.start(nextPause_);
}

// Off the interface thread and off the ordered core calls, which a keyring
// that hangs would hold up for its whole time limit. A login that waited is
// handed over as read: the ordered call only hands it over, unless the
// wait ended meanwhile (the user set or turned off the login).
void ProxyLoginWait::readAgain() {
    reading_ = true;
    executors::shortJobs().start([this, generation = generation_.load()] {
        const bool answered = settings::readLoginForWait(
            [this, generation] { return generation == generation_.load() && waiting(); });
        runOnMainThread([this, generation, answered] { onRead(generation, answered); });
    });
}

void ProxyLoginWait::onRead(uint64_t generation, bool answered) {
    if (generation != generation_.load()) return;
    reading_ = false;
    if (!answered) {
        nextPause_ = std::min(nextPause_ * 2, milliseconds(longestPauseMs.load()));
        return followNeed();
    }
    nextPause_ = firstPause();
    asked_ = false;
    emit keyringAnswered();
}

void ProxyLoginWait::setPausesForTesting(milliseconds first, milliseconds longest) {
    firstPauseMs = first.count();
    longestPauseMs = longest.count();
}

void ProxyLoginWait::resetForTesting() {
    ++generation_;
    waiting_ = false;
    savedLoginInForce_ = false;
    asked_ = false;
    reading_ = false;
    pause_.stop();
    nextPause_ = firstPause();
}

}  // namespace zantaro::shell
