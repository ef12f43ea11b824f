// A seeded proxy whose replacement by the automatic refresh lives on another
// upstream server: the proxy the service hands out first for the proxy's
// country and plan. A fault on the proxy's server then leaves the
// replacement reachable.
#pragma once

#include "testbed/testbed.h"

#include <utility>

namespace zantaro::test {

inline std::pair<const testbed::CatalogueProxy*, const testbed::CatalogueProxy*> proxyAndReplacement(
    testbed::Testbed& testbed, size_t server) {
    const auto& proxies = testbed.catalogue().proxies();
    for (const auto& candidate : proxies) {
        if (candidate.upstream != server || !candidate.online) continue;
        testbed::ProxyFilter filter;
        filter.countryCode = candidate.countryCode;
        filter.plan = candidate.plan;
        filter.onlineOnly = true;
        for (const auto& first : proxies) {
            if (!testbed::Catalogue::matches(first, filter)) continue;
            if (first.upstream != server) return {&candidate, &first};
            break;
        }
    }
    return {nullptr, nullptr};
}

}  // namespace zantaro::test
