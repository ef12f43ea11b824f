// Logins and the per-connection context that engines pass upstream.
#pragma once

#include <string>

namespace zantaro::core::proxy {

// An upstream login, or the login a local client sent; `Realm` stays empty.
struct Credentials {
    std::string Username;
    std::string Password;
    std::string Realm;

    bool operator==(const Credentials&) const = default;
};

// Made empty for each client connection and passed with every upstream request.
struct ProxyContext {
    Credentials BasicAuth;
    bool IsValidConnection = false;
    std::string ProxyId;
    bool NeedAuth = false;
};

}  // namespace zantaro::core::proxy
