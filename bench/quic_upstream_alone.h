// The QUIC upstream's own share of a first byte: the same connect-to-first-byte
// the road benchmark measures through a port, spoken straight to the
// upstream's QUIC server over one logged-in connection, as the core does once
// its connection is up (a stream, the SOCKS5 request, its reply, one byte
// echoed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zantaro::test {
class QuicTestClient;
}

namespace zantaro::bench {

class QuicUpstreamAlone {
public:
    // Connects to 127.0.0.1:`port` and logs in; throws when either fails.
    QuicUpstreamAlone(uint16_t port, const std::string& user, const std::string& password, std::string echoName);
    ~QuicUpstreamAlone();

    // Microseconds from opening a stream to its first echoed byte; throws
    // when the request fails.
    double firstByteMicros();

private:
    std::unique_ptr<test::QuicTestClient> client_;
    std::string request_;
};

}  // namespace zantaro::bench
