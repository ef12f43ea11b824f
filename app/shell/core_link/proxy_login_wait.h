// The proxy login while the keyring keeps its password unread. A keyring
// that does not answer (locked at log-in, a slow daemon) is never taken for
// "no password": the core holds a login no client can meet, and the
// password is read again after a pause that grows until the keyring
// answers. Then the start-up hands the saved login over as at any start,
// and a screen that waited reads it.
#pragma once

#include "secrets_store.h"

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
    // What the core was just handed: the wait's login (`waits`), or the
    // saved login or none. On the thread that handed it over.
    void handedOver(bool waits);
    // A screen that could not read the password asks for another read;
    // `keyringAnswered` follows once the keyring answers. Main thread.
    void askAgain();

    // The pause before the first read made again; each unanswered read
    // doubles it, up to SecretRead::LongestRetryPause.
    static constexpr std::chrono::seconds FirstPause = platform::SecretRead::FirstRetryPause;
    // The first pause and the longest (tests shorten them).
    static void setPausesForTesting(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    void resetForTesting();

signals:
    void waitingChanged();
    // A read made again was answered: the password was found or is known
    // to be absent. The reads rest until someone waits again.
    void keyringAnswered();

private:
    ProxyLoginWait();
    // Reads again while anyone waits for the password, else rests.
    void followNeed();
    void readAgain();
    void onRead(uint64_t generation, bool answered);

    std::atomic<bool> waiting_{false};
    std::atomic<uint64_t> generation_{0};
    // Main thread. A child, so it moves there with its owner, which the
    // first hand-over may make on the ordered core-call thread.
    QTimer pause_{this};
    std::chrono::milliseconds nextPause_;
    bool asked_ = false;
    bool reading_ = false;
};

}  // namespace zantaro::shell
