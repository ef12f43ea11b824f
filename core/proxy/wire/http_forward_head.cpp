/*
 * Copies a request head line by line: the request line as is, each header kept, dropped or held
 * back as a Connection line, then the held Connection lines or a "Connection: close" line, then an
 * empty line. Bytes after the first blank line are not copied.
 */
#include "proxy/wire/http_forward_head.h"

#include "proxy/wire/http_request_head.h"

#include <vector>

namespace zantaro::core::proxy {
namespace {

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
            // The line still holds its LF, so the byte before it shows the ending: "GET /
            // HTTP/1.1\n" makes the added lines end in a bare LF.
            if (line.size() < 2 || line[line.size() - 2] != '\r') ending = "\n";
            out += line;
            continue;
        }
        if (isBlank(line)) break;

        Goes goes = Goes::Out;
        // A folded line takes its header's fate, so a dropped header's continuation is dropped
        // with it.
        if (line.front() == ' ' || line.front() == '\t') {
            goes = previous;
        } else if (headerNamed(line, "Proxy-Authorization") || headerNamed(line, "Proxy-Connection") ||
                   headerNamed(line, loginHeader)) {
            goes = Goes::Dropped;
        } else if (headerNamed(line, "Connection")) {
            goes = Goes::Connection;
        } else if (headerNamed(line, "Upgrade")) {
            upgrade = true;
        }
        previous = goes;
        if (goes == Goes::Out) out += line;
        if (goes == Goes::Connection) connection.push_back(line);
    }

    if (upgrade) {
        // Held Connection lines go after every other header.
        for (auto line : connection) out += line;
    } else {
        out += "Connection: close";
        out += ending;
    }
    out += ending;
    return out;
}

}  // namespace zantaro::core::proxy
