// The state of one local port, as the port-state table keeps it.
#pragma once

#include <string_view>

namespace zantaro::models {

// waiting: a saved forward waits there for its port, which another program
// holds; the port is kept for it.
enum class PortState { free, used, unavailable, waiting };

constexpr std::string_view portStateText(PortState state) {
    switch (state) {
        case PortState::free:
            return "free";
        case PortState::used:
            return "used";
        case PortState::unavailable:
            return "unavailable";
        case PortState::waiting:
            return "waiting";
    }
    return "free";
}

}  // namespace zantaro::models
