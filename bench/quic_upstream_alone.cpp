#include "quic_upstream_alone.h"

#include "support/quic_test_client.h"
#include "support/socks5_client.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace zantaro::bench {
namespace {

// 05 ULEN user PLEN password: the login the upstream reads from the
// connection's first datagram.
std::vector<uint8_t> loginDatagram(const std::string& user, const std::string& password) {
    // Each length goes in as one byte ahead of its text: user "ab", password "c" gives 05 02 'a'
    // 'b' 01 'c'.
    std::vector<uint8_t> out{0x05, static_cast<uint8_t>(user.size())};
    out.insert(out.end(), user.begin(), user.end());
    out.push_back(static_cast<uint8_t>(password.size()));
    out.insert(out.end(), password.begin(), password.end());
    return out;
}

}  // namespace

QuicUpstreamAlone::QuicUpstreamAlone(uint16_t port, const std::string& user, const std::string& password,
                                     std::string echoName)
    : client_(std::make_unique<test::QuicTestClient>()), request_(test::socks5ConnectRequest(echoName, 9)) {
    if (!client_->connect("127.0.0.1", port)) throw std::runtime_error("QUIC upstream: no connection");
    if (!client_->sendDatagram(loginDatagram(user, password))) throw std::runtime_error("QUIC upstream: no login");
}

QuicUpstreamAlone::~QuicUpstreamAlone() = default;

double QuicUpstreamAlone::firstByteMicros() {
    const auto began = std::chrono::steady_clock::now();
    auto stream = client_->openStream();
    if (!stream) throw std::runtime_error("QUIC upstream: no stream");
    client_->write(*stream, request_);
    // A SOCKS5 reply with an IPv4 bound address is 10 bytes; its second byte is the reply code,
    // and only 0 counts as success.
    auto reply = client_->read(*stream, 10);
    if (!reply || (*reply)[1] != 0) throw std::runtime_error("QUIC upstream: request refused");
    client_->write(*stream, "x");
    if (!client_->read(*stream, 1)) throw std::runtime_error("QUIC upstream: no echo");
    const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count();
    // Ended outside the timed part, so the next stream finds its credit back.
    client_->write(*stream, std::string(), true);
    client_->readToEnd(*stream);
    return micros;
}

}  // namespace zantaro::bench
