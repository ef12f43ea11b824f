// The registry: the one owner of the core's forwarded ports. It keeps one
// slot per port the core uses (port_slot.h), under one lock. Creates,
// restores and range changes also take the manager lock, which puts them one
// after another; kills, tests and listings do not wait for it. Changes of the
// records the data file keeps are announced, not written here.
#pragma once

#include "api_client/service_records.h"
#include "core_error.h"
#include "listen_address.h"
#include "mgr/port_hold.h"
#include "mgr/port_slot.h"
#include "mgr/proxy_config.h"
#include "mgr/retry_schedule.h"
#include "mgr/upstream_index.h"
#include "mgr/waiting_forward.h"
#include "settings.h"
#include "utils/async_mutex.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zantaro::core {

class SProxy;

class Registry {
public:
    static Registry& instance();

    // Serialises range changes, restores and forward creation. Never held
    // across a request to the service or a look-up of who holds a port: a
    // change the user makes waits for no answer from outside.
    AsyncMutex& managerLock() { return managerLock_; }

    struct Created {
        // A saved forward still waited for the port when the new one took its
        // place (see keepWaiting); false when the user ended that forward, or
        // signed out, while the new one was being made.
        bool savedForwardWaited = false;
    };
    // Makes and starts the instance of a port, replacing one that runs there;
    // a CreateProxy or BindPort error when it cannot. The caller holds the
    // manager lock.
    boost::asio::awaitable<CoreResult<Created>> CreateInstance(int64_t port, std::string upstreamUrl, std::string user,
                                                               std::string password, std::string localAddress,
                                                               std::string bindingType, api::ProxyInfo info);

    // Ends the port's instance. A port of the range stays held; false when
    // it could not be held again. One outside the range is let go. A port
    // without an instance: true, and only a saved forward waiting for it is
    // dropped.
    boost::asio::awaitable<bool> KillInstance(int64_t port);
    // The same without announcing the change (no data-file write follows).
    boost::asio::awaitable<bool> SlientKillInstance(int64_t port);
    // Ends the ports' instances one after another as KillInstance does, and
    // announces the change once, as the last has ended; true when every
    // port stayed held.
    boost::asio::awaitable<bool> KillInstances(std::vector<int64_t> ports);
    // Ends every instance and forgets the saved forwards that wait for their
    // port; the ports stay held.
    boost::asio::awaitable<void> StopProxy();

    // A saved forward whose port another program held when it was to come
    // back: it stays in the data file, is not listed among the running
    // forwards, and waits until the port is free (nameCause says why, once
    // it is known). A kill of the port (the user ending it) drops it; a
    // new forward there is refused; a port already forwarded keeps its
    // forward.
    void keepWaiting(ProxyConfig record);
    // Says why the port of a saved forward that still waits for it is busy,
    // as busyPortCauses says it, once that is known (learnt after the
    // restore or change, for every busy port at once); false when no
    // forward waits there any more.
    bool nameCause(int64_t port, std::string cause);
    std::vector<ProxyConfig> waitingRecords() const;
    std::vector<WaitingForward> waitingForwards() const;
    std::optional<WaitingForward> waitingAt(int64_t port) const;
    bool isWaiting(int64_t port) const;

    // Ports the core should hold and does not: ports of the range another
    // socket had when they were to be held, and the ports of saved forwards
    // waiting for them. `announce` is told (off the registry's lock) each
    // time such a port appears, so that they are tried again.
    void setOnPortsToRetry(std::function<void()> announce);
    bool hasPortsToRetry() const;
    // Tries those the schedule has due in its round once each, quietly, and
    // holds those that are free now. The ports of the range held again are
    // said in one line and reported to the application; the ports of waiting
    // forwards are returned, for their forwards to come back. The caller
    // holds the manager lock.
    std::vector<int64_t> holdFreedPorts(RetrySchedule& schedule);
    // Moves the sockets a format change left at the old address (their new
    // one could not be had then) to the address the format names, those the
    // schedule has due, quietly while that fails; a forward there moves with
    // them. Returns the ports moved, in order, for the caller's one line.
    // The caller holds the manager lock.
    boost::asio::awaitable<std::vector<int64_t>> moveLeftBehind(RetrySchedule& schedule);

    // True when the core can use the port: it holds it at the address the
    // format names, forwards it, or the port is free (a free port of the
    // range is held from then on). A port a format change left at its old
    // address is not, until it has moved: its holder is named as a busy
    // port's is.
    bool CheckFreePort(int64_t port);
    bool IsInstanceRunning(int64_t port) const;
    // Tests the port's upstream and records the outcome in its record.
    boost::asio::awaitable<bool> TestProxy(int64_t port);

    // Sets the online flag of the port's running forward (of `instance` only,
    // for the second: a port killed and forwarded again keeps its new flag);
    // whether it changed. A change is announced like any change of a record,
    // so the data file keeps each port's online state, either way.
    bool setOnline(int64_t port, bool online);
    bool setOnlineOf(int64_t port, const SProxy* instance, bool online);

    // Changes of the records the data file keeps (online turns, forwards
    // ended) made while a batch is open are announced when it closes, once,
    // if there were any: a check or a free of every port writes the data file
    // once, however many ports it turned or ended. Batches may overlap; each
    // announces what changed while it was open. Changes outside every batch
    // go to their hooks (setOnRecordsChanged, setOnOnlineChanged).
    class ChangeBatch {
    public:
        ChangeBatch();
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        uint64_t changesAtOpen_;
    };

    // The ports whose forward, running or waiting for its port, carries the
    // upstream proxy: its record names the id as proxy id or as origin id.
    // Looked up, not searched: a forward of thousands finds its older ones
    // as fast as the first.
    std::vector<int64_t> portsOfProxy(const std::string& proxyId) const;

    std::vector<ProxyConfig> GetConfigs() const;
    // Every record under its origin id; of records sharing one, one is kept.
    std::map<std::string, ProxyConfig> GetMapConfig() const;

    // The records the data file keeps: every forward, in the range or left
    // outside it by a range change, and the saved forwards waiting for their
    // port, each with its port as index and the refresh bookkeeping cleared.
    // Only the user ending a forward drops it from the file.
    std::vector<ProxyConfig> recordsToSave() const;

    // What the core has on the port.
    PortState state(int64_t port) const;
    // The record of the port's running forward.
    std::optional<ProxyConfig> record(int64_t port) const;
    // Changes the record of the port's running forward in place; false when
    // there is none.
    bool updateRecord(int64_t port, const std::function<void(ProxyConfig&)>& change);
    // The same, only while `instance` is still the port's instance; checked
    // and done under one lock, so a port killed and forwarded again meanwhile
    // keeps its new record.
    bool updateRecordOf(int64_t port, const SProxy* instance, const std::function<void(ProxyConfig&)>& change);
    bool replaceRecordOf(int64_t port, const SProxy* instance, ProxyConfig record);
    std::shared_ptr<SProxy> instanceAt(int64_t port) const;
    // Forwards whose QUIC connection (a socket of its own) is still to be
    // dialled: each takes a descriptor once a client comes.
    uint64_t forwardsAwaitingSocket() const;
    // Whether the core has a socket on the port (held or forwarded).
    bool holds(int64_t port) const;
    // Whether those sockets are at the address the format names: not left
    // at an old one by a format change whose new address was taken.
    bool holdsWhereTheFormatNames(int64_t port) const;

    // Told, off the registry's lock, after a change of the records the data
    // file keeps: a forward ended, a check recorded the outcomes of its tests.
    void setOnRecordsChanged(std::function<void()> announce);
    // Told instead when a port's online state turned outside every batch (a
    // test of the window's, a failing upstream): such turns come one by one,
    // by the hundred, and are saved together.
    void setOnOnlineChanged(std::function<void()> announce);

    // Packets from the application: a forward-list request (type 3) is
    // answered with every record; everything else is ignored.
    void OnPacketTCP(uint8_t type, const std::string& payload);

    // The local API sets a range: the window, which follows the range it is
    // sent, asks for it once more. Told before the range is sent, so that
    // asking, whenever it comes, skips the range in force with a debug line
    // only: a request says its skip once. The request's own change passes
    // `Asker::Script`, which is not that asking.
    void windowFollows(PortRange range);
    enum class Asker { Any, Script };

    // Applies a new port range and address format; false when a port of the
    // new range could not be held, or when the range leaves the TCP ports or
    // would need more descriptors than the process has left (nothing changes
    // then; `why`, when given, gets the reason). Every forward moves to the
    // address the format names, keeping its port, upstream, record and
    // connections in use. One whose new address cannot be had keeps its old
    // sockets: it serves on there where the old address lies within the new
    // one, else it waits for its port as a saved forward does, its sockets
    // bound and refusing; either way the change answers false and the retry
    // tick moves it once it can (moveLeftBehind).
    boost::asio::awaitable<bool> ChangeSetting(int64_t startPort, int64_t portCount, std::string addressFormat,
                                               std::string* why = nullptr, Asker asker = Asker::Any);
    // Holds the configured range anew; true when at least one port is held.
    boost::asio::awaitable<bool> TestEnv();

    // Targets of the local engines' authentication hooks.
    static bool IsEnableProxyAuth();
    static bool ValidProxyAuth(const std::string& user, const std::string& password);

    void resetForTesting();
    // Tests: run by a range change on its own thread the moment it lets go of
    // the slots' lock, once it has decided which holds it keeps.
    void setOnSlotsLetGoForTesting(std::function<void()> hook);

private:
    // Whether this asking is the window's following of a range the local
    // API set (windowFollows); counts it off.
    bool takeFollowing(const PortRange& asked);
    Registry() = default;

    // Whether a port whose forward ends stays held: a port of the range
    // does; one outside it only when a new forward takes it at once (the
    // caller holds the manager lock and settles the port with letGoUnkept).
    enum class KeepPort { InRange, Always };
    boost::asio::awaitable<bool> kill(int64_t port, bool announce, KeepPort keepPort);
    // Whether the port, without a forward, stays the core's: a port of the
    // range and one a saved forward waits for. The one place that says so,
    // against the range in force; the caller holds mutex_.
    bool keptLocked(int64_t port) const;
    // Lets the port's sockets go when nothing keeps it (keptLocked).
    boost::asio::awaitable<void> letGoUnkept(int64_t port);
    boost::asio::awaitable<bool> changeSettingLocked(int64_t startPort, int64_t portCount, std::string addressFormat,
                                                     std::string* why = nullptr, Asker asker = Asker::Any);
    // The ports a format change moves, in order: those with sockets at the
    // old address, and forwards whose address is written another way.
    std::vector<int64_t> portsToMove();
    // Moves the port's sockets, held for later or for a saved forward that
    // waits, to `address` (PortSockets::move): the new ones are bound before
    // the old ones close, and where the new address cannot be had the old
    // ones stay, bound and refusing, and the port stays in unmoved_.
    boost::asio::awaitable<MovedSockets> moveHeldLocked(int64_t port, std::string address);
    // Moves the port's forward to `address`: it stops listening, its sockets
    // there are bound beside the old ones, then the old ones close and its
    // instance, still running with its upstream and connections, accepts
    // there. Where they cannot be had the old sockets stay: the instance
    // accepts on them again where that stays within what the format names,
    // else the forward ends and waits for its port with them held.
    enum class ForwardMove { Moved, StaysServing, Waits, Ended };
    boost::asio::awaitable<ForwardMove> moveForwardLocked(int64_t port, std::string address);
    // The sockets a range change to these ports and this format would open
    // beyond those it closes, at the most at any moment; `moving`: the
    // ports move to another address.
    uint64_t descriptorsToHold(int64_t startPort, int64_t portCount, std::string_view addressFormat,
                               bool moving) const;
    // Gives the port a listener of the core's when it has none; a listener
    // that is not needed is closed. The caller holds mutex_.
    void holdLocked(int64_t port, PortListeners listener);
    // The running forward's slot at the port; the caller holds mutex_.
    PortSlot* forwardedLocked(int64_t port);
    const PortSlot* forwardedLocked(int64_t port) const;
    // Runs the hook off the registry's lock.
    void tell(std::function<void()> Registry::*hook);
    // Announce a change of the records, or leave it to the open batches.
    void announceRecordsChanged();
    void announceOnlineChanged();
    // Whether an open batch takes the change; counts it then.
    bool batchTakes();
    void announcePortsToRetry();
    // Whether a port of the range has no socket of the core's; the caller holds mutex_.
    bool unheldLocked(int64_t port) const;
    // Brings the index of upstream proxies in line with the port's slot after
    // its record changed or the slot went; the caller holds mutex_.
    void reindexLocked(int64_t port);

    AsyncMutex managerLock_;
    std::atomic<bool> settingsApplied_{false};
    // The ports whose sockets are still at an address the format no longer
    // names: a change has not come to them yet, or their new address could
    // not be had. Under mutex_.
    std::set<int64_t> unmoved_;

    mutable std::mutex mutex_;  // guards the slots; never held across a wait
    std::map<int64_t, PortSlot> slots_;
    UpstreamIndex upstreams_;
    int openBatches_ = 0;
    // Changes made while a batch was open, ever.
    uint64_t changesInBatches_ = 0;
    std::function<void()> onRecordsChanged_;
    std::function<void()> onOnlineChanged_;
    std::function<void()> onPortsToRetry_;
    // The ranges the window is still to ask for after the local API set
    // them, oldest first. Under mutex_.
    std::deque<PortRange> followsOwed_;
    std::function<void()> slotsLetGoForTesting_;
};

// Sets the port record's online flag and tells the application; a change is
// saved (Registry::setOnline).
void UpdateOnProxyState(int64_t port, bool online);
// The same for one instance's port: the record changes only while that
// instance still runs there; the application hears of the port anyway.
void UpdateOnProxyStateOf(int64_t port, const SProxy* instance, bool online);
// The same, telling the application only when the flag changed; whether it did.
bool ChangeOnProxyStateOf(int64_t port, const SProxy* instance, bool online);

}  // namespace zantaro::core
