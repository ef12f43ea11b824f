// What the HTTP engine makes of one request head, the same for a connection's
// first request and for each that follows it on a kept-alive connection:
// whether it may go on, to which host, with which local login and how its
// body is framed; or why not, and how the client is told. Pure.
#pragma once

#include "proxy/wire/credentials.h"
#include "proxy/wire/http_basic_auth.h"
#include "proxy/wire/http_head_reading.h"
#include "proxy/wire/http_request_body.h"
#include "proxy/wire/http_request_head.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

struct RequestRules {
    uint16_t ownPort = 0;  // the port the request arrived on
    bool needLogin = false;
    LoginCheck checkLogin;  // judges a local login, when one is needed
};

enum class RequestRefusal {
    None,
    Unanswered,      // a web page's request: closed without a word, before any login is asked for
    Login,           // no accepted local login
    BadRequest,      // a head the one reading refuses (http_head_reading.h), or no Host for an origin-form target
    NotImplemented,  // a transfer coding under chunked that is not passed on
    NoDestination,   // a destination the upstream cannot be asked for
};

struct RequestVerdict {
    RequestRefusal refusal = RequestRefusal::None;
    std::string why;          // a refusal's reason, for the close line
    std::string host;         // host:port the request goes to
    Credentials login;        // the accepted local login
    std::string loginHeader;  // the header that carried it, which stays here
    BodyFraming body;
    bool upgrade = false;  // asks to switch protocols: what follows its body may be another protocol's bytes
};

// Why a request a web page made is refused: an origin-form request (its
// target a path, as a client sends it to the server itself) whose Host names
// `ownPort`, the port it arrived on (a Host without a port names 80), or that
// carries an `Origin` or any `Sec-Fetch-*` header, which browsers alone send.
// A page whose name was made to resolve to this port (DNS rebinding) would
// otherwise reach its own server from the user's paid address and read the
// replies; its requests to its own name are same-origin, which on plain http
// carry neither header, but they always name the port the page was loaded
// from. A program set to use the port as its proxy sends absolute-form
// requests or CONNECT, which neither refuses. Nothing for a request that may
// go on.
std::optional<std::string> pageRequestRefusal(const RequestLine& line, const ReadHead& head, uint16_t ownPort);

// In this order: the head as every listener reads it (readRequestHead, a
// coding under chunked passed on), a web page's request
// (pageRequestRefusal), the local login, the destination. CONNECT has no
// body of its own.
RequestVerdict judgeRequest(const RequestLine& line, std::string_view head, const RequestRules& rules);

}  // namespace zantaro::core::proxy
