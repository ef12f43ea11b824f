// Splitting "host:port" texts the way every address in the core is written:
// the port after the last colon, an IPv6 host in square brackets.
#pragma once

#include "zantaro/expected.h"

#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core {

struct HostPort {
    std::string host;
    std::string port;
};

// Errors read "address <text>: missing port in address" and the like.
Expected<HostPort, std::string> splitHostPort(std::string_view hostport);

// A decimal integer with an optional sign, nothing else; none when the text
// is not one or does not fit.
std::optional<long long> parseDecimal(std::string_view text);

}  // namespace zantaro::core
