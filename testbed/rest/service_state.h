// What the service keeps besides its catalogue: the configuration it hands the
// core, and the traffic reports the core sent it.
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace zantaro::testbed {

// Where each upstream server listens, as the connect replies name it.
struct UpstreamAddress {
    std::string ip;
    uint16_t httpPort = 0;
    uint16_t socksPort = 0;
    std::string region;
    std::string serverId;
};

class ServiceState {
public:
    ServiceState();

    // The "result" of get-config.
    nlohmann::ordered_json config() const;
    // Members of `changes` replace those of the configuration; others stay.
    void mergeConfig(const nlohmann::ordered_json& changes);
    void resetConfig();

    // The newest version's update archive address (see appVersions).
    std::string updateUrl() const;
    void setUpdateUrl(std::string url);

    void addMetricReports(const nlohmann::json& entries);
    std::vector<nlohmann::json> metricReports() const;
    void clearMetricReports();

private:
    static nlohmann::ordered_json defaultConfig();

    mutable std::mutex mutex_;
    nlohmann::ordered_json config_;
    std::vector<nlohmann::json> reports_;
    std::string updateUrl_;
};

}  // namespace zantaro::testbed
