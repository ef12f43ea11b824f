#include "proxy/http_engine.h"

namespace zantaro::core::proxy {

asio::awaitable<std::optional<std::string>> HTTP::ServeConn(std::shared_ptr<TcpStream> conn, std::string) {
    conn->close();
    co_return std::nullopt;
}

}  // namespace zantaro::core::proxy
