#include "mgr/registry.h"

#include "app_channel.h"
#include "settings.h"
#include "utils/logger.h"

namespace zantaro::core {

Registry& Registry::instance() {
    static auto* registry = new Registry;
    return *registry;
}

boost::asio::awaitable<bool> Registry::ChangeSetting(int64_t startPort, int64_t portCount, std::string addressFormat) {
    auto guard = co_await managerLock_.lock();
    auto& settings = Settings::instance();
    const PortRange current = settings.portRange();
    if (settingsApplied_ && current.startPort == startPort && current.portCount == portCount &&
        current.addressFormat == addressFormat) {
        log::line("set setting cancel by not change");
        co_return true;
    }
    settingsApplied_ = true;
    settings.setPortRange({startPort, portCount, std::move(addressFormat)});
    log::line("PROXY INIT num: " + std::to_string(portCount));
    co_return true;
}

std::vector<ProxyConfig> Registry::GetConfigs() const {
    std::lock_guard lock(recordsMutex_);
    std::vector<ProxyConfig> configs;
    configs.reserve(records_.size());
    for (const auto& [port, config] : records_) configs.push_back(config);
    return configs;
}

void Registry::putRecord(int64_t port, ProxyConfig record) {
    std::lock_guard lock(recordsMutex_);
    records_[port] = std::move(record);
}

std::vector<ProxyConfig> Registry::recordsToSave() const {
    const PortRange range = Settings::instance().portRange();
    std::lock_guard lock(recordsMutex_);
    std::vector<ProxyConfig> saved;
    for (const auto& [port, record] : records_) {
        if (port < range.startPort || port > range.startPort + range.portCount) continue;
        ProxyConfig copy = record;
        copy.Index = port;
        copy.LastAutoRefresh = 0;
        copy.CountAutoRefresh = 0;
        copy.PrepareStartDate = 0;
        saved.push_back(std::move(copy));
    }
    return saved;
}

void Registry::OnPacketTCP(uint8_t type, const std::string& /*payload*/) {
    if (type == static_cast<uint8_t>(channel::PacketType::Update)) {
        channel::SendUpdate(encodeProxyConfigs(GetConfigs()));
    }
}

bool Registry::IsEnableProxyAuth() {
    return Settings::instance().localAuth().enabled;
}

bool Registry::ValidProxyAuth(const std::string& user, const std::string& password) {
    const auto auth = Settings::instance().localAuth();
    return auth.enabled && user == auth.user && password == auth.password;
}

void Registry::resetForTesting() {
    settingsApplied_ = false;
    std::lock_guard lock(recordsMutex_);
    records_.clear();
}

}  // namespace zantaro::core
