/*
 * Receives QUIC datagrams for one upstream server, routes each to its connection, and lets every
 * connection that read something write once per batch. receiveLoop waits until the socket is
 * readable, then receiveBatch drains up to 64 receives and splits each receive into datagrams.
 * dispatch finds the connection by the destination connection ID in connections_, or makes one
 * from a first Initial, and records in touched_ the connections that want to write. flushTouched
 * then calls flushAfterBatch on each of them. Connections add and drop their IDs through bind and
 * unbind, and the scripted close and reset actions are posted onto the same executor, so they run
 * between batches.
 */
#include "testbed/upstream/quic_server.h"

#include "testbed/upstream/quic_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <ngtcp2/ngtcp2.h>

#include <algorithm>
#include <set>
#include <vector>

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
// Asked for both the receive and the send buffer; the kernel may grant less.
constexpr int SocketBufferSize = 4 * 1024 * 1024;
// Receives per wake-up before the strand's other work (the tunnels) gets a turn.
constexpr int ReceivesPerBatch = 64;
}  // namespace

// executor_ is taken from the parameter before socket_ moves it, and local_ and batch_ read
// socket_ afterwards, so this depends on the order of the members in the header. 65536 bytes holds
// the largest UDP payload.
QuicServer::QuicServer(udp::socket socket, std::shared_ptr<UpstreamContext> upstream,
                       gnutls_certificate_credentials_t credentials)
    : executor_(socket.get_executor()),
      socket_(std::move(socket)),
      local_(socket_.local_endpoint()),
      batch_(socket_.native_handle()),
      receiveBuffer_(65536),
      upstream_(std::move(upstream)),
      credentials_(credentials) {
    // If setting an option fails, the server keeps running with the kernel's default size.
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(SocketBufferSize), ignored);
    socket_.set_option(asio::socket_base::send_buffer_size(SocketBufferSize), ignored);
    // A full send buffer drops the packet instead of blocking the strand; QUIC resends it.
    socket_.non_blocking(true, ignored);
}

void QuicServer::start() {
    asio::co_spawn(executor_, receiveLoop(), asio::detached);
}

asio::awaitable<void> QuicServer::receiveLoop() {
    // The coroutine holds its own reference, so the server stays alive across every await.
    auto self = shared_from_this();
    for (;;) {
        // Waits only for readability; receiveBatch then reads without blocking.
        auto [error] = co_await socket_.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
        // A cancelled wait or a closed socket ends the loop; any other wait error just waits
        // again.
        if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor || !socket_.is_open()) {
            co_return;
        }
        if (!receiveBatch()) co_return;
        // One write per connection for all it read: its acknowledgements and
        // answers go out together instead of one flush per datagram.
        flushTouched();
    }
}

bool QuicServer::receiveBatch() {
    udp::endpoint remote;
    for (int i = 0; i < ReceivesPerBatch; ++i) {
        auto received = batch_.receive(asio::buffer(receiveBuffer_), &remote);
        // The socket is drained, so control goes back to wait for readability.
        if (received.error == asio::error::would_block || received.error == asio::error::try_again) return true;
        if (received.error == asio::error::bad_descriptor) return false;
        // An ICMP error queued on the socket: nothing to read this time.
        if (received.error) continue;
        // The fault settings are read for every receive, so a server made silent reads datagrams
        // and drops them from the next receive on.
        if (upstream_->faults.server(upstream_->index).silent) continue;
        // One receive may hold several datagrams of `segment` bytes, the last one shorter: 3000
        // bytes with a segment of 1200 are dispatched as 1200, 1200 and 600.
        for (size_t offset = 0; offset < received.bytes; offset += received.segment) {
            const size_t size = std::min(received.segment, received.bytes - offset);
            dispatch(std::span<const uint8_t>(receiveBuffer_.data() + offset, size), remote);
        }
    }
    return true;
}

void QuicServer::flushTouched() {
    // Moved out before the calls, so a connection added to touched_ while they run stays for the
    // next batch instead of being lost.
    auto touched = std::move(touched_);
    touched_.clear();
    for (const auto& connection : touched) connection->flushAfterBatch();
    touched.clear();
    // Keep the vector's room for the next batch.
    if (touched_.empty()) touched_ = std::move(touched);
}

void QuicServer::dispatch(std::span<const uint8_t> packet, const udp::endpoint& remote) {
    ngtcp2_version_cid ids{};
    // Datagrams whose version and connection IDs do not decode are dropped without an answer.
    if (ngtcp2_pkt_decode_version_cid(&ids, packet.data(), packet.size(), ConnectionIdLength) != 0) return;
    // The raw ID bytes form the key, in the same form that bind is given.
    std::string key(reinterpret_cast<const char*>(ids.dcid), ids.dcidlen);
    if (auto it = connections_.find(key); it != connections_.end()) {
        auto connection = it->second;
        if (connection->handlePacket(packet, remote)) touched_.push_back(std::move(connection));
        return;
    }
    ngtcp2_pkt_hd header{};
    // An unknown ID can start a connection only when ngtcp2_accept takes the packet as a first
    // Initial; anything else is dropped.
    if (ngtcp2_accept(&header, packet.data(), packet.size()) != 0) return;
    auto connection = QuicConnection::accept(shared_from_this(), header, local_, remote);
    if (!connection) return;
    ++upstream_->counters.quicConnections;
    // The packet that created the connection is then read like any later one.
    if (connection->handlePacket(packet, remote)) touched_.push_back(std::move(connection));
}

void QuicServer::send(std::span<const uint8_t> packets, size_t segment, const udp::endpoint& remote) {
    // What the kernel's queue cannot take now is dropped: QUIC resends it.
    if (socket_.is_open()) batch_.send(asio::buffer(packets.data(), packets.size()), segment, &remote);
}

void QuicServer::bind(const std::string& connectionId, const std::shared_ptr<QuicConnection>& connection) {
    connections_[connectionId] = connection;
}

void QuicServer::unbind(const std::string& connectionId) {
    connections_.erase(connectionId);
}

template <typename Action>
void QuicServer::forEachConnection(Action action) {
    // A connection appears once for each ID it holds, so it is de-duplicated here. The set is also
    // complete before any action runs, so an action that unbinds IDs does not disturb the
    // iteration.
    std::set<std::shared_ptr<QuicConnection>> unique;
    for (const auto& [id, connection] : connections_) unique.insert(connection);
    for (const auto& connection : unique) action(*connection);
}

void QuicServer::closeAllConnections(uint64_t code, std::string reason) {
    // Posted so that the action runs on the strand, whichever thread calls it.
    asio::post(executor_, [self = shared_from_this(), code, reason = std::move(reason)] {
        self->forEachConnection(
            [&](QuicConnection& connection) { connection.closeWithApplicationError(code, reason); });
    });
}

void QuicServer::resetAllStreams(uint64_t code) {
    asio::post(executor_, [self = shared_from_this(), code] {
        self->forEachConnection([&](QuicConnection& connection) { connection.resetAllStreams(code); });
    });
}

}  // namespace zantaro::testbed
