// The local HTTP API against clients that misbehave: wrong paths and methods,
// unusable arguments, oversized or malformed requests, clients that stall,
// crowds of clients. Each is a real socket on loopback; after each, a normal
// request must still be served.
#include "api_server/api_server.h"

#include "settings.h"
#include "support/free_ports.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "timeouts.h"
#include "utils/history_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::core::api_server {
namespace {

using namespace std::chrono_literals;
using test::readable;

// Short enough that the stalling cases finish quickly, long enough that a
// loaded machine never runs a well-behaved exchange into it.
constexpr auto kRequestDeadline = 1000ms;
const std::string kEmptyStatus = R"({"error":false,"message":"Success","data":null})";
// Text replies end their last line.
const std::string kRangeText = "The number of extractions is too large, exceeding the set port range\n";
const std::string kInvalid = "Invalid Argument\n";

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

enum class Sent { All, Closed, Stalled };

// What a misbehaving client sends, and what to call it in a failure.
struct NamedBytes {
    std::string name;
    std::string bytes;
};

// One client connection to the API that writes exactly the bytes it is given
// and bounds every wait.
class RawClient {
public:
    // The socket is made at once; `connectNow` false leaves the connect for
    // later, when no descriptor may be left to make one.
    explicit RawClient(int64_t port, bool connectNow = true) : socket_(io()), port_(port) {
        socket_.open(boost::asio::ip::tcp::v4());
        if (connectNow) connect();
    }

    bool connect() {
        boost::system::error_code error;
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port_)}, error);
        connected_ = !error;
        if (connected_) socket_.non_blocking(true);
        return connected_;
    }

    bool connected() const { return connected_; }

    // Writes `bytes` until they are all taken, the server closes, or it stops
    // taking them for `wait`; `taken` counts what the kernel accepted.
    Sent send(std::string_view bytes, std::chrono::milliseconds wait = 5000ms, size_t* taken = nullptr) {
        while (!bytes.empty()) {
            pollfd entry{socket_.native_handle(), POLLOUT, 0};
            if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1) return Sent::Stalled;
            if (entry.revents & (POLLERR | POLLHUP)) return Sent::Closed;
            boost::system::error_code error;
            const size_t n = socket_.write_some(boost::asio::buffer(bytes.data(), bytes.size()), error);
            if (error == boost::asio::error::would_block) continue;
            if (error) return Sent::Closed;
            bytes.remove_prefix(n);
            if (taken) *taken += n;
        }
        return Sent::All;
    }

    Sent get(const std::string& target, const std::string& method = "GET") {
        return send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    // The next reply on the connection; nothing when the server closed or
    // went quiet first. A reply to HEAD has no body whatever its length says.
    std::optional<Reply> readReply(bool head = false, std::chrono::milliseconds wait = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        size_t headerEnd;
        while ((headerEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(deadline)) return std::nullopt;
        }
        Reply reply;
        std::istringstream lines(pending_.substr(0, headerEnd));
        std::string line;
        std::getline(lines, line);
        if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) return std::nullopt;
        reply.status = std::stoi(line.substr(9, 3));
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        pending_.erase(0, headerEnd + 4);
        const size_t length =
            head || !reply.headers.count("content-length") ? 0 : std::stoul(reply.headers["content-length"]);
        while (pending_.size() < length) {
            if (!fill(deadline)) return std::nullopt;
        }
        reply.body = pending_.substr(0, length);
        pending_.erase(0, length);
        return reply;
    }

    // True when the server ends the connection (end of stream or reset)
    // within `wait`; replies it sends first are read and dropped.
    bool closedWithin(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readable(socket_.native_handle(), left)) return false;
            char buffer[4096];
            boost::system::error_code error;
            socket_.read_some(boost::asio::buffer(buffer), error);
            if (error == boost::asio::error::would_block) continue;
            if (error) return true;
        }
    }

private:
    bool fill(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(socket_.native_handle(), left)) return false;
        char buffer[16 * 1024];
        boost::system::error_code error;
        const size_t n = socket_.read_some(boost::asio::buffer(buffer), error);
        if (error == boost::asio::error::would_block) return true;
        if (error) return false;
        pending_.append(buffer, n);
        return true;
    }

    // One context for every client: only their own sockets use descriptors.
    static boost::asio::io_context& io() {
        static auto* context = new boost::asio::io_context;
        return *context;
    }

    boost::asio::ip::tcp::socket socket_;
    int64_t port_;
    bool connected_ = false;
    std::string pending_;
};

class ApiBadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& settings = Settings::instance();
        settings.resetForTesting();
        settings.dataFilePath.set(folder.file("CORESQ"));
        start = test::findFreePortRange(4);
        ASSERT_NE(start, 0);
        settings.setPortRange({start, 4, "127.0.0.1:%d"});
        Timeouts timeouts;
        timeouts.apiIdle = kRequestDeadline;
        Timeouts::setForTesting(timeouts);
        History::instance().resetForTesting();
        apiPort = test::findFreePortRange(1);
        ASSERT_TRUE(ApiServer::instance().StartHTTP(apiPort));
    }

    void TearDown() override {
        ApiServer::instance().Stop();
        History::instance().resetForTesting();
        Timeouts::resetForTesting();
    }

    // A well-behaved client on a fresh connection is answered as usual.
    void expectStillServed(const std::string& after) {
        RawClient client(apiPort);
        ASSERT_TRUE(client.connected()) << after;
        ASSERT_EQ(client.get("/api/port_status?t=2"), Sent::All) << after;
        auto reply = client.readReply();
        ASSERT_TRUE(reply.has_value()) << after;
        EXPECT_EQ(reply->status, 200) << after;
        EXPECT_EQ(reply->body, kEmptyStatus) << after;
    }

    void relaxRequestDeadline() {
        Timeouts timeouts;
        timeouts.apiIdle = 10s;
        Timeouts::setForTesting(timeouts);
    }

    test::TempDir folder;
    int64_t start = 0;
    int64_t apiPort = 0;
};

TEST_F(ApiBadInputTest, UnknownPathsAreNotFoundAndEveryMethodReachesItsRoute) {
    const struct {
        std::string method;
        std::string target;
        int status;
    } cases[] = {
        {"GET", "/api/unknown", 404},
        {"GET", "/API/port_status", 404},
        {"GET", "/api//port_status", 404},
        {"GET", "//api/port_status", 404},
        {"GET", "/api/port_status/extra", 404},
        {"GET", "/api/port_status%2F", 404},
        {"GET", "/api", 404},
        {"OPTIONS", "*", 404},
        {"POST", "/api/port_status", 200},
        {"PUT", "/api/port_status", 200},
        {"DELETE", "/api/port_status", 200},
        {"PATCH", "/api/port_status", 200},
        {"OPTIONS", "/api/port_status", 200},
        {"BREW", "/api/port_status", 200},
    };
    RawClient client(apiPort);  // one kept-alive connection for all of them
    for (const auto& c : cases) {
        const std::string name = c.method + " " + c.target;
        ASSERT_EQ(client.get(c.target, c.method), Sent::All) << name;
        auto reply = client.readReply();
        ASSERT_TRUE(reply.has_value()) << name;
        EXPECT_EQ(reply->status, c.status) << name;
        EXPECT_EQ(reply->body, c.status == 404 ? "404 page not found\n" : "") << name;
    }
    ASSERT_NO_FATAL_FAILURE(expectStillServed("unknown paths"));
}

TEST_F(ApiBadInputTest, AHeadRequestGetsTheHeadersButNoBody) {
    RawClient client(apiPort);
    ASSERT_EQ(client.get("/api/port_status?t=2", "HEAD"), Sent::All);
    auto head = client.readReply(/*head=*/true);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->headers["content-length"], std::to_string(kEmptyStatus.size()));
    // The next reply on the connection starts where the HEAD reply ended.
    ASSERT_EQ(client.get("/api/unknown"), Sent::All);
    auto next = client.readReply();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->status, 404);
    EXPECT_EQ(next->body, "404 page not found\n");
}

TEST_F(ApiBadInputTest, ArgumentsThatAreNotUsableNumbersAreRefused) {
    const std::string last = std::to_string(start + 3);
    // The first port with its last digit escaped once more: a value is decoded
    // once, so this is not a number.
    const std::string first = std::to_string(start);
    const std::string escapedTwice = first.substr(0, first.size() - 1) + "%253" + first.back();
    const struct {
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        // Counts and ports beyond 64 bits, or so large that adding them overflows.
        {"/api/proxy?num=9223372036854775807", 406, kRangeText},
        {"/api/proxy?num=1&port=9223372036854775807", 406, kRangeText},
        {"/api/proxy?num=99999999999999999999", 406, kRangeText},
        {"/api/proxy?num=-99999999999999999999", 406, kInvalid},
        {"/api/proxy?num=0", 406, "The number of extractions is too small, it must be at least 1\n"},
        {"/api/proxy?num=1e3", 406, kInvalid},
        {"/api/proxy?num=0x10", 406, kInvalid},
        {"/api/proxy?num=2&port=" + last, 406, kRangeText},
        {"/api/proxy?num=1&t=%00", 406, "The t parameter is entered incorrectly, please enter 1 or 2\n"},
        {"/api/forward?port=abc&id=x", 406, kInvalid},
        {"/api/forward?port=-1&id=x", 406, kInvalid},
        {"/api/forward?port=99999999999999999999&id=x", 406, kRangeText},
        {"/api/set_port_range?start_port=abc&port_num=5", 406, kInvalid},
        {"/api/set_port_range?start_port=30000&port_num=abc", 406, kInvalid},
        {"/api/set_port_range?start_port=30000&port_num=-3", 406, kInvalid},
        // A range must be made of TCP ports.
        {"/api/set_port_range?start_port=-5&port_num=10", 406, kInvalid},
        {"/api/set_port_range?start_port=70000&port_num=1", 406, kInvalid},
        {"/api/set_port_range?start_port=65530&port_num=10", 406, kInvalid},
        {"/api/set_port_range?start_port=9223372036854775807&port_num=10", 406, kInvalid},
        // A list with an entry that is no port: nothing is done.
        {"/api/port_free?ports=abc,,-1,99999999999999999999,1e5", 406, kInvalid},
        {"/api/port_free?ports=%2C%2C", 406, kInvalid},
        {"/api/port_check?ports=abc,-1,%FF,+-" + first + "&t=2", 406, R"({"error":true,"message":"Invalid Argument"})"},
        {"/api/port_check?ports=" + escapedTwice + "&t=2", 406, R"({"error":true,"message":"Invalid Argument"})"},
        {"/api/today_list?limit=abc", 406, kInvalid},
    };
    RawClient client(apiPort);
    for (const auto& c : cases) {
        ASSERT_EQ(client.get(c.target), Sent::All) << c.target;
        auto reply = client.readReply();
        ASSERT_TRUE(reply.has_value()) << c.target;
        EXPECT_EQ(reply->status, c.status) << c.target;
        EXPECT_EQ(reply->body, c.body) << c.target;
    }
    EXPECT_EQ(Settings::instance().startPort(), start);  // no refused range was applied
    EXPECT_EQ(Settings::instance().portRange().portCount, 4);
    ASSERT_NO_FATAL_FAILURE(expectStillServed("unusable arguments"));
}

TEST_F(ApiBadInputTest, OversizedRequestsAreRefusedWithoutBeingBuffered) {
    const std::string mib(1024 * 1024, 'a');
    std::string manyHeaders;
    for (int i = 0; i < 10'000; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    const NamedBytes cases[] = {
        {"a query string of 1 MiB", "GET /api/port_status?x=" + mib + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"a header of 1 MiB", "GET /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + mib + "\r\n\r\n"},
        {"ten thousand headers", "GET /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\n" + manyHeaders + "\r\n"},
        {"a body that says 1 GB",
         "POST /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\n\r\n" + mib},
        {"a chunked body of 1 MiB",
         "POST /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + mib},
    };
    for (const auto& c : cases) {
        RawClient client(apiPort);
        const Sent sent = client.send(c.bytes);
        EXPECT_NE(sent, Sent::Stalled) << c.name;
        auto reply = client.readReply();
        if (reply) {
            EXPECT_GE(reply->status, 400) << c.name;
        }
        EXPECT_TRUE(client.closedWithin(5000ms)) << c.name;
        ASSERT_NO_FATAL_FAILURE(expectStillServed(c.name));
    }

    // A header block that never ends: the server stops taking it long before
    // the client is done, so it cannot be holding it in memory.
    RawClient endless(apiPort);
    ASSERT_EQ(endless.send("GET /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Endless: "), Sent::All);
    size_t taken = 0;
    Sent sent = Sent::All;
    for (int i = 0; i < 256 && sent == Sent::All; ++i) sent = endless.send(mib, 5000ms, &taken);
    EXPECT_EQ(sent, Sent::Closed);
    EXPECT_LT(taken, 32u * 1024 * 1024);
    ASSERT_NO_FATAL_FAILURE(expectStillServed("an endless header"));
}

TEST_F(ApiBadInputTest, ALongButReasonableQueryIsServed) {
    RawClient client(apiPort);
    ASSERT_EQ(client.get("/api/port_status?t=2&note=" + std::string(8 * 1024, 'n')), Sent::All);
    auto reply = client.readReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, kEmptyStatus);
}

TEST_F(ApiBadInputTest, MalformedRequestsGetABadRequestAndTheConnectionCloses) {
    const NamedBytes cases[] = {
        {"no request line", "GARBAGE\r\n\r\n"},
        {"binary bytes", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\0\0\r\n\r\n", 17)},
        {"a header without a colon", "GET /api/port_status HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n"},
        {"a negative length", "POST /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n"},
        {"two lengths",
         "POST /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"a bad chunk size",
         "POST /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
        {"a control byte in the target", std::string("GET /api/port_status\0 HTTP/1.1\r\n\r\n", 34)},
        {"an unknown version", "GET /api/port_status HTTP/x.y\r\n\r\n"},
        {"an empty version", "GET /api/port_status \r\n"},
        {"an empty version and the head's end", "GET /api/port_status \r\n\r\n"},
        {"no version", "GET /api/port_status\r\n"},
        {"a short version", "GET /api/port_status HTTP/1\r\n"},
    };
    for (const auto& c : cases) {
        RawClient client(apiPort);
        ASSERT_NE(client.send(c.bytes), Sent::Stalled) << c.name;
        auto reply = client.readReply();
        ASSERT_TRUE(reply.has_value()) << c.name;
        EXPECT_EQ(reply->status, 400) << c.name;
        EXPECT_EQ(reply->headers["connection"], "close") << c.name;
        EXPECT_TRUE(client.closedWithin(5000ms)) << c.name;
        ASSERT_NO_FATAL_FAILURE(expectStillServed(c.name));
    }
}

// A reply whose status forbids the body it carries still answers its client,
// and its request counts as finished: a stop does not wait for it.
TEST_F(ApiBadInputTest, RepliesThatCannotBeSentAsTheyStandAreAnsweredAndFinish) {
    Routes routes;
    for (const int64_t status : {101, 204, 304}) {
        routes["/api/" + std::to_string(status)].handler = [status](ApiRequest) -> boost::asio::awaitable<RouteResult> {
            co_return RouteResult{{status, "service message", kTextType}, {}};
        };
    }
    ApiServer::instance().setRoutesForTesting(routes);
    ASSERT_TRUE(ApiServer::instance().StartHTTP(apiPort));
    RawClient client(apiPort);
    for (const int64_t status : {101, 204, 304}) {
        const std::string name = std::to_string(status);
        ASSERT_EQ(client.get("/api/" + name), Sent::All) << name;
        auto reply = client.readReply();
        ASSERT_TRUE(reply.has_value()) << name;
        EXPECT_EQ(reply->status, 500) << name;
    }
    ApiServer::instance().setRoutesForTesting(std::nullopt);

    ApiServer::instance().setStopDeadlineForTesting(60s);
    const auto before = std::chrono::steady_clock::now();
    ApiServer::instance().Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    ApiServer::instance().setStopDeadlineForTesting(5s);
}

// The deadline covers the whole request, so neither silence nor a trickle of
// bytes keeps a connection (and its task) alive.
TEST_F(ApiBadInputTest, AClientThatStallsIsDisconnectedAtTheRequestDeadline) {
    const NamedBytes cases[] = {
        {"nothing sent", ""},
        {"half a request line", "GET /api/port"},
        {"headers without their end", "GET /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"a body shorter than its length",
         "POST /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nabc"},
    };
    for (const auto& c : cases) {
        // Taken before the connect: the deadline starts at the accept, never earlier.
        const auto before = std::chrono::steady_clock::now();
        RawClient client(apiPort);
        ASSERT_EQ(client.send(c.bytes), Sent::All) << c.name;
        EXPECT_TRUE(client.closedWithin(5000ms)) << c.name;
        EXPECT_GE(std::chrono::steady_clock::now() - before, kRequestDeadline - 50ms) << c.name;
        ASSERT_NO_FATAL_FAILURE(expectStillServed(c.name));
    }

    RawClient idle(apiPort);  // kept alive after one reply, then silent
    ASSERT_EQ(idle.get("/api/port_status"), Sent::All);
    ASSERT_TRUE(idle.readReply().has_value());
    EXPECT_TRUE(idle.closedWithin(5000ms));

    RawClient trickle(apiPort);
    const std::string request = "GET /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 's');
    const auto began = std::chrono::steady_clock::now();
    bool closed = false;
    for (char byte : request) {
        if (trickle.send(std::string_view(&byte, 1)) != Sent::All || trickle.closedWithin(40ms)) {
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    ASSERT_NO_FATAL_FAILURE(expectStillServed("a trickling client"));
}

// As the API ships, in real time: a kept-alive connection that asks nothing
// more ends after a short idle limit, each reply granting no more than that,
// so a crowd of idle connections gives its descriptors back soon.
TEST_F(ApiBadInputTest, AKeptAliveConnectionLeftIdleEndsAfterTheShortIdleLimit) {
    Timeouts::resetForTesting();
    const auto idle = Timeouts::current().apiIdle;
    EXPECT_LE(idle, 10s);
    RawClient client(apiPort);
    for (int request = 0; request < 2; ++request) {
        ASSERT_EQ(client.get("/api/port_status?t=2"), Sent::All) << request;
        ASSERT_TRUE(client.readReply().has_value()) << request;
    }
    const auto replied = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.closedWithin(idle + 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - replied, idle - 100ms);
}

TEST_F(ApiBadInputTest, TwoHundredParallelClientsAreAllServed) {
    constexpr int kClients = 200;
    constexpr int kRounds = 3;
    relaxRequestDeadline();  // a loaded machine may take a while to get round them all
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(apiPort));
        ASSERT_TRUE(clients.back()->connected()) << i;
    }
    // Every client has a request in flight before any reply is read.
    int served = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (auto& client : clients) ASSERT_EQ(client->get("/api/port_status?t=2"), Sent::All);
        for (auto& client : clients) {
            auto reply = client->readReply();
            if (reply && reply->status == 200 && reply->body == kEmptyStatus) ++served;
        }
    }
    EXPECT_EQ(served, kClients * kRounds);

    // The same crowd from threads of their own, each on a new connection.
    std::atomic<int> servedByThreads{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([this, &servedByThreads] {
            RawClient client(apiPort);
            if (client.get("/api/port_status?t=2") != Sent::All) return;
            auto reply = client.readReply();
            if (reply && reply->status == 200) ++servedByThreads;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(servedByThreads.load(), kClients);
}

// Clients that take every file descriptor make accepting fail for a while;
// the API must take up accepting again once they are gone.
TEST_F(ApiBadInputTest, RunningOutOfDescriptorsDoesNotStopTheApi) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime opens pipes of its own to check memory; with no
    // descriptor left it reports faults that are not there.
    GTEST_SKIP() << "needs every descriptor, which the sanitizer runtime cannot spare";
#endif
    relaxRequestDeadline();
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    RawClient client(apiPort, /*connectNow=*/false);
    std::vector<int> filler;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        filler.push_back(fd);
    }
    ASSERT_EQ(errno, EMFILE);
    ASSERT_FALSE(filler.empty());
    ASSERT_TRUE(client.connect());  // takes no descriptor here, but one in the server
    ASSERT_EQ(client.get("/api/port_status?t=2"), Sent::All);
    std::this_thread::sleep_for(200ms);  // the server tries to accept and cannot
    for (int fd : filler) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &original);

    auto reply = client.readReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    ASSERT_NO_FATAL_FAILURE(expectStillServed("running out of descriptors"));
}

}  // namespace
}  // namespace zantaro::core::api_server
