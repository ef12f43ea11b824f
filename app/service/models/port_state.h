// The state of one local port, as the port-state table keeps it.
#pragma once

#include <string_view>

namespace zantaro::models {

enum class PortState { free, used, unavailable };

constexpr std::string_view portStateText(PortState state) {
    switch (state) {
        case PortState::free:
            return "free";
        case PortState::used:
            return "used";
        case PortState::unavailable:
            return "unavailable";
    }
    return "free";
}

}  // namespace zantaro::models
