/*
 * Reads the head of a plain HTTP proxy request from the bytes received so far. scanRequestHead
 * finds where the head ends within kMaxRequestHead, judging the method as soon as it arrives and
 * the request line once its line feed has come. requestTarget turns the target and the Host into
 * host:port through addPortIfNot and usableHostPort, and gives an empty text for a destination
 * that cannot be used. Apart from the copies made into RequestLine and RequestHead, the code works
 * on views of the caller's bytes.
 */
#include "proxy/wire/http_request_head.h"

#include "utils/host_port.h"
#include "utils/ip_address.h"
#include "utils/url_host.h"

#include <strings.h>
#include <cctype>
#include <cstring>
#include <vector>

namespace zantaro::core {
namespace {

// CR and LF count as white space, so a line's CR LF end never becomes part of a word.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Error texts show at most the first 50 bytes of what arrived.
std::string first50(std::string_view bytes) {
    return std::string(bytes.substr(0, 50));
}

// The method seen so far, before the request line has ended.
bool methodPrefixValid(std::string_view received) {
    // Leading white space is skipped; bytes after the method are not looked at, and an empty
    // prefix is valid, so the scan waits for more.
    size_t at = 0;
    while (at < received.size() && isSpace(received[at])) ++at;
    for (; at < received.size() && !isSpace(received[at]); ++at) {
        if (!isTokenChar(received[at])) return false;
    }
    return true;
}

bool isDnsName(std::string_view host) {
    // Underscores are let through; more than 255 bytes is refused.
    if (host.empty() || host.size() > 255) return false;
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

// A destination the upstream can be asked for: an IP literal (IPv6 in
// brackets) or a DNS name, and a port from 1 to 65535 in digits.
bool usableHostPort(std::string_view hostport) {
    auto split = splitHostPort(hostport);
    if (!split) return false;
    const auto& [host, port] = split.value();
    // No sign, and no more than five digits however many are leading zeros.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto value = parseDecimal(port);
    if (!value || *value < 1 || *value > 0xFFFF) return false;
    const auto ip = ipLiteral(host);
    // A bracketed host must be an IPv6 literal with no zone ("%"); an IPv4 address in brackets is
    // refused.
    if (hostport.front() == '[') return ip && ip->is_v6() && host.find('%') == std::string::npos;
    return ip || isDnsName(host);
}

}  // namespace

bool originForm(std::string_view target) {
    return !target.empty() && target.front() == '/';
}

bool isTokenChar(char c) {
    // strchr also finds the string's terminating NUL, so a zero byte is ruled out first.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c));
}

bool isToken(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word) {
        if (!isTokenChar(c)) return false;
    }
    return true;
}

std::string_view trim(std::string_view text, std::string_view what) {
    const size_t begin = text.find_first_not_of(what);
    // A text made only of `what` characters gives an empty view.
    if (begin == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(what);
    return text.substr(begin, end - begin + 1);
}

bool headerNamed(std::string_view line, std::string_view name) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || name.empty()) return false;
    const auto field = trim(line.substr(0, colon), " \t");
    // Comparing the sizes first keeps strncasecmp within `field`.
    return field.size() == name.size() && ::strncasecmp(field.data(), name.data(), name.size()) == 0;
}

proxy::Parsed<RequestHead> scanRequestHead(std::string_view received) {
    using Scan = proxy::Parsed<RequestHead>;
    // With no line feed yet, only the method can be judged, so a bad method is refused without
    // waiting.
    if (received.find('\n') == std::string_view::npos) {
        if (!methodPrefixValid(received)) return Scan::invalid("http decoder data line err:" + first50(received));
        if (received.size() >= kMaxRequestHead) return Scan::invalid(std::string(kHeadTooLarge));
        return Scan::needMore();
    }
    // The request line is read once its line feed has arrived, before the end of the head is
    // known, so a bad line is refused at once.
    auto line = parseRequestLine(received);
    if (!line) return Scan::invalid(line.error());
    // The head ends where a line feed is followed by another, with or
    // without a carriage return between them.
    for (size_t at = received.find('\n'); at != std::string_view::npos; at = received.find('\n', at + 1)) {
        size_t next = at + 1;
        if (next < received.size() && received[next] == '\r') ++next;
        if (next < received.size() && received[next] == '\n') {
            const size_t size = next + 1;
            // An end found past the limit stops the search, and the size check below then refuses
            // the head as too large.
            if (size > kMaxRequestHead) break;
            return Scan::done(RequestHead{std::move(line.value()), std::string(received.substr(0, size))}, size);
        }
    }
    if (received.size() >= kMaxRequestHead) return Scan::invalid(std::string(kHeadTooLarge));
    return Scan::needMore();
}

std::vector<std::string_view> whitespaceWords(std::string_view text, std::size_t most) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    // At most `most` words; the default takes every word.
    while (found.size() < most) {
        while (at < text.size() && isSpace(text[at])) ++at;
        // Trailing white space ends the search without an empty word.
        if (at == text.size()) break;
        const std::size_t begin = at;
        while (at < text.size() && !isSpace(text[at])) ++at;
        found.push_back(text.substr(begin, at - begin));
    }
    return found;
}

Expected<RequestLine, std::string> parseRequestLine(std::string_view head) {
    // With no LF, the whole text is the line.
    const auto line = head.substr(0, head.find('\n'));
    const auto found = whitespaceWords(line, 2);
    // The third word, the HTTP version, is not looked at.
    if (found.size() < 2 || !isToken(found[0])) {
        return Unexpected{"http decoder data err:" + first50(head)};
    }
    RequestLine request{std::string(found[0]), std::string(found[1])};
    // Upper case, so "connect" is treated as CONNECT.
    for (char& c : request.Method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return request;
}

std::string addPortIfNot(std::string host, std::string_view method) {
    const std::string port = method == "CONNECT" ? "443" : "80";
    // An empty host gives ":80" or ":443", which usableHostPort then judges.
    if (host.empty()) return ":" + port;
    // A bracketed host gets a port only when it ends in "]": "[::1]" becomes "[::1]:80", while
    // "[::1]:8080" is kept.
    if (host.front() == '[') {
        if (host.back() == ']') host += ":" + port;
        return host;
    }
    // Any colon counts as a port, so an unbracketed "::1" gets none.
    if (host.find(':') == std::string::npos) host += ":" + port;
    return host;
}

Expected<std::string, std::string> requestTarget(const RequestLine& line, std::optional<std::string_view> host) {
    std::string target;
    if (line.Method == "CONNECT") {
        target = addPortIfNot(line.hostOrURL, line.Method);
    } else {
        std::string url = line.hostOrURL;
        if (originForm(url)) {
            if (!host) return Unexpected{std::string("can not find HOST header")};
            // With the Host in front, an origin-form target is read by urlHost just as an absolute
            // URL would be.
            url = "http://" + std::string(*host) + url;
        }
        auto named = urlHost(url);
        // A URL urlHost cannot read goes on as an empty host.
        target = addPortIfNot(named ? named.value() : std::string(), line.Method);
    }
    // An unusable destination gives an empty text, not an error; the only error is a missing Host.
    if (!usableHostPort(target)) target.clear();
    return target;
}

std::string targetForLog(std::string_view hostOrURL) {
    std::string shown(hostOrURL);
    const size_t scheme = shown.find("://");
    // A target without a scheme, such as a CONNECT authority, is shown as received.
    if (scheme == std::string::npos) return shown;
    const size_t begin = scheme + 3;
    const size_t end = std::min(shown.find_first_of("/?#", begin), shown.size());
    // Only an "@" inside the authority counts; one in the path or query is ignored.
    const size_t at = shown.rfind('@', end);
    if (at == std::string::npos || at < begin) return shown;
    const size_t colon = shown.find(':', begin);
    // A colon after the "@" begins the port, not a password.
    if (colon == std::string::npos || colon > at) return shown;
    return shown.replace(colon + 1, at - colon - 1, "***");
}

}  // namespace zantaro::core
