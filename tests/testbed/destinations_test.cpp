// The destinations, reached directly: what a tunnel leads to.
#include "testbed/destinations/bulk_pattern.h"

#include "testbed_fixture.h"

#include "support/loopback.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace zantaro::testbed {
namespace {

using zantaro::test::readExactly;

// Adds one io_context to the testbed fixture, for blocking sockets opened directly to each
// destination.
class Destination : public testing::TestbedFixture {
protected:
    // Connects synchronously and throws on failure, so a destination that is not listening fails
    // the test at once.
    asio::ip::tcp::socket dial(const asio::ip::tcp::endpoint& endpoint) {
        asio::ip::tcp::socket socket(io_);
        socket.connect(endpoint);
        return socket;
    }

    asio::io_context io_;
};

TEST_F(Destination, EchoReturnsEveryByteAndAnswersAHalfClose) {
    auto socket = dial(testbed.echoEndpoint());
    // The length 7 is needed: without it the string would stop at the embedded NUL and send only
    // "abc".
    asio::write(socket, asio::buffer(std::string("abc\0def", 7)));
    EXPECT_EQ(readExactly(socket, 7), std::string("abc\0def", 7));
    // After our half-close, the echo must close its own side instead of waiting for more input.
    socket.shutdown(asio::ip::tcp::socket::shutdown_send);
    EXPECT_TRUE(zantaro::test::peerClosed(socket, std::chrono::seconds(2)));
}

TEST_F(Destination, HttpAnswersItsKnownBodyItsEchoAndBytes) {
    uint16_t port = testbed.httpEndpoint().port();
    auto root = testing::httpRequest(port, "GET", "/");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.body, HttpRootBody);
    auto echo = testing::httpRequest(port, "POST", "/echo?x=1", {{"X-Token", "t"}}, "payload");
    auto json = echo.json();
    EXPECT_EQ(json["method"], "POST");
    EXPECT_EQ(json["target"], "/echo?x=1");
    EXPECT_EQ(json["body"], "payload");
    auto bytes = testing::httpRequest(port, "GET", "/bytes/1000");
    ASSERT_EQ(bytes.body.size(), 1000u);
    // The last byte of a 1000-byte body must equal the shared pattern at offset 999.
    EXPECT_EQ(static_cast<uint8_t>(bytes.body[999]), bulkPatternByte(999));
    EXPECT_EQ(testing::httpRequest(port, "GET", "/missing").status, 404);
    EXPECT_EQ(testing::httpRequest(port, "GET", "/bytes/x").status, 400);
    // The log holds every request, including the 404 and the 400, so entry 1 is the POST to /echo.
    auto logged = testbed.httpDestinationLog().all();
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[1].header("X-Token"), "t");
    EXPECT_EQ(logged[1].query, "x=1");
}

TEST_F(Destination, HttpTakesAnAbsoluteTargetAsAProxyPassesIt) {
    // An absolute-form target, as a proxy forwards it, is served like the origin form and logged
    // by its path alone.
    auto echo = testing::httpRequest(testbed.httpEndpoint().port(), "GET", "http://http.testbed/echo");
    EXPECT_EQ(echo.status, 200);
    EXPECT_EQ(testbed.httpDestinationLog().all().at(0).path, "/echo");
}

// A client that goes on sending after its last answer must not be met with a
// reset: on the way through a proxy a reset can overtake that answer.
TEST_F(Destination, HttpClosesGentlyAfterItsLastAnswer) {
    auto socket = dial(testbed.httpEndpoint());
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: http.testbed\r\nConnection: close\r\n\r\n")));
    std::string answer;
    std::array<char, 4096> buffer;
    boost::system::error_code error;
    while (!error) answer.append(buffer.data(), socket.read_some(asio::buffer(buffer), error));
    ASSERT_EQ(error, asio::error::eof);
    EXPECT_NE(answer.find(HttpRootBody), std::string::npos);

    // The write after the server has closed must still succeed, meaning no reset came back.
    asio::write(socket, asio::buffer(std::string("GET /echo HTTP/1.1\r\nHost: http.testbed\r\n\r\n")), error);
    EXPECT_FALSE(error) << error.message();
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    // This waits at most two seconds, so the following read cannot block forever.
    ASSERT_TRUE(zantaro::test::readable(socket.native_handle(), std::chrono::seconds(2)));
    socket.read_some(asio::buffer(buffer), error);
    EXPECT_EQ(error, asio::error::eof) << error.message();
    // Only the first request was served; the one sent after the close was not answered.
    EXPECT_EQ(testbed.httpDestinationLog().all().size(), 1u);
}

// As some servers do: a proxy that asks every destination to close after its
// answer must not count on it.
TEST_F(Destination, HttpKeepsAConnectionOpenUnderKeepOpenWhateverItWasAsked) {
    auto socket = dial(testbed.httpEndpoint());
    // The client asks to close on each request, but under /keep-open/ the server keeps the
    // connection open anyway.
    const std::string request = "GET /keep-open/ HTTP/1.1\r\nHost: http.testbed\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < 2; ++i) {
        asio::write(socket, asio::buffer(request));
        std::string answer;
        // The loop reads until the root body appears, failing if nothing arrives within two
        // seconds.
        while (answer.find(HttpRootBody) == std::string::npos) {
            ASSERT_TRUE(zantaro::test::readable(socket.native_handle(), std::chrono::seconds(2))) << answer;
            std::array<char, 4096> buffer;
            boost::system::error_code error;
            answer.append(buffer.data(), socket.read_some(asio::buffer(buffer), error));
            ASSERT_FALSE(error) << error.message();
        }
        // The answer must not announce a close, since the connection stays open for the next
        // round.
        EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << answer;
    }
    // It ends when its client does, after answering what came before.
    asio::write(socket, asio::buffer(std::string("GET /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\n\r\n")));
    socket.shutdown(asio::ip::tcp::socket::shutdown_send);
    std::string answer;
    boost::system::error_code error;
    // The loop ends at eof after the echo answer, or when nothing arrives for two seconds.
    while (!error && zantaro::test::readable(socket.native_handle(), std::chrono::seconds(2))) {
        std::array<char, 4096> buffer;
        answer.append(buffer.data(), socket.read_some(asio::buffer(buffer), error));
    }
    EXPECT_EQ(error, asio::error::eof) << error.message();
    EXPECT_NE(answer.find("\"target\":\"/keep-open/echo\""), std::string::npos) << answer;
    auto logged = testbed.httpDestinationLog().all();
    // Three requests were logged: two to /keep-open/ and the echo last.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[2].path, "/keep-open/echo");
}

TEST_F(Destination, BulkSendsAndChecksThePattern) {
    auto source = dial(testbed.bulkEndpoint());
    // "SEND n" asks for n pattern bytes, after which the bulk destination closes the connection.
    asio::write(source, asio::buffer(std::string("SEND 70000\n")));
    auto received = readExactly(source, 70000);
    ASSERT_TRUE(received);
    for (size_t i = 0; i < received->size(); ++i) {
        ASSERT_EQ(static_cast<uint8_t>((*received)[i]), bulkPatternByte(i)) << i;
    }
    EXPECT_TRUE(zantaro::test::peerClosed(source, std::chrono::seconds(2)));

    std::string payload(5000, '\0');
    // The pattern starts at offset 0, which is what a "RECV 5000" upload must contain.
    fillBulkPattern(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(payload.data()), payload.size()));
    auto sink = dial(testbed.bulkEndpoint());
    asio::write(sink, asio::buffer("RECV 5000\n" + payload));
    EXPECT_EQ(readExactly(sink, 8), "OK 5000\n");

    // Changing one byte makes the check fail, and the reply names the offset of the mismatch,
    // 1234.
    payload[1234] ^= 0x55;
    auto strict = dial(testbed.bulkEndpoint());
    asio::write(strict, asio::buffer("RECV 5000\n" + payload));
    EXPECT_EQ(readExactly(strict, 9), "BAD 1234\n");

    auto confused = dial(testbed.bulkEndpoint());
    asio::write(confused, asio::buffer(std::string("DANCE\n")));
    // An unknown command gets "ERR" back.
    EXPECT_EQ(readExactly(confused, 4), "ERR\n");
}

TEST_F(Destination, UdpEchoReturnsEachDatagramToItsSender) {
    // Bound to loopback on port 0, so the system picks a free port that the echo can answer to.
    asio::ip::udp::socket socket(io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    socket.send_to(asio::buffer(std::string("datagram")), testbed.udpEchoEndpoint());
    std::array<char, 64> buffer;
    asio::ip::udp::endpoint from;
    // A two-second receive timeout makes receive_from throw instead of hanging if no datagram
    // comes back.
    timeval tv{2, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t count = socket.receive_from(asio::buffer(buffer), from);
    EXPECT_EQ(std::string(buffer.data(), count), "datagram");
    // The reply must come from the echo's own endpoint, not from some other socket.
    EXPECT_EQ(from, testbed.udpEchoEndpoint());
}

}  // namespace
}  // namespace zantaro::testbed
