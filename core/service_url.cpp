/*
 * Accepts a service base URL by scheme and host: https needs only a non-empty host, while plain
 * http needs localhost or a loopback literal.
 */
#include "service_url.h"

#include "utils/ip_address.h"

#include <string>

namespace zantaro::core {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Host of "host[:port][/path]" with IPv6 literals in brackets.
std::string_view hostOf(std::string_view authorityAndPath) {
    // Cuts at the first '/', '?' or '#', drops everything up to the last '@', then keeps a
    // bracketed literal's inside or a name before its first colon.
    auto end = authorityAndPath.find_first_of("/?#");
    std::string_view authority = authorityAndPath.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (startsWith(authority, "[")) {
        auto close = authority.find(']');
        return close == std::string_view::npos ? std::string_view{} : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    const auto address = ipLiteral(host);
    return address && address->is_loopback();
}

}  // namespace

bool isAllowedServiceUrl(std::string_view url) {
    if (startsWith(url, "https://")) return !hostOf(url.substr(8)).empty();
    if (startsWith(url, "http://")) return isLoopbackHost(hostOf(url.substr(7)));
    return false;
}

}  // namespace zantaro::core
