// A list of items in a line of text for people: the first few, then how
// many more there are, so that a reply or a notice about thousands of ports
// stays short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zantaro::core {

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

}  // namespace zantaro::core
