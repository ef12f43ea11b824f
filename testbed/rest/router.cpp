/*
 * Searches a vector of routes linearly by exact, case-sensitive method and path. The first match
 * wins, so a duplicate added later is never found.
 */
#include "testbed/rest/router.h"

#include <algorithm>

namespace zantaro::testbed {

void Router::add(std::string method, std::string path, RouteScope scope, RestHandler handler) {
    routes_.push_back(Route{std::move(method), std::move(path), scope, std::move(handler)});
}

const Route* Router::find(const std::string& method, const std::string& path) const {
    for (const auto& route : routes_) {
        // The pointer stays valid only while no route is added, since push_back may reallocate.
        if (route.method == method && route.path == path) return &route;
    }
    return nullptr;
}

bool Router::knowsPath(const std::string& path) const {
    return std::any_of(routes_.begin(), routes_.end(), [&](const Route& route) { return route.path == path; });
}

bool Router::isControlPath(const std::string& path) {
    // Matches the prefix at position 0, so "/_testbed" without the trailing slash counts as a
    // service path.
    return path.rfind("/_testbed/", 0) == 0;
}

}  // namespace zantaro::testbed
