#include "proxy/wire/http_basic_auth.h"

#include "proxy/wire/http_request_head.h"
#include "utils/base64.h"

namespace zantaro::core::proxy {
namespace {

// The proxy's own header first: a client that also sends the origin its
// "Authorization" must still be judged by the login meant for the proxy.
constexpr std::string_view kCredentialHeaders[] = {"Proxy-Authorization", "Authorization", "Proxy-Authenticate"};

BasicAuthVerdict refused(std::string why) {
    BasicAuthVerdict verdict;
    verdict.error = std::move(why);
    return verdict;
}

}  // namespace

BasicAuthVerdict BasicAuthReq(const std::vector<HeadField>& fields, const LoginCheck& check) {
    std::string header;
    std::string value;
    for (auto name : kCredentialHeaders) {
        if (auto found = fieldValue(fields, name)) {
            header = std::string(name);
            value = std::string(*found);
            break;
        }
    }
    if (header.empty()) return refused("no proxy credentials");

    const auto parts = whitespaceWords(value);
    // The value itself holds the password: it stays out of the error text.
    if (parts.size() != 2) return refused("authorization data error, ERR:" + header + " is not two words");
    auto decoded = decodeBase64(parts[1]);
    if (!decoded) return refused("authorization data parse error, ERR:" + decoded.error());

    const auto login = trim(decoded.value(), " ");
    // A user name cannot hold a colon, a password can: the first one splits.
    const size_t colon = login.find(':');
    if (colon == std::string_view::npos) return refused("authorization data error, ERR:no colon after the user name");
    BasicAuthVerdict verdict;
    verdict.BasicAuth = Credentials{std::string(login.substr(0, colon)), std::string(login.substr(colon + 1)), ""};
    verdict.header = std::move(header);
    verdict.accepted = check && check(verdict.BasicAuth.Username, verdict.BasicAuth.Password);
    if (!verdict.accepted) verdict.error = "USER authentication failed";
    return verdict;
}

}  // namespace zantaro::core::proxy
