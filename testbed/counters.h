// What the upstream servers saw: connections, handshakes, datagrams, logins,
// streams, requests, resets and closes in both directions, relayed bytes.
// Counting is lock-free; the code tables and the recent-request lists take a
// short lock.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zantaro::testbed {

// One list of names, used for the snapshot, the live counters and the JSON form.
#define ZANTARO_TESTBED_COUNTERS(X)                                                                \
    X(quicConnections)          /* QUIC connections accepted */                                    \
    X(handshakes)               /* QUIC handshakes completed */                                    \
    X(datagrams)                /* QUIC datagrams received */                                      \
    X(credentialsAccepted)      /* credential datagrams with a right login */                      \
    X(credentialsRejected)      /* credential datagrams with a wrong login or a wrong form */      \
    X(streams)                  /* QUIC streams opened by clients */                               \
    X(streamResetsSent)         /* streams this server reset */                                    \
    X(streamResetsReceived)     /* streams the client reset (RESET_STREAM or STOP_SENDING) */      \
    X(connectionClosesSent)     /* QUIC connections this server closed with an application code */ \
    X(connectionClosesReceived) /* QUIC connections the client closed */                           \
    X(idleTimeouts)             /* QUIC connections ended by the server's idle time-out */         \
    X(tcpConnections)           /* direct-path TCP connections */                                  \
    X(directLoginsAccepted)                                                                        \
    X(directLoginsRejected)                                                                        \
    X(connectRequests) /* SOCKS5 CONNECT requests, both paths */                                   \
    X(udpAssociates)   /* SOCKS5 UDP ASSOCIATE requests, both paths */                             \
    X(badRequests)     /* requests or frames that broke the wire format */                         \
    X(udpFramesReceived)                                                                           \
    X(udpFramesSent)                                                                               \
    X(bytesFromClients) /* relayed payload bytes, client to destination */                         \
    X(bytesToClients)   /* relayed payload bytes, destination to client */

struct CounterSnapshot {
#define ZANTARO_TESTBED_FIELD(name) uint64_t name = 0;
    ZANTARO_TESTBED_COUNTERS(ZANTARO_TESTBED_FIELD)
#undef ZANTARO_TESTBED_FIELD
    std::map<uint64_t, uint64_t> resetCodesReceived;  // application error code -> streams
    std::map<uint64_t, uint64_t> closeCodesReceived;  // application error code -> connections
    std::vector<std::string> destinations;            // "host:port" of recent SOCKS5 requests, oldest first
    std::vector<std::string> logins;                  // user names of recent logins (datagram or RFC 1929)

    CounterSnapshot& operator+=(const CounterSnapshot& other);
    nlohmann::ordered_json toJson() const;
};

class UpstreamCounters {
public:
#define ZANTARO_TESTBED_ATOMIC(name) std::atomic<uint64_t> name{0};
    ZANTARO_TESTBED_COUNTERS(ZANTARO_TESTBED_ATOMIC)
#undef ZANTARO_TESTBED_ATOMIC

    void resetCodeReceived(uint64_t code);
    void closeCodeReceived(uint64_t code);
    void destination(const std::string& hostAndPort);
    void login(const std::string& username);

    CounterSnapshot snapshot() const;
    void reset();

private:
    static constexpr size_t RecentLimit = 1000;
    mutable std::mutex mutex_;
    std::map<uint64_t, uint64_t> resetCodes_;
    std::map<uint64_t, uint64_t> closeCodes_;
    std::deque<std::string> destinations_;
    std::deque<std::string> logins_;
};

}  // namespace zantaro::testbed
