#include "proxy/wire/http_head_reading.h"

#include "proxy/wire/http_request_head.h"

#include <arpa/inet.h>
#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstring>

namespace zantaro::core {
namespace {

using Refused = Unexpected<HeadRefusal>;

Refused headRefused(std::string field, std::string why, unsigned status = 400) {
    return Refused{HeadRefusal{status, std::move(field), std::move(why)}};
}

bool sameFieldName(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() && ::strncasecmp(name.data(), wanted.data(), wanted.size()) == 0;
}

bool allDigits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool hexChar(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A name as RFC 3986 writes one (reg-name): unreserved characters,
// percent-encoded bytes and sub-delimiters.
bool registeredName(std::string_view text) {
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("-._~", c)) continue;
        if (std::strchr("!$&'()*+,;=", c)) continue;
        if (c != '%' || at + 2 >= text.size() || !hexChar(text[at + 1]) || !hexChar(text[at + 2])) return false;
        at += 2;
    }
    return true;
}

// An IPv6 address, and a zone behind "%" (RFC 6874 writes it "%25").
bool ipv6Literal(std::string_view inside) {
    const size_t percent = inside.find('%');
    if (percent != std::string_view::npos) {
        const auto zone = inside.substr(percent + 1);
        if (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("-._~%", c);
            })) {
            return false;
        }
    }
    const std::string address(inside.substr(0, percent));
    unsigned char bytes[16];
    return ::inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

// The "HTTP/1.x" word of a request line: whether it is HTTP/1.1 (true),
// HTTP/1.0 (false) or neither.
std::optional<bool> http11Version(std::string_view word) {
    if (word == "HTTP/1.1") return true;
    if (word == "HTTP/1.0") return false;
    return std::nullopt;
}

// One number, up to 19 digits so that it fits. A list, even of one number
// repeated ("5, 5", as a proxy on the way may join two fields), is not one:
// a reader that takes its first element and one that refuses it would
// frame the body two ways (RFC 9110 section 8.6 lets a recipient refuse it).
std::optional<uint64_t> lengthValue(std::string_view value) {
    if (value.empty() || value.size() > 19 || !allDigits(value)) return std::nullopt;
    uint64_t number = 0;
    for (char c : value) number = number * 10 + static_cast<uint64_t>(c - '0');
    return number;
}

// The codings a compressing sender may put under chunked (the registry of
// RFC 9110 section 18.7): passed on untouched by a listener that relays.
bool registeredCoding(std::string_view name) {
    for (std::string_view known : {"gzip", "x-gzip", "deflate", "compress", "x-compress"}) {
        if (sameFieldName(name, known)) return true;
    }
    return false;
}

constexpr std::string_view kTransferEncoding = "Transfer-Encoding";
constexpr std::string_view kNotEndingInChunked = "a Transfer-Encoding that does not end in chunked";

// How the body of a head with these fields is framed (RFC 9112 section 6.3).
Expected<BodyFraming, HeadRefusal> framingOf(const std::vector<HeadField>& fields, bool http11, BodyCodings codings) {
    std::optional<uint64_t> length;
    // Every Transfer-Encoding field, in order, as one list.
    std::vector<std::string_view> coding;
    bool coded = false;
    for (const auto& field : fields) {
        if (sameFieldName(field.name, "content-length")) {
            const auto number = lengthValue(field.value);
            // A second field is a list too, whatever number it names.
            if (!number || length) {
                return headRefused("Content-Length", "a Content-Length that is not one number");
            }
            length = number;
        } else if (sameFieldName(field.name, kTransferEncoding)) {
            coded = true;
            size_t begin = 0;
            for (;;) {
                const size_t comma = field.value.find(',', begin);
                const auto element =
                    trim(field.value.substr(begin, comma == std::string_view::npos ? comma : comma - begin), " \t");
                if (!element.empty()) coding.push_back(element);
                if (comma == std::string_view::npos) break;
                begin = comma + 1;
            }
        }
    }
    if (!coded) return length ? BodyFraming{BodyFraming::Kind::Length, *length} : BodyFraming{};
    // HTTP/1.0 had no chunked: whatever it means by the field, the body's
    // end cannot be known.
    if (!http11) return headRefused(std::string(kTransferEncoding), "a Transfer-Encoding in an HTTP/1.0 request");
    if (length) return headRefused(std::string(kTransferEncoding), "both Transfer-Encoding and Content-Length");
    if (coding.empty() || !sameFieldName(coding.back(), "chunked")) {
        return headRefused(std::string(kTransferEncoding), std::string(kNotEndingInChunked));
    }
    coding.pop_back();
    for (const auto element : coding) {
        const auto name = trim(element.substr(0, element.find(';')), " \t");
        if (sameFieldName(name, "chunked")) {
            return headRefused(std::string(kTransferEncoding), "a Transfer-Encoding that names chunked more than once");
        }
        if (!isToken(name))
            return headRefused(std::string(kTransferEncoding), "a Transfer-Encoding that is not a list of codings");
        const bool taken = codings == BodyCodings::Relayed && registeredCoding(name) && name.size() == element.size();
        if (!taken) {
            return headRefused(std::string(kTransferEncoding),
                               "a transfer coding not implemented here (" + std::string(element) + ")", 501);
        }
    }
    return BodyFraming{BodyFraming::Kind::Chunked, 0};
}

}  // namespace

bool validHost(std::string_view host) {
    std::string_view port;
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        if (close == std::string_view::npos || !ipv6Literal(host.substr(1, close - 1))) return false;
        const auto rest = host.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        const size_t colon = host.find(':');
        const auto name = host.substr(0, colon);
        if (name.empty() || !registeredName(name)) return false;
        if (colon != std::string_view::npos) port = host.substr(colon + 1);
    }
    return allDigits(port);
}

std::optional<std::string_view> fieldValue(const std::vector<HeadField>& fields, std::string_view name) {
    for (const auto& field : fields) {
        if (sameFieldName(field.name, name)) return field.value;
    }
    return std::nullopt;
}

Expected<ReadHead, HeadRefusal> readRequestHead(std::string_view head, BodyCodings codings) {
    // Empty lines before a request are no part of it (RFC 9112 section 2.2).
    while (head.starts_with("\r\n")) head.remove_prefix(2);
    ReadHead read;
    bool lineRead = false;
    bool ended = false;
    size_t hosts = 0;
    for (size_t begin = 0; begin < head.size();) {
        const size_t lf = head.find('\n', begin);
        if (lf == std::string_view::npos) break;
        // A bare line feed or a bare carriage return is a line end to some
        // readers and not to others.
        if (lf == begin || head[lf - 1] != '\r') return headRefused("", "a line not ended by CR LF");
        const auto line = head.substr(begin, lf - 1 - begin);
        begin = lf + 1;
        if (line.find('\r') != std::string_view::npos) return headRefused("", "a carriage return inside a line");
        if (!lineRead) {
            lineRead = true;
            const auto words = whitespaceWords(line);
            const auto http11 = words.size() == 3 ? http11Version(words[2]) : std::nullopt;
            if (!http11 || !isToken(words[0])) {
                return headRefused("", "a request line that is not a method, a target and HTTP/1.0 or HTTP/1.1");
            }
            read.http11 = *http11;
            continue;
        }
        if (line.empty()) {
            ended = true;
            break;
        }
        if (line.front() == ' ' || line.front() == '\t') return headRefused("", "a field folded onto a further line");
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return headRefused("", "a field line without a colon");
        const auto name = line.substr(0, colon);
        if (!isToken(name)) {
            const auto trimmed = trim(name, " \t");
            if (isToken(trimmed))
                return headRefused(std::string(trimmed), "white space before the colon of " + std::string(trimmed));
            return headRefused("", "a field name that is not a token");
        }
        const auto value = trim(line.substr(colon + 1), " \t");
        const bool control = std::any_of(value.begin(), value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t') || byte == 0x7f;
        });
        if (control) return headRefused(std::string(name), "a control character in " + std::string(name));
        read.fields.push_back({name, value});
        if (sameFieldName(name, "host")) {
            ++hosts;
            read.host = value;
        }
    }
    if (!ended) return headRefused("", "a head without its empty line");
    if (hosts > 1) return headRefused("Host", "the request carries " + std::to_string(hosts) + " Host lines");
    if (hosts == 0) {
        if (read.http11) return headRefused("Host", "the request carries no Host line, which HTTP/1.1 asks for");
    } else if (read.host->empty()) {
        return headRefused("Host", "the request's Host is empty");
    } else if (!validHost(*read.host)) {
        return headRefused("Host", "the request's Host is not a host and port");
    }
    auto body = framingOf(read.fields, read.http11, codings);
    if (!body) return Refused{body.error()};
    read.body = body.value();
    return read;
}

}  // namespace zantaro::core
