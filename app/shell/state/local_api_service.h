// The local HTTP API's life, written once for every caller: the sign-in and
// the restore's completion start it on the saved port; the API screen moves
// it to another port and the header to another address format. A move stops
// the API at once and starts it a second later (the core lets go of the old
// socket meanwhile), only for a user who is still signed in by then. Should
// the start fail, the last port and format the API served on come back with
// the API on them, and one toast says what failed. Main thread; the core
// calls run in the ordered core-call queue.
#pragma once

#include "kit/base/kit_scheduler.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace zantaro::shell {

class LocalApiService : public QObject {
    Q_OBJECT

public:
    static LocalApiService& shared();

    // Between the stop and the start of a move.
    static constexpr double RestartDelaySeconds = 1.0;

    // Where the API serves after a start or a move.
    struct Outcome {
        bool started = false;         // it serves where it was asked to
        qint64 port = 0;              // where it serves now; 0 when it is stopped
        bool signedOut = false;       // nobody was signed in by then: nothing was started
        bool formatWentBack = false;  // the address format that served before is saved again
    };
    using Done = std::function<void(const Outcome&)>;

    // The sign-in and the restore's completion: the API on the saved port,
    // unless it already serves there; nothing for a signed-out user. From
    // any thread; the start is queued behind every core call before it (the
    // restore above all).
    void ensureServing();

    // Moves the API to `port` (the saved port when absent) with the address
    // format saved by then: stopped at once, started `RestartDelaySeconds`
    // later on `scheduler`. `formatBefore` is the format that served before
    // the caller saved a new one, for a first move with no start seen yet. A
    // newer move replaces one whose start has not come yet; every waiting
    // `done` then hears the newest move's outcome. The saved port changes
    // only once the API started on the new one.
    void move(std::optional<qint64> port, std::optional<QString> formatBefore, kit::KitScheduler& scheduler,
              Done done = {});

    // The port the API last started on (the saved one until then).
    qint64 lastGoodPort() const;

    // Whether the core's own report of a failed start is already told by
    // this service (every start goes through it): true for a few seconds
    // after one of its starts.
    bool reportsStartErrors() const;

    void resetForTesting();

signals:
    // The API started (or failed to) after a move or a sign-in's start.
    void served(const zantaro::shell::LocalApiService::Outcome& outcome);

private:
    LocalApiService() = default;

    struct Place {
        qint64 port = 0;
        QString format;
        bool operator==(const Place&) const = default;
    };
    static Place savedPlace();
    static bool signedIn();
    void noteStartAttempt();
    void startMove(quint64 generation);
    void finishMove(const Place& target, const Place& fallback, const Outcome& outcome, quint64 generation);
    void tellWaiting(const Outcome& outcome);
    void recordGood(const Place& place);

    // The place the API last started on; none before the first start.
    std::optional<Place> good_;
    // The burst of moves under way: what to go back to, its generation,
    // its pending start and who waits for it.
    std::optional<Place> fallback_;
    quint64 generation_ = 0;
    std::optional<qint64> pendingPort_;
    kit::KitScheduler* pendingScheduler_ = nullptr;
    kit::KitScheduler::Ticket pendingStart_ = 0;
    std::vector<Done> waiting_;
    std::atomic<qint64> lastStartAttemptMs_{0};
};

}  // namespace zantaro::shell
