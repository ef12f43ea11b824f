// The host-and-port part of an upstream URL ("socks5://1.2.3.4:1080" gives
// "1.2.3.4:1080"), with the parse errors a URL reader reports.
#pragma once

#include "zantaro/expected.h"

#include <string>
#include <string_view>

namespace zantaro::core {

// Errors read `parse "<url>": <reason>`.
Expected<std::string, std::string> urlHost(std::string_view url);

}  // namespace zantaro::core
