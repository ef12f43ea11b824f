// The table of REST routes. The server knows no route: each group of routes
// (the service's, the control API's, later the application's) adds its own.
#pragma once

#include "testbed/rest/rest_types.h"

#include <functional>
#include <string>
#include <vector>

namespace zantaro::testbed {

// Service routes are what a client of the service calls: they are logged and
// scripted faults apply. Control routes drive the testbed itself.
enum class RouteScope { Service, Control };

using RestHandler = std::function<RestResponse(const RestRequest&)>;

struct Route {
    std::string method;
    std::string path;
    RouteScope scope = RouteScope::Service;
    RestHandler handler;
};

class Router {
public:
    void add(std::string method, std::string path, RouteScope scope, RestHandler handler);

    // The route for this method and path; none when nothing matches.
    const Route* find(const std::string& method, const std::string& path) const;
    // True when some route has this path under another method.
    bool knowsPath(const std::string& path) const;
    // Control routes live under this prefix; everything else counts as a call to the service.
    static bool isControlPath(const std::string& path);

private:
    std::vector<Route> routes_;
};

}  // namespace zantaro::testbed
