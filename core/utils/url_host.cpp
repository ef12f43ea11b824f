/*
 * Finds the authority of a URL by hand: control characters are refused, a scheme is split off at
 * the first colon when no slash comes before it, and after "//" the text up to the first slash,
 * question mark or hash, without any user part, is returned with its port. A URL without a scheme
 * or without "//" has no host and gives empty text.
 */
#include "utils/url_host.h"

#include <cctype>

namespace zantaro::core {
namespace {

Expected<std::string, std::string> parseError(std::string_view url, const std::string& reason) {
    return Unexpected{"parse \"" + std::string(url) + "\": " + reason};
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

Expected<std::string, std::string> urlHost(std::string_view url) {
    for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return parseError(url, "net/url: invalid control character in URL");
        }
    }
    const size_t colon = url.find(':');
    const size_t firstSlash = url.find('/');
    if (colon == std::string_view::npos || (firstSlash != std::string_view::npos && firstSlash < colon)) {
        // No scheme: a relative reference, which has no host.
        if (colon != std::string_view::npos && (firstSlash == std::string_view::npos || colon < firstSlash)) {
            return parseError(url, "first path segment in URL cannot contain colon");
        }
        // Example: "/a:b" and "host" both give empty text.
        return std::string();
    }
    const auto scheme = url.substr(0, colon);
    if (colon == 0) return parseError(url, "missing protocol scheme");
    if (!validScheme(scheme)) return parseError(url, "first path segment in URL cannot contain colon");

    auto rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::string();
    rest.remove_prefix(2);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    // The port, if any, is digits after the last colon outside brackets.
    size_t portColon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return parseError(url, "missing ']' in host");
        // "[::1]:1080" has its port colon at 5; anything else after ']' is an invalid port.
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                return parseError(url, "invalid port \"" + std::string(authority.substr(close + 1)) + "\" after host");
            }
            portColon = close + 1;
        }
    } else {
        portColon = authority.rfind(':');
    }
    if (portColon != std::string_view::npos) {
        // An empty port, as in "h:", passes and is kept.
        for (char c : authority.substr(portColon + 1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                return parseError(url, "invalid port \"" + std::string(authority.substr(portColon)) + "\" after host");
            }
        }
    }
    // Brackets and port stay in the returned text.
    return std::string(authority);
}

}  // namespace zantaro::core
