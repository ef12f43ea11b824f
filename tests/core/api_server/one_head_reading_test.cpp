// Every listener reads a request head one way: the same table of heads sent
// to the local API and to a forwarded port on loopback, each answered as
// its head is read, never from a second Host, and never with a body read as
// the request behind it.
#include "api_server/api_server.h"

#include "support/api_fixture.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"

#include <gtest/gtest.h>

#include <regex>

namespace zantaro::core::api_server {
namespace {

using test::ApiFixture;

// One listener as a row writes to it: its target, its own good Host and a
// Host naming a page's own name at this port (DNS rebinding).
struct Listener {
    std::string name;
    uint16_t port = 0;
    std::string target;
    std::string host;
    std::string rebound;
};

struct HeadCase {
    std::string label;
    std::string version;  // "HTTP/1.1" or "HTTP/1.0"
    std::string fields;   // between the request line and the empty line; {host} and {rebound} filled in
    std::string body;     // sent right behind the head
    int api = 0;          // the status of the one answer, or of the first when `served`
    int port = 0;
};

// A chunked body, and a request behind it that ends the connection: a
// listener that took the body for a request would answer twice.
const std::string kChunkedBody = "5\r\nhello\r\n0\r\n\r\n";

class OneHeadReading : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        const auto forwarded = exchange(static_cast<uint16_t>(apiPort),
                                        "GET /api/proxy?num=1&port=" + std::to_string(start) +
                                            " HTTP/1.1\r\nHost: " + apiHost() + "\r\nConnection: close\r\n\r\n");
        ASSERT_EQ(statuses(forwarded), std::vector<int>{200}) << forwarded;
    }

    std::string apiHost() const { return "127.0.0.1:" + std::to_string(apiPort); }

    std::vector<Listener> listeners() const {
        const std::string api = std::to_string(apiPort);
        const std::string port = std::to_string(start);
        return {
            {"the API", static_cast<uint16_t>(apiPort), "/api/port_status", apiHost(), "rebind.test:" + api},
            {"a forwarded port", static_cast<uint16_t>(start), "/echo", "http.testbed", "rebind.test:" + port},
        };
    }

    std::string exchange(uint16_t port, const std::string& request) {
        boost::asio::io_context io;
        auto socket = test::connectTo(io, port);
        boost::system::error_code ignored;
        boost::asio::write(socket, boost::asio::buffer(request), ignored);
        return test::readUntilClosed(socket, std::chrono::seconds(15)).value_or("<not closed>");
    }

    // The status of each answer, in order.
    static std::vector<int> statuses(const std::string& answers) {
        static const std::regex kStatusLine("(?:^|\n)HTTP/1\\.[01] ([0-9]{3}) ");
        std::vector<int> found;
        for (std::sregex_iterator at(answers.begin(), answers.end(), kStatusLine), end; at != end; ++at) {
            found.push_back(std::stoi((*at)[1]));
        }
        return found;
    }

    static std::string filled(std::string text, const Listener& to) {
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{host}", to.host},
                                          std::pair<std::string, std::string>{"{rebound}", to.rebound}}) {
            for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
        }
        return text;
    }
};

// A refused head is answered once and the connection ends: whatever it
// sent behind it is never read as a request. A served one is answered,
// and the request behind it too where the listener keeps the connection.
TEST_F(OneHeadReading, EveryListenerAnswersEachHeadAsItReadsIt) {
    const HeadCase cases[] = {
        {"one_host", "HTTP/1.1", "Host: {host}\r\n", "", 200, 200},
        {"no_host", "HTTP/1.1", "Accept: */*\r\n", "", 400, 400},
        {"empty_host", "HTTP/1.1", "Host: \r\n", "", 400, 400},
        {"good_host_then_a_rebound_one", "HTTP/1.1", "Host: {host}\r\nHost: {rebound}\r\n", "", 400, 400},
        {"rebound_host_then_a_good_one", "HTTP/1.1", "Host: {rebound}\r\nHost: {host}\r\n", "", 400, 400},
        {"host_that_is_no_host", "HTTP/1.1", "Host: a b\r\n", "", 400, 400},
        {"space_before_the_colon", "HTTP/1.1", "Host : {host}\r\n", "", 400, 400},
        {"folded_field", "HTTP/1.1", "Host: {host}\r\nX-A: 1\r\n 2\r\n", "", 400, 400},
        {"http10_without_host", "HTTP/1.0", "Accept: */*\r\n", "", 200, 400},
        {"chunked", "HTTP/1.1", "Host: {host}\r\nTransfer-Encoding: chunked\r\n", kChunkedBody, 200, 200},
        {"xchunked", "HTTP/1.1", "Host: {host}\r\nTransfer-Encoding: xchunked\r\n", kChunkedBody, 400, 400},
        {"chunked_then_identity", "HTTP/1.1", "Host: {host}\r\nTransfer-Encoding: chunked, identity\r\n", kChunkedBody,
         400, 400},
        {"chunked_twice", "HTTP/1.1", "Host: {host}\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
         kChunkedBody, 400, 400},
        {"unknown_coding_under_chunked", "HTTP/1.1", "Host: {host}\r\nTransfer-Encoding: foo, chunked\r\n",
         kChunkedBody, 501, 501},
        // The API decodes no coding but chunked; a forwarded port passes
        // the body on as it came.
        {"gzip_under_chunked", "HTTP/1.1", "Host: {host}\r\nTransfer-Encoding: gzip, chunked\r\n", kChunkedBody, 501,
         200},
        {"coding_and_length", "HTTP/1.1", "Host: {host}\r\nTransfer-Encoding: chunked\r\nContent-Length: 15\r\n",
         kChunkedBody, 400, 400},
        {"coding_in_http10", "HTTP/1.0", "Host: {host}\r\nTransfer-Encoding: chunked\r\n", kChunkedBody, 400, 400},
        {"length_list_alike", "HTTP/1.1", "Host: {host}\r\nContent-Length: 2, 2\r\n", "hi", 400, 400},
        {"length_field_twice", "HTTP/1.1", "Host: {host}\r\nContent-Length: 2\r\nContent-Length: 2\r\n", "hi", 400,
         400},
        {"chunk_extension_of_control_bytes", "HTTP/1.1", "Host: {host}\r\nTransfer-Encoding: chunked\r\n",
         "5;\x01\x02\r\nhello\r\n0\r\n\r\n", 400, 400},
    };
    for (const auto& listener : listeners()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(listener.name + ": " + c.label);
            const std::string probe =
                "GET " + listener.target + " HTTP/1.1\r\nHost: " + listener.host + "\r\nConnection: close\r\n\r\n";
            const std::string head = "POST " + listener.target + " " + c.version + "\r\n" + filled(c.fields, listener) +
                                     (c.body.empty() ? "Content-Length: 0\r\n" : "") + "\r\n";
            const std::string answered = exchange(listener.port, head + c.body + probe);
            const auto answers = statuses(answered);
            const int expected = listener.port == apiPort ? c.api : c.port;
            ASSERT_FALSE(answers.empty()) << "no answer: " << answered;
            EXPECT_EQ(answers.front(), expected) << answered;
            if (expected >= 400) {
                EXPECT_EQ(answers.size(), 1u) << "a request behind a refused head was answered: " << answered;
            }
        }
    }
}

}  // namespace
}  // namespace zantaro::core::api_server
