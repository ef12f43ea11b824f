// The local SOCKS5 engine of one forwarded port: method negotiation, the
// RFC 1929 login through the authentication hooks, CONNECT carried to the
// instance's upstream and relayed both ways, and UDP ASSOCIATE handed to the
// UDP relay.
#pragma once

#include "proxy/handshake_reader.h"
#include "proxy/proxy_engine.h"
#include "proxy/wire/credentials.h"
#include "proxy/wire/socks5_request.h"

#include <memory>
#include <optional>
#include <string>

namespace zantaro::core::proxy {

class Server final : public ProxyEngine, public std::enable_shared_from_this<Server> {
public:
    explicit Server(EngineParent parent) : parent_(std::move(parent)) {}

    asio::awaitable<ConnectionEnd> ServeConn(std::shared_ptr<TcpStream> conn, std::string firstBytes,
                                             std::shared_ptr<DirectAhead> ahead) override;
    bool Valid(uint8_t firstByte) const override { return firstByte == 0x05 || firstByte == 0x04; }

private:
    asio::awaitable<std::optional<std::string>> AuthServe(HandshakeReader* reader, std::shared_ptr<TcpStream> conn,
                                                          ProxyContext* ctx);
    asio::awaitable<std::optional<std::string>> BasicAuthen(HandshakeReader* reader, std::shared_ptr<TcpStream> conn,
                                                            ProxyContext* ctx);
    // `ahead`: a direct connection dialled since the client connected, for a
    // CONNECT to take (none when there is none).
    asio::awaitable<ConnectionEnd> ServeForward(HandshakeReader* reader, std::shared_ptr<TcpStream> conn,
                                                ProxyContext ctx, std::shared_ptr<class StreamDeadline> deadline,
                                                std::shared_ptr<DirectAhead> ahead);
    asio::awaitable<ConnectionEnd> connectCommand(ProxyContext ctx, std::shared_ptr<TcpStream> conn,
                                                  Socks5Request request, std::shared_ptr<DirectAhead> ahead);

    EngineParent parent_;
};

}  // namespace zantaro::core::proxy
