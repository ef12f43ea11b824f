/*
 * Splits "host:port" the way bracketed IPv6 addresses need. The port follows the last colon, a
 * host with colons must be bracketed, and stray brackets are errors. parseDecimal reads a whole
 * decimal number with an optional sign.
 */
#include "utils/host_port.h"

#include <charconv>

namespace zantaro::core {
namespace {

Expected<HostPort, std::string> addressError(std::string_view hostport, std::string_view why) {
    return Unexpected{"address " + std::string(hostport) + ": " + std::string(why)};
}

}  // namespace

Expected<HostPort, std::string> splitHostPort(std::string_view hostport) {
    constexpr std::string_view missingPort = "missing port in address";
    constexpr std::string_view tooManyColons = "too many colons in address";

    const size_t lastColon = hostport.rfind(':');
    if (lastColon == std::string_view::npos) return addressError(hostport, missingPort);

    std::string_view host;
    size_t openSearchFrom = 0;
    size_t closeSearchFrom = 0;
    // A bracketed host may hold colons; the text between the brackets is the host.
    if (hostport.front() == '[') {
        const size_t end = hostport.find(']');
        if (end == std::string_view::npos) return addressError(hostport, "missing ']' in address");
        if (end + 1 == hostport.size()) return addressError(hostport, missingPort);
        // The ']' must sit just before the last colon: "[::1]:80:90" has another colon after ']'
        // (too many colons), and "[::1]x:80" reports a missing port.
        if (end + 1 != lastColon) {
            return addressError(hostport, hostport[end + 1] == ':' ? tooManyColons : missingPort);
        }
        host = hostport.substr(1, end - 1);
        openSearchFrom = 1;
        closeSearchFrom = end + 1;
    } else {
        // Unbracketed, any colon left in the host is an error: "::1:80" gives too many colons.
        host = hostport.substr(0, lastColon);
        if (host.find(':') != std::string_view::npos) return addressError(hostport, tooManyColons);
    }
    // The bracketed form searches past its own brackets and the plain form searches everything, so
    // "a[b:80" fails.
    if (hostport.find('[', openSearchFrom) != std::string_view::npos) {
        return addressError(hostport, "unexpected '[' in address");
    }
    if (hostport.find(']', closeSearchFrom) != std::string_view::npos) {
        return addressError(hostport, "unexpected ']' in address");
    }
    return HostPort{std::string(host), std::string(hostport.substr(lastColon + 1))};
}

std::optional<long long> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // One sign is stripped and a digit must follow, so "+-5" and " 5" fail before from_chars sees
    // them.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text or a value beyond long long's range gives nullopt: "12a" fails.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace zantaro::core
