// What a route of the local HTTP API is given and gives back: the request as
// the server read it, and the reply with what runs once it is written. The
// server and the endpoints both speak it; neither knows the other.
#pragma once

#include "api_server/query.h"
#include "api_server/replies.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <map>
#include <string>

namespace zantaro::core::api_server {

struct ApiRequest {
    std::string method;
    std::string target;  // path and query, as received
    std::string path;
    Query query;
    std::string mode;  // the reply mode "t", read once
};

struct RouteResult {
    LogRequestResponse reply;
    // Runs once the reply has been written (the request history).
    std::function<void(const LogRequestResponse&)> afterReply;
};

using Handler = std::function<boost::asio::awaitable<RouteResult>(ApiRequest)>;

// What a route does to the user's account and ports. Only a route that reads
// what the core already knows may answer an address the user opened in a
// browser; one that binds, frees, moves the range or asks the service
// (which spends, or counts against, the account) serves scripts and the
// application alone, since a link anywhere opens an address just the same.
enum class RouteEffect {
    ReadsOnly,
    Acts,
};

struct Route {
    Handler handler;
    RouteEffect effect = RouteEffect::Acts;
};

// Looked up by a view of the request's path, with no copy of it.
using Routes = std::map<std::string, Route, std::less<>>;

}  // namespace zantaro::core::api_server
