/*
 * Builds one list request's parameters, choosing per endpoint which filters go out and which
 * default limit applies.
 */
#include "service/models/proxy_models.h"

namespace zantaro::models {

std::map<std::string, std::string> encodeFilterParameters(const ProxyParamRequest& request, ProxyListKind kind) {
    std::map<std::string, std::string> parameters;
    auto putText = [&](const char* key, const std::optional<std::string>& value) {
        if (value) parameters[key] = *value;
    };
    putText("ip", request.ip);
    putText("state", request.state);
    putText("countryCode", request.countryCode);
    putText("city", request.city);
    putText("isp", request.isp);
    putText("zipCode", request.zipCode);

    // An unset limit becomes 100 for today and 33 otherwise; a set limit, even 0, is sent
    // unchanged.
    const int64_t defaultLimit = kind == ProxyListKind::today ? 100 : 33;
    parameters["limit"] = std::to_string(request.limit.value_or(defaultLimit));

    // Only the proxy list sends notRepeat (0 when unset), time and plan_id; the other two send
    // isOnline, and only when it is true.
    if (kind == ProxyListKind::proxyList) {
        parameters["notRepeat"] = request.notRepeat.value_or(false) ? "1" : "0";
        if (request.time) parameters["time"] = std::to_string(*request.time);
        if (request.planId) parameters["plan_id"] = std::to_string(*request.planId);
    } else if (request.isOnline.value_or(false)) {
        parameters["isOnline"] = "1";
    }
    return parameters;
}

}  // namespace zantaro::models
