// The two-way relay between a client connection and its upstream tunnel, and
// the traffic counters it keeps for the instance. The relay knows no report:
// it says when one is due, and the instance reads the counters.
#pragma once

#include "proxy/bandwidth_monitor.h"
#include "proxy/byte_stream.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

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

// Carries bytes both ways until both directions have ended, then closes both
// streams and returns. A clean end of one side is passed on as a half-close
// (FIN) and the other direction goes on carrying the answer; an error on one
// side ends the relay after a short grace for the other direction.
boost::asio::awaitable<RelayEnd> IoBindPool(std::shared_ptr<TrafficAccount> account, StreamPtr client,
                                            StreamPtr upstream);

// Runs IoBindPool on the upstream tunnel's executor (the client follows it
// there), so a QUIC stream's reads and writes complete without crossing
// threads. A TCP upstream and its client both move to one single-threaded loop.
boost::asio::awaitable<RelayEnd> relayOnTunnel(std::shared_ptr<TrafficAccount> account, StreamPtr client,
                                               StreamPtr upstream);

}  // namespace zantaro::core::proxy
