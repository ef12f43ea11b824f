// The proxy login while the keyring keeps its password unread. A keyring
// that does not answer (locked at log-in, a slow daemon) is never taken for
// "no password": the core holds a login no client can meet, and the
// password is read again on the keyring's retry schedule (keyring_retry.h)
// until the keyring answers. Then the login read is handed over as at any
// start, and a screen that waited reads it. The reads run on short jobs,
// never on the ordered core calls, which only hand over what was read.
#pragma once

#include "keyring_retry.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zantaro::shell {

class ProxyLoginWait : public QObject {
    Q_OBJECT

public:
    static ProxyLoginWait& shared();

    // Whether the core holds the wait's login now. Any thread.
    bool waiting() const { return waiting_.load(); }
    // Whether the core asks the ports' clients for the saved login now.
    // Any thread.
    bool savedLoginInForce() const { return savedLoginInForce_.load(); }
    // What the core was just handed, or is about to be handed behind the
    // ordered core calls queued before it (the start says so before its
    // window shows, so a screen's first frame shows it): the wait's login
    // (`waits`), the saved login (`savedLoginOn`) or none. Any thread.
    void handedOver(bool waits, bool savedLoginOn);
    // A screen that could not read the password asks for another read;
    // `keyringAnswered` follows once the keyring answers. Main thread.
    void askAgain();

    void resetForTesting();

signals:
    void waitingChanged();
    // A read made again was answered: the password was found or is known
    // to be absent, and a login that waited was handed over. The reads rest
    // until someone waits again.
    void keyringAnswered();

private:
    ProxyLoginWait();
    // Reads again while anyone waits for the password, else rests.
    void followNeed();
    void readAgain();
    void onRead(uint64_t generation, bool answered);

    std::atomic<bool> waiting_{false};
    std::atomic<bool> savedLoginInForce_{false};
    std::atomic<uint64_t> generation_{0};
    // Main thread. A child, so it moves there with its owner, which the
    // first hand-over may make on the ordered core-call thread.
    QTimer pause_{this};
    platform::keyring::RetryPauses pauses_;
    bool asked_ = false;
    bool reading_ = false;
};

}  // namespace zantaro::shell
