// The core's long time-outs and pauses in one place, so tests can shorten them
// instead of waiting. Production code reads them where it starts a wait.
#pragma once

#include <chrono>

namespace zantaro::core {

struct Timeouts {
    using ms = std::chrono::milliseconds;

    ms quicDial{30'000};             // the whole QUIC dial, handshake included
    ms streamOpen{30'000};           // waiting for the peer to allow one more stream
    ms replyRead{60'000};            // the upstream's SOCKS5 reply after the request
    ms retryPause{300};              // between attempts of one request
    ms directRedialPause{1'000};     // before the second TCP connect of the direct path
    ms directLogin{30'000};          // the direct path's greeting and login, with their answers
    ms spareLoginHold{1'000};        // a logged-in direct connection waits this long for a client
    ms quicIdle{5'000};              // QUIC max idle time-out
    ms keepAlive{5'000};             // QUIC keep-alive period (capped at half the idle time-out)
    ms relayEndWait{50};             // how long a failed relay still carries the other way
    ms reportInterval{60'000};       // at most one metrics report per instance in this time
    ms clientHandshake{60'000};      // a local client's greeting and request
    // A local API connection's next request, the wait for it and the whole
    // of it, from the accept or the last reply; also a reply's write. Scripts
    // send at once and read at once: ten seconds leave a slow network room,
    // and a connection held open idle costs a descriptor for no longer.
    ms apiIdle{10'000};
    ms halfClosedIdle{120'000};      // a half-closed relay with no traffic ends after this
    ms replaceWait{1'000};           // after killing the instance a new forward replaces
    ms configReadGate{30 * 60'000};  // between two reads of the service's configuration
    ms heldPortRetry{2'000};         // between tries of a port another socket held (a range port, a saved forward's)
    // A port's online state that turned outside a check is saved within
    // this, in one write with every other that turned meanwhile: a test of
    // thousands of ports ending one by one writes the data file about once
    // a second, not once a port.
    ms onlineSaveMerge{1'000};

    ms loopCheckResolve{5'000};  // the HTTP engine's lookup of a target on its own port number
    ms udpIdle{120'000};         // a UDP association without a client datagram ends after this
    ms refusalLogInterval{10'000};  // refused clients' lines: a few in full, then one count, per interval
    // A connect to the window's listener: on loopback the kernel answers at
    // once unless the listener's backlog is full, and then only a new
    // connect gets in once there is room.
    ms appChannelConnect{500};
    // Before the window's link is made again after one that lasted only a
    // moment; doubled for each such link in a row, to 5 s at most.
    ms appChannelRelinkPause{100};
    // The window's listener leaving a range the local API sets over its
    // port, before the core holds the range: a move on loopback, told back
    // at once.
    ms appListenerMovesOut{2'000};

    static Timeouts current();
    static void setForTesting(const Timeouts& timeouts);
    static void resetForTesting();
};

}  // namespace zantaro::core
