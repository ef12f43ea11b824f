// One client's QUIC connection to an upstream server: it owns the ngtcp2
// connection and its TLS session, judges the credential datagram, opens a
// SOCKS5 session for every client stream once the login is right, and writes
// packets. Everything runs on its server's strand; nothing else touches ngtcp2.
#pragma once

#include "testbed/faults.h"
#include "testbed/upstream/async_event.h"
#include "testbed/upstream/upstream_context.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace zantaro::testbed {

class QuicServer;
class QuicStreamIo;

class QuicConnection : public std::enable_shared_from_this<QuicConnection> {
public:
    // Made for a client's first Initial packet; none when ngtcp2 or GnuTLS refuse it.
    static std::shared_ptr<QuicConnection> accept(const std::shared_ptr<QuicServer>& server,
                                                  const ngtcp2_pkt_hd& header,
                                                  const boost::asio::ip::udp::endpoint& local,
                                                  const boost::asio::ip::udp::endpoint& remote);
    ~QuicConnection();

    // Reads one packet without writing anything back yet. True when the
    // caller must call flushAfterBatch() once its batch of packets is read
    // (for the first packet of a batch only).
    bool handlePacket(std::span<const uint8_t> packet, const boost::asio::ip::udp::endpoint& remote);
    void flushAfterBatch();
    void closeWithApplicationError(uint64_t code, const std::string& reason);
    void resetAllStreams(uint64_t code);

    // For its streams.
    void queueSend(int64_t streamId);
    void returnCredit(int64_t streamId, size_t length);
    void resetStream(int64_t streamId, uint64_t code);
    void stopReading(int64_t streamId, uint64_t code);

    // Public for the ngtcp2 and GnuTLS callbacks in the source file.
    struct Callbacks;

private:
    enum class Phase { Open, Closing, Gone };
    enum class Login { Pending, Accepted, Rejected };

    QuicConnection(const std::shared_ptr<QuicServer>& server, const boost::asio::ip::udp::endpoint& local,
                   const boost::asio::ip::udp::endpoint& remote);
    bool start(const ngtcp2_pkt_hd& header);

    void flush();
    void scheduleFlush();
    void armTimer(ngtcp2_tstamp expiry);
    void onTimer();
    // Meets the deadlines due at `timestamp`; false when the connection ended.
    bool expire(ngtcp2_tstamp timestamp);
    void fail(int error);
    void writeClose(const ngtcp2_connection_close_error& error);
    void terminate();
    void bindConnectionId(const ngtcp2_cid& id);
    void unbindConnectionId(const ngtcp2_cid& id);
    void applyRefusal();

    static boost::asio::awaitable<void> serveStream(std::shared_ptr<QuicConnection> self,
                                                    std::shared_ptr<QuicStreamIo> stream);
    boost::asio::awaitable<bool> awaitLogin(std::chrono::steady_clock::time_point deadline);

    std::weak_ptr<QuicServer> server_;
    std::shared_ptr<UpstreamContext> upstream_;
    boost::asio::any_io_executor executor_;
    ServerFaults settings_;  // as they were when the client connected

    boost::asio::ip::udp::endpoint local_;
    boost::asio::ip::udp::endpoint remote_;
    ngtcp2_conn* conn_ = nullptr;
    gnutls_session_t session_ = nullptr;
    ngtcp2_crypto_conn_ref connRef_{};

    Phase phase_ = Phase::Open;
    Login login_ = Login::Pending;
    bool refusalDue_ = false;
    AsyncEvent loginChanged_;

    std::map<int64_t, std::shared_ptr<QuicStreamIo>> streams_;
    std::vector<std::shared_ptr<QuicStreamIo>> unstarted_;  // opened in this batch, sessions not started yet
    std::deque<int64_t> sendQueue_;
    std::unordered_set<int64_t> queued_;
    bool flushScheduled_ = false;
    bool batchFlushDue_ = false;
    boost::asio::steady_timer timer_;
    ngtcp2_tstamp armedExpiry_ = UINT64_MAX;
    std::vector<uint8_t> closePacket_;
    std::vector<std::string> connectionIds_;
    std::array<uint8_t, 1500> packet_{};
    // Packets of one flush, sent a run of equal-sized datagrams at a time.
    std::vector<uint8_t> run_;
};

}  // namespace zantaro::testbed
