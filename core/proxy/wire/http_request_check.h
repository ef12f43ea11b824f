// What the HTTP engine makes of one request head, the same for a connection's
// first request and for each that follows it on a kept-alive connection:
// whether it may go on, to which host, with which local login and how its
// body is framed; or why not, and how the client is told. Pure.
#pragma once

#include "proxy/wire/credentials.h"
#include "proxy/wire/http_basic_auth.h"
#include "proxy/wire/http_request_body.h"
#include "proxy/wire/http_request_head.h"

#include <cstdint>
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
    Unanswered,     // a web page's request: closed without a word, before any login is asked for
    Login,          // no accepted local login
    BadRequest,     // no Host for an origin-form target, or a body whose end cannot be known
    NoDestination,  // a destination the upstream cannot be asked for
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

// In this order: a web page's request (pageRequestRefusal), the local login,
// the destination, the body's framing. CONNECT has no body of its own.
RequestVerdict judgeRequest(const RequestLine& line, std::string_view head, const RequestRules& rules);

}  // namespace zantaro::core::proxy
