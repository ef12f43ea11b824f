// The QUIC side of an upstream server: one UDP socket, the table that finds a
// connection by connection ID, and the connections themselves. All of it
// lives on one strand because ngtcp2 is not thread-safe.
#pragma once

#include "testbed/upstream/upstream_context.h"
#include "udp_batch_socket.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gnutls/gnutls.h>

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zantaro::testbed {

class QuicConnection;

class QuicServer : public std::enable_shared_from_this<QuicServer> {
public:
    // Length of the connection IDs this server picks.
    static constexpr size_t ConnectionIdLength = 18;

    // `socket` is bound and its executor is the server's strand.
    QuicServer(boost::asio::ip::udp::socket socket, std::shared_ptr<UpstreamContext> upstream,
               gnutls_certificate_credentials_t credentials);

    void start();

    // Scripted actions on every connection of the moment.
    void closeAllConnections(uint64_t code, std::string reason);
    void resetAllStreams(uint64_t code);

    // For connections, on the strand.
    const boost::asio::any_io_executor& executor() const { return executor_; }
    const std::shared_ptr<UpstreamContext>& upstream() const { return upstream_; }
    gnutls_certificate_credentials_t credentials() const { return credentials_; }
    // Datagrams of `segment` bytes each (the last may be shorter), in one go.
    void send(std::span<const uint8_t> packets, size_t segment, const boost::asio::ip::udp::endpoint& remote);
    void send(std::span<const uint8_t> packet, const boost::asio::ip::udp::endpoint& remote) {
        send(packet, packet.size(), remote);
    }
    void bind(const std::string& connectionId, const std::shared_ptr<QuicConnection>& connection);
    void unbind(const std::string& connectionId);

private:
    boost::asio::awaitable<void> receiveLoop();
    // Reads what waits, within a budget; false once the socket is gone.
    bool receiveBatch();
    void dispatch(std::span<const uint8_t> packet, const boost::asio::ip::udp::endpoint& remote);
    void flushTouched();
    template <typename Action>
    void forEachConnection(Action action);

    boost::asio::any_io_executor executor_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint local_;
    net::UdpBatchSocket batch_;
    std::vector<uint8_t> receiveBuffer_;
    // Connections that read packets in this batch; each writes once after it.
    std::vector<std::shared_ptr<QuicConnection>> touched_;
    std::shared_ptr<UpstreamContext> upstream_;
    gnutls_certificate_credentials_t credentials_;
    std::unordered_map<std::string, std::shared_ptr<QuicConnection>> connections_;
};

}  // namespace zantaro::testbed
