// The local HTTP proxy engine of one forwarded port: every client whose first
// byte is not a SOCKS version. A CONNECT opens a tunnel answered with a fixed
// 200 reply; any other method sends its head (rewritten, see
// http_forward_head.h) through a tunnel to the host it names, and each
// request that follows on the connection is judged on its way
// (http_request_carrier.h). Both go through the instance's upstream with a
// SOCKS5 CONNECT and are then relayed.
#pragma once

#include "proxy/wire/credentials.h"
#include "proxy/proxy_engine.h"

#include <memory>
#include <optional>
#include <string>

namespace zantaro::core::proxy {

class HttpRequestCarrier;

// What the engine knows of one request.
struct HTTPRequest {
    std::string HeadBuf;      // the request line and headers, the blank line included
    std::string Host;         // host:port
    std::string Method;       // upper case
    std::string hostOrURL;    // the request target as received
    std::string loginHeader;  // the header that carried an accepted local login
};

class HTTP final : public ProxyEngine, public std::enable_shared_from_this<HTTP> {
public:
    explicit HTTP(EngineParent parent) : parent_(std::move(parent)) {}

    asio::awaitable<ConnectionEnd> ServeConn(std::shared_ptr<TcpStream> conn, std::string firstBytes,
                                             std::shared_ptr<DirectAhead> ahead) override;
    bool Valid(uint8_t firstByte) const override { return firstByte != 0x05 && firstByte != 0x04; }

private:
    // `ahead` goes to the request's tunnel, when it gets as far as asking for
    // one; `carrier`, for a plain request, carries the client's side of it.
    asio::awaitable<ConnectionEnd> OutToTCP(std::shared_ptr<TcpStream> conn, HTTPRequest request, ProxyContext ctx,
                                            std::shared_ptr<DirectAhead>* ahead,
                                            std::shared_ptr<HttpRequestCarrier> carrier);
    EngineParent parent_;
};

}  // namespace zantaro::core::proxy
