/*
 * Rewrites a client's request head before it goes upstream. The request line is kept as it came,
 * and any Proxy-Authorization, Proxy-Connection or local-login header is dropped. Connection
 * headers are held back until the end: they are put back only when an Upgrade header was seen, and
 * otherwise a single "Connection: close" replaces them. The head then ends with a blank line in
 * the request line's own line ending, and nothing after the first blank line is copied.
 */
#include "proxy/http_forward_head.h"

#include <strings.h>

#include <vector>

namespace zantaro::core::proxy {
namespace {

bool named(std::string_view line, std::string_view name) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    auto field = line.substr(0, colon);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    // The name is the text before the first colon, with surrounding blanks trimmed, compared
    // without regard to case, so " proxy-connection :" matches. An empty name never matches, so an
    // empty loginHeader drops nothing.
    return !name.empty() && field.size() == name.size() && ::strncasecmp(field.data(), name.data(), name.size()) == 0;
}

bool isBlank(std::string_view line) {
    return line == "\n" || line == "\r\n";
}

enum class Goes { Out, Connection, Dropped };

}  // namespace

std::string forwardHead(std::string_view head, std::string_view loginHeader) {
    std::string out;
    out.reserve(head.size() + 32);
    std::vector<std::string_view> connection;
    std::string_view ending = "\r\n";
    bool upgrade = false;
    bool requestLine = true;
    Goes previous = Goes::Out;

    size_t begin = 0;
    while (begin < head.size()) {
        const size_t end = head.find('\n', begin);
        const size_t next = end == std::string_view::npos ? head.size() : end + 1;
        const auto line = head.substr(begin, next - begin);
        begin = next;
        if (requestLine) {
            requestLine = false;
            // A request line with no CR before its LF switches the appended lines to bare LF
            // endings.
            if (line.size() < 2 || line[line.size() - 2] != '\r') ending = "\n";
            out += line;
            continue;
        }
        if (isBlank(line)) break;

        Goes goes = Goes::Out;
        // A folded continuation line shares the fate of the header line before it.
        if (line.front() == ' ' || line.front() == '\t') {
            goes = previous;
        } else if (named(line, "Proxy-Authorization") || named(line, "Proxy-Connection") || named(line, loginHeader)) {
            goes = Goes::Dropped;
        } else if (named(line, "Connection")) {
            goes = Goes::Connection;
        } else if (named(line, "Upgrade")) {
            upgrade = true;
        }
        previous = goes;
        if (goes == Goes::Out) out += line;
        if (goes == Goes::Connection) connection.push_back(line);
    }

    // With an Upgrade header, the original Connection lines go last, so "Connection: Upgrade"
    // still reaches the destination.
    if (upgrade) {
        for (auto line : connection) out += line;
    } else {
        out += "Connection: close";
        out += ending;
    }
    out += ending;
    return out;
}

}  // namespace zantaro::core::proxy
