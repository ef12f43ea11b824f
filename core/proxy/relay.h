// The two-way relay between a client connection and its upstream tunnel, and
// the traffic counters it keeps for the instance. The relay knows no report:
// it says when one is due, and the instance reads the counters.
#pragma once

#include "proxy/copy_loop.h"
#include "proxy/bandwidth_monitor.h"
#include "proxy/byte_stream.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace zantaro::core::proxy {

// What an instance carried so far. Download is client to upstream, upload
// upstream to client; the peaks are the bandwidth monitor's.
struct TrafficCounts {
    int64_t download = 0;
    int64_t upload = 0;
    int64_t streams = 0;
    int64_t peakUp = 0;
    int64_t peakDown = 0;
};

// An instance's traffic counters, shared by all of its relays.
class TrafficAccount {
public:
    std::atomic<int64_t> Download{0};
    std::atomic<int64_t> Upload{0};
    std::atomic<int64_t> Stream{0};
    // When the last metrics report at the end of a relay was made (ms since 1970).
    std::atomic<int64_t> SessionTime{0};
    BandwidthMonitor bwmonitor;
    // Told when a relay ends and a report is due (the last one is older than
    // the report interval); set before the instance serves.
    std::function<void()> handlerTriggerAction;

    TrafficCounts snapshot() const;
};

// How a relay ended: the direction that ended first, whether its read side
// failed (a clean end included), and its error; and what it carried each way.
struct RelayEnd {
    bool readSide = true;
    boost::system::error_code error;
    uint64_t fromClient = 0;
    uint64_t toClient = 0;
};

// The client's direction of a relay when its bytes are looked at on their
// way: the HTTP engine's plain requests, each of whose heads is judged before
// it goes on. It reads the client and writes the upstream itself, tells
// `carried` each count it wrote, and ends as a copy loop does; the relay does
// the rest (the half-close, the other direction, the close).
class ClientCarrier {
public:
    virtual ~ClientCarrier() = default;
    virtual boost::asio::awaitable<CopyEnd> carry(ByteStream& client, ByteStream& upstream,
                                                  const std::function<void(std::size_t)>& carried) = 0;
    // Once `carry` ended: what the client is told in place of the
    // destination's answer when it ended on bytes it could not read; empty
    // when the destination answers as it will.
    virtual std::string_view closingReply() const { return {}; }
};

// Carries bytes both ways until both directions have ended, then closes both
// streams and returns. A clean end of one side is passed on as a half-close
// (FIN) and the other direction goes on carrying the answer; an error on one
// side ends the relay after a short grace for the other direction. With a
// `carrier`, the client's direction is its; when it ends with a closing
// reply and not a byte of the destination's reached the client, the
// destination is cut off and the client gets the reply instead.
boost::asio::awaitable<RelayEnd> IoBindPool(std::shared_ptr<TrafficAccount> account, StreamPtr client,
                                            StreamPtr upstream, std::shared_ptr<ClientCarrier> carrier = nullptr);

// Runs IoBindPool on the upstream tunnel's executor (the client follows it
// there), so a QUIC stream's reads and writes complete without crossing
// threads. A TCP upstream and its client both move to one single-threaded loop.
boost::asio::awaitable<RelayEnd> relayOnTunnel(std::shared_ptr<TrafficAccount> account, StreamPtr client,
                                               StreamPtr upstream, std::shared_ptr<ClientCarrier> carrier = nullptr);

}  // namespace zantaro::core::proxy
