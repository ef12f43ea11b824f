// The local API's requests, one typed request per route, each read from the
// query string in one place; and the refusals a request can meet, each with
// its message and status in one table.
#pragma once

#include "api_client/service_client.h"
#include "api_server/query.h"
#include "api_server/replies.h"
#include "mgr/forwards.h"
#include "settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zantaro::core::api_server {

enum class Refusal {
    TooManyExtractions,  // the ports asked for leave the range
    TooFewExtractions,   // no proxy is asked for (a count of 0)
    BadReplyMode,        // "t" is neither 1 nor 2
    InvalidArgument,     // a parameter is missing or out of bounds
    NothingBound,        // no port of a "ports" request was bound
    NothingFreed,        // no port a free names carries a forward of the user's
    ForwardFailed,       // the single forward failed
    PortKept,            // a saved forward waits for the port the forward asked for
    TryAgain,            // the service did not answer
    Forbidden,           // a web page or another account of the machine asks
    BadRequest,          // the request's head breaks HTTP's own rules (not one valid Host, a body of no known end)
    NotImplemented,      // its body is in a transfer coding the API does not decode
    NoRange,             // no port range is held (none set, or the one asked for was refused)
};

// The reply to a refusal in the request's reply mode, with the reason
// behind it when there is one (NoRange's is the settings' own).
LogRequestResponse refusalReply(const std::string& mode, Refusal refusal);
LogRequestResponse refusalReply(const std::string& mode, Refusal refusal, const std::string& reason);

// A request, or why it is refused before anything is done.
template <typename Request>
using Parsed = std::variant<Request, Refusal>;

// The value of a number parameter, read by one rule for every parameter of
// every route: an absent or empty value is `fallback`, a decimal number its
// value (`decimalNumber`), anything else none.
std::optional<int64_t> numberParameter(const Query& query, const std::string& key, int64_t fallback);

// One entry of the ports form of "/api/proxy": a port of the range and the
// country its proxy comes from ("" for any).
struct PortCT {
    int64_t Port = 0;
    std::string CT;
};

// "/api/proxy": a list forward of `num` ports from `port` on (the filter
// form), or one forward per entry of "ports" (the ports form).
struct ProxyRequest {
    int64_t num = 1;
    int64_t port = 0;
    bool today = false;
    bool byPorts = false;
    std::vector<PortCT> ports;         // each port once, in the given order
    std::vector<std::string> skipped;  // entries outside the range or repeated, with the reason
    ListFilter filter;
};
Parsed<ProxyRequest> parseProxyRequest(const Query& query);

// "/api/forward": one proxy by its id onto one port of the range.
struct ForwardRequest {
    int64_t port = 0;
    std::string id;
    std::string plan;
};
Parsed<ForwardRequest> parseForwardRequest(const Query& query);

// "/api/port_free" and "/api/port_check": "all" or a comma-separated list
// of ports, each taken once in the given order.
struct PortsRequest {
    bool all = false;
    std::vector<int64_t> ports;
    std::vector<std::string> skipped;  // entries repeated, with the reason
};
Parsed<PortsRequest> parsePortsRequest(const Query& query);

// "/api/set_port_range".
struct PortRangeRequest {
    int64_t startPort = 0;
    int64_t count = 0;
};
Parsed<PortRangeRequest> parsePortRangeRequest(const Query& query);

// "/api/today_list".
struct TodayListRequest {
    api::FilterToday filter;
};
Parsed<TodayListRequest> parseTodayListRequest(const Query& query);

// "/api/port_status" asks nothing.
struct NoParameters {};
inline Parsed<NoParameters> parseNoParameters(const Query&) {
    return NoParameters{};
}

// The reply mode, read once per request: "2" is JSON, anything else text;
// an absent "t" is "1".
std::string replyMode(const Query& query);

bool inRange(int64_t port, const PortRange& range);

}  // namespace zantaro::core::api_server
