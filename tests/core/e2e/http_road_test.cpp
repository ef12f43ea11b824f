// HTTP proxy clients on a forwarded port end to end against the testbed:
// curl with plain requests and CONNECT, the exact refusals, and what the
// engine does with requests it must not carry.
#include "proxy/http_engine.h"
#include "proxy/wire/http_replies.h"
#include "support/curl.h"
#include "support/log_lines.h"
#include "support/road_fixture.h"
#include "utils/logger.h"

#include <nlohmann/json.hpp>

#include <strings.h>

#include <mutex>
#include <optional>
#include <sstream>

namespace zantaro::core {
namespace {

using namespace std::chrono_literals;
using test::readExactly;
using test::Road;
using test::roadName;
using test::tcp;

const std::string kRight = "YWxpY2U6U2VjcmV0";  // alice:Secret
const std::string kWrong = "YWxpY2U6c2VjcmV0";  // alice:secret
const std::string kLocalLogin = "alice:Secret";

class HttpRoadTest : public test::RoadFixture {
protected:
    // A raw client: sends `request`, answers everything it got until the port closed.
    std::string exchange(uint16_t port, const std::string& request) {
        auto socket = test::connectTo(io, port);
        boost::system::error_code ignored;
        asio::write(socket, asio::buffer(request), ignored);
        return test::readUntilClosed(socket).value_or("<not closed>");
    }

    std::string proxyArgument(uint16_t port, const std::string& login = {}) {
        return "-x http://" + (login.empty() ? "" : login + "@") + "127.0.0.1:" + std::to_string(port);
    }

    // No stream, no TCP connection and no request reached the upstream.
    void expectNothingUpstream() {
        const auto seen = counters();
        EXPECT_EQ(seen.streams, 0u);
        EXPECT_EQ(seen.tcpConnections, 0u);
        EXPECT_EQ(seen.connectRequests, 0u);
    }

    std::shared_ptr<proxy::HTTP> engineOf(test::RunningInstance& port) {
        return std::dynamic_pointer_cast<proxy::HTTP>(port.server()->proxyEngines().at(0));
    }

    // One answer of the HTTP destination (its head and the body its
    // Content-Length gives), or none when the connection ends or goes quiet
    // first. Nothing behind it is read: the next answer stays for the next call.
    std::optional<std::string> readAnswer(tcp::socket& socket) {
        std::string head;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            auto byte = readExactly(socket, 1);
            if (!byte) return std::nullopt;
            head += *byte;
        }
        const size_t field = head.find("Content-Length: ");
        if (field == std::string::npos) return std::nullopt;
        auto body = readExactly(socket, std::stoul(head.substr(field + 16)));
        if (!body) return std::nullopt;
        return head + *body;
    }

    // The headers the HTTP destination saw on its last request.
    std::vector<std::pair<std::string, std::string>> lastDestinationHeaders() {
        auto all = testbed.httpDestinationLog().all();
        if (all.empty()) return {};
        return all.back().headers;
    }
};

bool hasHeader(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name,
               const std::string& value = {}) {
    for (const auto& [n, v] : headers) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0 && (value.empty() || v == value)) return true;
    }
    return false;
}

// --- curl on every road -------------------------------------------------------------

class HttpRoads : public HttpRoadTest, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        HttpRoadTest::SetUp();
        useLocalAuth(GetParam().localAuth);
    }
    std::string login() const { return GetParam().localAuth ? kLocalLogin : ""; }
};

TEST_P(HttpRoads, CurlPlainRequestsReachTheHttpDestination) {
    auto& port = openPort(GetParam().quic);
    const auto proxy = proxyArgument(port.port, login());
    EXPECT_EQ(test::runCurl(proxy + " http://http.testbed/").output, testbed::HttpRootBody);
    EXPECT_EQ(test::runCurl(proxy + " http://http.testbed/bytes/100000").output, test::bulkPattern(0, 100000));
    auto posted = test::runCurl(proxy + " --data-binary hello-body http://http.testbed/echo");
    auto echo = nlohmann::json::parse(posted.output, nullptr, false);
    ASSERT_FALSE(echo.is_discarded()) << posted.output;
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["target"], "http://http.testbed/echo");
    EXPECT_EQ(echo["body"], "hello-body");
    const auto seen = counters();
    EXPECT_EQ(seen.quicConnections, GetParam().quic ? 1u : 0u);
    EXPECT_EQ(seen.connectRequests, 3u);
}

TEST_P(HttpRoads, CurlThroughConnectReachesTheDestinations) {
    auto& port = openPort(GetParam().quic);
    const auto proxy = proxyArgument(port.port, login()) + " --proxytunnel";
    auto run = test::runCurl(proxy + " -w '\\n%{http_connect}' http://http.testbed/");
    EXPECT_EQ(run.output, std::string(testbed::HttpRootBody) + "\n200");
    EXPECT_EQ(test::runCurl(proxy + " http://http.testbed:8080/bytes/300000").output, test::bulkPattern(0, 300000));
    const auto seen = counters();
    ASSERT_EQ(seen.destinations.size(), 2u);
    EXPECT_EQ(seen.destinations[0], "http.testbed:80");
    EXPECT_EQ(seen.destinations[1], "http.testbed:8080");
}

TEST_P(HttpRoads, ARawConnectGetsExactlyTheEstablishedReplyThenTheTunnel) {
    auto& port = openPort(GetParam().quic);
    auto socket = test::connectTo(io, port.port);
    std::string request = "CONNECT echo.testbed:7 HTTP/1.1\r\nHost: echo.testbed:7\r\n";
    if (GetParam().localAuth) request += "Proxy-Authorization: Basic " + kRight + "\r\n";
    // Bytes behind the head in the same packet go through too.
    test::writeAll(socket, request + "\r\nearly");
    EXPECT_EQ(readExactly(socket, proxy::kReplyConnectionEstablished.size()),
              std::string(proxy::kReplyConnectionEstablished));
    EXPECT_EQ(readExactly(socket, 5), "early");
    test::writeAll(socket, "later");
    EXPECT_EQ(readExactly(socket, 5), "later");
}

INSTANTIATE_TEST_SUITE_P(Roads, HttpRoads, test::everyRoad(), roadName);

// --- refusals of the local login ------------------------------------------------------

TEST_F(HttpRoadTest, AWrongPasswordGetsTheRefusalByteForByte) {
    useLocalAuth(true);
    auto& port = openPort(true);
    const std::string wrong = "Proxy-Authorization: Basic " + kWrong + "\r\n";
    EXPECT_EQ(exchange(port.port, "CONNECT echo.testbed:7 HTTP/1.1\r\nHost: echo.testbed:7\r\n" + wrong + "\r\n"),
              std::string(proxy::kReplyProxyAuthRequired));
    EXPECT_EQ(exchange(port.port, "GET http://http.testbed/ HTTP/1.1\r\nHost: http.testbed\r\n" + wrong + "\r\n"),
              std::string(proxy::kReplyUnauthorized));
    EXPECT_EQ(exchange(port.port, "CONNECT echo.testbed:7 HTTP/1.1\r\nHost: echo.testbed:7\r\n\r\n"),
              std::string(proxy::kReplyProxyAuthRequired));
    EXPECT_EQ(exchange(port.port, "GET http://http.testbed/ HTTP/1.1\r\nHost: http.testbed\r\n\r\n"),
              std::string(proxy::kReplyUnauthorized));
    // A credential that is not two words, or not base64, is a refusal too.
    EXPECT_EQ(exchange(port.port, "CONNECT echo.testbed:7 HTTP/1.1\r\nHost: echo.testbed:7\r\nProxy-Authorization: " +
                                      kRight + "\r\n\r\n"),
              std::string(proxy::kReplyProxyAuthRequired));
    EXPECT_EQ(
        exchange(port.port,
                 "CONNECT echo.testbed:7 HTTP/1.1\r\nHost: echo.testbed:7\r\nProxy-Authorization: Basic %%\r\n\r\n"),
        std::string(proxy::kReplyProxyAuthRequired));

    // curl sees the same.
    const auto proxy = proxyArgument(port.port, "alice:wrong");
    EXPECT_EQ(test::runCurl(proxy + " --proxytunnel -o /dev/null -w '%{http_connect}' http://http.testbed/").output,
              "407");
    EXPECT_EQ(test::runCurl(proxy + " -w ' %{http_code}' http://http.testbed/").output, "Unauthorized 401");
    expectNothingUpstream();
}

TEST_F(HttpRoadTest, WithAuthenticationOffAWrongLoginIsIgnored) {
    useLocalAuth(false);
    auto& port = openPort(true);
    EXPECT_EQ(test::runCurl(proxyArgument(port.port, "alice:wrong") + " http://http.testbed/").output,
              testbed::HttpRootBody);
}

TEST_F(HttpRoadTest, AnyOriginLoginBesideTheProxyLoginIsJudgedByTheProxyLogin) {
    useLocalAuth(true);
    auto& port = openPort(true);
    auto run = test::runCurl(proxyArgument(port.port, kLocalLogin) + " -u bob:pw http://http.testbed/echo");
    auto echo = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_FALSE(echo.is_discarded()) << run.output;
    // The origin's own login passes; the proxy's stays here.
    EXPECT_TRUE(hasHeader(lastDestinationHeaders(), "Authorization", "Basic Ym9iOnB3"));
    EXPECT_FALSE(hasHeader(lastDestinationHeaders(), "Proxy-Authorization"));
}

// --- what a plain request takes upstream ---------------------------------------------------

TEST_F(HttpRoadTest, TheLocalLoginNeverReachesTheOrigin) {
    for (bool authOn : {true, false}) {
        useLocalAuth(authOn);
        auto& port = openPort(true);
        auto run = test::runCurl(proxyArgument(port.port, kLocalLogin) + " http://http.testbed/echo");
        EXPECT_FALSE(run.output.empty());
        const auto headers = lastDestinationHeaders();
        EXPECT_FALSE(hasHeader(headers, "Proxy-Authorization")) << authOn;
        EXPECT_FALSE(hasHeader(headers, "Proxy-Connection")) << authOn;
        EXPECT_TRUE(hasHeader(headers, "Connection", "close")) << authOn;
        EXPECT_TRUE(hasHeader(headers, "Host", "http.testbed")) << authOn;
    }
}

TEST_F(HttpRoadTest, AKeptAliveConnectionEndsAfterTheFirstAnswer) {
    auto& port = openPort(true);
    // A second request to another host in the same packet must not reach the first host.
    const std::string first =
        "GET http://http.testbed/ HTTP/1.1\r\nHost: http.testbed\r\nConnection: keep-alive\r\n\r\n";
    const std::string second = "GET http://other.testbed/echo HTTP/1.1\r\nHost: other.testbed\r\n\r\n";
    const auto answer = exchange(port.port, first + second);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find(testbed::HttpRootBody), std::string::npos);
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer came";
    EXPECT_EQ(testbed.httpDestinationLog().all().size(), 1u);

    // The same with the second request sent once the first was answered.
    auto socket = test::connectTo(io, port.port);
    test::writeAll(socket, first);
    EXPECT_TRUE(readExactly(socket, 17));
    boost::system::error_code ignored;
    asio::write(socket, asio::buffer(second), ignored);
    EXPECT_TRUE(test::readUntilClosed(socket).has_value());
    EXPECT_EQ(testbed.httpDestinationLog().all().size(), 2u);
    EXPECT_EQ(testbed.httpDestinationLog().all().back().path, "/");
}

TEST_F(HttpRoadTest, AnOriginFormRequestGoesToItsHostHeader) {
    auto& port = openPort(false);
    const auto answer = exchange(port.port, "GET /echo HTTP/1.1\r\nhost: http.testbed\r\n\r\n");
    EXPECT_NE(answer.find("\"target\":\"/echo\""), std::string::npos) << answer;
    EXPECT_EQ(counters().destinations.back(), "http.testbed:80");
}

// --- each request of a kept-alive connection ---------------------------------------------

// A destination under /keep-open/ keeps the connection open whatever
// `Connection: close` asked, so the client may send a second request on it.
// Each is judged as the first was, and goes on only to the first one's host.
class KeptAlive : public HttpRoadTest, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        HttpRoadTest::SetUp();
        useLocalAuth(GetParam().localAuth);
    }
    // The local login, on each request when the port asks for it.
    std::string login() const {
        return GetParam().localAuth ? "Proxy-Authorization: Basic " + kRight + "\r\n" : "";
    }
    // A connection whose first request, a plain one to http.testbed, was answered.
    tcp::socket answeredOnce(uint16_t port) {
        auto socket = test::connectTo(io, port);
        test::writeAll(socket, "GET http://http.testbed/keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\n" + login() +
                                   "\r\n");
        const auto first = readAnswer(socket);
        EXPECT_TRUE(first && first->rfind("HTTP/1.1 200 OK\r\n", 0) == 0) << first.value_or("<no answer>");
        return socket;
    }
};

TEST_P(KeptAlive, ASecondRequestIsJudgedAsTheFirstWas) {
    auto& port = openPort(GetParam().quic);
    const std::string self = std::to_string(port.port);
    const std::string other = "127.0.0.1:" + std::to_string(testbed.httpEndpoint().port());
    const struct {
        const char* name;
        std::string request;
        bool served;
    } cases[] = {
        {"a fine one", "GET /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\n" + login() + "\r\n", true},
        {"a fine one after an empty line",
         "\r\nGET http://http.testbed/keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\n" + login() + "\r\n", true},
        {"one carrying a page's headers",
         "GET /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\nOrigin: https://evil.example\r\n"
         "Sec-Fetch-Site: cross-site\r\n" +
             login() + "\r\n",
         false},
        {"one naming the port itself",
         "GET /keep-open/echo HTTP/1.1\r\nHost: http.testbed:" + self + "\r\n" + login() + "\r\n", false},
        {"one to another host",
         "GET http://" + other + "/keep-open/echo HTTP/1.1\r\nHost: " + other + "\r\n" + login() + "\r\n", false},
        {"a CONNECT", "CONNECT http.testbed:80 HTTP/1.1\r\nHost: http.testbed:80\r\n" + login() + "\r\n", false},
        {"one that is not HTTP", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11), false},
        {"one whose body's end cannot be known",
         "POST /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\nTransfer-Encoding: gzip\r\n" + login() + "\r\n",
         false},
        // A 400 here could be read as the answer to another request.
        {"one whose chunk size cannot be read",
         "POST /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\nTransfer-Encoding: chunked\r\n" + login() +
             "\r\nzz\r\nhello\r\n0\r\n\r\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testbed.httpDestinationLog().clear();
        auto socket = answeredOnce(port.port);
        test::writeAll(socket, c.request);
        if (c.served) {
            const auto second = readAnswer(socket);
            ASSERT_TRUE(second);
            EXPECT_EQ(second->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *second;
            EXPECT_EQ(testbed.httpDestinationLog().all().size(), 2u);
            EXPECT_TRUE(hasHeader(lastDestinationHeaders(), "Connection", "close"));
            EXPECT_FALSE(hasHeader(lastDestinationHeaders(), "Proxy-Authorization"));
        } else {
            // Not a byte of it goes on, and the client is not left waiting:
            // the destination is told nothing more comes and closes.
            EXPECT_EQ(test::readUntilClosed(socket), "");
            EXPECT_EQ(testbed.httpDestinationLog().all().size(), 1u);
        }
    }
}

TEST_P(KeptAlive, ABodyIsCarriedAsABodyAndTheRequestBehindItIsJudged) {
    auto& port = openPort(GetParam().quic);
    const std::string pageRequest = "GET /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\nOrigin: https://evil.example\r\n" +
                                    login() + "\r\n";
    // A body that reads as a page's request is a body all the same.
    const std::string bodies[] = {
        "POST /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\nContent-Length: " + std::to_string(pageRequest.size()) +
            "\r\n" + login() + "\r\n" + pageRequest,
        "POST /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\nTransfer-Encoding: chunked\r\n" + login() + "\r\n" +
            "10\r\n" + pageRequest.substr(0, 16) + "\r\n" + [&] {
                std::ostringstream size;
                size << std::hex << pageRequest.size() - 16;
                return size.str();
            }() + ";x=1\r\n" + pageRequest.substr(16) + "\r\n0\r\nX-Trailer: 1\r\n\r\n",
    };
    for (const auto& body : bodies) {
        testbed.httpDestinationLog().clear();
        auto socket = answeredOnce(port.port);
        // The request with its body in pieces, the last piece with the next request.
        const std::string fine = "GET /keep-open/ HTTP/1.1\r\nHost: http.testbed\r\n" + login() + "\r\n";
        test::writeAll(socket, body.substr(0, body.size() / 2));
        test::writeAll(socket, body.substr(body.size() / 2) + fine);
        const auto echoed = readAnswer(socket);
        ASSERT_TRUE(echoed);
        const auto echo = nlohmann::json::parse(echoed->substr(echoed->find("\r\n\r\n") + 4), nullptr, false);
        ASSERT_FALSE(echo.is_discarded()) << *echoed;
        EXPECT_EQ(echo["body"], pageRequest);
        const auto root = readAnswer(socket);
        ASSERT_TRUE(root);
        EXPECT_NE(root->find(testbed::HttpRootBody), std::string::npos) << *root;
        // The same text as a request of its own is refused.
        test::writeAll(socket, pageRequest);
        EXPECT_EQ(test::readUntilClosed(socket), "");
        EXPECT_EQ(testbed.httpDestinationLog().all().size(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, KeptAlive, test::everyRoad(), roadName);

// curl keeps its connection to the proxy for the next URL: to the same host
// it is served on it, and to another one the close tells it to take a new one.
TEST_F(HttpRoadTest, CurlReusingItsConnectionIsServed) {
    auto& port = openPort(true);
    const auto proxy = proxyArgument(port.port);
    auto same = test::runCurl(proxy + " http://http.testbed/keep-open/ http://http.testbed/keep-open/");
    EXPECT_EQ(same.output, std::string(testbed::HttpRootBody) + testbed::HttpRootBody);
    EXPECT_EQ(testbed.httpDestinationLog().all().size(), 2u);
    EXPECT_EQ(counters().connectRequests, 1u) << "both went through one tunnel";

    const std::string other = "127.0.0.1:" + std::to_string(testbed.httpEndpoint().port());
    auto elsewhere = test::runCurl(proxy + " http://http.testbed/keep-open/ http://" + other + "/keep-open/");
    EXPECT_EQ(elsewhere.output, std::string(testbed::HttpRootBody) + testbed::HttpRootBody);
    EXPECT_EQ(testbed.httpDestinationLog().all().size(), 4u);
    EXPECT_EQ(counters().connectRequests, 3u);
}

// --- requests that are refused before the upstream ----------------------------------------

// A web page whose name was made to resolve to 127.0.0.1 (DNS rebinding)
// sends origin-form requests to the port as to its own server: with the
// headers only browsers send when it asks across sites, and always naming
// the port it was loaded from, the port itself. They are closed unanswered,
// before any upstream. A program set to use the port as its proxy sends
// absolute-form requests or CONNECT, which neither refuses.
TEST_F(HttpRoadTest, AnOriginFormRequestFromAWebPageIsClosedUnanswered) {
    auto& port = openPort(true);
    const std::string self = std::to_string(port.port);
    const std::string pageHeaders = "Origin: https://evil.example\r\nSec-Fetch-Site: cross-site\r\n";
    const struct {
        const char* name;
        std::string request;
        bool served;
    } cases[] = {
        {"origin-form, as a script sends it", "GET /echo HTTP/1.1\r\nHost: http.testbed\r\nAccept: */*\r\n\r\n", true},
        {"origin-form from a rebound page", "GET /echo HTTP/1.1\r\nHost: http.testbed:80\r\n" + pageHeaders + "\r\n",
         false},
        {"origin-form with Origin alone",
         "POST /echo HTTP/1.1\r\nHost: http.testbed\r\nOrigin: null\r\nContent-Length: 0\r\n\r\n", false},
        {"origin-form with Sec-Fetch-Site alone",
         "GET /echo HTTP/1.1\r\nHost: http.testbed\r\nSec-Fetch-Site: cross-site\r\n\r\n", false},
        {"origin-form with Sec-Fetch-Site: none, a typed address",
         "GET / HTTP/1.1\r\nHost: http.testbed\r\nSec-Fetch-Site: none\r\n\r\n", false},
        {"origin-form with another Sec-Fetch header in lower case",
         "GET / HTTP/1.1\r\nHost: http.testbed\r\nsec-fetch-mode: navigate\r\n\r\n", false},
        {"absolute-form with the page's headers",
         "GET http://http.testbed/echo HTTP/1.1\r\nHost: http.testbed\r\n" + pageHeaders + "\r\n", true},
        // A rebound page's own requests are same-origin: on plain http they
        // carry no page header at all, but they name this port.
        {"origin-form naming the port itself, as a rebound page sends it",
         "GET /echo HTTP/1.1\r\nHost: http.testbed:" + self + "\r\nAccept: */*\r\n\r\n", false},
        {"origin-form naming loopback and the port itself",
         "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + self + "\r\n\r\n", false},
        {"origin-form naming the destination's own port", "GET /echo HTTP/1.1\r\nHost: http.testbed:80\r\n\r\n", true},
        {"absolute-form whose Host names the port itself",
         "GET http://http.testbed/echo HTTP/1.1\r\nHost: http.testbed:" + self + "\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t destinationRequests = testbed.httpDestinationLog().all().size();
        const uint64_t streams = counters().streams;
        const std::string answer = exchange(port.port, c.request);
        if (c.served) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
            EXPECT_NE(answer.find("/echo\",\"headers\""), std::string::npos) << answer;
            EXPECT_EQ(testbed.httpDestinationLog().all().size(), destinationRequests + 1);
        } else {
            EXPECT_EQ(answer, "");
            EXPECT_EQ(testbed.httpDestinationLog().all().size(), destinationRequests);
            EXPECT_EQ(counters().streams, streams) << "the upstream was asked";
        }
    }

    // A head whose lines two readers could split two ways is refused whole,
    // as every listener refuses it: an Origin behind a bare line feed is
    // never missed, and nothing reaches the upstream.
    const size_t destinationRequests = testbed.httpDestinationLog().all().size();
    EXPECT_EQ(
        exchange(port.port, "GET /echo HTTP/1.1\r\nHost: http.testbed\r\nX-A: 1\nOrigin: https://evil.example\r\n\r\n"),
        std::string(proxy::kReplyBadRequest));
    EXPECT_EQ(testbed.httpDestinationLog().all().size(), destinationRequests);

    // CONNECT with the same headers, or naming the port itself in Host,
    // opens its tunnel as ever, and what goes through it is not looked at.
    auto socket = test::connectTo(io, port.port);
    test::writeAll(socket, "CONNECT echo.testbed:7 HTTP/1.1\r\nHost: echo.testbed:7\r\n" + pageHeaders + "\r\nping");
    EXPECT_EQ(readExactly(socket, proxy::kReplyConnectionEstablished.size()),
              std::string(proxy::kReplyConnectionEstablished));
    EXPECT_EQ(readExactly(socket, 4), "ping");
    const auto tunnelled = exchange(port.port, "CONNECT http.testbed:80 HTTP/1.1\r\nHost: 127.0.0.1:" + self +
                                                   "\r\n\r\nGET /echo HTTP/1.1\r\nHost: http.testbed:" + self +
                                                   "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(tunnelled.rfind(std::string(proxy::kReplyConnectionEstablished) + "HTTP/1.1 200 OK\r\n", 0), 0u)
        << tunnelled;
}

TEST_F(HttpRoadTest, RequestsBackIntoThisPortAreClosedUnanswered) {
    auto& port = openPort(true);
    const std::string self = std::to_string(port.port);
    EXPECT_EQ(exchange(port.port, "CONNECT 127.0.0.1:" + self + " HTTP/1.1\r\nHost: 127.0.0.1:" + self + "\r\n\r\n"),
              "");
    EXPECT_EQ(exchange(port.port, "CONNECT localhost:" + self + " HTTP/1.1\r\nHost: localhost:" + self + "\r\n\r\n"),
              "");
    // The port holds ::1 too: its other loopback address leads back as well.
    EXPECT_EQ(exchange(port.port, "CONNECT [::1]:" + self + " HTTP/1.1\r\nHost: [::1]:" + self + "\r\n\r\n"), "");
    EXPECT_EQ(
        exchange(port.port, "GET http://127.0.0.1:" + self + "/ HTTP/1.1\r\nHost: 127.0.0.1:" + self + "\r\n\r\n"), "");
    expectNothingUpstream();
}

TEST_F(HttpRoadTest, AnUnreachableDestinationGetsTheProxyError) {
    shortenTimeouts([](Timeouts& t) { t.retryPause = 5ms; });
    auto& port = openPort(true);
    EXPECT_EQ(exchange(port.port, "CONNECT nowhere.invalid:443 HTTP/1.1\r\nHost: nowhere.invalid:443\r\n\r\n"),
              std::string(proxy::kReplyProxyError));
    EXPECT_EQ(exchange(port.port, "GET http://nowhere.invalid/ HTTP/1.1\r\nHost: nowhere.invalid\r\n\r\n"),
              std::string(proxy::kReplyProxyError));
}

struct BadInput {
    std::string label;
    std::string sent;
    std::string answer;
};

class HttpBadInput : public HttpRoadTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(HttpBadInput, GetsAClearAnswerAndNoUpstream) {
    auto& port = openPort(true);
    EXPECT_EQ(exchange(port.port, GetParam().sent), GetParam().answer);
    expectNothingUpstream();
    // The port goes on serving.
    EXPECT_EQ(test::runCurl(proxyArgument(port.port) + " http://http.testbed/").output, testbed::HttpRootBody);
}

std::string headerFlood() {
    std::string flood = "GET http://http.testbed/ HTTP/1.1\r\nHost: http.testbed\r\n";
    while (flood.size() < 40 * 1024) flood += "X-Flood: aaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    return flood + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpBadInput,
    ::testing::Values(
        BadInput{"tls_hello", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11),
                 std::string(proxy::kReplyBadRequest)},
        BadInput{"one_word", "HELLO\r\n\r\n", std::string(proxy::kReplyBadRequest)},
        BadInput{"missing_host", "GET /echo HTTP/1.1\r\nAccept: */*\r\n\r\n", std::string(proxy::kReplyBadRequest)},
        BadInput{"bare_line_feeds", "GET /echo HTTP/1.1\nHost: http.testbed\n\n", std::string(proxy::kReplyBadRequest)},
        BadInput{"header_flood", headerFlood(), std::string(proxy::kReplyHeadTooLarge)},
        BadInput{"endless_target", "GET http://http.testbed/" + std::string(40 * 1024, 'a'),
                 std::string(proxy::kReplyHeadTooLarge)},
        BadInput{"absurd_port", "CONNECT http.testbed:99999999999 HTTP/1.1\r\nHost: http.testbed\r\n\r\n",
                 std::string(proxy::kReplyProxyError)},
        BadInput{"control_in_host", std::string("CONNECT http\x01testbed:80 HTTP/1.1\r\nHost: http.testbed\r\n\r\n"),
                 std::string(proxy::kReplyProxyError)},
        BadInput{"no_host_in_url", "GET http:///echo HTTP/1.1\r\nHost: http.testbed\r\n\r\n",
                 std::string(proxy::kReplyProxyError)},
        // Where the body ends, and so where a next request would begin, cannot be known.
        BadInput{"body_end_unknown",
                 "POST http://http.testbed/echo HTTP/1.1\r\nHost: http.testbed\r\nTransfer-Encoding: gzip\r\n\r\n",
                 std::string(proxy::kReplyBadRequest)},
        BadInput{"two_body_framings",
                 "POST http://http.testbed/echo HTTP/1.1\r\nHost: http.testbed\r\nContent-Length: 3\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n",
                 std::string(proxy::kReplyBadRequest)},
        BadInput{"a_length_list_alike",
                 "POST http://http.testbed/echo HTTP/1.1\r\nHost: http.testbed\r\nContent-Length: 2, 2\r\n\r\nhi",
                 std::string(proxy::kReplyBadRequest)},
        BadInput{"a_length_field_twice",
                 "POST http://http.testbed/echo HTTP/1.1\r\nHost: http.testbed\r\nContent-Length: 2\r\n"
                 "Content-Length: 2\r\n\r\nhi",
                 std::string(proxy::kReplyBadRequest)}),
    [](const auto& info) { return info.param.label; });

// A chunked body whose chunk size line the port cannot read gets the 400 a
// head it cannot read gets, byte for byte, on either road, whether the body
// came with its head or once the request was on its way; the port goes on
// serving. An extension of control bytes or a bare CR is such a line: other
// readers may end the line there.
TEST_F(HttpRoadTest, AChunkSizeThePortCannotReadGetsBadRequest) {
    const std::string head =
        "POST http://http.testbed/echo HTTP/1.1\r\nHost: http.testbed\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* name;
        std::string size;
    } cases[] = {
        {"letters", "zz"},
        {"past 64 bits", "ffffffffffffffffff"},
        {"sixteen digits", "1000000000000000"},
        {"a sign", "-5"},
        {"none", ""},
        {"an extension of control bytes", "5;\x01\x02"},
        {"an extension with a bare CR", "5;a\rb"},
        {"an extension without a name", "5;=1"},
    };
    for (const bool quic : {true, false}) {
        auto& port = openPort(quic);
        auto engine = engineOf(port);
        ASSERT_TRUE(engine);
        for (const auto& c : cases) {
            for (const bool withHead : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (quic ? ", QUIC" : ", direct") +
                             (withHead ? ", with its head" : ", after its head"));
                const std::string body = c.size + "\r\nhello\r\n0\r\n\r\n";
                auto socket = test::connectTo(io, port.port);
                if (withHead) {
                    test::writeAll(socket, head + body);
                } else {
                    test::writeAll(socket, head);
                    ASSERT_TRUE(test::eventually([&] { return engine->forwardCount() == 1; }));
                    test::writeAll(socket, body);
                }
                EXPECT_EQ(test::readUntilClosed(socket), std::string(proxy::kReplyBadRequest));
                ASSERT_TRUE(test::eventually([&] { return engine->forwardCount() == 0; }));
            }
        }
        EXPECT_EQ(test::runCurl(proxyArgument(port.port) + " http://http.testbed/").output, testbed::HttpRootBody);
    }
}

// Behind a request still to be answered, a 400 would be read as its answer:
// a later request's chunk size the port cannot read ends the connection
// once the answer before it has come whole.
TEST_F(HttpRoadTest, APipelinedRequestWhoseChunkSizeCannotBeReadLeavesTheAnswerBeforeItWhole) {
    auto& port = openPort(true);
    auto socket = test::connectTo(io, port.port);
    test::writeAll(socket,
                   "GET http://http.testbed/keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\n\r\n"
                   "POST /keep-open/echo HTTP/1.1\r\nHost: http.testbed\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "zz\r\nhello\r\n0\r\n\r\n");
    const auto first = readAnswer(socket);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *first;
    EXPECT_EQ(test::readUntilClosed(socket), "");
}

// A destination that answers before the body came (the echo service sends
// the head back at once) has begun the answer: the chunk size the port
// cannot read ends the connection with nothing added to it.
TEST_F(HttpRoadTest, AChunkSizeThePortCannotReadAfterTheAnswerBeganAddsNothingToIt) {
    auto& port = openPort(true);
    auto socket = test::connectTo(io, port.port);
    test::writeAll(socket, "POST http://echo.testbed:7/ HTTP/1.1\r\nHost: echo.testbed:7\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n");
    std::string echoed;
    while (!echoed.ends_with("\r\n\r\n")) {
        auto byte = readExactly(socket, 1);
        ASSERT_TRUE(byte) << echoed;
        echoed += *byte;
    }
    test::writeAll(socket, "zz\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(test::readUntilClosed(socket), "");
}

TEST_F(HttpRoadTest, AHalfHeadThenCloseEndsQuietly) {
    auto& port = openPort(true);
    auto socket = test::connectTo(io, port.port);
    test::writeAll(socket, "GET http://http.testbed/ HTTP/1.1\r\nHost: ht");
    socket.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(test::readUntilClosed(socket), "");
    expectNothingUpstream();
}

TEST_F(HttpRoadTest, AStalledHeadIsClosedRealTime) {
    shortenTimeouts([](Timeouts& t) { t.clientHandshake = 150ms; });
    auto& port = openPort(true);
    auto socket = test::connectTo(io, port.port);
    const auto began = std::chrono::steady_clock::now();
    test::writeAll(socket, "GET http://http.testbed/ HTTP/1.1\r\n");
    EXPECT_TRUE(test::peerClosed(socket, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 140ms);
}

// --- what a close line counts -------------------------------------------------------------

// A client's close line counts every byte it sent to its destination and
// every byte it got from there, as the port's traffic counters do, each
// once: a plain request's head goes to the destination and is counted as the
// client sent it (not as it goes upstream, with the local login taken out);
// a CONNECT and its answer stay between the client and the port, as a
// SOCKS5 handshake does.
TEST_F(HttpRoadTest, ACloseLineCountsWhatTheClientSentAndGot) {
    std::mutex mutex;
    std::vector<std::string> closes;
    log::setSinkForTesting([&](log::Stream, std::string_view line) {
        std::lock_guard lock(mutex);
        closes.push_back(test::splitLogLine(line).text);
    });
    const auto closeLineOf = [&](const tcp::socket& client) -> std::optional<std::string> {
        const std::string prefix = "conn 127.0.0.1:" + std::to_string(client.local_endpoint().port()) + " closed: ";
        std::lock_guard lock(mutex);
        for (const auto& line : closes) {
            if (line.starts_with(prefix)) return line;
        }
        return std::nullopt;
    };
    const std::string login = "Proxy-Authorization: Basic " + kRight + "\r\n";
    const struct {
        const char* name;
        std::string handshake;  // sent first, and its answer read, uncounted
        std::string request;
    } cases[] = {
        {"a plain GET", "",
         "GET http://http.testbed/bytes/1000 HTTP/1.1\r\nHost: http.testbed\r\nProxy-Connection: Keep-Alive\r\n" +
             login + "\r\n"},
        {"a POST with its body behind its head", "",
         "POST http://http.testbed/echo HTTP/1.1\r\nHost: http.testbed\r\n" + login +
             "Content-Length: 10\r\n\r\n0123456789"},
        {"a GET through CONNECT", "CONNECT http.testbed:80 HTTP/1.1\r\nHost: http.testbed:80\r\n" + login + "\r\n",
         "GET /bytes/1000 HTTP/1.1\r\nHost: http.testbed\r\nConnection: close\r\n\r\n"},
    };
    useLocalAuth(true);
    auto& port = openPort(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const proxy::TrafficCounts before = port.server()->metricSnapshot();
        auto socket = test::connectTo(io, port.port);
        if (!c.handshake.empty()) {
            test::writeAll(socket, c.handshake);
            EXPECT_EQ(readExactly(socket, proxy::kReplyConnectionEstablished.size()),
                      proxy::kReplyConnectionEstablished);
        }
        test::writeAll(socket, c.request);
        const auto got = test::readUntilClosed(socket);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *got;
        socket.shutdown(tcp::socket::shutdown_send);
        ASSERT_TRUE(test::eventually([&] { return closeLineOf(socket).has_value(); }));
        const std::string counts = "; " + std::to_string(c.request.size()) + " bytes from the client, " +
                                   std::to_string(got->size()) + " to it; ";
        EXPECT_NE(closeLineOf(socket)->find(counts), std::string::npos) << *closeLineOf(socket) << "\n" << counts;
        const proxy::TrafficCounts after = port.server()->metricSnapshot();
        EXPECT_EQ(after.download - before.download, static_cast<int64_t>(c.request.size()));
        EXPECT_EQ(after.upload - before.upload, static_cast<int64_t>(got->size()));
    }
    log::setSinkForTesting({});
}

// --- the engine's Close -----------------------------------------------------------------------

TEST_F(HttpRoadTest, CloseEndsEveryTunnelAndEmptiesTheList) {
    auto& port = openPort(true);
    std::vector<tcp::socket> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(test::connectTo(io, port.port));
        test::writeAll(clients.back(), "CONNECT echo.testbed:7 HTTP/1.1\r\nHost: echo.testbed:7\r\n\r\n");
        EXPECT_TRUE(readExactly(clients.back(), proxy::kReplyConnectionEstablished.size()));
    }
    auto engine = engineOf(port);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(test::eventually([&] { return engine->forwardCount() == 2; }));
    engine->Close();
    for (auto& client : clients) EXPECT_TRUE(test::peerClosed(client, 2s));
    EXPECT_EQ(engine->forwardCount(), 0u);
}

}  // namespace
}  // namespace zantaro::core
