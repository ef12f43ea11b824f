// A list of items in a line of text for people: the first few, then how
// many more there are, so that a reply or a notice about thousands of ports
// stays short.
#pragma once

#include <cstddef>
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

}  // namespace zantaro::core
