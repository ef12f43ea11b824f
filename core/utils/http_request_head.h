// The head of an HTTP/1.1 proxy request as a local client sends it: where it
// ends, its request line, its headers and the destination it names. Pure:
// bytes in, values or the error texts the engine reports out.
#pragma once

#include "utils/outcome.h"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core {

// A head that has not ended within this many bytes is refused: a client
// cannot make the engine hold more than this.
inline constexpr std::size_t kMaxRequestHead = 32 * 1024;

enum class HeadStatus {
    NeedMore,   // read more and look again
    Complete,   // `size` bytes, the blank line included, are the head
    Malformed,  // not an HTTP request line; `error` says why
    TooLarge,   // no end within kMaxRequestHead
};

struct HeadScan {
    HeadStatus status = HeadStatus::NeedMore;
    std::size_t size = 0;
    std::string error;
};

// Judges what arrived so far. The head ends at the first empty line (CR LF
// or a bare LF); a request line whose method is not an HTTP token, or that
// holds fewer than two words, is malformed as soon as it is seen.
HeadScan scanRequestHead(std::string_view received);

struct RequestLine {
    std::string Method;     // upper case
    std::string hostOrURL;  // the request target as received
};

// The words of `text` between runs of white space (space, tab, CR, LF, VT,
// FF), at most `most` of them.
std::vector<std::string_view> whitespaceWords(std::string_view text,
                                              std::size_t most = std::numeric_limits<std::size_t>::max());

// The first two words of the line before the first LF (CR counts as white
// space); the HTTP version is not looked at.
Outcome<RequestLine> parseRequestLine(std::string_view head);

// `text` without the characters of `what` at either end.
std::string_view trim(std::string_view text, std::string_view what);

// Whether `line` is a header line named `name` (any case, spaces and tabs
// around the name ignored); an empty `name` names nothing.
bool headerNamed(std::string_view line, std::string_view name);

// The value of the first header line named `name` (any case), trimmed. Lines
// are split at CR LF only. No such line: "can not find HOST header".
Outcome<std::string> GetHeader(std::string_view head, std::string_view name);

// "host:port" with the method's default port ("443" for CONNECT, "80"
// otherwise) added when the host carries none.
std::string addPortIfNot(std::string host, std::string_view method);

// Where a request goes, as host:port: the CONNECT target, or the host of the
// absolute URL (an origin-form target takes the "host" header). A host that is
// neither an IP literal nor a plain DNS name, or a port that is not one,
// gives an empty text.
Outcome<std::string> requestTarget(const RequestLine& line, std::string_view head);

// The target as the log may show it: a password in the URL is masked.
std::string targetForLog(std::string_view hostOrURL);

}  // namespace zantaro::core
