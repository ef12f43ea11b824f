// The local HTTP proxy engine of one forwarded port: every client whose first
// byte is not a SOCKS version. Until it carries HTTP, such clients are closed.
#pragma once

#include "proxy/proxy_engine.h"

#include <memory>

namespace zantaro::core::proxy {

class HTTP final : public ProxyEngine, public std::enable_shared_from_this<HTTP> {
public:
    explicit HTTP(EngineParent parent) : parent_(std::move(parent)) {}

    boost::system::error_code Close() override { return {}; }
    asio::awaitable<std::optional<std::string>> ServeConn(std::shared_ptr<TcpStream> conn,
                                                          std::string firstBytes) override;
    bool Valid(uint8_t firstByte) const override { return firstByte != 0x05 && firstByte != 0x04; }

private:
    EngineParent parent_;
};

}  // namespace zantaro::core::proxy
