// Lines of the core's log for events that come in floods (refused clients,
// links to the window made again): the first few of each interval in full,
// then one count (zantaro/bounded_lines.h), the interval as Timeouts says.
#pragma once

#include "utils/connection_id.h"
#include "zantaro/bounded_lines.h"

#include <string>
#include <string_view>

namespace zantaro::core {

class BoundedLog {
public:
    // `what` names the events in the count ("refused client connections").
    explicit BoundedLog(std::string what);

    void line(ConnectionId connection, std::string_view line);
    void line(std::string_view line) { this->line({}, line); }

    // Starts the allowance afresh, as at the process's start.
    void forget() { lines_.forget(); }

private:
    BoundedLines lines_;
};

}  // namespace zantaro::core
