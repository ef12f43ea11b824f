/*
 * Builds the text the core shows for a waiting forward: the proxy's name, the refusal for the port
 * it keeps, and the JSON list of them all.
 */
#include "mgr/waiting_forward.h"

#include "mgr/port_owner.h"

#include <nlohmann/json.hpp>

namespace zantaro::core {

std::string waitingProxyName(const WaitingForward& waiting) {
    const ProxyConfig& record = waiting.record;
    // When the record keeps an origin id, that id names the proxy in place of its own id, and a
    // public address, when present, follows in parentheses.
    std::string name = "proxy " + (record.OriginProxyId.empty() ? record.ProxyId : record.OriginProxyId);
    if (!record.PublicIp.empty()) name += " (" + record.PublicIp + ")";
    return name;
}

WaitingForward waitingForward(ProxyConfig record, std::string_view cause) {
    std::string holder = holderNamedIn(cause);
    // The cause is kept as `why` only when it names no holder, so at most one of holder and why is
    // set.
    std::string why = holder.empty() ? std::string(cause) : std::string();
    return {std::move(record), std::move(holder), std::move(why)};
}

std::string waitingRefusal(const WaitingForward& waiting) {
    const std::string because =
        !waiting.why.empty() ? waiting.why
                             : "held by " + (waiting.holder.empty() ? std::string("another program") : waiting.holder);
    return "kept for the saved forward of " + waitingProxyName(waiting) + ", which waits for the port (" + because +
           "); free the port first to replace it";
}

std::string encodeWaitingForwards(const std::vector<WaitingForward>& waiting) {
    // An empty list encodes as the JSON literal null, not as an empty array.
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
        if (!forward.why.empty()) list.back()["why"] = forward.why;
    }
    // Compact output; the replace handler puts a replacement character where a string is not valid
    // UTF-8, rather than throwing.
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zantaro::core
