// When a QUIC connection's next packets may leave. ngtcp2 spaces packets at
// 1.25 congestion windows per smoothed RTT (RFC 9002, 7.7) from the time it is
// handed after each batch. A burst of work at the peer (a thousand streams
// opened at once, each dialling its destination) delays its ACKs and lifts the
// smoothed RTT a hundredfold; once the peer has caught up, the ACKs that would
// bring the estimate down again come only as fast as the pacing lets packets
// out, so the connection crawls for seconds at a few hundred KB/s. The latest
// RTT sample sees the peer's recovery at once: the pacing follows it when it
// is the smaller. The congestion window still bounds the bytes in flight.
#pragma once

#include <ngtcp2/ngtcp2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zantaro::core::proxy {

// The time to hand ngtcp2_conn_update_pkt_tx_time after `written` bytes of
// packets went out at `now`: earlier than `now` by the part of ngtcp2's gap
// that only a smoothed RTT above the latest sample would add.
inline ngtcp2_tstamp pacingClock(const ngtcp2_conn_stat& stat, ngtcp2_tstamp now, std::size_t written) {
    // A controller with a pacing rate of its own (BBR) does not pace by RTT.
    if (stat.pacing_rate > 0 || stat.cwnd == 0 || written == 0) return now;
    // No RTT sample yet.
    if (stat.latest_rtt == 0 || stat.min_rtt == UINT64_MAX) return now;
    const ngtcp2_duration recent = std::max(stat.latest_rtt, stat.min_rtt);
    if (recent >= stat.smoothed_rtt) return now;
    const double gapPerRtt = static_cast<double>(written) / (1.25 * static_cast<double>(stat.cwnd));
    const auto excess = static_cast<ngtcp2_duration>(gapPerRtt * static_cast<double>(stat.smoothed_rtt - recent));
    return now - std::min(excess, now);
}

}  // namespace zantaro::core::proxy
