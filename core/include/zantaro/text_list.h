// A list of items in a line of text for people: the first few, then how
// many more there are, so that a reply, a line or a toast about thousands
// of ports stays short. The core and the window say such lists alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zantaro {

inline constexpr size_t kItemsShown = 10;

// "a, b, c", or "a, b, ... j and 5 more"; empty for no item.
inline std::string listFirst(const std::vector<std::string>& items, size_t shown = kItemsShown) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < shown; ++i) text += (i == 0 ? "" : ", ") + items[i];
    if (items.size() > shown) text += " and " + std::to_string(items.size() - shown) + " more";
    return text;
}

// "24800-24809, 24811": ports in order, each run of them as its ends, listed
// as listFirst lists.
inline std::string portRuns(const std::vector<int64_t>& ports) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < ports.size();) {
        size_t end = i;
        while (end + 1 < ports.size() && ports[end + 1] == ports[end] + 1) ++end;
        runs.push_back(std::to_string(ports[i]) + (end > i ? "-" + std::to_string(ports[end]) : ""));
        i = end + 1;
    }
    return listFirst(runs);
}

// Ports with their causes, the ports of one cause together, the causes in
// the order of their first port.
struct PortsOfCause {
    std::string cause;
    std::vector<int64_t> ports;  // in order
};
inline std::vector<PortsOfCause> portsByCause(std::vector<std::pair<int64_t, std::string>> causes) {
    std::sort(causes.begin(), causes.end());
    std::vector<PortsOfCause> groups;
    std::map<std::string, size_t> groupOf;
    for (auto& [port, cause] : causes) {
        const auto [at, added] = groupOf.try_emplace(cause, groups.size());
        if (added) groups.push_back({std::move(cause), {}});
        groups[at->second].ports.push_back(port);
    }
    return groups;
}

// "60001-60999 (held by nginx (pid 812)); 61000 (held by ...)": each cause
// once, after its ports; the first few causes, then how many more there are.
inline std::string portsWithTheirCauses(std::vector<std::pair<int64_t, std::string>> causes) {
    const auto groups = portsByCause(std::move(causes));
    std::string text;
    for (size_t i = 0; i < groups.size() && i < kItemsShown; ++i) {
        text += (i == 0 ? "" : "; ") + portRuns(groups[i].ports) + " (" + groups[i].cause + ")";
    }
    if (groups.size() > kItemsShown) text += "; and " + std::to_string(groups.size() - kItemsShown) + " more causes";
    return text;
}

}  // namespace zantaro
