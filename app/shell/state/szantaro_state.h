// The state of every port of the forwarding range (free, held by the core,
// held by another program, or kept for a saved forward that waits for it),
// of every port outside it that still carries one of the core's forwards (a
// range change leaves them running), the saved forwards that wait for their
// port, and the forward requests that wait for the core. The table is rebuilt by probing
// each port through the core and kept current from the core's events,
// whatever caused them: the screens, the local API, a restore or a refresh.
//
// Readers always get a whole table: a rebuild probes off the interface thread
// into a new table and publishes it at once under a lock; events that arrive
// meanwhile are applied on top of it. Requests, events and completions run
// on the main thread.
#pragma once

#include "shell/core_link/loopback_port_pick.h"
#include "shell/state/create_proxy_tasks.h"
#include "shell/state/waiting_forwards_notice.h"

#include "service/models/forward_models.h"
#include "service/models/port_state.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace zantaro::shell {

class SZantaroState : public QObject {
    Q_OBJECT

public:
    using PortState = models::PortState;
    using Completion = CreateProxyTaskModel::Callback;

    // How long a request waits for the core, and how often waiting requests
    // are looked at. Tests shorten them.
    struct Timing {
        std::chrono::seconds singleForwardExpiry{20};
        std::chrono::seconds listForwardExpiry{120};
        std::chrono::milliseconds sweepInterval{20000};
        std::chrono::milliseconds killPortSettle{500};
        std::chrono::milliseconds bindErrorRebuildDelay{100};
    };

    static SZantaroState& shared();

    // The saved port range: ports the core holds or is about to, where no
    // listener of the application may stand.
    static AvoidedPorts rangePorts();
    // Every port the core holds or is about to: the saved range, the local
    // API's port and the saved forwards' ports (read from the data file),
    // for a listener of the application to pick its port outside them.
    static AvoidedPorts portsOfTheCore();

    // --- the table
    // A copy of the last whole table.
    std::map<int64_t, PortState> portStates() const;
    std::optional<PortState> portState(int64_t port) const;
    // Whether any port of the table carries one of the core's forwards.
    bool carriesForwards() const;
    // Probes every port of the range off the interface thread and publishes
    // the new table; `completion` then runs on the main thread.
    void checkPorts(std::function<void()> completion = {});
    // Hands the saved port range, address format and protocols to the core
    // (settings::handToCore) in the order of the other core calls, never on
    // the caller's thread, then rebuilds the table over the range it set;
    // `completion` runs on the main thread once the new table is published.
    void applyPortRange(std::function<void()> completion = {});
    // applyPortRange for a new address format: the forwards the move left
    // waiting for their ports (another program holds them at the new
    // address) get the toast a start gives those of the restore, once the
    // core has named their holders.
    void applyAddressFormat();
    // Why the saved range is not the one in force, "" while it is: the core
    // refused it (too many ports for the process's limit of open files).
    // Meanwhile the table covers the range the core holds, if any, so no
    // port of the saved range reads free that the core does not hold.
    // "The port range 60000-61998 is not open: <the core's reason>".
    QString rangeRefusal() const;
    // Frees one of the application's ports (a port below the start port is an
    // index into the range): the table says free at once, the core's
    // instance stops in the background.
    void freePort(int64_t port);
    // Stops the forward on `port` (a port number, in the range or not).
    void killInstance(int64_t port);
    // Stops the forwards on every port given, as killInstance does each, in
    // one call to the core, which saves its data file once for them all.
    void killInstances(std::vector<int64_t> ports);
    // Probes one port again off the interface thread: a forward the core
    // ended on its own (the local API freed it) reads free, or leaves the
    // table when it lay outside the range.
    void recheckPort(int64_t port);
    // Whether `port` lies in the forwarding range the settings name now.
    static bool inRange(int64_t port);
    // The user confirmed that the program holding `port` may be stopped: asks
    // the core to end it, then rebuilds the table.
    void killPortConfirmed(int64_t port, std::function<void()> completion = {});
    // The busy-port card is done with `port` (it ended the program that held
    // it, or the user chose to wait for it): once the table has been rebuilt,
    // the forward that waited for it (`requestId`) hears of it through
    // `portFreed`.
    void announcePortFreed(int64_t port, const QString& requestId);

    // --- saved forwards that wait for their port
    // As the last rebuild found them, less those that came back or ended since.
    std::vector<models::WaitingForwardModel> waitingForwards() const;
    std::optional<models::WaitingForwardModel> waitingAt(int64_t port) const;
    // The user chose to replace the saved forward waiting at `port`: it ends
    // (the core drops it), and once the table has been rebuilt the forward
    // that asked for the port (`requestId`) hears of it through
    // `waitingForwardEnded`.
    void replaceWaitingForward(int64_t port, const QString& requestId);
    // "Port N is kept for the saved forward of proxy X, which waits for the
    // port (held by Y)", or its why in place of the holder.
    static QString keptText(const models::WaitingForwardModel& waiting);
    // "60001-60002 (held by Y); 60005 (198.51.100.254 is not one of this
    // machine's addresses now)".
    static QString waitingPortsText(const std::vector<models::WaitingForwardModel>& waiting);

    // --- the core's events
    // Whether the core has restored its data file this run (its completion
    // came and the table was rebuilt after it).
    bool hasRestored() const { return restored_; }
    // Observes "portStateUpdate" (once; the start-up does it).
    void startObserving();
    void handlePortStateUpdate(const QVariantMap& info);

    // --- forward requests (main thread)
    // One proxy to one port. A port that another program holds is not taken:
    // the request completes with "Port <n> unavailable" after a rebuild; the
    // calling screen asks the user ("onConfirmKillPort"), this table never does.
    void forwardProxyToPort(int64_t port, const QString& proxyId, const QString& clientCountryCode, const QString& plan,
                            Completion callback);
    // A page of proxies to the free ports of the range (the proxy list).
    // `progress` hears of each port the core bound (no error, its local
    // address) or refused (the error, its local address) on the way.
    void registerCreateTask(const QString& key, const QString& countryCode, const QString& state, const QString& city,
                            const QString& isp, const QString& zip, const QString& plan, int64_t number,
                            Completion callback, Completion progress = {});
    // The Today list (list mode 0) or the favourites (any other mode).
    void registerCreateListTask(const QString& key, const QString& countryCode, const QString& state,
                                const QString& city, const QString& isp, const QString& zip, const QString& plan,
                                int64_t number, int64_t listMode, Completion callback, Completion progress = {});
    size_t pendingTaskCount() const { return tasks_.size(); }

    // The expiry sweep; the timer runs it every `sweepInterval`.
    void onUpdateTimer();
    void startTimer();

    // The port's local address: the IP format with its "%d" replaced.
    static QString localAddress(int64_t port);

    // --- tests
    void setClockForTesting(std::function<int64_t()> nowSeconds);
    void setTimingForTesting(Timing timing);
    // Renews the sign-in tokens; yields through `done` whether it worked.
    using TokenRenewal = std::function<void(std::function<void(bool)> done)>;
    void setTokenRenewalForTesting(TokenRenewal renewal);
    void resetForTesting();

signals:
    // A rebuilt table was published or one port changed.
    void portStatesChanged();
    // The restore completed and the table covers the restored forwards.
    void restored();
    void portFreed(qint64 port, const QString& requestId);
    void waitingForwardEnded(qint64 port, const QString& requestId);
    // The local API changed the port range: the settings hold the new one.
    void rangeChangedByApi();
    // ...and the table covers it now, the core holding what it could.
    void rangeOfApiInForce();
    // The saved range was refused, or is in force again.
    void rangeRefusalChanged();

private:
    SZantaroState();

    struct Range {
        int64_t start = 0;
        int64_t count = 0;
        bool contains(int64_t port) const { return port >= start && port < start + count; }
    };
    // The saved range, or the one the core holds while it refuses the saved one.
    static Range currentRange();
    static Range savedRange();
    // Reads what the core holds after a hand-over of the range; on the
    // ordered core-call thread.
    void readRangeInForce();

    void setPortState(int64_t port, PortState state);
    // A port outside the range whose forward ended leaves the table.
    void forgetPort(int64_t port);
    // The table says the port is free at once, its saved forward ended too.
    void markFreed(int64_t port);
    void rebuildNow();
    // On the ordered core-call thread: the port's state as the core sees it,
    // or nothing for a port outside the range that carries no forward.
    static std::optional<PortState> probe(int64_t port, const Range& range, const std::set<int64_t>& waitingPorts);
    void publishProbe(int64_t port, std::optional<PortState> state);
    // The core's waiting forwards, by port; on the ordered core-call thread.
    static std::map<int64_t, models::WaitingForwardModel> readWaiting();
    // The core's saved forward waiting at `port` alone; on the ordered
    // core-call thread.
    static std::optional<models::WaitingForwardModel> readWaitingAt(int64_t port);
    // One notice after the restore: which saved forwards wait, and for whom.
    void tellWaitingForwards();
    // The toast for the forwards an address format's move left waiting
    // (those not among `before`); until their holders are named, asked
    // again `triesLeft` more times.
    void tellLeftWaiting(const std::set<int64_t>& before, int triesLeft);
    // The local API moved the range: the core gets the saved settings again
    // (behind the API's own change) and the table covers the new range.
    void followRangeChange();
    // Completes expired requests at their expiry, not only on the sweep.
    void armExpiry(int64_t expiredTime);
    int64_t now() const;
    // A list forward; `forwardList` makes one attempt and says whether it bound anything.
    void registerTask(const QString& key, Completion callback, Completion progress, std::function<bool()> forwardList);
    void renewTokensThenRetry(const QString& key);
    void onProxyError(int64_t index, const QString& id, const QString& message);

    mutable std::mutex mutex_;
    std::map<int64_t, PortState> portStates_;
    std::map<int64_t, models::WaitingForwardModel> waiting_;
    // Single-port changes made while a rebuild probes; applied on top of it.
    bool probing_ = false;
    std::map<int64_t, PortState> changedWhileProbing_;

    // The range the core holds while it refuses the saved one, and the text
    // that says so; `refusal` empty while the saved range is in force.
    struct RangeInForce {
        Range held;
        QString refusal;
    };
    mutable std::mutex rangeMutex_;
    RangeInForce inForce_;

    CreateProxyTasks tasks_;
    QTimer timer_;
    bool observing_ = false;
    bool restored_ = false;
    // A rebuild that bind errors asked for is due (main thread).
    bool bindErrorRebuildArmed_ = false;
    WaitingForwardsNotice waitingNotice_;
    Timing timing_;
    std::function<int64_t()> clock_;
    TokenRenewal renewal_;
};

}  // namespace zantaro::shell
