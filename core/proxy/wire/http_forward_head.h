// The head a plain (non-CONNECT) proxy request goes upstream with. The local
// proxy's login stays here, and the origin is asked to close after its
// answer: the tunnel reaches one host only, so a second request on a
// kept-alive connection must never ride on it to the first request's host.
#pragma once

#include <string>
#include <string_view>

namespace zantaro::core::proxy {

// `head` is the request line and headers up to and including the blank line.
// Drops "Proxy-Authorization", "Proxy-Connection" and the header named
// `loginHeader` (the one that carried an accepted local login, if any), and
// puts "Connection: close" in place of the client's "Connection" header. A
// protocol upgrade keeps the client's "Connection" header: once switched the
// connection stays with that one host anyway. Folded continuation lines
// follow their header. Everything else passes byte for byte.
std::string forwardHead(std::string_view head, std::string_view loginHeader);

}  // namespace zantaro::core::proxy
