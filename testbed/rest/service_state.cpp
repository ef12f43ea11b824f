/*
 * Holds the configuration handed to the core, the update address and the collected traffic reports
 * behind one mutex. Every member locks it, and the getters return by value, so a caller keeps its
 * own copy after the lock is released.
 */
#include "testbed/rest/service_state.h"

namespace zantaro::testbed {

ServiceState::ServiceState() : config_(defaultConfig()) {}

// The starting values of the constructor and of resetConfig. Being ordered_json, the members keep
// this insertion order in every reply that copies them.
nlohmann::ordered_json ServiceState::defaultConfig() {
    nlohmann::ordered_json config;
    config["defaultProtocol"] = "quic";
    config["quicPort"] = 0;
    config["numPort"] = 0;
    config["enableAutoRouting"] = 0;
    config["disable_sw_socks5"] = false;
    return config;
}

nlohmann::ordered_json ServiceState::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void ServiceState::mergeConfig(const nlohmann::ordered_json& changes) {
    std::lock_guard lock(mutex_);
    // The merge is one level deep: a nested object in `changes` replaces the whole member, and a
    // key not yet present is added. {"quicPort": 9000} changes only quicPort.
    for (const auto& [key, value] : changes.items()) config_[key] = value;
}

void ServiceState::resetConfig() {
    std::lock_guard lock(mutex_);
    config_ = defaultConfig();
}

std::string ServiceState::updateUrl() const {
    std::lock_guard lock(mutex_);
    return updateUrl_;
}

void ServiceState::setUpdateUrl(std::string url) {
    std::lock_guard lock(mutex_);
    updateUrl_ = std::move(url);
}

void ServiceState::addMetricReports(const nlohmann::json& entries) {
    std::lock_guard lock(mutex_);
    // Each element is kept as a report of its own: an array of three entries adds three reports.
    for (const auto& entry : entries) reports_.push_back(entry);
}

std::vector<nlohmann::json> ServiceState::metricReports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

void ServiceState::clearMetricReports() {
    std::lock_guard lock(mutex_);
    reports_.clear();
}

}  // namespace zantaro::testbed
