// The local proxy login of an HTTP proxy request: found in the request's
// credential headers, decoded from Basic, and judged by the check it is given.
#pragma once

#include "proxy/wire/credentials.h"
#include "proxy/wire/http_head_reading.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core::proxy {

struct BasicAuthVerdict {
    bool accepted = false;
    Credentials BasicAuth;  // the login the client sent, when it could be read
    std::string header;     // the header it came in
    std::string error;      // why a refused login was refused
};

using LoginCheck = std::function<bool(const std::string& user, const std::string& password)>;

// Looks among a head's fields (readRequestHead) in "Proxy-Authorization",
// then "Authorization", then "Proxy-Authenticate" (the first present wins). The value is a scheme word
// (not checked) and base64 of "user:password", split at the first colon: a
// password may hold colons, a user name cannot. A value that is not two
// words, bad base64 and a login without a colon are refused.
BasicAuthVerdict BasicAuthReq(const std::vector<HeadField>& fields, const LoginCheck& check);

}  // namespace zantaro::core::proxy
