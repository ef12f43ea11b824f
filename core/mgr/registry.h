// The registry: the one owner of the core's forwarded ports. It keeps each
// port's forward record and serialises the operations that rebuild forwards
// under the manager lock.
#pragma once

#include "mgr/proxy_config.h"
#include "utils/async_mutex.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zantaro::core {

class Registry {
public:
    static Registry& instance();

    // Serialises range changes, restores and forward creation.
    AsyncMutex& managerLock() { return managerLock_; }

    // Applies a new port range and address format (under the manager lock).
    boost::asio::awaitable<bool> ChangeSetting(int64_t startPort, int64_t portCount, std::string addressFormat);

    std::vector<ProxyConfig> GetConfigs() const;

    // Adds or replaces the record of a port.
    void putRecord(int64_t port, ProxyConfig record);

    // The records the data file keeps: those whose port lies in the range
    // start port .. start port + port count (both ends included), each with
    // its port as index and the refresh bookkeeping cleared.
    std::vector<ProxyConfig> recordsToSave() const;

    // Packets from the application: a forward-list request (type 3) is
    // answered with every record; everything else is ignored.
    void OnPacketTCP(uint8_t type, const std::string& payload);

    // Targets of the local engines' authentication hooks.
    static bool IsEnableProxyAuth();
    static bool ValidProxyAuth(const std::string& user, const std::string& password);

    void resetForTesting();

private:
    Registry() = default;

    AsyncMutex managerLock_;
    std::atomic<bool> settingsApplied_{false};

    mutable std::mutex recordsMutex_;
    std::map<int64_t, ProxyConfig> records_;
};

}  // namespace zantaro::core
