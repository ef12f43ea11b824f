// One reading of an HTTP/1 request head for every listener, the forwarded
// ports' HTTP engine and the local API alike: its version, its fields, its
// one Host and how its body is framed; or why it cannot be read so, with the
// status RFC 9112 gives for that. A head two readers could read two ways
// (two Hosts, a body whose end one of them guesses) is refused, so no part
// of a chain judges one request while another part serves another. Pure:
// bytes in, values out.
#pragma once

#include "proxy/wire/http_request_body.h"
#include "zantaro/expected.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core {

struct HeadField {
    std::string_view name;   // as sent
    std::string_view value;  // without the white space around it
};

// What a listener does with a transfer coding under the final chunked.
enum class BodyCodings {
    ChunkedOnly,  // it reads the body itself and decodes chunked alone
    Relayed,      // it passes the body on as it came: a registered coding under chunked goes through
};

struct ReadHead {
    bool http11 = true;                    // HTTP/1.1; false for HTTP/1.0
    std::optional<std::string_view> host;  // the one Host; none only for an HTTP/1.0 request that sends none
    BodyFraming body;
    std::vector<HeadField> fields;  // in their order, the Host among them
};

struct HeadRefusal {
    unsigned status = 400;  // 400 Bad Request, or 501 Not Implemented for a transfer coding not implemented
    std::string field;      // the field at fault ("Host", "Transfer-Encoding", ...); empty for the head's shape
    std::string why;
};

// Reads a whole head, its empty line included, as scanRequestHead finds it.
// Refused with 400: a request line other than a token, a target and
// HTTP/1.0 or HTTP/1.1; a line not ended by CR LF; a field line that is not
// a token, a colon and a value without control characters (white space
// before the colon and folded lines included); no Host in HTTP/1.1, more
// than one Host, an empty one or one that is not a host and an optional
// port (RFC 9112 section 3.2); a Transfer-Encoding that does not end in one
// chunked, or that comes with a Content-Length or in HTTP/1.0, and a
// Content-Length that is not one number in one field, "5, 5" and a second
// "Content-Length: 5" included (section 6). Refused with 501: a
// coding under the final chunked that `codings` does not take (section 6.1).
// The fields' views point into `head`.
Expected<ReadHead, HeadRefusal> readRequestHead(std::string_view head, BodyCodings codings);
// A head that ends with the call would leave the fields pointing at nothing.
Expected<ReadHead, HeadRefusal> readRequestHead(std::string&& head, BodyCodings codings) = delete;

// The value of the first field named `name`, in any case.
std::optional<std::string_view> fieldValue(const std::vector<HeadField>& fields, std::string_view name);

// Whether `host` is a Host as RFC 9110 writes it: a name (RFC 3986's
// reg-name), an IPv4 address or an IPv6 one in brackets (a zone allowed),
// then ":" and digits or nothing. An empty name is none.
bool validHost(std::string_view host);

}  // namespace zantaro::core
