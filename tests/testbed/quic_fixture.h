// Shared steps of the QUIC upstream tests: a test client that completed the
// handshake and sent a right (or a chosen) login, and one SOCKS5 request on a
// new stream.
#pragma once

#include "support/quic_test_client.h"
#include "testbed_fixture.h"

#include <memory>

namespace zantaro::testbed::testing {

using zantaro::test::QuicClientOptions;
using zantaro::test::QuicTestClient;

class QuicFixture : public TestbedFixture {
protected:
    // A connected client of upstream `index`; its login is a seeded proxy's
    // unless `login` names another one.
    std::unique_ptr<QuicTestClient> connectClient(size_t index = 0, QuicClientOptions options = {},
                                                  bool sendLogin = true) {
        auto client = std::make_unique<QuicTestClient>(options);
        EXPECT_TRUE(client->connect("127.0.0.1", testbed.upstream(index).port()));
        if (sendLogin) {
            const auto& proxy = testbed.proxyOnUpstream(index);
            EXPECT_TRUE(client->sendDatagram(credentialDatagram(proxy.username, proxy.password)));
        }
        return client;
    }

    // Opens a stream, writes `request` and reads `replyLength` bytes of reply.
    std::pair<int64_t, std::optional<std::string>> request(QuicTestClient& client, const std::string& request,
                                                           size_t replyLength = 10) {
        auto stream = client.openStream();
        EXPECT_TRUE(stream);
        if (!stream) return {-1, std::nullopt};
        client.write(*stream, request);
        return {*stream, client.read(*stream, replyLength)};
    }

    std::string echoRequest() { return requestForName(0x01, names::Echo, 7); }
};

}  // namespace zantaro::testbed::testing
