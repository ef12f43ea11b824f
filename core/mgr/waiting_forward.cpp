#include "mgr/waiting_forward.h"

#include <nlohmann/json.hpp>

namespace zantaro::core {

std::string waitingProxyName(const WaitingForward& waiting) {
    const ProxyConfig& record = waiting.record;
    std::string name = "proxy " + (record.OriginProxyId.empty() ? record.ProxyId : record.OriginProxyId);
    if (!record.PublicIp.empty()) name += " (" + record.PublicIp + ")";
    return name;
}

std::string waitingRefusal(const WaitingForward& waiting) {
    return "kept for the saved forward of " + waitingProxyName(waiting) + ", which waits for the port (held by " +
           (waiting.holder.empty() ? "another program" : waiting.holder) + "); free the port first to replace it";
}

std::string encodeWaitingForwards(const std::vector<WaitingForward>& waiting) {
    if (waiting.empty()) return "null";
    auto list = nlohmann::ordered_json::array();
    for (const auto& forward : waiting) {
        const ProxyConfig& record = forward.record;
        list.push_back({{"index", record.Index},
                        {"proxy_id", record.ProxyId},
                        {"origin_id", record.OriginProxyId},
                        {"public_ip", record.PublicIp},
                        {"city", record.City},
                        {"country_code", record.CountryCode},
                        {"address", record.Address},
                        {"holder", forward.holder}});
    }
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zantaro::core
