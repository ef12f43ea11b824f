#include "shell/core_link/proxy_login_wait.h"

#include "shell/base/console.h"
#include "shell/base/main_thread.h"
#include "shell/core_link/proxy_login_secret.h"
#include "threads/executors.h"

namespace zantaro::shell {

ProxyLoginWait& ProxyLoginWait::shared() {
    static auto* wait = onMainThread(new ProxyLoginWait);
    return *wait;
}

ProxyLoginWait::ProxyLoginWait() {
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
        pauses_.reset();
        return;
    }
    if (reading_ || pause_.isActive()) return;
    pause_.start(pauses_.take());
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
    if (!answered) return followNeed();
    pauses_.reset();
    asked_ = false;
    emit keyringAnswered();
}

void ProxyLoginWait::resetForTesting() {
    ++generation_;
    waiting_ = false;
    savedLoginInForce_ = false;
    asked_ = false;
    reading_ = false;
    pause_.stop();
    pauses_.reset();
}

}  // namespace zantaro::shell
