// The cached upstream connection of an instance and how it is dialled.
#pragma once

#include "proxy/byte_stream.h"
#include "proxy/wire/credentials.h"
#include "proxy/quic/quic_connection.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zantaro::core::proxy {

class XConnection {
public:
    virtual ~XConnection() = default;
    // A new stream, waiting up to `timeout` for the peer to allow one more.
    virtual asio::awaitable<std::pair<StreamPtr, boost::system::error_code>> OpenStreamSync(
        std::chrono::milliseconds timeout) = 0;
    // Closes with application error code 0; every stream on it breaks.
    virtual boost::system::error_code Close() = 0;
    // Closes once the streams already open on it have ended (at once when
    // there are none): for a connection the instance no longer uses.
    virtual void CloseWhenIdle() = 0;
};

class XConnectionQuic final : public XConnection {
public:
    explicit XConnectionQuic(std::shared_ptr<QuicConnection> conn) : conn_(std::move(conn)) {}

    asio::awaitable<std::pair<StreamPtr, boost::system::error_code>> OpenStreamSync(
        std::chrono::milliseconds timeout) override;
    boost::system::error_code Close() override;
    void CloseWhenIdle() override;

    std::shared_ptr<QuicConnection> quic();

private:
    std::mutex lockClose_;
    std::shared_ptr<QuicConnection> conn_;
};

// Dials the upstream at "host:port" over QUIC, the connection living on
// `strand`, and sends the credential datagram. None when either fails; a
// failed dial is logged with its error and the address.
asio::awaitable<std::shared_ptr<XConnection>> connectForwardQuic(std::string proxyUrl, Credentials auth,
                                                                 QuicConnection::Strand strand);

}  // namespace zantaro::core::proxy
