/*
 * Builds the refusal text for ports that could not be used, grouping the ports by cause. Causes
 * are listed in the order of their lowest port, up to kItemsShown of them, and a count stands in
 * for the rest.
 */
#include "api_server/range_refusal.h"

#include "zantaro/text_list.h"

#include <vector>

namespace zantaro::core::api_server {

std::string rangeRefusalReason(const std::set<int64_t>& ports, const std::map<int64_t, std::string>& causes) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<int64_t>> byCause;
    for (const int64_t port : ports) {
        const auto found = causes.find(port);
        const std::string cause = found == causes.end() ? std::string() : found->second;
        // The map sorts causes by their text, so `order` records when each cause is first seen.
        // The set yields ports in ascending order, so each cause's list reaches portRuns already
        // ascending.
        auto [at, added] = byCause.try_emplace(cause);
        if (added) order.push_back(cause);
        at->second.push_back(port);
    }
    std::string reason;
    for (size_t i = 0; i < order.size() && i < kItemsShown; ++i) {
        const std::vector<int64_t>& held = byCause[order[i]];
        reason += (i == 0 ? "" : "; ") + std::string(held.size() == 1 ? "Port " : "Ports ") + portRuns(held) +
                  " can not be used" + (order[i].empty() ? "" : ": " + order[i]);
    }
    // For example, one cause more than kItemsShown adds "; and 1 more causes".
    if (order.size() > kItemsShown) reason += "; and " + std::to_string(order.size() - kItemsShown) + " more causes";
    return reason;
}

}  // namespace zantaro::core::api_server
