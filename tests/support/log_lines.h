// The core's log lines as the test sink sees them: a line about a client
// connection starts with its id ("[c42] "), which these split off.
#pragma once

#include <string>
#include <string_view>

namespace zantaro::test {

struct LogLine {
    std::string connection;  // "c42"; empty for a line of no connection
    std::string text;        // what follows the id
};

inline LogLine splitLogLine(std::string_view line) {
    const auto close = line.find("] ");
    bool tagged = line.size() > 2 && line.substr(0, 2) == "[c" && close != std::string_view::npos && close > 2;
    for (std::size_t i = 2; tagged && i < close; ++i) tagged = line[i] >= '0' && line[i] <= '9';
    if (!tagged) return {{}, std::string(line)};
    return {std::string(line.substr(1, close - 1)), std::string(line.substr(close + 2))};
}

}  // namespace zantaro::test
