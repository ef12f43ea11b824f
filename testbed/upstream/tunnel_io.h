// One client tunnel as the SOCKS5 session sees it: a QUIC stream or a direct
// TCP connection. The session reads the request, answers and relays through
// this interface without knowing which transport carries it.
#pragma once

#include "testbed/faults.h"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace zantaro::testbed {

// The reset code a tunnel gets for bytes that break the SOCKS5 or frame format.
inline constexpr uint64_t MalformedRequestCode = 0x01;

class TunnelIo {
public:
    virtual ~TunnelIo() = default;

    // Some bytes, or an error: end of stream (boost::asio::error::eof) when the
    // client finished sending, another error when it reset or went away.
    virtual boost::asio::awaitable<std::pair<boost::system::error_code, size_t>> readSome(
        std::span<uint8_t> buffer) = 0;
    virtual boost::asio::awaitable<boost::system::error_code> writeAll(std::span<const uint8_t> bytes) = 0;
    // No more bytes to the client (FIN); reading goes on.
    virtual void shutdownWrite() = 0;
    // Abort the tunnel: a QUIC stream is reset with `code` in both directions;
    // a TCP connection is dropped.
    virtual void reset(uint64_t code) = 0;
    // Close the whole QUIC connection with an application error code; a TCP
    // connection is dropped.
    virtual void closeConnection(uint64_t code, const std::string& reason) = 0;
    // The session is over: whatever was not finished is finished now.
    virtual void close() = 0;

    virtual Transport transport() const = 0;
};

}  // namespace zantaro::testbed
