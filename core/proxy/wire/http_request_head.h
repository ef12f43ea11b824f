// The head of an HTTP/1.1 proxy request as a local client sends it: where it
// ends, its request line, its headers and the destination it names. Pure:
// bytes in, values or the error texts the engine reports out.
#pragma once

#include "proxy/wire/parse_result.h"
#include "zantaro/expected.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core {

// A head that has not ended within this many bytes is refused: a client
// cannot make the engine hold more than this.
inline constexpr std::size_t kMaxRequestHead = 32 * 1024;

// Why a head with no end within kMaxRequestHead is refused.
inline constexpr std::string_view kHeadTooLarge = "http request head too large";

struct RequestLine {
    std::string Method;     // upper case
    std::string hostOrURL;  // the request target as received
};

struct RequestHead {
    RequestLine line;
    std::string bytes;  // the request line and headers, the blank line included
};

// Judges what arrived so far; a complete head is the first `consumed` bytes.
// The head ends at the first empty line (CR LF or a bare LF); a request line
// whose method is not an HTTP token, or that holds fewer than two words, is
// invalid as soon as it is seen, and so is a head with no end within
// kMaxRequestHead (`error` is then kHeadTooLarge).
proxy::Parsed<RequestHead> scanRequestHead(std::string_view received);

// Whether `word` is an HTTP token (RFC 9110 section 5.6.2), as a method
// and a field name are; and whether `c` may be one of its bytes.
bool isToken(std::string_view word);
bool isTokenChar(char c);

// The words of `text` between runs of white space (space, tab, CR, LF, VT,
// FF), at most `most` of them.
std::vector<std::string_view> whitespaceWords(std::string_view text,
                                              std::size_t most = std::numeric_limits<std::size_t>::max());

// The first two words of the line before the first LF (CR counts as white
// space); the HTTP version is not looked at.
Expected<RequestLine, std::string> parseRequestLine(std::string_view head);

// `text` without the characters of `what` at either end.
std::string_view trim(std::string_view text, std::string_view what);

// Whether `line` is a header line named `name` (any case, spaces and tabs
// around the name ignored); an empty `name` names nothing.
bool headerNamed(std::string_view line, std::string_view name);

// "host:port" with the method's default port ("443" for CONNECT, "80"
// otherwise) added when the host carries none.
std::string addPortIfNot(std::string host, std::string_view method);

// Where a request goes, as host:port: the CONNECT target, or the host of the
// absolute URL (an origin-form target takes `host`, the request's one Host,
// and none is an error). A host that is neither an IP literal nor a plain
// DNS name, or a port that is not one, gives an empty text.
Expected<std::string, std::string> requestTarget(const RequestLine& line, std::optional<std::string_view> host);

// Whether a target is in origin form, as a client sends it to the server
// itself: a path.
bool originForm(std::string_view target);

// The target as the log may show it: a password in the URL is masked.
std::string targetForLog(std::string_view hostOrURL);

}  // namespace zantaro::core
