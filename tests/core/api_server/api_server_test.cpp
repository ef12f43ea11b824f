// The local HTTP API as a script on the machine uses it: real requests with
// curl against the core, forwarding proxies of the stand-in service.
#include "api_server/api_server.h"
#include "api_server/request_source.h"
#include "api_server/requests.h"

#include "descriptor_limit.h"
#include "descriptor_reserve.h"
#include "mgr/port_owner.h"
#include "mgr/unheld_ports.h"
#include "socket_owner.h"
#include "machine_address.h"
#include "support/api_fixture.h"
#include "support/core_async.h"
#include "support/listening_sockets.h"
#include "support/loopback.h"
#include "support/network_address_here.h"
#include "support/other_account.h"
#include "support/port_taker.h"
#include "support/renames_onto.h"
#include "testbed/rest/service_routes.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace zantaro::core::api_server {
namespace {

using channel::PacketType;
using test::ApiFixture;
using test::RenamesOnto;
using namespace std::chrono_literals;

struct HttpReply {
    int status = 0;
    std::string contentType;
    std::string body;
};

// An IPv4 address of this machine beside loopback, or nothing.
std::string lanAddress() {
    return test::NetworkAddressHere::machineAddress();
}

class ApiServerTest : public ApiFixture {
protected:
    // The address format, the range put back at its start.
    uint8_t setFormat(const std::string& format) {
        return SetSetting(start, kPortCount, format.data(), static_cast<int64_t>(format.size()), "sock", "sock");
    }

    // Another account binding and listening in a loop on every address of
    // the API's port, past its first rounds; null when it could not start.
    std::unique_ptr<test::PortTakerOfNobody> grabTheApisPortOnEveryAddress() const {
        namespace ip = boost::asio::ip;
        const auto port = static_cast<uint16_t>(apiPort);
        auto grab = std::make_unique<test::PortTakerOfNobody>(
            std::vector<ip::tcp::endpoint>{{ip::address_v4::any(), port}, {ip::address_v6::any(), port}},
            test::PortTakerOfNobody::Way::Grab);
        if (!grab->running() || !grab->waitRounds(20)) return nullptr;
        return grab;
    }

    // One request with curl; extra arguments go before the URL.
    HttpReply get(const std::string& target, const std::string& extra = "", int64_t port = 0,
                  const std::string& host = "127.0.0.1") {
        const std::string url = "http://" + host + ":" + std::to_string(port ? port : apiPort) + target;
        const std::string command = "curl -s -g --max-time 20 -o - -w '\\n%{http_code} %{content_type}' " + extra +
                                    " '" + url + "' 2>/dev/null";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t count;
            while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
            ::pclose(pipe);
        }
        HttpReply reply;
        const auto newline = output.rfind('\n');
        if (newline == std::string::npos) return reply;
        reply.body = output.substr(0, newline);
        const std::string tail = output.substr(newline + 1);
        reply.status = std::atoi(tail.c_str());
        reply.contentType = tail.substr(tail.find(' ') + 1);
        return reply;
    }

    // One GET on a connection of its own to the API at `address`, with the
    // header lines given ("Name: value\r\n" each) and a Host naming that
    // address unless they carry one: quicker than a curl where a table sends
    // hundreds of requests.
    HttpReply ask(const std::string& target, const std::string& headerLines, const std::string& address = "127.0.0.1",
                  int64_t to = 0) {
        namespace ip = boost::asio::ip;
        const auto where = ip::make_address(address);
        const std::string port = std::to_string(to ? to : apiPort);
        const bool namesHost = headerLines.starts_with("Host:") || headerLines.find("\r\nHost:") != std::string::npos;
        const std::string host = where.is_v6() ? "[" + address + "]:" + port : address + ":" + port;
        boost::asio::io_context io;
        ip::tcp::socket socket(io);
        boost::system::error_code error;
        socket.connect({where, static_cast<uint16_t>(to ? to : apiPort)}, error);
        if (error) return {};
        test::writeAll(socket, "GET " + target + " HTTP/1.1\r\n" + (namesHost ? "" : "Host: " + host + "\r\n") +
                                   headerLines + "Connection: close\r\n\r\n");
        const std::string raw = test::readUntilClosed(socket, std::chrono::seconds(20)).value_or("");
        HttpReply reply;
        if (!raw.starts_with("HTTP/1.1 ")) return reply;
        reply.status = std::atoi(raw.c_str() + 9);
        const auto bodyAt = raw.find("\r\n\r\n");
        if (bodyAt != std::string::npos) reply.body = raw.substr(bodyAt + 4);
        return reply;
    }

    std::string endpoint(int64_t port) { return "127.0.0.1:" + std::to_string(port); }

    // Requests that asked the service for proxies or lists: what spends the
    // account. A forward's traffic reports and configuration reads may come
    // at any time and spend nothing.
    size_t spendingRequests() {
        size_t count = 0;
        for (const char* path : {testbed::paths::RequestConnect, testbed::paths::RequestMultipleConnect,
                                 testbed::paths::ListToday, testbed::paths::ListFavorite}) {
            count += requestsTo(path);
        }
        return count;
    }

    // The history's records once `count` of them are there: each is written
    // right after its reply went out, so it may trail the client a moment.
    std::vector<nlohmann::json> history(size_t count) {
        std::vector<nlohmann::json> records;
        test::eventually([&] {
            records = historyNow();
            return records.size() >= count;
        });
        return records;
    }

    // Restores one saved forward, of proxy "saved-proxy" (192.0.2.7, Lyon),
    // on `port`; with the port held by another program, it waits for it.
    void restoreSavedForwardOn(int64_t port) {
        const auto& proxy = testbed.proxyOnUpstream(1);
        ProxyConfig saved;
        saved.ProxyId = saved.OriginProxyId = "saved-proxy";
        saved.PublicIp = "192.0.2.7";
        saved.City = "Lyon";
        saved.Username = proxy.username;
        saved.Password = proxy.password;
        saved.ProxyURL = "socks5://" + testbed.upstream(1).address();
        saved.BindingType = "sock";
        saved.Index = port;
        auto& settings = Settings::instance();
        ASSERT_EQ(saveDataFile(settings.dataFilePath.get(), {saved}, settings.dataFileKey.get()), "");
        const std::string path = settings.dataFilePath.get();
        ::RestoreData(path.data(), static_cast<int64_t>(path.size()));
        ASSERT_TRUE(recorder->waitFor(PacketType::RestoreCompleted));
        ASSERT_TRUE(Registry::instance().isWaiting(port));
    }

    std::vector<nlohmann::json> historyNow() {
        std::vector<nlohmann::json> records;
        std::istringstream lines(test::TempDir::read(folder.file("zantaro_history.log")));
        std::string line;
        while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
        return records;
    }
};

TEST_F(ApiServerTest, ProxyBindsTheRequestedNumberOfPortsAndRecordsTheRequest) {
    auto text = get("/api/proxy?num=3");
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.contentType, kTextType);
    // Each line ends, the last one too, so a shell's "while read" gets every port.
    EXPECT_EQ(text.body, endpoint(start) + "\n" + endpoint(start + 1) + "\n" + endpoint(start + 2) + "\n");
    EXPECT_EQ(Registry::instance().record(start)->ProxyId, "api");

    auto json = get("/api/proxy?num=1&port=" + std::to_string(start + 4) + "&t=2");
    EXPECT_EQ(json.contentType, kJsonType);
    EXPECT_EQ(json.body, R"({"error":false,"message":"Success","data":[")" + endpoint(start + 4) + R"("]})");

    auto records = history(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["request"]["url"], "/api/proxy?num=3");
    EXPECT_EQ(records[0]["request"]["method"], "GET");
    EXPECT_EQ(records[0]["response"]["status_code"], 200);
    EXPECT_EQ(records[0]["response"]["body"], text.body);
    EXPECT_EQ(records[0]["source"], "manual");
    EXPECT_EQ(records[0]["proxies"].size(), 3u);
    EXPECT_EQ(records[1]["response"]["body"], json.body);  // a JSON reply is a string inside the record
}

TEST_F(ApiServerTest, ProxyRefusesCountsAndModesOutsideItsRules) {
    const std::string range = "The number of extractions is too large, exceeding the set port range\n";
    const std::string last = std::to_string(start + kPortCount - 2);
    const struct {
        std::string query;
        int status;
        std::string body;
    } cases[] = {
        {"num=3&port=" + last, 406, range},
        {"num=0", 406, "The number of extractions is too small, it must be at least 1\n"},
        {"num=abc", 406, "Invalid Argument\n"},
        {"num=2000", 406, range},
        {"num=2&t=3", 406, "The t parameter is entered incorrectly, please enter 1 or 2\n"},
    };
    for (const auto& c : cases) {
        auto reply = get("/api/proxy?" + c.query);
        EXPECT_EQ(reply.status, c.status) << c.query;
        EXPECT_EQ(reply.body, c.body) << c.query;
    }
    EXPECT_EQ(get("/api/proxy?num=2&port=" + last).status, 200);  // fits exactly
    EXPECT_EQ(history(6).size(), 6u);                             // every request to /api/proxy is recorded
}

// Every number and port a script can give, on every endpoint that takes one:
// a value that is not a usable number (negative, zero, past its bound, not a
// number, an entry of a list that names no port) is refused before the
// service is asked or a port is touched. An empty value takes the default,
// and a repeated key is judged by its first value.
TEST_F(ApiServerTest, EveryParameterIsJudgedBeforeAnythingIsDone) {
    const std::string first = std::to_string(start);
    const std::string past = std::to_string(start + kPortCount);
    const std::string below = std::to_string(start - 1);
    const std::string range = "The number of extractions is too large, exceeding the set port range\n";
    const std::string invalid = "Invalid Argument\n";
    const struct {
        std::string target;
        int status;
        std::string body;
    } refused[] = {
        // "/api/proxy", the filter form: num and port.
        {"/api/proxy?num=-1", 406, invalid},
        {"/api/proxy?num=0", 406, "The number of extractions is too small, it must be at least 1\n"},
        {"/api/proxy?num=2000", 406, range},
        {"/api/proxy?num=" + std::to_string(kPortCount + 1), 406, range},
        {"/api/proxy?num=abc", 406, invalid},
        {"/api/proxy?num=-1&num=1", 406, invalid},
        {"/api/proxy?today&num=-1", 406, invalid},
        {"/api/proxy?num=1&port=-1", 406, invalid},
        {"/api/proxy?num=1&port=0", 406, invalid},
        {"/api/proxy?num=1&port=" + past, 406, range},
        {"/api/proxy?num=1&port=" + below, 406, range},
        {"/api/proxy?num=1&port=abc", 406, invalid},
        {"/api/proxy?num=1&port=-1&port=" + first, 406, invalid},
        // The ports form: each entry a port, with "-" and a country or without.
        {"/api/proxy?ports=-1", 406, invalid},
        {"/api/proxy?ports=0", 406, invalid},
        // Outside the range: left out, and nothing is left.
        {"/api/proxy?ports=" + past, 406, "Failed\nBound 0 of 1; skipped: " + past + " (outside the port range)\n"},
        {"/api/proxy?ports=abc", 406, invalid},
        {"/api/proxy?ports=" + first + ",", 406, invalid},
        {"/api/proxy?ports=" + first + "-US-GB", 406, invalid},
        {"/api/proxy?ports=-US", 406, invalid},
        {"/api/proxy?ports=abc&ports=" + first, 406, invalid},
        {"/api/proxy?today&ports=" + first + ",-1", 406, invalid},
        // "/api/forward": port (no default) and id.
        {"/api/forward?id=x&port=-1", 406, invalid},
        {"/api/forward?id=x&port=0", 406, invalid},
        {"/api/forward?id=x&port=" + past, 406, range},
        {"/api/forward?id=x&port=abc", 406, invalid},
        {"/api/forward?id=x&port=", 406, invalid},
        {"/api/forward?id=x", 406, invalid},
        {"/api/forward?id=x&port=abc&port=" + first, 406, invalid},
        {"/api/forward?port=" + first + "&id=", 406, invalid},
        // "/api/today_list": limit.
        {"/api/today_list?limit=-1", 406, invalid},
        {"/api/today_list?limit=abc", 406, invalid},
        {"/api/today_list?limit=-1&limit=2", 406, invalid},
        // "/api/port_free" and "/api/port_check": ports.
        {"/api/port_free?ports=-1", 406, invalid},
        {"/api/port_free?ports=0", 406, invalid},
        {"/api/port_free?ports=abc", 406, invalid},
        {"/api/port_free?ports=" + first + ",abc", 406, invalid},
        {"/api/port_free?ports=", 406, invalid},
        {"/api/port_free?ports=abc&ports=" + first, 406, invalid},
        {"/api/port_check?ports=-1", 406, invalid},
        {"/api/port_check?ports=0", 406, invalid},
        {"/api/port_check?ports=abc", 406, invalid},
        {"/api/port_check?ports=", 406, invalid},
        {"/api/port_check?ports=abc&ports=" + first, 406, invalid},
        // "/api/set_port_range": start_port and port_num.
        {"/api/set_port_range?port_num=4&start_port=-1", 406, invalid},
        {"/api/set_port_range?port_num=4&start_port=0", 406, invalid},
        {"/api/set_port_range?port_num=4&start_port=65533", 406, invalid},
        {"/api/set_port_range?port_num=4&start_port=abc", 406, invalid},
        {"/api/set_port_range?port_num=4&start_port=", 406, invalid},
        {"/api/set_port_range?port_num=4&start_port=-1&start_port=" + first, 406, invalid},
        {"/api/set_port_range?start_port=" + first + "&port_num=-1", 406, invalid},
        {"/api/set_port_range?start_port=" + first + "&port_num=0", 406, invalid},
        {"/api/set_port_range?start_port=" + first + "&port_num=2000", 406, invalid},
        {"/api/set_port_range?start_port=" + first + "&port_num=abc", 406, invalid},
        {"/api/set_port_range?start_port=" + first + "&port_num=", 406, invalid},
        {"/api/set_port_range?start_port=" + first + "&port_num=0&port_num=4", 406, invalid},
    };
    // A forward a refusal must not touch; its own packet is not a refusal's.
    ASSERT_EQ(get("/api/proxy?num=1&port=" + first).status, 200);
    ASSERT_TRUE(recorder->waitFor(PacketType::Update));
    const std::string forwardBefore = Registry::instance().record(start)->ProxyId;
    testbed.requestLog().clear();
    recorder->clear();
    for (const auto& c : refused) {
        auto reply = get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
    }
    EXPECT_EQ(spendingRequests(), 0u);
    EXPECT_EQ(Registry::instance().GetConfigs().size(), 1u);
    EXPECT_EQ(Registry::instance().record(start)->ProxyId, forwardBefore);
    EXPECT_EQ(Settings::instance().startPort(), start);
    EXPECT_EQ(Settings::instance().portRange().portCount, kPortCount);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(recorder->payloadsOf(PacketType::UpdateSetting).empty());
    EXPECT_TRUE(recorder->payloadsOf(PacketType::Update).empty());

    // Empty values take the defaults; of a repeated key the first value counts.
    const struct {
        std::string target;
        std::string body;
    } accepted[] = {
        {"/api/proxy?num=&port=" + std::to_string(start + 1), endpoint(start + 1) + "\n"},
        {"/api/proxy?num&port=" + std::to_string(start + 2), endpoint(start + 2) + "\n"},
        {"/api/proxy?num=1&num=-1&port=" + std::to_string(start + 3) + "&port=-1", endpoint(start + 3) + "\n"},
        {"/api/proxy?num=1&port=" + std::to_string(start + 4) + "&ports=", endpoint(start + 4) + "\n"},
    };
    for (const auto& c : accepted) {
        auto reply = get(c.target);
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
    }
    for (const std::string limit : {"", "0", "2&limit=-1", "99999999999999999999"}) {
        EXPECT_EQ(get("/api/today_list?t=2&limit=" + limit).status, 200) << limit;
    }
}

TEST_F(ApiServerTest, AFailedProxyRequestIsRecordedWithoutProxies) {
    testbed.faults().addRestRule({.path = "/app/module_px/v1/requestMultipleConnect",
                                  .kind = testbed::RestRule::Kind::EnvelopeError,
                                  .status = 400,
                                  .message = "Insufficient Balance"});
    auto reply = get("/api/proxy?num=2&t=2");
    EXPECT_EQ(reply.status, 402);
    EXPECT_EQ(reply.body, R"({"error":true,"message":"Insufficient Balance"})");
    auto records = history(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0]["proxies"].is_null());
    EXPECT_EQ(records[0]["response"]["status_code"], 402);
}

// The service refuses with text that would paint, retitle and clear a
// terminal and reverse what follows: a script reads it written out, in text
// as the logs write it, in JSON as escapes that read back as the same text.
TEST_F(ApiServerTest, TheServicesMessageReachesAScriptWrittenOut) {
    const std::string message = "Bad \x1b[31mRED\x1b]0;title\x07 \xc2\x9b" "2J \xe2\x80\xae" "evil";
    testbed.faults().addRestRule({.path = testbed::paths::RequestMultipleConnect,
                                  .times = 2,
                                  .kind = testbed::RestRule::Kind::EnvelopeError,
                                  .status = 400,
                                  .message = message});
    const HttpReply text = get("/api/proxy?num=1");
    EXPECT_EQ(text.status, 400);
    EXPECT_EQ(text.body, "Bad \\u{001B}[31mRED\\u{001B}]0;title\\u{0007} \\u{009B}2J \\u{202E}evil\n");
    const HttpReply json = get("/api/proxy?num=1&t=2");
    EXPECT_EQ(json.status, 400);
    EXPECT_EQ(json.body, R"({"error":true,"message":"Bad \u001b[31mRED\u001b]0;title\u0007 \u009b2J \u202eevil"})");
    EXPECT_EQ(nlohmann::json::parse(json.body)["message"], message);
    EXPECT_EQ(spendingRequests(), 2u);
}

TEST_F(ApiServerTest, TheHistoryStartsANewLogEachDayAndCleanHistoryEmptiesIt) {
    ASSERT_EQ(get("/api/proxy?num=1").status, 200);
    ASSERT_EQ(history(1).size(), 1u);
    core::clock::advanceForTesting(24 * 3600 * 1000);
    const std::string nextDay = "/api/proxy?num=1&port=" + std::to_string(start + 1);
    ASSERT_EQ(get(nextDay).status, 200);
    // The record trails the reply: wait until the log is the new day's.
    std::vector<nlohmann::json> records;
    test::eventually([&] {
        records = historyNow();
        return !records.empty() && records[0]["request"]["url"] == nextDay;
    });
    ASSERT_EQ(records.size(), 1u);  // the first day's record was moved away
    EXPECT_EQ(records[0]["request"]["url"], nextDay);

    CleanHistory();
    EXPECT_TRUE(historyNow().empty());
    size_t logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        logs += entry.path().filename().string().rfind("zantaro_history.log", 0) == 0;
    }
    EXPECT_EQ(logs, 1u);
    ASSERT_EQ(get("/api/proxy?num=1&port=" + std::to_string(start + 2)).status, 200);
    EXPECT_EQ(history(1).size(), 1u);  // the API writes on into the new log
}

TEST_F(ApiServerTest, ThePortsFormBindsEachListedPortOnce) {
    const std::string ports = std::to_string(start) + "-US," + std::to_string(start + 1) + "," + std::to_string(start) +
                              "," + std::to_string(start + kPortCount + 5) + "-GB";
    auto reply = get("/api/proxy?num=5&ports=" + ports);
    EXPECT_EQ(reply.status, 200);
    // The service gives its first US proxy for both ports: it moves on to
    // the second, and the reply lists only where it is now, names the port
    // it left and says why the rest is not bound. Its old port refuses
    // clients at once.
    const std::string outcome = "Bound 1 of 4; ended: " + std::to_string(start) + " (its proxy went to " +
                                std::to_string(start + 1) + "); skipped: " + std::to_string(start) +
                                " (its port is listed before), " + std::to_string(start + kPortCount + 5) +
                                "-GB (outside the port range)";
    EXPECT_EQ(reply.body, endpoint(start + 1) + "\n");
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start));
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(start)));
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start + 2));
    const auto requests = testbed.requestLog().forPath("/app/module_px/v1/requestMultipleConnect");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].body.find("countryCode=US"), std::string::npos);

    auto outside = get("/api/proxy?ports=" + std::to_string(start + kPortCount + 1));
    EXPECT_EQ(outside.status, 406);
    const std::string nothing =
        "Bound 0 of 1; skipped: " + std::to_string(start + kPortCount + 1) + " (outside the port range)";
    EXPECT_EQ(outside.body, "Failed\n" + nothing + "\n");
    // Each record is written after its reply, so the second request's may
    // land first: a record is known by its request.
    const auto records = history(2);
    ASSERT_EQ(records.size(), 2u);
    const auto recordOf = [&records](const std::string& wanted) {
        for (const auto& record : records) {
            if (record["request"]["url"].get<std::string>().find(wanted) != std::string::npos) return record;
        }
        return nlohmann::json();
    };
    const auto listed = recordOf("ports=" + ports);
    const auto outsideOnly = recordOf("ports=" + std::to_string(start + kPortCount + 1));
    EXPECT_EQ(listed["outcome"], outcome);  // what the text reply leaves out
    EXPECT_EQ(outsideOnly["outcome"], nothing);
    EXPECT_TRUE(outsideOnly["proxies"].is_null());
}

// A list forward of a proxy that another port forwards already ends that
// older forward (an upstream is forwarded on one port only, the newest
// wins) and says so: in its reply, in either mode, and to the application.
TEST_F(ApiServerTest, AListForwardNamesTheOlderForwardsItEnded) {
    const std::string older = std::to_string(start + 3);
    const std::string newer = std::to_string(start);
    // The service's first proxy is its first US proxy, and the first one of
    // that city too: three requests with different filters are given it.
    ASSERT_EQ(get("/api/proxy?num=1&country=US&port=" + older).body, endpoint(start + 3) + "\n");
    const auto first = Registry::instance().record(start + 3);
    ASSERT_TRUE(first);
    std::string city;
    for (char c : first->City) city += c == ' ' ? std::string("%20") : std::string(1, c);
    recorder->clear();

    const std::string ended = older + " (its proxy went to " + newer + ")";
    EXPECT_EQ(get("/api/proxy?num=1&port=" + newer).body, endpoint(start) + "\n");
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start + 3));
    ASSERT_TRUE(recorder->waitFor(PacketType::ProxyError));
    EXPECT_EQ(recorder->payloadsOf(PacketType::ProxyError), std::vector<std::string>{"ended:" + ended});

    const auto json =
        nlohmann::json::parse(get("/api/proxy?num=1&country=US&city=" + city + "&port=" + older + "&t=2").body);
    EXPECT_EQ(json["error"], false);
    EXPECT_EQ(json["data"], nlohmann::json::array({endpoint(start + 3)}));
    EXPECT_EQ(json["message"], "Bound 1 of 1; ended: " + newer + " (its proxy went to " + older + ")");
}

// The older forward's port lies in the request's window and is given
// another proxy: the older forward moved all the same, and is named.
TEST_F(ApiServerTest, AListForwardNamesTheForwardItMovedAlsoWhenItFillsItsPortAgain) {
    const std::string older = std::to_string(start + 1);
    ASSERT_EQ(get("/api/proxy?num=1&country=US&port=" + older).body, endpoint(start + 1) + "\n");
    recorder->clear();

    const std::string ended = older + " (its proxy went to " + std::to_string(start) + ")";
    EXPECT_EQ(get("/api/proxy?num=3").body,
              endpoint(start) + "\n" + endpoint(start + 1) + "\n" + endpoint(start + 2) + "\n");
    EXPECT_EQ(history(2).back()["outcome"], "Bound 3 of 3; ended: " + ended);
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start + 1));
    ASSERT_TRUE(recorder->waitFor(PacketType::ProxyError));
    EXPECT_EQ(recorder->payloadsOf(PacketType::ProxyError), std::vector<std::string>{"ended:" + ended});
}

TEST_F(ApiServerTest, APortsRequestIsRecordedWithItsProxies) {
    auto reply = get("/api/proxy?ports=" + std::to_string(start) + "-US," + std::to_string(start + 1) + "-JP");
    ASSERT_EQ(reply.body, endpoint(start) + "\n" + endpoint(start + 1) + "\n");
    const auto records = history(1);
    ASSERT_EQ(records.size(), 1u);
    const auto& proxies = records[0]["proxies"];
    ASSERT_TRUE(proxies.is_array());
    ASSERT_EQ(proxies.size(), 2u);
    EXPECT_EQ(proxies[0]["id"], Registry::instance().record(start)->ServerId);
    EXPECT_EQ(proxies[1]["id"], Registry::instance().record(start + 1)->ServerId);
    EXPECT_FALSE(proxies[1]["publicIp"].get<std::string>().empty());
}

TEST_F(ApiServerTest, PortsAreFreedListedAndChecked) {
    ASSERT_EQ(get("/api/proxy?num=2").status, 200);
    auto status = get("/api/port_status?t=2");
    auto listed = nlohmann::json::parse(status.body);
    EXPECT_EQ(listed["data"].size(), 2u);

    auto check = get("/api/port_check?ports=" + std::to_string(start) + "," + std::to_string(start + 1) + "," +
                     std::to_string(start) + "&t=2");
    auto checked = nlohmann::json::parse(check.body);
    // A port listed again is tested once, and the reply names the repeat.
    EXPECT_EQ(checked["message"],
              "Checked 2 of 3; skipped: " + std::to_string(start) + " (its port is listed before)");
    ASSERT_EQ(checked["data"].size(), 2u);
    for (const auto& entry : checked["data"]) EXPECT_TRUE(entry["online"].get<bool>());

    // A port outside the range is left out, and the reply says so.
    const std::string outside = std::to_string(start + kPortCount + 2);
    const std::string skipped = "Checked 1 of 2; skipped: " + outside + " (outside the port range)";
    auto partly = get("/api/port_check?ports=" + outside + "," + std::to_string(start) + "&t=2");
    EXPECT_EQ(partly.status, 200);
    EXPECT_EQ(nlohmann::json::parse(partly.body)["message"], skipped);
    EXPECT_EQ(get("/api/port_check?ports=" + outside + "," + std::to_string(start)).body,
              std::to_string(start) + " online\n");

    EXPECT_EQ(get("/api/port_free").status, 406);
    auto freed = get("/api/port_free?ports=all");
    EXPECT_EQ(freed.body, "Success\n");
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());
    ASSERT_TRUE(recorder->waitFor(PacketType::PortOnlineUpdate, kPortCount));
    EXPECT_EQ(get("/api/port_status").body, "");
    EXPECT_EQ(get("/api/port_status?t=2").body, R"({"error":false,"message":"Success","data":null})");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(history(1).size(), 1u);  // only /api/proxy is recorded
}

// A saved forward whose port another program held at start waits for it:
// the port status lists it as offline and waiting, with the holder; a new
// forward there is refused naming the waiting proxy until the script frees
// the port first.
TEST_F(ApiServerTest, AForwardWaitingForItsPortIsListedAndKeepsItsPort) {
    const int64_t port = start + 1;
    const std::string portText = std::to_string(port);
    Registry::instance().resetForTesting();
    const test::ListenerInAChild holder(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port));
    ASSERT_TRUE(holder.listening());
    runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
    ASSERT_NO_FATAL_FAILURE(restoreSavedForwardOn(port));

    const std::string holderName = programName(holder.pid()) + " (pid " + std::to_string(holder.pid()) + ")";
    EXPECT_EQ(get("/api/port_status").body, endpoint(port) + " offline\n");
    const auto listed = nlohmann::json::parse(get("/api/port_status?t=2").body)["data"];
    EXPECT_EQ(listed, nlohmann::json::parse(R"([{"address":")" + endpoint(port) +
                                            R"(","city":"Lyon","public_ip":"192.0.2.7","online":false,)"
                                            R"("waiting":true,"holder":")" + holderName + R"("}])"));
    // The application reads one port's saved forward as the whole list
    // writes it; a port where none waits reads "null".
    const auto taken = [](char* text) {
        std::string copy = text ? text : "";
        std::free(text);
        return copy;
    };
    EXPECT_EQ(taken(GetWaitingForward(port)), taken(GetWaitingForwards()));
    EXPECT_EQ(taken(GetWaitingForward(start)), "null");

    const std::string kept = "port " + portText +
                             " is kept for the saved forward of proxy saved-proxy (192.0.2.7), which waits for the "
                             "port (held by " + holderName + "); free the port first to replace it";
    const auto forward = get("/api/forward?id=" + testbed.proxyOnUpstream(0).id + "&port=" + portText);
    EXPECT_EQ(forward.status, 409);
    EXPECT_EQ(forward.body, "Failed\n" + kept + "\n");
    // A list forward onto that port alone meets the same refusal.
    for (const std::string& query : {"ports=" + portText, "num=1&port=" + portText}) {
        const auto byList = get("/api/proxy?" + query);
        EXPECT_EQ(byList.status, 409) << query;
        EXPECT_EQ(byList.body, "Failed\n" + kept + "\n") << query;
        const auto json = nlohmann::json::parse(get("/api/proxy?t=2&" + query).body, nullptr, false);
        EXPECT_EQ(json, nlohmann::json({{"error", true}, {"message", "Failed"}, {"reason", kept}})) << query;
    }
    EXPECT_TRUE(Registry::instance().isWaiting(port));

    // Freeing the port first is how a script replaces the saved forward.
    EXPECT_EQ(get("/api/port_free?ports=" + portText).body, "Success\n");
    EXPECT_FALSE(Registry::instance().isWaiting(port));
    EXPECT_EQ(get("/api/port_status").body, "");
    EXPECT_EQ(taken(GetWaitingForward(port)), "null");
}

// The application shows the online states the core reports, and the data
// file keeps them: a check that turns a port back online reports it at once
// and is saved; one that changes nothing reports nothing and leaves the
// data file unwritten.
TEST_F(ApiServerTest, ACheckReportsAndSavesOnlyWhatItChanged) {
    ASSERT_EQ(get("/api/proxy?num=2").status, 200);
    UpdateOnProxyState(start, false);
    ASSERT_TRUE(recorder->waitFor(PacketType::PortOnlineUpdate));
    recorder->clear();
    auto& dataFile = DataFile::instance();
    dataFile.waitForWrites();
    const uint64_t before = dataFile.writesForTesting();

    const std::string check = "/api/port_check?ports=" + std::to_string(start) + "," + std::to_string(start + 1);
    const std::string bothOnline = std::to_string(start) + " online\n" + std::to_string(start + 1) + " online\n";
    EXPECT_EQ(get(check).body, bothOnline);
    ASSERT_TRUE(recorder->waitFor(PacketType::PortOnlineUpdate));
    EXPECT_EQ(recorder->payloadsOf(PacketType::PortOnlineUpdate), std::vector<std::string>{std::to_string(start)});
    EXPECT_EQ(get("/api/port_status").body, endpoint(start) + " online\n" + endpoint(start + 1) + " online\n");
    const auto saved = savedRecords();
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& record : saved) EXPECT_TRUE(record.IsOnline) << record.Index;
    const uint64_t afterChange = dataFile.writesForTesting();
    EXPECT_GE(afterChange, before + 1);

    recorder->clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(check).body, bothOnline);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(recorder->payloadsOf(PacketType::PortOnlineUpdate).empty());
    dataFile.waitForWrites();
    EXPECT_EQ(dataFile.writesForTesting(), afterChange) << "checks that changed no record rewrote the data file";
}

// A check saves the ports it turned, whichever way: those whose upstream
// lost its network offline, and online again once the network is back, in
// one write each time.
TEST_F(ApiServerTest, ACheckSavesThePortsItTurnedOfflineAndBackOnlineInOneWriteEach) {
    const int64_t lost = 3;  // ports start.. on upstream 0; the next one on upstream 1
    for (int64_t i = 0; i <= lost; ++i) {
        const auto& proxy = i < lost ? testbed.proxyOnUpstream(0, static_cast<size_t>(i)) : testbed.proxyOnUpstream(1);
        ASSERT_EQ(get("/api/forward?id=" + proxy.id + "&port=" + std::to_string(start + i)).body, "Success\n");
    }
    DataFile::instance().waitForWrites();
    RenamesOnto renames(Settings::instance().dataFilePath.get());
    auto savedOnline = [&] {
        std::map<int64_t, bool> online;
        for (const auto& record : savedRecords()) online[record.Index] = record.IsOnline;
        return online;
    };
    // Every port of the range: those without a forward are not forwarded.
    auto checkReply = [&](int64_t firstOnline) {
        std::string reply;
        for (int64_t port = start; port < start + kPortCount; ++port) {
            const bool online = port >= start + firstOnline && port <= start + lost;
            reply += std::to_string(port) + (port > start + lost ? " not forwarded\n"
                                             : online            ? " online\n"
                                                                 : " offline\n");
        }
        return reply;
    };

    testbed.upstream(0).updateFaults([](testbed::ServerFaults& faults) { faults.networkLost = true; });
    EXPECT_EQ(get("/api/port_check?ports=all").body, checkReply(lost));
    EXPECT_EQ(savedOnline(),
              (std::map<int64_t, bool>{{start, false}, {start + 1, false}, {start + 2, false}, {start + 3, true}}));
    EXPECT_EQ(renames.take(), 1u);

    testbed.upstream(0).updateFaults([](testbed::ServerFaults& faults) { faults.networkLost = false; });
    EXPECT_EQ(get("/api/port_check?ports=all").body, checkReply(0));
    EXPECT_EQ(savedOnline(),
              (std::map<int64_t, bool>{{start, true}, {start + 1, true}, {start + 2, true}, {start + 3, true}}));
    EXPECT_EQ(renames.take(), 1u);
}

// However long a check's tests take to answer one after another, the ports
// they turn are saved in one write as the check ends.
TEST_F(ApiServerTest, ACheckThatTurnsManyPortsWritesTheDataFileOnce) {
    ASSERT_EQ(get("/api/proxy?num=" + std::to_string(kPortCount)).status, 200);
    for (int64_t port = start; port < start + kPortCount; ++port) UpdateOnProxyState(port, false);
    DataFile::instance().waitForWrites();
    RenamesOnto renames(Settings::instance().dataFilePath.get());
    // Each test answers well after the one before: far longer than a write.
    for (int i = 0; i < kPortCount; ++i) {
        testbed.faults().addConnectRule({.host = testbed::names::ConnectivityTest, .times = 1, .delay = i * 150ms});
    }
    std::string allOnline;
    for (int64_t port = start; port < start + kPortCount; ++port) allOnline += std::to_string(port) + " online\n";
    EXPECT_EQ(get("/api/port_check?ports=all").body, allOnline);
    const auto saved = savedRecords();
    EXPECT_EQ(saved.size(), static_cast<size_t>(kPortCount));
    for (const auto& record : saved) EXPECT_TRUE(record.IsOnline) << record.Index;
    EXPECT_EQ(renames.take(), 1u);
}

// Outside a check, tests that end one after another (the window's, port by
// port through TestHost) save the ports they turn together: about once a
// second, not once a port; what the data file ends with is every port's
// last state.
TEST_F(ApiServerTest, TestsEndingOneByOneOutsideACheckSaveTheirPortsAboutOnceASecond) {
    ASSERT_EQ(get("/api/proxy?num=" + std::to_string(kPortCount)).status, 200);
    DataFile::instance().waitForWrites();
    RenamesOnto renames(Settings::instance().dataFilePath.get());
    // Each test is refused (a reply no attempt is made again for), a while
    // after the one before.
    constexpr auto kApart = 200ms;
    for (int i = 0; i < kPortCount; ++i) {
        testbed.faults().addConnectRule(
            {.host = testbed::names::ConnectivityTest, .times = 1, .delay = i * kApart, .rep = 0x07});
    }
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> tests;
    for (int64_t port = start; port < start + kPortCount; ++port) {
        tests.emplace_back([port] { EXPECT_EQ(TestHost(port), 0) << port; });
    }
    for (auto& test : tests) test.join();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_GE(took, (kPortCount - 1) * kApart);
    // The last turns are saved within a second of the last test.
    EXPECT_TRUE(test::eventually([&] {
        const auto saved = savedRecords();
        return saved.size() == static_cast<size_t>(kPortCount) &&
               std::none_of(saved.begin(), saved.end(), [](const auto& record) { return record.IsOnline; });
    }));
    DataFile::instance().waitForWrites();
    const size_t seconds = static_cast<size_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count());
    const size_t writes = renames.take();
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, seconds + 2) << "over " << seconds << " s";
    EXPECT_LT(writes, static_cast<size_t>(kPortCount));
}

TEST_F(ApiServerTest, ForwardChecksTheRangeBeforeTheId) {
    const std::string inside = std::to_string(start + 1);
    const std::string outside = std::to_string(start + kPortCount);
    EXPECT_EQ(get("/api/forward?port=" + inside).body, "Invalid Argument\n");
    EXPECT_EQ(get("/api/forward?port=" + outside).body,
              "The number of extractions is too large, exceeding the set port range\n");
    const auto& proxy = testbed.proxyOnUpstream(1);
    auto reply = get("/api/forward?port=" + inside + "&id=" + proxy.id);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "Success\n");
    EXPECT_EQ(Registry::instance().record(start + 1)->ProxyId, proxy.id);

    // A failure keeps its text and status, and gives the reason after them.
    const std::string reason = "the service did not give the proxy: Proxy not found (404)";
    auto unknown = get("/api/forward?port=" + inside + "&id=nope");
    EXPECT_EQ(unknown.status, 500);
    EXPECT_EQ(unknown.body, "Failed\n" + reason + "\n");
    auto unknownJson = get("/api/forward?port=" + inside + "&id=nope&t=2");
    EXPECT_EQ(unknownJson.status, 500);
    EXPECT_EQ(unknownJson.body, R"({"error":true,"message":"Failed","reason":")" + reason + "\"}");
    EXPECT_EQ(Registry::instance().record(start + 1)->ProxyId, proxy.id);  // the forward there stands
}

TEST_F(ApiServerTest, AProxyRequestTheServiceHasNoProxyForSaysSo) {
    const std::string none = "Bound 0 of 2; the service had no proxy for the request";
    for (const std::string filter : {"country=ZZ", "country=ZZ&today"}) {
        auto text = get("/api/proxy?num=2&" + filter);
        EXPECT_EQ(text.status, 200) << filter;
        EXPECT_EQ(text.body, "") << filter;  // no address: JSON says why
        auto json = get("/api/proxy?num=2&t=2&" + filter);
        EXPECT_EQ(json.status, 200) << filter;
        EXPECT_EQ(json.body, R"({"error":false,"message":")" + none + R"(","data":null})") << filter;
    }
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());

    // In a ports request, each port the service had nothing for is named.
    clearLogged();
    auto ports = get("/api/proxy?ports=" + std::to_string(start) + "-ZZ," + std::to_string(start + 1));
    EXPECT_EQ(ports.status, 200);
    EXPECT_EQ(ports.body, endpoint(start + 1) + "\n");
    EXPECT_EQ(history(5).back()["outcome"],
              "Bound 1 of 2; refused: " + std::to_string(start) + " (the service had no proxy for the request)");
    // The log has one line for the request, though each port took a list of its own.
    EXPECT_EQ(loggedTo(log::Stream::Log),
              std::vector<std::string>{"Forwarded 1 of 2 ports: " + std::to_string(start + 1) + "; not forwarded: " +
                                       std::to_string(start) + " (the service had no proxy for the request)"});
}

TEST_F(ApiServerTest, TodayListShowsWhichItemsAreBound) {
    auto listed = nlohmann::json::parse(get("/api/today_list?t=2").body);
    ASSERT_FALSE(listed["data"].empty());
    const std::string id = listed["data"][0]["id"];
    EXPECT_TRUE(listed["data"][0]["binding"].is_null());
    ASSERT_EQ(get("/api/forward?port=" + std::to_string(start) + "&id=" + id).status, 200);
    auto bound = nlohmann::json::parse(get("/api/today_list?t=2").body);
    EXPECT_EQ(bound["data"][0]["binding"], endpoint(start));
    auto text = get("/api/today_list");
    EXPECT_EQ(text.body.rfind(id + " ", 0), 0u);
    EXPECT_EQ(std::count(text.body.begin(), text.body.end(), '\n'), 1);

    testbed.faults().addRestRule({.path = "/app/module_px/v1/listTodayByAccount", .status = 500});
    auto failed = get("/api/today_list");
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.body, "Error, please try again\n");
}

TEST_F(ApiServerTest, SetPortRangeAnnouncesTheRangeAndAppliesIt) {
    EXPECT_EQ(get("/api/set_port_range?start_port=30000&port_num=2000").status, 406);
    EXPECT_EQ(get("/api/set_port_range?start_port=0&port_num=10").status, 406);
    EXPECT_EQ(get("/api/set_port_range?start_port=30000").body, "Invalid Argument\n");
    EXPECT_TRUE(recorder->payloadsOf(PacketType::UpdateSetting).empty());

    const int64_t other = test::findFreePortRange(4);
    auto reply = get("/api/set_port_range?start_port=" + std::to_string(other) + "&port_num=4");
    EXPECT_EQ(reply.body, "Success\n");
    ASSERT_TRUE(recorder->waitFor(PacketType::UpdateSetting));
    EXPECT_EQ(recorder->payloadsOf(PacketType::UpdateSetting).at(0), std::to_string(other) + ":4");
    EXPECT_EQ(Settings::instance().startPort(), other);
}

// The range in force asked for again while another account holds one of its
// ports answers as the range stands, every time: "Some port error", never
// "Success". The skip is said once a request, though the window, following
// the range it is sent, asks for it too.
TEST_F(ApiServerTest, TheRangeAskedAgainWhileAnotherAccountHoldsOneOfItsPortsIsNoSuccess) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    auto& registry = Registry::instance();
    registry.resetForTesting();
    test::ListenerOfNobody other(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(start + 2));
    ASSERT_TRUE(other.listening());
    ASSERT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    clearLogged();
    const std::string asked =
        "/api/set_port_range?start_port=" + std::to_string(start) + "&port_num=" + std::to_string(kPortCount);
    const std::string reason = "Port " + std::to_string(start + 2) + " can not be used: held by " +
                               programName(other.pid()) + " (pid " + std::to_string(other.pid()) +
                               ") of another account (nobody)";
    constexpr int kRequests = 3;
    for (int request = 0; request < kRequests; ++request) {
        SCOPED_TRACE("request " + std::to_string(request));
        const auto reply = get(asked);
        EXPECT_EQ(reply.status, 203);
        EXPECT_EQ(reply.body, "Some port error\n" + reason + "\n");
        EXPECT_EQ(get(asked + "&t=2").status, 203);
        // The window follows the range it was sent, twice here as the two
        // requests sent it twice.
        EXPECT_EQ(setFormat("127.0.0.1:%d"), 1);
        EXPECT_EQ(setFormat("127.0.0.1:%d"), 1);
    }
    const auto lines = loggedTo(log::Stream::Log);
    const std::string unchanged = "Nothing changes: ports " + std::to_string(start) + "-" +
                                  std::to_string(start + kPortCount - 1) + " at 127.0.0.1:<port> are the range in force";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), unchanged), 2 * kRequests)
        << testing::PrintToString(lines);
}

// A range some ports of which another account holds is answered "Some port
// error" on the line scripts read, and below it each such port with its
// holder as the settings screen says it: on a second line in text, as
// "reason" in JSON.
TEST_F(ApiServerTest, ARangeWithPortsAnotherAccountHoldsNamesThosePortsAndTheirHolder) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const int64_t other = test::findFreePortRange(4);
    const auto loopback = asio::ip::make_address("127.0.0.1");
    test::ListenerOfNobody first(loopback, static_cast<uint16_t>(other + 1));
    test::ListenerOfNobody second(loopback, static_cast<uint16_t>(other + 3));
    ASSERT_TRUE(first.listening() && second.listening());
    const auto heldBy = [](const test::ListenerOfNobody& holder) {
        return "held by " + programName(holder.pid()) + " (pid " + std::to_string(holder.pid()) +
               ") of another account (nobody)";
    };
    const std::string reason = "Port " + std::to_string(other + 1) + " can not be used: " + heldBy(first) +
                               "; Port " + std::to_string(other + 3) + " can not be used: " + heldBy(second);
    const std::string asked = "/api/set_port_range?start_port=" + std::to_string(other) + "&port_num=4";
    const auto text = get(asked);
    EXPECT_EQ(text.status, 203);
    EXPECT_EQ(text.body, "Some port error\n" + reason + "\n");
    const auto json = get(asked + "&t=2");
    EXPECT_EQ(json.status, 203);
    const auto answer = nlohmann::json::parse(json.body, nullptr, false);
    EXPECT_EQ(answer, (nlohmann::json{{"error", true}, {"message", "Some port error"}, {"reason", reason}}))
        << json.body;
}

TEST_F(ApiServerTest, OnlyExactRoutesAnswer) {
    EXPECT_EQ(get("/api/proxy/").status, 404);
    EXPECT_EQ(get("/api/proxy/").body, "404 page not found\n");
    EXPECT_EQ(get("/").status, 404);
    EXPECT_EQ(get("/api/port_status", "-X POST").status, 200);  // any method
}

TEST_F(ApiServerTest, BrowserPagesOfOtherSitesAreRefused) {
    EXPECT_EQ(get("/api/port_status", "-H 'Host: attacker.example'").status, 403);
    EXPECT_EQ(get("/api/port_status", "-H 'Origin: https://attacker.example'").status, 403);
    EXPECT_EQ(get("/api/port_status", "-H 'Origin: null'").status, 403);
    EXPECT_EQ(get("/api/port_status", "-H 'Host: localhost:1'").status, 200);
    EXPECT_EQ(get("/api/port_status", "-H 'Origin: http://127.0.0.1:8080'").status, 403);
    // The API serves no page: its own origin is a page too, another program's.
    EXPECT_EQ(get("/api/port_status", "-H 'Origin: http://127.0.0.1:" + std::to_string(apiPort) + "'").status, 403);
    EXPECT_EQ(get("/api/port_status", "-H 'Host: 10.1.2.3'").status, 403);
    EXPECT_EQ(get("/api/port_status", "-H 'Origin: http://192.168.1.7'").status, 403);
}

// A request with more than one Host line is refused as a bad request,
// whatever their order, values and spelling: whatever stands in front of
// the API may read another one than the API would, so none is judged.
// Nothing is spent or bound; one Host is served as ever.
TEST_F(ApiServerTest, ARequestWithMoreThanOneHostIsRefusedAsBad) {
    const std::string own = "127.0.0.1:" + std::to_string(apiPort);
    const struct {
        std::string label;
        std::string headers;
        size_t lines;
    } cases[] = {
        {"own_then_foreign", "Host: " + own + "\r\nHost: evil.example\r\n", 2},
        {"foreign_then_own", "Host: evil.example\r\nHost: " + own + "\r\n", 2},
        {"own_twice", "Host: " + own + "\r\nHost: " + own + "\r\n", 2},
        {"own_then_empty", "Host: " + own + "\r\nHost: \r\n", 2},
        {"second_in_another_case", "Host: " + own + "\r\nhOsT: evil.example\r\n", 2},
        {"apart", "Host: " + own + "\r\nAccept: */*\r\nHost: evil.example\r\nHost: localhost\r\n", 3},
    };
    const size_t spentBefore = spendingRequests();
    for (const auto& c : cases) {
        for (const std::string& target :
             {std::string("/api/port_status"), "/api/proxy?num=1&port=" + std::to_string(start)}) {
            SCOPED_TRACE(c.label + " " + target);
            const auto reply = ask(target, c.headers);
            EXPECT_EQ(reply.status, 400) << reply.body;
            EXPECT_EQ(reply.body, "Bad Request\nthe request carries " + std::to_string(c.lines) +
                                      " Host lines (Host); send one, naming the API's address\n");
        }
    }
    const auto json = ask("/api/port_status?t=2", cases[0].headers);
    EXPECT_EQ(json.status, 400);
    EXPECT_EQ(json.body,
              R"({"error":true,"message":"Bad Request","reason":"the request carries 2 Host lines (Host); send one, )"
              R"(naming the API's address"})");
    EXPECT_EQ(spendingRequests(), spentBefore) << "the service was asked";
    EXPECT_TRUE(Registry::instance().GetConfigs().empty()) << "a port was bound";
    EXPECT_EQ(ask("/api/port_status", "Host: " + own + "\r\n").status, 200);

    // Another account hears only that it is not served, whatever its head:
    // a 400 would tell it the API reads what it sends.
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    boost::asio::io_context io;
    auto foreign = test::tcpConnectionOfNobody(io, static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(foreign);
    test::writeAll(*foreign, "GET /api/port_status HTTP/1.1\r\n" + cases[0].headers + "Connection: close\r\n\r\n");
    const std::string refused = test::readUntilClosed(*foreign).value_or("");
    EXPECT_EQ(refused.substr(0, refused.find('\r')), "HTTP/1.1 403 Forbidden") << refused;
}

// HTTP/1.1 asks every request for a Host (RFC 9112 section 3.2); HTTP/1.0
// had none to send, and a script of its time is served as ever.
TEST_F(ApiServerTest, AnHttp11RequestWithoutHostIsRefusedAsBadAndAnHttp10OneIsServed) {
    const struct {
        const char* version;
        const char* status;
    } cases[] = {{"HTTP/1.1", "HTTP/1.1 400 Bad Request"}, {"HTTP/1.0", "HTTP/1.0 200 OK"}};
    const std::string reason =
        "Bad Request\nthe request carries no Host line, which HTTP/1.1 asks for (Host); send one, naming the API's "
        "address\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        boost::asio::io_context io;
        auto socket = test::connectTo(io, static_cast<uint16_t>(apiPort));
        test::writeAll(socket, std::string("GET /api/port_status ") + c.version + "\r\nConnection: close\r\n\r\n");
        const std::string reply = test::readUntilClosed(socket).value_or("");
        EXPECT_EQ(reply.substr(0, reply.find('\r')), c.status) << reply;
        if (std::string_view(c.version) == "HTTP/1.1") {
            EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), reason);
        }
    }
}

// What a browser sends, as header sets against every endpoint and at every
// address that reaches the API: a script (none of these headers, or a
// User-Agent of its own) is served everywhere, an address the user opened
// by hand, or what a browser cannot be told from it, only where the
// endpoint just reads, and a web page nowhere. To a name the browser does
// not trust (a network address, 127.0.0.1 written as IPv6) it sends neither
// `Sec-Fetch-*`, nor Origin, nor, on a page that asks so, Referer: the rows
// with its own User-Agent alone are what Chromium sends there for a link
// opened and an image shown. A spelling of the API's address other than its
// own is refused whatever comes with it. A refused request leaves no
// footprint: the service is not asked, no test goes through an upstream, no
// port is bound or freed, the range stays.
TEST_F(ApiServerTest, RequestsAWebPageSendsAreRefusedBeforeAnythingIsSpent) {
    const std::string own = std::to_string(apiPort);
    const std::string api = "http://127.0.0.1:" + own;
    const std::string otherPort = std::to_string(apiPort == 26690 ? 26691 : 26690);
    const std::string navigation = "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n";
    const std::string webSocket =
        "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string chromium =
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/156.0.0.0 "
        "Safari/537.36\r\nAccept-Encoding: gzip, deflate\r\nAccept-Language: en-US,en;q=0.9\r\n";
    const std::string opened =
        "Upgrade-Insecure-Requests: 1\r\n" + chromium +
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8\r\n";
    const std::string image = chromium + "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n";
    enum class Sender { Script, ByHand, Page };
    const struct {
        std::string label;
        std::string headers;
        Sender sender;
    } senders[] = {
        {"script", "", Sender::Script},
        {"script_with_its_own_user_agent", "User-Agent: curl/7.88.1\r\nAccept: */*\r\n", Sender::Script},
        {"python", "User-Agent: python-requests/2.28.1\r\nAccept-Encoding: gzip, deflate\r\n", Sender::Script},
        {"typed_address", navigation + "Sec-Fetch-Dest: document\r\nSec-Fetch-User: ?1\r\n", Sender::ByHand},
        {"link_from_another_program", navigation, Sender::ByHand},
        {"navigation_names_lowercase", "sec-fetch-site: none\r\nsec-fetch-mode: navigate\r\n", Sender::ByHand},
        {"navigation_to_a_name_not_trusted", opened, Sender::ByHand},
        {"image_without_referrer_at_a_name_not_trusted", image, Sender::ByHand},
        {"firefox_image", "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0\r\n",
         Sender::ByHand},
        {"qt_without_a_user_agent_of_its_own", "User-Agent: Mozilla/5.0\r\n", Sender::ByHand},
        {"user_agent_lowercase", "user-agent: mozilla/5.0\r\n", Sender::ByHand},
        {"navigation_with_another_user_agent", "Upgrade-Insecure-Requests: 1\r\nUser-Agent: curl/7.88.1\r\n",
         Sender::ByHand},
        {"icon_with_referer_at_a_name_not_trusted", image + "Referer: http://192.0.2.2:" + own + "/api/\r\n",
         Sender::Page},
        {"navigation_with_referer", navigation + "Referer: " + api + "/\r\n", Sender::Page},
        {"navigation_with_origin", navigation + "Origin: " + api + "\r\n", Sender::Page},
        {"navigation_twice", navigation + "Sec-Fetch-Site: cross-site\r\n", Sender::Page},
        {"site_none_without_navigation", "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: no-cors\r\n", Sender::Page},
        {"site_none_alone", "Sec-Fetch-Site: none\r\n", Sender::Page},
        {"link_on_a_page", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", Sender::Page},
        {"image_at_a_trusted_name", image + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", Sender::Page},
        {"same_origin_fetch", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n", Sender::Page},
        {"same_site", "Sec-Fetch-Site: same-site\r\n", Sender::Page},
        {"cross_site_lowercase", "sec-fetch-site: cross-site\r\n", Sender::Page},
        {"mode_alone", "Sec-Fetch-Mode: navigate\r\n", Sender::Page},
        {"dest_alone", "Sec-Fetch-Dest: image\r\n", Sender::Page},
        {"referer_own_page", "Referer: " + api + "/api/port_status\r\n", Sender::Page},
        {"referer_loopback_other_port", "Referer: http://127.0.0.1:" + otherPort + "/page.html\r\n", Sender::Page},
        {"referer_foreign", "Referer: https://attacker.example/cat.html\r\n", Sender::Page},
        {"origin_own", "Origin: " + api + "\r\n", Sender::Page},
        {"origin_own_by_name", "Origin: http://localhost:" + own + "\r\n", Sender::Page},
        {"origin_loopback_other_port", "Origin: http://127.0.0.1:" + otherPort + "\r\n", Sender::Page},
        {"origin_null", "Origin: null\r\n", Sender::Page},
        {"origin_empty", "Origin: \r\n", Sender::Page},
        {"origin_foreign", "Origin: https://attacker.example\r\n", Sender::Page},
        {"websocket_without_origin", webSocket, Sender::Page},
        {"websocket_from_own_origin", webSocket + "Origin: " + api + "\r\n", Sender::Page},
        {"upgrade_other_protocol", "Connection: Upgrade\r\nUpgrade: h2c\r\n", Sender::Page},
    };

    const int64_t otherRange = test::findFreePortRange(2);
    std::string todayId;
    // A proxy bound beforehand, for the endpoints that test or free one,
    // and a proxy of the Today list for the single forward.
    const auto prepare = [&](const std::string& address) {
        ASSERT_EQ(ask("/api/proxy?num=1&port=" + std::to_string(start), "", address).status, 200);
        const auto today = nlohmann::json::parse(ask("/api/today_list?t=2", "", address).body);
        ASSERT_FALSE(today["data"].empty());
        todayId = today["data"][0]["id"];
    };
    // Destructive ones last: a script's request to each is served.
    const auto endpoints = [&] {
        const struct {
            std::string target;
            bool readsOnly;
        } all[] = {
            {"/api/proxy?num=1&port=" + std::to_string(start + 1), false},
            {"/api/forward?id=" + todayId + "&port=" + std::to_string(start + 2), false},
            {"/api/today_list", false},
            {"/api/port_check?ports=all", false},
            {"/api/port_status", true},
            // Every port: each script's free is one, the ports found free or not.
            {"/api/port_free?ports=all", false},
            {"/api/set_port_range?start_port=" + std::to_string(otherRange) + "&port_num=2", false},
        };
        return std::vector(std::begin(all), std::end(all));
    };

    struct Footprint {
        std::vector<int64_t> bound;
        int64_t rangeStart = 0;
        size_t serviceRequests = 0;
        uint64_t upstreamRequests = 0;
        bool operator==(const Footprint&) const = default;
    };
    const auto footprint = [&] {
        Footprint now;
        for (const auto& record : Registry::instance().GetConfigs()) now.bound.push_back(record.Index);
        std::sort(now.bound.begin(), now.bound.end());
        now.rangeStart = Settings::instance().startPort();
        now.serviceRequests = spendingRequests();
        now.upstreamRequests = testbed.counters().connectRequests;
        return now;
    };
    // Where the API is reached, and the Host that names it there.
    struct Place {
        std::string label;
        std::string address;
        std::string host;
        bool ownName;
    };
    const auto tryEach = [&](const Place& place) {
        for (const auto& endpoint : endpoints()) {
            // The scripts come last: what they change is not the browser's
            // doing. The first changes what it asks; those after it may find
            // it done.
            bool changed = false;
            for (auto sender = std::rbegin(senders); sender != std::rend(senders); ++sender) {
                SCOPED_TRACE(place.label + " " + endpoint.target + " " + sender->label);
                const bool served =
                    place.ownName && (sender->sender == Sender::Script ||
                                      (sender->sender == Sender::ByHand && endpoint.readsOnly));
                const Footprint before = footprint();
                const auto reply = ask(endpoint.target, "Host: " + place.host + "\r\n" + sender->headers, place.address);
                if (served) {
                    EXPECT_EQ(reply.status, 200) << reply.body;
                    changed = changed || !(footprint() == before);
                    continue;
                }
                EXPECT_EQ(reply.status, 403);
                EXPECT_EQ(reply.body.substr(0, reply.body.find('\n')), "Forbidden");
                const bool upgrade = sender->headers.find("Upgrade:") != std::string::npos;
                const std::string why = !place.ownName ? "otherwise than 127.0.0.1 (Host)"
                                        : upgrade      ? "(Upgrade)"
                                                       : "call it from a script or the application";
                EXPECT_NE(reply.body.find(why), std::string::npos) << reply.body;
                const Footprint after = footprint();
                EXPECT_EQ(after.bound, before.bound) << "a port was bound or freed";
                EXPECT_EQ(after.rangeStart, before.rangeStart) << "the range moved";
                EXPECT_EQ(after.serviceRequests, before.serviceRequests) << "the service was asked";
                EXPECT_EQ(after.upstreamRequests, before.upstreamRequests) << "an upstream was asked";
            }
            if (place.ownName && !endpoint.readsOnly) {
                EXPECT_TRUE(changed) << place.label << " " << endpoint.target << ": no script's request left a trace";
            }
        }
    };

    prepare("127.0.0.1");
    // 127.0.0.1 written as IPv6 reaches the API's IPv4 listener; a browser
    // writes it [::ffff:7f00:1].
    const Place loopback[] = {
        {"ipv4_mapped", "::ffff:127.0.0.1", "[::ffff:127.0.0.1]:" + own, false},
        {"ipv4_mapped_as_a_browser_writes_it", "::ffff:127.0.0.1", "[::ffff:7f00:1]:" + own, false},
        {"loopback", "127.0.0.1", "127.0.0.1:" + own, true},
    };
    for (const auto& place : loopback) tryEach(place);
    // The reason comes in JSON too, naming what gave the browser away.
    EXPECT_EQ(get("/api/port_status?t=2", "-H 'Sec-Fetch-Site: cross-site'").body,
              R"x({"error":true,"message":"Forbidden","reason":"a web page or browser sent the request )x"
              R"x((Sec-Fetch-Site: cross-site); call it from a script or the application"})x");

    const std::string lan = lanAddress();
    if (lan.empty()) {
        std::printf("the API on a network address not tried: this machine has no address beside loopback\n");
        return;
    }
    ASSERT_EQ(setFormat(lan + ":%d"), 1);
    prepare(lan);
    tryEach({"network", lan, lan + ":" + own, true});
    // curl itself, its User-Agent and all, binds there.
    EXPECT_EQ(get("/api/proxy?num=1", "", 0, lan).body, lan + ":" + std::to_string(otherRange) + "\n");
}

// Another account of the machine reaches 127.0.0.1 as this user does; the
// kernel tells whose socket each connection comes from.
TEST_F(ApiServerTest, AnotherAccountOfThisMachineIsRefused) {
    const std::string request = "GET /api/proxy?num=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    boost::asio::io_context io;
    const auto ask = [&](boost::asio::ip::tcp::socket& socket) {
        test::writeAll(socket, request);
        return test::readUntilClosed(socket).value_or("");
    };

    auto own = test::connectTo(io, static_cast<uint16_t>(apiPort));
    const std::string served = ask(own);
    EXPECT_EQ(served.substr(0, served.find('\r')), "HTTP/1.1 200 OK");
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));

    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    testbed.requestLog().clear();
    auto foreign = test::tcpConnectionOfNobody(io, static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(foreign);
    const std::string refused = ask(*foreign);
    EXPECT_EQ(refused.substr(0, refused.find('\r')), "HTTP/1.1 403 Forbidden");
    EXPECT_NE(refused.find("another account of this machine (uid " + std::to_string(test::kNobody) + ")"),
              std::string::npos)
        << refused;
    EXPECT_EQ(spendingRequests(), 0u) << "the service was asked for another account";
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start + 1));
}

// Another account sends its request and closes its socket before the API
// looks whose it is: the kernel keeps the closing socket with no process and
// names root for it, which must not pass for the user's own. The API accepts
// nothing while the process is held at its reserve, so the request waits in
// the backlog until its client has closed.
TEST_F(ApiServerTest, AnotherAccountsRequestWhoseSocketClosedFirstIsRefused) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ReserveForTesting reserve;
    reserve.limit = openDescriptors();
    reserve.recheck = 20ms;
    setReserveForTesting(reserve);
    boost::asio::io_context io;
    auto foreign = test::tcpConnectionOfNobody(io, static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(foreign);
    test::writeAll(*foreign, "GET /api/proxy?num=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const auto client = foreign->local_endpoint();
    const auto api = foreign->remote_endpoint();
    foreign->close();
    // Once its close is acknowledged, the kernel names root for it.
    ASSERT_TRUE(test::eventually([&] {
        const auto owner = net::tcpSocketOwner(client, api);
        return owner.found == net::SocketOwner::Found::Yes && owner.inode == 0 && owner.uid == 0;
    })) << "the closed socket never lost its account";

    setReserveForTesting({});
    // Done with once the API has let its end of the connection go.
    ASSERT_TRUE(test::eventually([&] {
        return net::tcpSocketOwner(api, client).found == net::SocketOwner::Found::NoSuchSocket;
    })) << "the API never ended the connection";
    EXPECT_EQ(spendingRequests(), 0u) << "the service was asked for another account";
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start));
}

// Whether this machine has ::1 to listen on.
bool hasIpv6Loopback() {
    boost::asio::io_context io;
    boost::system::error_code error;
    boost::asio::ip::tcp::acceptor probe(io);
    probe.open(boost::asio::ip::tcp::v6(), error);
    if (!error) probe.bind({boost::asio::ip::make_address("::1"), 0}, error);
    return !error;
}

// Whether a connection to `address` on `port` is refused outright.
bool refusedOn(const std::string& address, int64_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address(address), static_cast<uint16_t>(port)}, error);
    return error == boost::asio::error::connection_refused;
}

// `localhost` is the API's own name because it holds its port on ::1 as well
// as on 127.0.0.1, with the same checks on both: a script that names it is
// served whichever of the two it reaches, a page or another account on
// neither.
TEST_F(ApiServerTest, TheApiHoldsItsPortOnIpv6LoopbackTooAndAScriptReachesItAtLocalhost) {
    if (!hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1: localhost is 127.0.0.1 alone here";
    const auto listeners = test::ownTcpListeners();
    EXPECT_NE(
        std::find(listeners.begin(), listeners.end(),
                  boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("::1"), static_cast<uint16_t>(apiPort))),
        listeners.end())
        << "the API does not hold [::1]:" << apiPort;
    const std::string byName = "Host: localhost:" + std::to_string(apiPort) + "\r\n";
    const struct {
        std::string label;
        std::function<HttpReply(const std::string&)> send;
    } scripts[] = {
        {"curl_localhost", [&](const std::string& target) { return get(target, "", 0, "localhost"); }},
        {"curl_localhost_over_ipv4", [&](const std::string& target) { return get(target, "-4", 0, "localhost"); }},
        {"curl_localhost_over_ipv6", [&](const std::string& target) { return get(target, "-6", 0, "localhost"); }},
        {"curl_ipv6_literal", [&](const std::string& target) { return get(target, "", 0, "[::1]"); }},
        {"by_name_over_ipv6", [&](const std::string& target) { return ask(target, byName, "::1"); }},
        {"by_name_over_ipv4", [&](const std::string& target) { return ask(target, byName, "127.0.0.1"); }},
    };
    int64_t port = start;
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.label);
        const auto reply = script.send("/api/proxy?num=1&port=" + std::to_string(port));
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, endpoint(port) + "\n");
        ++port;
    }
    testbed.requestLog().clear();
    EXPECT_EQ(
        ask("/api/proxy?num=1&port=" + std::to_string(port), byName + "Sec-Fetch-Site: same-origin\r\n", "::1").status,
        403);
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) {
        std::printf("another account over ::1 not tried: %s\n", why.c_str());
    } else {
        boost::asio::io_context io;
        auto foreign = test::tcpConnectionOfNobody(io, static_cast<uint16_t>(apiPort), "::1");
        ASSERT_TRUE(foreign);
        test::writeAll(*foreign, "GET /api/proxy?num=1&port=" + std::to_string(port) + " HTTP/1.1\r\n" + byName +
                                     "Connection: close\r\n\r\n");
        const std::string refused = test::readUntilClosed(*foreign).value_or("");
        EXPECT_EQ(refused.substr(0, refused.find('\r')), "HTTP/1.1 403 Forbidden");
        EXPECT_NE(refused.find("another account of this machine"), std::string::npos) << refused;
    }
    EXPECT_EQ(spendingRequests(), 0u);
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(port));

    // A stop refuses clients at both addresses at once.
    StopHTTP();
    EXPECT_TRUE(refusedOn("::1", apiPort));
    EXPECT_TRUE(refusedOn("127.0.0.1", apiPort));
}

// Another account listens on [::1] at the API's port: a browser that opens
// `http://localhost:<port>` shows that account's page, whose requests, once
// it closed its socket, fall back to 127.0.0.1 and the API. The API does
// not hold ::1 then, so `localhost` and `[::1]` are not its names: those
// requests bind nothing, and the log says why, once. The API does not take
// ::1 when the holder goes (the page may still be open) but on its next start,
// and keeps it from then on, through a sign-out too.
TEST_F(ApiServerTest, AnotherAccountOnIpv6LoopbackDoesNotMakeLocalhostTheApisName) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1 for another account to listen on";
    // The other account was there before the API's first start.
    ApiServer::instance().releaseForTesting();
    const std::string own = std::to_string(apiPort);
    test::ListenerOfNobody squatter(boost::asio::ip::make_address("::1"), static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(squatter.listening());
    ASSERT_EQ(StartHTTP(apiPort), 1);

    const std::string byName = "Host: localhost:" + own + "\r\n";
    const struct {
        std::string label;
        std::string headers;
    } pages[] = {
        {"host_localhost", byName},
        {"host_ipv6_loopback", "Host: [::1]:" + own + "\r\n"},
        {"origin_localhost", "Origin: http://localhost:" + own + "\r\n"},
        {"the_page_fetching", byName + "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n"},
    };
    testbed.requestLog().clear();
    for (const auto& page : pages) {
        SCOPED_TRACE(page.label);
        const auto reply = ask("/api/proxy?num=2&port=" + std::to_string(start), page.headers);
        EXPECT_EQ(reply.status, 403) << reply.body;
        EXPECT_EQ(spendingRequests(), 0u) << "the service was asked";
        EXPECT_FALSE(Registry::instance().IsInstanceRunning(start));
        EXPECT_FALSE(Registry::instance().IsInstanceRunning(start + 1));
    }
    EXPECT_NE(
        ask("/api/port_status", byName).body.find("it does not hold ::1 (the log says why); call it at 127.0.0.1"),
        std::string::npos);
    // A script that names 127.0.0.1 is served as ever.
    EXPECT_EQ(ask("/api/proxy?num=1&port=" + std::to_string(start), "").body, endpoint(start) + "\n");
    const auto whyLogged = [&] {
        const auto lines = loggedTo(log::Stream::Log);
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("http: localhost is not the API's name on port " + own +
                                    ": listen tcp [::1]:" + own + ": Address already in use");
        });
    };
    EXPECT_EQ(whyLogged(), 1);

    squatter.end();
    EXPECT_EQ(ask("/api/port_status", byName).status, 403) << "localhost became the API's name once the holder left";
    EXPECT_TRUE(refusedOn("::1", apiPort)) << "the API took ::1 while a page served there may still be open";
    EXPECT_EQ(whyLogged(), 1);

    ASSERT_EQ(StartHTTP(apiPort), 1);
    EXPECT_EQ(ask("/api/port_status", byName).status, 200);
    EXPECT_EQ(ask("/api/port_status", byName, "::1").status, 200);
    EXPECT_EQ(whyLogged(), 1);

    // Taken late, the twin is the port's own as the rest of it: a sign-out
    // keeps it held, and the sign-in serves there again.
    StopHTTP();
    EXPECT_TRUE(refusedOn("::1", apiPort)) << "the signed-out API's ::1 let a client in";
    {
        test::PortTakerOfNobody grab({{boost::asio::ip::address_v6::loopback(), static_cast<uint16_t>(apiPort)}},
                                     test::PortTakerOfNobody::Way::Grab);
        ASSERT_TRUE(grab.running());
        ASSERT_TRUE(grab.waitRounds(200));
        EXPECT_FALSE(grab.listened(0)) << "another account listens on [::1]:" << own << " after a sign-out";
    }
    ASSERT_EQ(StartHTTP(apiPort), 1);
    EXPECT_EQ(ask("/api/port_status", byName, "::1").status, 200);
}

// A refused client is told why and its connection ends with the reply: it
// cannot keep the connection, and the descriptor behind it, by asking again.
TEST_F(ApiServerTest, ARefusedConnectionIsClosedAfterItsReply) {
    const std::string keptAlive = "GET /api/proxy?num=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const struct {
        std::string label;
        std::string request;
        bool ofNobody;
    } cases[] = {
        {"a page on another port", keptAlive + "Origin: http://127.0.0.1:26690\r\n\r\n", false},
        {"a WebSocket handshake",
         keptAlive + "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         false},
        {"another account", keptAlive + "\r\n", true},
    };
    boost::asio::io_context io;
    std::string notRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.ofNobody && !test::otherAccountUnavailable().empty()) {
            notRun += "row \"" + c.label + "\" not run: " + test::otherAccountUnavailable() + "\n";
            continue;
        }
        auto socket = c.ofNobody ? test::tcpConnectionOfNobody(io, static_cast<uint16_t>(apiPort))
                                 : std::optional(test::connectTo(io, static_cast<uint16_t>(apiPort)));
        ASSERT_TRUE(socket);
        test::writeAll(*socket, c.request);
        // Far less than the idle limit: the end comes with the reply.
        const auto reply = test::readUntilClosed(*socket, std::chrono::seconds(3));
        ASSERT_TRUE(reply) << "the connection stayed open after its refusal";
        EXPECT_EQ(reply->substr(0, reply->find('\r')), "HTTP/1.1 403 Forbidden");
        EXPECT_NE(reply->find("Connection: close"), std::string::npos) << *reply;
    }
    EXPECT_EQ(spendingRequests(), 0u);
    if (!notRun.empty()) GTEST_SKIP() << notRun;
}

// No one peer holds more than its share of the API's connections; peers
// other than the user's own account hold no more than the total less one
// share together, so the user is never refused for them; and all of them
// together no more than the total. Past any of these a new connection is
// closed before it is read, while the user's requests on the connections
// the user holds are answered, and a new one is served once places free up.
class ApiConnectionBounds : public ApiServerTest {
protected:
    void start(ApiConnectionLimits limits) {
        auto timeouts = Timeouts::current();
        timeouts.apiIdle = std::chrono::seconds(60);  // nothing here ends for want of a request
        Timeouts::setForTesting(timeouts);
        ApiServer::instance().setConnectionLimitsForTesting(limits);
        ASSERT_EQ(StartHTTP(apiPort), 1);
    }

    bool answered(boost::asio::ip::tcp::socket& socket) {
        test::writeAll(socket, "GET /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const auto head = test::readExactly(socket, std::string("HTTP/1.1 200 OK").size());
        test::readToEnd(socket, std::chrono::milliseconds(200));  // the rest of the reply
        return head == "HTTP/1.1 200 OK";
    }

    // `count` silent connections of `account` (the user's own when it is
    // this process's), once the API has closed all but `kept` of them: the
    // kept ones each hold a place by then, so none of them closes later.
    std::vector<boost::asio::ip::tcp::socket> open(uid_t account, size_t count, size_t kept) {
        std::vector<boost::asio::ip::tcp::socket> sockets;
        for (size_t i = 0; i < count; ++i) {
            auto socket = account == ::geteuid() ? std::optional(test::connectTo(io, port()))
                                                 : test::tcpConnectionOf(account, io, port());
            EXPECT_TRUE(socket) << i;
            if (socket) sockets.push_back(std::move(*socket));
        }
        std::vector<bool> closed(sockets.size(), false);
        const auto closedCount = [&] {
            for (size_t i = 0; i < sockets.size(); ++i) {
                if (!closed[i]) closed[i] = test::peerClosed(sockets[i], std::chrono::milliseconds(0));
            }
            return static_cast<size_t>(std::count(closed.begin(), closed.end(), true));
        };
        EXPECT_TRUE(test::eventually([&] { return closedCount() >= count - kept; }, std::chrono::seconds(10)))
            << closedCount() << " of " << count << " closed, " << kept << " to be kept";
        EXPECT_EQ(closedCount(), count - kept);
        std::vector<boost::asio::ip::tcp::socket> open;
        for (size_t i = 0; i < sockets.size(); ++i) {
            if (!closed[i]) open.push_back(std::move(sockets[i]));
        }
        return open;
    }

    uint16_t port() const { return static_cast<uint16_t>(apiPort); }

    boost::asio::io_context io;
};

TEST_F(ApiConnectionBounds, APeerPastItsShareOrOtherAccountsPastTheirsAreClosedAndTheUserIsStillServed) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // Other accounts may hold 8 - 3 = 5 together.
    start({.total = 8, .perPeer = 3});
    auto users = open(::geteuid(), 2, 2);
    for (auto& user : users) ASSERT_TRUE(answered(user)) << "the user's own connection";
    // Five of nobody, silent: three are its share, while others hold less than theirs.
    auto nobodys = open(test::kNobody, 5, 3);
    // Five of a third account: two more fill other accounts' part, its own share not.
    auto daemons = open(test::kDaemon, 5, 2);
    for (auto& user : users) EXPECT_TRUE(answered(user)) << "the user's own connection";
    // The user's third takes the place kept for the user, and the total is held.
    auto third = open(::geteuid(), 1, 1);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_TRUE(answered(third.front())) << "the user's own connection past other accounts' part";
    EXPECT_EQ(get("/api/port_status").status, 0) << "a new connection past the total was served";

    nobodys.clear();
    daemons.clear();
    third.clear();
    EXPECT_TRUE(test::eventually([&] { return get("/api/port_status").status == 200; }))
        << "not served once the other accounts' connections closed";
}

TEST_F(ApiConnectionBounds, PastTheTotalTheUsersOwnNewConnectionIsClosed) {
    start({.total = 3, .perPeer = 4});
    auto users = open(::geteuid(), 4, 3);
    for (auto& user : users) EXPECT_TRUE(answered(user)) << "the user's own connection";
    users.pop_back();
    EXPECT_TRUE(test::eventually([&] { return get("/api/port_status").status == 200; }))
        << "not served once a place was free";
}

// --- the address format moves every listener -------------------------------------------

// An address of this machine other than loopback, as a user picks one in the
// header; empty when it has none.
class AddressMove : public ApiServerTest {
protected:
    void SetUp() override {
        ApiServerTest::SetUp();
        network = std::make_unique<test::NetworkAddressHere>();
        lan = network->address();
    }
    void TearDown() override {
        ApiServerTest::TearDown();
        // The API's held port there goes before the address does.
        ApiServer::instance().releaseForTesting();
        network.reset();
    }

    // The process's listeners and held ports that are not on loopback.
    static std::vector<std::string> openToTheNetwork() {
        std::vector<std::string> open;
        for (const auto& endpoint : test::ownTcpListeners()) {
            if (!endpoint.address().is_loopback()) open.push_back(endpoint.address().to_string() + ":" +
                                                                  std::to_string(endpoint.port()));
        }
        return open;
    }

    std::unique_ptr<test::NetworkAddressHere> network;
    std::string lan;
};

TEST_F(AddressMove, BackToLoopbackLeavesNothingOpenToTheNetworkAndTheForwardsCarryOn) {
    if (lan.empty()) GTEST_SKIP() << "this machine has no address beside loopback";
    ASSERT_EQ(setFormat(lan + ":%d"), 1);
    EXPECT_EQ(get("/api/port_status", "", 0, lan).status, 200) << "the API did not move to " << lan;
    EXPECT_EQ(get("/api/port_status").status, 0) << "the API still answers on 127.0.0.1";
    const bool ipv6 = hasIpv6Loopback();
    if (ipv6) {
        EXPECT_TRUE(refusedOn("::1", apiPort)) << "the API still answers on ::1";
    }
    // On a network address its one name is that address.
    EXPECT_EQ(get("/api/port_status", "-H 'Host: localhost:" + std::to_string(apiPort) + "'", 0, lan).status, 403);
    auto bound = get("/api/proxy?num=2", "", 0, lan);
    ASSERT_EQ(bound.body, lan + ":" + std::to_string(start) + "\n" + lan + ":" + std::to_string(start + 1) + "\n");
    EXPECT_FALSE(openToTheNetwork().empty());

    ASSERT_EQ(setFormat("127.0.0.1:%d"), 1);
    EXPECT_EQ(openToTheNetwork(), std::vector<std::string>{}) << "left listening on the network";
    if (ipv6) {
        EXPECT_EQ(ask("/api/port_status", "", "::1").status, 200) << "back on loopback without ::1";
    }
    // Each forward kept its port, upstream and record, and serves on loopback.
    for (const int64_t port : {start, start + 1}) {
        const auto record = Registry::instance().record(port);
        ASSERT_TRUE(record) << port;
        EXPECT_EQ(record->Address, endpoint(port));
        EXPECT_EQ(record->ProxyId, "api");
        EXPECT_TRUE(echoes(port)) << port;
    }
    EXPECT_EQ(get("/api/port_status").body,
              endpoint(start) + " online\n" + endpoint(start + 1) + " online\n");
    for (const auto& saved : savedRecords()) EXPECT_EQ(saved.Address, endpoint(saved.Index));
    EXPECT_TRUE(recorder->waitFor(PacketType::Update));
}

// What cannot be had on the new address does not serve on the old one: a
// forward waits for its port there as a saved forward does, the API for its
// own, their old sockets bound and refusing meanwhile.
TEST_F(AddressMove, APortTakenOnTheNewAddressWaitsThereInsteadOfStayingBehind) {
    if (lan.empty()) GTEST_SKIP() << "this machine has no address beside loopback";
    auto timeouts = Timeouts::current();
    timeouts.heldPortRetry = std::chrono::milliseconds(50);
    Timeouts::setForTesting(timeouts);
    ASSERT_EQ(get("/api/proxy?num=1").body, endpoint(start) + "\n");

    const auto lanAddress = boost::asio::ip::make_address(lan);
    auto blocker = std::make_unique<test::ListenerInAChild>(lanAddress, static_cast<uint16_t>(start));
    auto apiBlocker = std::make_unique<test::ListenerInAChild>(lanAddress, static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(blocker->listening() && apiBlocker->listening());
    ASSERT_EQ(setFormat(lan + ":%d"), 1);
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(start))) << "the forward stayed on 127.0.0.1";
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(apiPort))) << "the API stayed on 127.0.0.1";
    EXPECT_EQ(Registry::instance().state(start), PortState::Waiting);
    // One line for the change names the forward that waits; the line after
    // it, who holds its port.
    const std::string reported = "Ports " + std::to_string(start) + "-" + std::to_string(start + kPortCount - 1) +
                                 " at " + lan +
                                 ":<port>; 0 forwards moved there, 1 waits for its port: " + std::to_string(start);
    EXPECT_TRUE(wasLogged(log::Stream::Log, reported)) << reported;
    waitForUnheldPortsToldForTesting();
    const std::string named = "Get port error on port " + std::to_string(start) + ": held by " +
                              programName(blocker->pid()) + " (pid " + std::to_string(blocker->pid()) + ")";
    EXPECT_TRUE(wasLogged(log::Stream::Log, named)) << testing::PrintToString(loggedTo(log::Stream::Log));
    const auto saved = savedRecords();
    ASSERT_EQ(saved.size(), 1u) << "the waiting forward left the data file";
    EXPECT_EQ(saved[0].Index, start);

    // The API comes up once its port is free, and lists the waiting forward
    // at the new address, as every other.
    apiBlocker.reset();
    ASSERT_TRUE(test::eventually([&] { return get("/api/port_status", "", 0, lan).status == 200; }));
    const std::string status = get("/api/port_status?t=2", "", 0, lan).body;
    EXPECT_NE(status.find(R"("address":")" + lan + ":" + std::to_string(start) + R"(")"), std::string::npos) << status;
    EXPECT_NE(status.find(R"("waiting":true)"), std::string::npos) << status;

    blocker.reset();
    ASSERT_TRUE(test::eventually([&] { return Registry::instance().IsInstanceRunning(start); }));
    EXPECT_EQ(Registry::instance().record(start)->Address, lan + ":" + std::to_string(start));
    EXPECT_EQ(openToTheNetwork().size(), static_cast<size_t>(kPortCount + 1));  // the range, the API
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(start)));
}

// On a network address the API's port keeps its loopback pair, bound and
// refusing: another account binding and listening in a loop on 127.0.0.1
// and ::1 of the port never gets either, a script still set to loopback is
// refused rather than answered by it, and back on loopback the API serves
// there at once, with nothing of it left on the network.
TEST_F(AddressMove, ATripToTheNetworkAndBackFindsTheApisLoopbackPortTheUsers) {
    if (lan.empty()) GTEST_SKIP() << "this machine has no address beside loopback, and none can be made here";
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(setFormat(lan + ":%d"), 1);
    ASSERT_EQ(get("/api/port_status", "", 0, lan).status, 200);
    std::vector<boost::asio::ip::tcp::endpoint> loopback{
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(apiPort)}};
    if (test::hasIpv6Loopback()) loopback.emplace_back(boost::asio::ip::make_address("::1"), apiPort);
    test::PortTakerOfNobody taker(loopback, test::PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(apiPort))) << "a script at 127.0.0.1 reached something";

    ASSERT_EQ(setFormat("127.0.0.1:%d"), 1);
    EXPECT_EQ(get("/api/port_status").status, 200);
    EXPECT_EQ(openToTheNetwork(), std::vector<std::string>{});
    ASSERT_TRUE(taker.waitRounds(10));
    for (size_t i = 0; i < loopback.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << loopback[i];
    }
}

TEST(ApiWebPageCheck, RefusesWhatOnlyABrowserSends) {
    namespace ip = boost::asio::ip;
    const ServedNames loopback({ip::make_address("127.0.0.1"), ip::make_address("::1")});
    const ServedNames lan({ip::make_address("192.168.1.7")});
    const auto with = [](const std::string& name, const std::string& value) {
        RequestHeaders headers;
        if (name == "host") headers.host = value;
        if (name == "origin") headers.origin = value;
        if (name == "referer") headers.referer = value;
        return headers;
    };
    const auto fetch = [](std::vector<std::string> sites, std::vector<std::string> modes = {}) {
        RequestHeaders headers;
        headers.secFetchSite = std::move(sites);
        headers.secFetchMode = std::move(modes);
        return headers;
    };
    const auto plus = [](RequestHeaders headers, const std::string& name, const std::string& value) {
        if (name == "origin") headers.origin = value;
        if (name == "referer") headers.referer = value;
        if (name == "other") headers.otherSecFetch = true;
        if (name == "upgrade") headers.upgrade = true;
        if (name == "user-agent") headers.userAgents.push_back(value);
        if (name == "upgrade-insecure-requests") headers.upgradeInsecureRequests = true;
        return headers;
    };
    const RequestHeaders byHand = fetch({"none"}, {"navigate"});
    const std::string chromium =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/156.0.0.0 Safari/537.36";
    const std::string firefox = "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0";
    // All Chromium sends to a name it does not trust: for a link opened, and
    // for an image on a page that sends no Referer.
    const RequestHeaders opened = plus(plus(RequestHeaders{}, "user-agent", chromium), "upgrade-insecure-requests", "1");
    const RequestHeaders image = plus(RequestHeaders{}, "user-agent", chromium);
    const auto agent = [&](const std::string& value) { return plus(RequestHeaders{}, "user-agent", value); };
    // What a route that acts refuses, and what one that only reads refuses.
    enum Refused { Neither, ActsOnly, Both };
    const struct {
        std::string label;
        RequestHeaders headers;
        ServedNames served;
        Refused refused;
    } cases[] = {
        {"script", RequestHeaders{}, loopback, Neither},
        {"script_with_host", with("host", "127.0.0.1:10101"), loopback, Neither},
        {"host_of_another_machine", with("host", "attacker.example"), loopback, Both},
        {"typed_address", plus(byHand, "other", ""), loopback, ActsOnly},
        {"typed_address_on_lan", plus(byHand, "other", ""), lan, ActsOnly},
        {"link_another_program_opened", byHand, loopback, ActsOnly},
        {"navigation_from_a_page", fetch({"cross-site"}, {"navigate"}), loopback, Both},
        {"navigation_same_origin", fetch({"same-origin"}, {"navigate"}), loopback, Both},
        {"navigation_with_referer", plus(byHand, "referer", "http://127.0.0.1:10101/"), loopback, Both},
        {"navigation_with_origin", plus(byHand, "origin", "http://127.0.0.1:10101"), loopback, Both},
        {"navigation_with_empty_origin", plus(byHand, "origin", ""), loopback, Both},
        {"navigation_and_another_site", fetch({"none", "cross-site"}, {"navigate"}), loopback, Both},
        {"navigation_mode_twice", fetch({"none"}, {"navigate", "cors"}), loopback, Both},
        {"site_none_fetch", fetch({"none"}, {"cors"}), loopback, Both},
        {"site_none_alone", fetch({"none"}), loopback, Both},
        {"mode_navigate_alone", fetch({}, {"navigate"}), loopback, Both},
        {"dest_or_user_alone", plus(RequestHeaders{}, "other", ""), loopback, Both},
        {"same_origin", fetch({"same-origin"}), loopback, Both},
        {"same_site", fetch({"same-site"}), loopback, Both},
        {"cross_site", fetch({"cross-site"}), loopback, Both},
        {"site_unknown", fetch({"something-new"}), loopback, Both},
        {"site_empty", fetch({""}), loopback, Both},
        {"origin_own", with("origin", "http://127.0.0.1:10101"), loopback, Both},
        {"origin_other_port", with("origin", "http://127.0.0.1:8080"), loopback, Both},
        {"origin_null", with("origin", "null"), loopback, Both},
        {"origin_empty", with("origin", ""), loopback, Both},
        {"referer_own", with("referer", "http://127.0.0.1:10101/x?y=1"), loopback, Both},
        {"referer_foreign", with("referer", "https://attacker.example/page"), loopback, Both},
        {"referer_own_on_lan", with("referer", "http://192.168.1.7:10101/"), lan, Both},
        {"upgrade", plus(RequestHeaders{}, "upgrade", ""), loopback, Both},
        {"upgrade_by_hand", plus(byHand, "upgrade", ""), loopback, Both},
        {"upgrade_own_origin", plus(with("origin", "http://127.0.0.1:10101"), "upgrade", ""), loopback, Both},
        {"link_opened_at_a_name_not_trusted", opened, lan, ActsOnly},
        {"image_at_a_name_not_trusted", image, lan, ActsOnly},
        {"image_on_loopback", image, loopback, ActsOnly},
        {"firefox", agent(firefox), lan, ActsOnly},
        {"qt_without_a_user_agent_of_its_own", agent("Mozilla/5.0"), loopback, ActsOnly},
        {"user_agent_lowercase", agent("mozilla/5.0"), loopback, ActsOnly},
        {"navigation_with_another_user_agent", plus(agent("curl/7.88.1"), "upgrade-insecure-requests", "1"), lan,
         ActsOnly},
        {"a_second_user_agent_a_browsers", plus(agent("curl/7.88.1"), "user-agent", chromium), lan, ActsOnly},
        {"typed_address_with_user_agent", plus(plus(byHand, "user-agent", chromium), "other", ""), loopback, ActsOnly},
        {"icon_with_referer", plus(image, "referer", "http://192.168.1.7:10101/api/"), lan, Both},
        {"image_at_a_trusted_name", plus(fetch({"cross-site"}, {"no-cors"}), "user-agent", chromium), loopback, Both},
        {"upgrade_with_user_agent", plus(image, "upgrade", ""), lan, Both},
        {"curl", agent("curl/7.88.1"), lan, Neither},
        {"wget", agent("Wget/1.21.3"), loopback, Neither},
        {"python_requests", agent("python-requests/2.28.1"), loopback, Neither},
        {"python_urllib", agent("Python-urllib/3.11"), loopback, Neither},
        {"mozilla_not_at_the_start", agent("my-script (not Mozilla/5.0)"), loopback, Neither},
        {"user_agent_empty", agent(""), loopback, Neither},
        {"mozilla_without_its_slash", agent("Mozilla"), loopback, Neither},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto acts = webPageRefusal(c.headers, c.served, RouteEffect::Acts);
        const auto reads = webPageRefusal(c.headers, c.served, RouteEffect::ReadsOnly);
        EXPECT_EQ(acts.has_value(), c.refused != Neither) << acts.value_or("");
        EXPECT_EQ(reads.has_value(), c.refused == Both) << reads.value_or("");
    }
    // Each refusal says what gave the browser away, and what to do instead.
    EXPECT_EQ(webPageRefusal(byHand, loopback, RouteEffect::Acts),
              "a browser opened the address (Sec-Fetch-Site: none, Sec-Fetch-Mode: navigate), as a click on a link "
              "does, and this endpoint binds, frees or spends; call it from a script or the application");
    EXPECT_EQ(webPageRefusal(fetch({"none", "evil\r\nvalue"}), loopback, RouteEffect::ReadsOnly),
              "a web page or browser sent the request (Sec-Fetch-Site: other); call it from a script or the "
              "application");
    EXPECT_EQ(webPageRefusal(with("referer", "https://attacker.example/"), loopback, RouteEffect::ReadsOnly),
              "a web page or browser sent the request (Referer); call it from a script or the application");
    EXPECT_EQ(webPageRefusal(opened, lan, RouteEffect::Acts),
              "a browser sent the request (Upgrade-Insecure-Requests), as it does for a link clicked or an image on a "
              "page, and this endpoint binds, frees or spends; call it from a script or the application");
    EXPECT_EQ(webPageRefusal(image, lan, RouteEffect::Acts),
              "a browser sent the request (User-Agent: Mozilla/), as it does for a link clicked or an image on a "
              "page, and this endpoint binds, frees or spends; call it from a script or the application");
}

// The API's own names are the addresses it holds, each written the one way
// the API writes it, and `localhost` only while it holds both 127.0.0.1 and
// ::1: with one of them another account's, a browser would show that
// account's page under the API's name. Under any other spelling of its
// address a browser sends a page's requests as bare as a script's.
TEST(ApiHostCheck, AcceptsExactlyTheAddressesItHolds) {
    namespace ip = boost::asio::ip;
    const ServedNames loopback({ip::make_address("127.0.0.1"), ip::make_address("::1")});
    const ServedNames loopbackAlone({ip::make_address("127.0.0.1")});
    const ServedNames v6LoopbackAlone({ip::make_address("::1")});
    const ServedNames lan({ip::make_address("192.168.1.7")});
    const ServedNames every({ip::make_address("0.0.0.0"), ip::make_address("::1")});
    const ServedNames everyAlone({ip::make_address("0.0.0.0")});
    const ServedNames dualStack({ip::make_address("::"), ip::make_address("0.0.0.0")});
    const ServedNames lan6({ip::make_address("fd00::2")});
    const struct {
        std::string host;
        const ServedNames& served;
        bool accepted;
    } cases[] = {
        {"", loopbackAlone, true},  // HTTP/1.0
        {"127.0.0.1:10101", loopback, true},
        {"127.0.0.1", loopbackAlone, true},
        {"localhost:10101", loopback, true},
        {"LocalHost", loopback, true},
        {"[::1]:10101", loopback, true},
        {"127.0.0.1:", loopback, true},
        {"127.0.0.1:abc", loopback, false},
        {"127.0.0.1:10101:1", loopback, false},
        {"[::1]x", loopback, false},
        {"[127.0.0.1]", loopback, false},
        {"[::ffff:127.0.0.1]", loopback, false},
        {"[::ffff:7f00:1]:10101", loopback, false},
        {"[::FFFF:7F00:1]", loopback, false},
        {"[0:0:0:0:0:ffff:7f00:1]", loopback, false},
        {"[::127.0.0.1]", loopback, false},
        {"[::7f00:1]", loopback, false},
        {"[0:0:0:0:0:0:0:1]", loopback, false},
        {"[0::1]", loopback, false},
        {"[::0:1]", loopback, false},
        {"[::1%lo]", loopback, false},
        {"[::1%1]", loopback, false},
        {"[::1%25lo]", loopback, false},
        {"2130706433", loopback, false},
        {"0x7f.1", loopback, false},
        {"0x7f000001", loopback, false},
        {"127.1", loopback, false},
        {"0177.0.0.1", loopback, false},
        {"127.000.000.001", loopback, false},
        {"127.0.0.1.", loopback, false},
        {"0.0.0.0", loopback, false},
        {"[::]", loopback, false},
        {"localhost:10101", loopbackAlone, false},
        {"localhost", loopbackAlone, false},
        {"[::1]:10101", loopbackAlone, false},
        {"127.0.0.2", loopback, false},
        {"127.0.0.2", loopbackAlone, false},
        {"foo.localhost", loopback, false},
        {"localhost.", loopback, false},
        {"[::1", loopback, false},
        {"192.168.1.7:10101", loopback, false},
        {"10.0.0.1", loopback, false},
        {"[2001:db8::1]", loopback, false},
        {"127.0.0.1.nip.io", loopback, false},
        {"attacker.example", loopback, false},
        {"localhost", v6LoopbackAlone, false},
        {"[::1]", v6LoopbackAlone, true},
        {"127.0.0.1", v6LoopbackAlone, false},
        {"192.168.1.7:10101", lan, true},
        {"127.0.0.1", lan, false},
        {"localhost", lan, false},
        {"192.168.1.8", lan, false},
        {"[::ffff:192.168.1.7]:10101", lan, false},
        {"[::ffff:c0a8:107]", lan, false},
        {"192.168.001.007", lan, false},
        {"3232235783", lan, false},
        {"[fd00::2]:10101", lan6, true},
        {"[FD00::2]", lan6, false},
        {"[fd00:0::2]", lan6, false},
        {"[fd00:0:0:0:0:0:0:2]", lan6, false},
        {"fd00::2", lan6, false},
        {"[fd00::3]", lan6, false},
        {"localhost", lan6, false},
        {"192.168.1.8", every, true},
        {"127.0.0.2", every, true},
        {"localhost", every, true},
        {"[2001:db8::1]", every, false},
        {"[::ffff:192.168.1.8]", every, false},
        {"0.0.0.0", every, false},
        {"attacker.example", every, false},
        {"localhost", everyAlone, false},
        {"[::1]", everyAlone, false},
        {"localhost", dualStack, true},
        {"[2001:db8::1]", dualStack, true},
        {"attacker.example", dualStack, false},
        {"[::1]", dualStack, true},
        {"192.168.1.8", dualStack, true},
        {"[::ffff:192.168.1.8]", dualStack, false},
        {"[::]", dualStack, false},
        {"0.0.0.0", dualStack, false},
    };
    for (const auto& c : cases) {
        const auto why = foreignHost(c.host, c.served);
        EXPECT_EQ(!why, c.accepted) << c.host << ": " << why.value_or("");
    }
    // What an API must hold beside what it holds for `localhost` to be its name.
    EXPECT_EQ(loopbackAlone.localhostsOtherHalf(), ip::make_address("::1"));
    EXPECT_EQ(everyAlone.localhostsOtherHalf(), ip::make_address("::1"));
    EXPECT_EQ(v6LoopbackAlone.localhostsOtherHalf(), ip::make_address("127.0.0.1"));
    for (const ServedNames* whole : {&loopback, &lan, &every, &dualStack}) {
        EXPECT_EQ(whole->localhostsOtherHalf(), std::nullopt);
    }
    EXPECT_EQ(foreignHost("localhost:10101", loopbackAlone),
              "the request names localhost (Host), the API's name only while it holds its port on ::1 as well as on "
              "127.0.0.1, and it does not hold ::1 (the log says why); call it at 127.0.0.1");
    // Another spelling is told the API's own.
    EXPECT_EQ(foreignHost("[::ffff:7f00:1]:10101", loopback),
              "the request writes the API's address otherwise than 127.0.0.1 (Host): a browser sends a web page's "
              "requests there as bare as a script's; call it at 127.0.0.1");
    EXPECT_EQ(foreignHost("[0::1]", loopback),
              "the request writes the API's address otherwise than [::1] (Host): a browser sends a web page's "
              "requests there as bare as a script's; call it at [::1]");
}

TEST_F(ApiServerTest, RestartingKeepsOrMovesTheApiAsItCan) {
    EXPECT_EQ(StartHTTP(apiPort), 1);  // the same port again: replaced
    EXPECT_EQ(get("/api/port_status").status, 200);

    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor other(io, {boost::asio::ip::tcp::v4(), 0});
    const int64_t taken = other.local_endpoint().port();
    EXPECT_EQ(StartHTTP(taken), 0);
    ASSERT_TRUE(recorder->waitFor(PacketType::HttpStartError));
    EXPECT_EQ(recorder->payloadsOf(PacketType::HttpStartError).at(0), "HTTP Start error");
    EXPECT_EQ(get("/api/port_status").status, 200);  // still serving on its old port

    const int64_t moved = test::findFreePortRange(1);
    EXPECT_EQ(StartHTTP(moved), 1);
    EXPECT_EQ(get("/api/port_status", "", moved).status, 200);
    EXPECT_EQ(get("/api/port_status").status, 0);  // the old port is closed
    if (hasIpv6Loopback()) {
        // Its ::1 twin moves with it.
        EXPECT_EQ(ask("/api/port_status", "", "::1", moved).status, 200);
        EXPECT_TRUE(refusedOn("::1", apiPort));
    }
}

// The API's port is the user's while the process runs: another account in a
// bind-and-listen loop on its wildcards never listens there, through a stop
// (clients refused at once), the start there again, and a move to a port
// that account got first, which leaves the old port serving and names who
// holds the new one.
TEST_F(ApiServerTest, AnotherAccountGrabbingTheApisPortNeverListensThereThroughAStopAStartAndAFailedMove) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    namespace ip = boost::asio::ip;
    const int64_t next = test::findFreePortRange(1);
    ASSERT_NE(next, apiPort);
    const uint16_t old = static_cast<uint16_t>(apiPort);
    test::PortTakerOfNobody grab({{ip::address_v4::any(), old},
                                  {ip::address_v6::any(), old},
                                  {ip::address_v4::any(), static_cast<uint16_t>(next)},
                                  {ip::address_v6::any(), static_cast<uint16_t>(next)}},
                                 test::PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(grab.running());
    ASSERT_TRUE(grab.waitRounds(20));
    ASSERT_TRUE(grab.listened(2)) << "the new port was free to take";

    StopHTTP();
    EXPECT_TRUE(test::connectionRefused(old)) << "a client of the stopped API was let in";
    ASSERT_TRUE(grab.waitRounds(200));
    EXPECT_FALSE(grab.listened(0) || grab.listened(1)) << "another account listens on the stopped API's port";

    ASSERT_EQ(StartHTTP(apiPort), 1);
    EXPECT_EQ(get("/api/port_status").status, 200);

    EXPECT_EQ(StartHTTP(next), 0);
    EXPECT_EQ(get("/api/port_status").status, 200) << "the old port stopped serving";
    const auto state = nlohmann::json::parse(ApiServer::instance().stateText());
    EXPECT_EQ(state["port"], apiPort);
    EXPECT_EQ(state["waits"], 0);
    const std::string why = state["why"];
    EXPECT_NE(why.find(std::to_string(next)), std::string::npos) << why;
    EXPECT_NE(why.find("of another account (nobody)"), std::string::npos) << why;
    ASSERT_TRUE(grab.waitRounds(200));
    EXPECT_FALSE(grab.listened(0) || grab.listened(1)) << "another account listens on the API's port";
    EXPECT_EQ(get("/api/port_status").status, 200);
}

// A change of the address format between loopback and every address moves
// the API on its port with a socket of the core's there at every moment:
// another account binding and listening on every address in a loop never
// listens on the API's port, and the API serves after each change.
TEST_F(ApiServerTest, AnotherAccountNeverListensOnTheApisPortWhileTheFormatMovesItToEveryAddressAndBack) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const auto taker = grabTheApisPortOnEveryAddress();
    ASSERT_TRUE(taker);
    auto& grab = *taker;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const std::string format : {"0.0.0.0:%d", ":%d"}) {
            ASSERT_EQ(setFormat(format), 1) << format;
            EXPECT_EQ(get("/api/port_status").status, 200) << "the API does not serve at " << format;
            ASSERT_TRUE(grab.waitRounds(20));
        }
    }
    EXPECT_FALSE(grab.listened(0) || grab.listened(1)) << "another account listened on the API's port";
}

// Stops and starts of the API coming while the format moves its port between
// loopback and every address, from another thread: the port's sockets take
// one operation at a time, so the stopped API keeps its port held (refusing
// clients) wherever the move left it, another account binding and listening
// on every address in a loop never listens there, and the API serves again
// at the last start.
TEST_F(ApiServerTest, StopsAndStartsDuringFormatMovesKeepTheApisPortFromAnotherAccount) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const auto taker = grabTheApisPortOnEveryAddress();
    ASSERT_TRUE(taker);
    auto& grab = *taker;
    constexpr int kMoves = 20;
    std::atomic<int> moves{0};
    std::atomic<bool> moved{false};
    std::thread formats([&] {
        for (int round = 0; round < kMoves; ++round) {
            const std::string format = round % 2 == 0 ? "0.0.0.0:%d" : ":%d";
            moves += setFormat(format);
        }
        moved = true;
    });
    // After each move the API stops or starts again while the next one
    // begins: the format moves the held port as well as the serving one.
    int stops = 0;
    for (int seen = 0; !moved.load();) {
        const int now = moves.load();
        if (now == seen) {
            std::this_thread::yield();
            continue;
        }
        seen = now;
        if (now % 2 == 1) {
            StopHTTP();
            ++stops;
        } else {
            StartHTTP(apiPort);
        }
    }
    formats.join();
    StopHTTP();
    EXPECT_EQ(moves.load(), kMoves);
    EXPECT_GT(stops, 0);
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(apiPort))) << "a client of the stopped API was let in";
    ASSERT_TRUE(grab.waitRounds(100));
    EXPECT_FALSE(grab.listened(0) || grab.listened(1)) << "another account listened on the API's port";
    ASSERT_EQ(StartHTTP(apiPort), 1);
    EXPECT_EQ(get("/api/port_status").status, 200);
}

// Any account may listen on one address of the API's port, so a move of the
// format to an address that covers it (every IPv4 address, every address)
// cannot be had. The API keeps its sockets on loopback, serving there, or
// held and refusing while stopped by a sign-out, and moves once that
// address is free; another account binding and listening in a loop on the
// API's loopback pair meanwhile never listens there, and a script at
// 127.0.0.1 or localhost never reaches it.
TEST_F(ApiServerTest, AMoveToAnAddressAnotherAccountCoversKeepsTheApisPortOnLoopbackUntilItCanMove) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    namespace ip = boost::asio::ip;
    auto timeouts = Timeouts::current();
    timeouts.heldPortRetry = std::chrono::milliseconds(50);
    Timeouts::setForTesting(timeouts);
    const bool ipv6 = hasIpv6Loopback();
    const auto port = static_cast<uint16_t>(apiPort);
    const std::string own = std::to_string(apiPort);
    const struct {
        const char* format;
        const char* movesTo;
        bool signedOut;
    } cases[] = {
        {"0.0.0.0:%d", "0.0.0.0:", false},
        {"0.0.0.0:%d", "0.0.0.0:", true},
        {"[::]:%d", "[::]:", false},
        {"[::]:%d", "[::]:", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.signedOut ? ", signed out" : ", serving"));
        if (std::string(c.format).starts_with("[") && !ipv6) continue;
        ASSERT_EQ(setFormat("127.0.0.1:%d"), 1);
        ASSERT_EQ(StartHTTP(apiPort), 1);
        if (c.signedOut) StopHTTP();
        test::ListenerOfNobody other(ip::make_address("127.0.0.2"), port);
        ASSERT_TRUE(other.listening());
        std::vector<ip::tcp::endpoint> loopbackPair{{ip::address_v4::loopback(), port}};
        if (ipv6) loopbackPair.emplace_back(ip::address_v6::loopback(), port);
        test::PortTakerOfNobody grab(loopbackPair, test::PortTakerOfNobody::Way::Grab);
        ASSERT_TRUE(grab.running());
        ASSERT_TRUE(grab.waitRounds(20));
        clearLogged();

        ASSERT_EQ(setFormat(c.format), 1);
        const std::string wanted = c.movesTo + own;
        auto state = nlohmann::json::parse(ApiServer::instance().stateText());
        EXPECT_EQ(state["movesFrom"], "127.0.0.1:" + own) << state;
        EXPECT_EQ(state["movesTo"], wanted) << state;
        EXPECT_EQ(state["port"], c.signedOut ? 0 : apiPort) << state;
        EXPECT_EQ(state["waits"], 0) << state;
        const std::string why = state["why"];
        EXPECT_NE(why.find("held by " + programName(other.pid())), std::string::npos) << why;
        const std::string line = c.signedOut ? "The local API's port " + own + " stays at 127.0.0.1:" + own +
                                                   ", refusing, until " + wanted + " can be had: " + why
                                             : "The local API serves at 127.0.0.1:" + own + " until " + wanted +
                                                   " can be had: " + why;
        EXPECT_TRUE(wasLogged(log::Stream::Log, line)) << testing::PrintToString(loggedTo(log::Stream::Log));
        if (!c.signedOut) {
            // Asked to serve there again, as the window does after a format
            // change: the move's wait goes on, said once.
            EXPECT_EQ(StartHTTP(apiPort), 0);
            const auto lines = loggedTo(log::Stream::Log);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << testing::PrintToString(lines);
        }
        // A dozen retry rounds go by while the address stays taken.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(grab.waitRounds(200));
            if (c.signedOut) {
                EXPECT_TRUE(test::connectionRefused(port)) << "the held port let a client in";
                if (ipv6) {
                    EXPECT_TRUE(refusedOn("::1", apiPort)) << "the held port let a client in at ::1";
                }
            } else {
                EXPECT_EQ(get("/api/port_status").status, 200) << "the API left 127.0.0.1";
                EXPECT_EQ(get("/api/port_status", "", 0, "localhost").status, 200) << "the API left localhost";
            }
        }
        EXPECT_FALSE(grab.listened(0)) << "another account listened on 127.0.0.1:" << own;
        EXPECT_FALSE(ipv6 && grab.listened(1)) << "another account listened on [::1]:" << own;

        // The address is free: the port moves there at the next try.
        other.end();
        ASSERT_TRUE(test::eventually([&] {
            return nlohmann::json::parse(ApiServer::instance().stateText())["movesTo"] == "";
        })) << ApiServer::instance().stateText();
        state = nlohmann::json::parse(ApiServer::instance().stateText());
        EXPECT_EQ(state["why"], "") << state;
        EXPECT_EQ(state["address"], c.signedOut ? "" : wanted) << state;
        EXPECT_TRUE(wasLogged(log::Stream::Log,
                              "The local API's port " + own + " is at " + wanted + " now, as the address format names"));
        if (c.signedOut) {
            EXPECT_TRUE(test::connectionRefused(port));
            ASSERT_EQ(StartHTTP(apiPort), 1);
        }
        EXPECT_EQ(get("/api/port_status").status, 200);
        ASSERT_TRUE(grab.waitRounds(50));
        EXPECT_FALSE(grab.listened(0) || (ipv6 && grab.listened(1))) << "another account listened on the API's port";
    }
}

// With nothing serving, a start whose port another account holds waits for
// it: the wait is said once, naming the holder, however many tries go by;
// the application is told each state as it comes (the wait, then the port
// serving), and the end of the wait is one line.
TEST_F(ApiServerTest, AStartThatWaitsForItsPortSaysSoOnceAndTellsTheApplicationEachState) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    auto timeouts = Timeouts::current();
    timeouts.heldPortRetry = std::chrono::milliseconds(50);
    Timeouts::setForTesting(timeouts);
    ApiServer::instance().releaseForTesting();
    test::ListenerOfNobody other(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(other.listening());
    // The release's own word (serving nowhere) has come before the start.
    ASSERT_TRUE(test::eventually([&] {
        const auto states = recorder->payloadsOf(PacketType::ApiState);
        return !states.empty() && nlohmann::json::parse(states.back())["port"] == 0;
    }));
    clearLogged();
    const size_t statesBefore = recorder->payloadsOf(PacketType::ApiState).size();
    EXPECT_EQ(StartHTTP(apiPort), 0);
    const std::string line = "listen tcp 127.0.0.1:" + std::to_string(apiPort) + ": Address already in use; held by " +
                             programName(other.pid()) + " (pid " + std::to_string(other.pid()) +
                             ") of another account (nobody)";
    const auto linesWith = [&](const std::string& text) {
        size_t count = 0;
        for (const auto& logged : loggedTo(log::Stream::Log)) count += logged.find(text) != std::string::npos;
        return count;
    };
    // The line says it in the window's words.
    const std::string said = "Port " + std::to_string(apiPort) + " can not be used: held by " +
                             programName(other.pid()) + " (pid " + std::to_string(other.pid()) +
                             ") of another account (nobody)";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a dozen tries
    EXPECT_EQ(linesWith(said), 1u) << "the wait was said at each try";
    const auto state = nlohmann::json::parse(ApiServer::instance().stateText());
    EXPECT_EQ(state["port"], 0);
    EXPECT_EQ(state["waits"], apiPort);
    EXPECT_EQ(state["why"], line);
    EXPECT_EQ(state["asked"], apiPort);
    // Asked again for the port it waits for: the wait goes on, unsaid.
    EXPECT_EQ(StartHTTP(apiPort), 0);
    EXPECT_EQ(linesWith(said), 1u);
    // The start that waits said so alone, not first that it started.
    EXPECT_EQ(linesWith("Start Http at port "), 0u);

    other.end();
    EXPECT_TRUE(test::eventually([&] { return get("/api/port_status").status == 200; }));
    EXPECT_EQ(nlohmann::json::parse(ApiServer::instance().stateText())["why"], "");
    EXPECT_EQ(linesWith("Start Http at port " + std::to_string(apiPort) + ": the port is free again"), 1u);
    EXPECT_TRUE(recorder->payloadsOf(PacketType::Log).empty()) << "the end of the wait was said twice";

    // The application heard the wait, then the port serving, each once.
    ASSERT_TRUE(test::eventually([&] {
        const auto states = recorder->payloadsOf(PacketType::ApiState);
        return states.size() > statesBefore && nlohmann::json::parse(states.back())["port"] == apiPort;
    }));
    const auto states = recorder->payloadsOf(PacketType::ApiState);
    std::vector<std::pair<int64_t, int64_t>> told;  // port, waits
    for (size_t i = statesBefore; i < states.size(); ++i) {
        const auto told_state = nlohmann::json::parse(states[i]);
        const std::pair<int64_t, int64_t> now{told_state["port"].get<int64_t>(), told_state["waits"].get<int64_t>()};
        // A try while the holder ends may find its socket but no longer its
        // process: the cause said changes, and the wait is told again.
        if (told.empty() || told.back() != now) told.push_back(now);
    }
    EXPECT_EQ(told, (std::vector<std::pair<int64_t, int64_t>>{{0, apiPort}, {apiPort, 0}}));
}

// Under the application's own format (":%d", loopback), a start that does not
// get its port is one line, in the words the window's toast uses, naming the
// address as the header shows it: a restart at a port another account holds
// (the API stays where it serves), and a start with nothing serving (it
// waits). No line says first that it started.
TEST_F(ApiServerTest, AStartThatDoesNotGetItsPortIsOneLineInWordsWithTheAddressTheUserChose) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(setFormat(":%d"), 1);
    const int64_t other = test::findFreePortRange(1);
    ASSERT_NE(other, 0);
    auto timeouts = Timeouts::current();
    timeouts.heldPortRetry = std::chrono::milliseconds(50);
    Timeouts::setForTesting(timeouts);
    test::ListenerOfNobody atOther(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(other));
    ASSERT_TRUE(atOther.listening());
    // The refusal in the window's words, as Settings says a port it can not use.
    const auto refusal = [](int64_t port, const test::ListenerOfNobody& holder) {
        return "Port " + std::to_string(port) + " can not be used: held by " + programName(holder.pid()) + " (pid " +
               std::to_string(holder.pid()) + ") of another account (nobody)";
    };

    clearLogged();
    EXPECT_EQ(StartHTTP(other), 0);
    EXPECT_EQ(loggedTo(log::Stream::Log),
              std::vector<std::string>{"The local API stays on port " + std::to_string(apiPort) + ". " +
                                       refusal(other, atOther)});
    EXPECT_EQ(get("/api/port_status").status, 200);

    ApiServer::instance().releaseForTesting();
    test::ListenerOfNobody heldApi(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(heldApi.listening());
    clearLogged();
    EXPECT_EQ(StartHTTP(apiPort), 0);
    EXPECT_EQ(loggedTo(log::Stream::Log),
              std::vector<std::string>{"The local API does not serve: it waits for port " + std::to_string(apiPort) +
                                       ", and starts there once it is free. " + refusal(apiPort, heldApi)});
    heldApi.end();
    EXPECT_TRUE(test::eventually([&] { return get("/api/port_status").status == 200; }));
}

// An API that could not start because another program held its port comes
// up once the port is free, unless a later start or stop decided otherwise;
// a running API stays where it serves.
TEST_F(ApiServerTest, AnApiWhosePortWasHeldComesUpOnceItIsFree) {
    auto timeouts = Timeouts::current();
    timeouts.heldPortRetry = std::chrono::milliseconds(50);
    Timeouts::setForTesting(timeouts);
    const struct {
        const char* name;
        bool runningBefore;
        bool stopAfter;
        bool comesUp;
    } cases[] = {
        {"start-up", false, false, true},
        {"stopped meanwhile", false, true, false},
        {"serving elsewhere", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StopHTTP();
        if (c.runningBefore) {
            ASSERT_EQ(StartHTTP(apiPort), 1);
        }
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        const int64_t held = holder.local_endpoint().port();
        EXPECT_EQ(StartHTTP(held), 0);
        if (c.stopAfter) StopHTTP();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // tries while the port is held
        holder.close();
        if (c.comesUp) {
            EXPECT_TRUE(test::eventually([&] { return get("/api/port_status", "", held).status == 200; }));
            // With its ::1 twin, taken as it comes up.
            if (hasIpv6Loopback()) {
                EXPECT_EQ(ask("/api/port_status", "Host: localhost\r\n", "::1", held).status, 200);
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(get("/api/port_status", "", held).status, 0);
        }
        EXPECT_EQ(get("/api/port_status").status, c.runningBefore ? 200 : 0);
    }
}

TEST_F(ApiServerTest, StoppingDoesNotWaitForeverForARequestInProgress) {
    ApiServer::instance().setStopDeadlineForTesting(std::chrono::milliseconds(300));
    testbed.faults().addRestRule(
        {.path = "/app/module_px/v1/listTodayByAccount", .kind = testbed::RestRule::Kind::Hang});
    auto hanging = std::async(std::launch::async, [this] { return get("/api/today_list"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = std::chrono::steady_clock::now();
    StopHTTP();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_EQ(hanging.get().status, 0);  // its connection was closed
    testbed.faults().clear();
}

TEST_F(ApiServerTest, APartialBindSaysHowMuchWasBoundAndWhyNotTheRest) {
    // Another program holds ports of the range, as an outgoing connection may.
    Registry::instance().resetForTesting();
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    const test::ListenerInAChild other(loopback, static_cast<uint16_t>(start + 1));
    const test::ListenerInAChild another(loopback, static_cast<uint16_t>(start + 4));
    ASSERT_TRUE(other.listening() && another.listening());
    runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
    ASSERT_FALSE(Registry::instance().holds(start + 1));

    auto reply = get("/api/proxy?num=3&t=2");
    EXPECT_EQ(reply.status, 200);
    const auto body = nlohmann::json::parse(reply.body);
    EXPECT_EQ(body["error"], false);
    // Who holds the port is named.
    EXPECT_THAT(body["message"].get<std::string>(),
                testing::StartsWith("Bound 2 of 3; refused: " + std::to_string(start + 1) + " (not free: held by " +
                                    programName(other.pid()) + " (pid " + std::to_string(other.pid()) + ")"));
    EXPECT_EQ(body["data"], nlohmann::json({endpoint(start), endpoint(start + 2)}));

    // A named port another program holds is refused once, with its holder.
    const std::string busy = std::to_string(start + 1);
    const std::string named = nlohmann::json::parse(
        get("/api/proxy?ports=" + busy + "," + std::to_string(start + 2) + "&t=2").body)["message"];
    EXPECT_NE(named.find("refused: " + busy + " (not free: held by "), std::string::npos) << named;
    EXPECT_EQ(named.find(busy + " (", named.find(busy + " (") + 1), std::string::npos) << "named twice: " << named;

    // Text mode has one line per bound port and nothing else.
    auto text = get("/api/proxy?num=3&port=" + std::to_string(start + 3));
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, endpoint(start + 3) + "\n" + endpoint(start + 5) + "\n");

    auto whole = get("/api/proxy?num=1&port=" + std::to_string(start + 6));
    EXPECT_EQ(whole.body, endpoint(start + 6) + "\n");
}

// A script reads a text reply line by line: each line is an address (of
// "/api/proxy") or a port with its state (of "/api/port_check"), every line
// ended, whatever was refused, waits or was left out. The JSON reply names
// those, and so does the request's history record.
TEST_F(ApiServerTest, ATextReplyIsOnlyAddressOrPortLinesAndJsonNamesWhatWasLeftOut) {
    const int64_t busy = start + 1;     // held by another program
    const int64_t waiting = start + 5;  // held too, and a saved forward waits for it
    Registry::instance().resetForTesting();
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    const test::ListenerInAChild holdsBusy(loopback, static_cast<uint16_t>(busy));
    const test::ListenerInAChild holdsWaiting(loopback, static_cast<uint16_t>(waiting));
    ASSERT_TRUE(holdsBusy.listening() && holdsWaiting.listening());
    runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
    ASSERT_NO_FATAL_FAILURE(restoreSavedForwardOn(waiting));

    auto port = [&](int64_t offset) { return std::to_string(start + offset); };
    const std::string past = std::to_string(start + kPortCount + 3);
    const struct {
        std::string target;  // without "t"
        bool addresses;      // "/api/proxy": address lines; else port lines
        std::vector<std::string> named;  // what the JSON message must name
    } cases[] = {
        {"/api/proxy?num=3", true, {"refused: " + port(1) + " (not free: held by "}},
        {"/api/proxy?num=2&port=" + port(4), true, {"refused: " + port(5)}},
        {"/api/proxy?ports=" + port(6) + "," + port(5) + "," + port(6) + "," + past, true,
         {"refused: " + port(5), port(6) + " (its port is listed before)", past + " (outside the port range)"}},
        {"/api/port_check?ports=" + port(0) + "," + port(1) + "," + port(5) + "," + port(0) + "," + past, false,
         {"skipped: " + port(0) + " (its port is listed before), " + past + " (outside the port range)"}},
    };
    const std::regex addressLine(R"(127\.0\.0\.1:(\d+))");
    const std::regex portLine(R"((\d+) (online|offline|not forwarded))");
    size_t proxyRequests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto text = get(c.target);
        EXPECT_EQ(text.status, 200);
        ASSERT_FALSE(text.body.empty());
        EXPECT_EQ(text.body.back(), '\n');  // the last line is ended too
        std::istringstream lines(text.body);
        for (std::string line; std::getline(lines, line);) {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(line, parts, c.addresses ? addressLine : portLine)) << line;
            EXPECT_TRUE(inRange(std::stoll(parts[1].str()), Settings::instance().portRange())) << line;
        }

        const auto json = nlohmann::json::parse(get(c.target + "&t=2").body);
        EXPECT_EQ(json["error"], false);
        const std::string message = json["message"];
        for (const auto& named : c.named) EXPECT_NE(message.find(named), std::string::npos) << message;
        if (c.addresses) {
            proxyRequests += 2;
            const auto records = history(proxyRequests);
            ASSERT_EQ(records.size(), proxyRequests);
            EXPECT_EQ(records.back()["outcome"], message);
            for (const auto& named : c.named) {
                EXPECT_NE(records[proxyRequests - 2]["outcome"].get<std::string>().find(named), std::string::npos);
            }
        }
    }
    EXPECT_TRUE(Registry::instance().isWaiting(waiting));
}

TEST_F(ApiServerTest, PortFreeFreesEveryForwardedPortItIsGivenAndNamesWhatItRefused) {
    ASSERT_EQ(get("/api/proxy?num=2").status, 200);
    const std::string outside = std::to_string(start + kPortCount + 5);
    auto mixed = get("/api/port_free?ports=" + outside + "," + std::to_string(start));
    EXPECT_EQ(mixed.status, 200);
    EXPECT_EQ(mixed.body, "Freed 1 of 2; skipped: " + outside + " (outside the port range)\n");
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start));

    // A port listed again is freed once, and the reply names the repeat.
    ASSERT_EQ(get("/api/proxy?num=1&port=" + std::to_string(start)).status, 200);
    const std::string again = std::to_string(start);
    EXPECT_EQ(get("/api/port_free?ports=" + again + "," + again).body,
              "Freed 1 of 2; skipped: " + again + " (its port is listed before)\n");

    // A port outside the range is skipped, as for any other port: nothing
    // to free is not a refusal.
    auto nothing = get("/api/port_free?ports=" + outside + "&t=2");
    EXPECT_EQ(nothing.status, 200);
    EXPECT_EQ(nothing.body,
              R"({"error":false,"message":"Freed 0 of 1; skipped: )" + outside + R"x( (outside the port range)"})x");

    // A forward that a range change left outside the range can still be freed.
    const int64_t other = test::findFreePortRange(3);
    ASSERT_EQ(get("/api/set_port_range?start_port=" + std::to_string(other) + "&port_num=3").status, 200);
    ASSERT_TRUE(Registry::instance().IsInstanceRunning(start + 1));
    auto freed = get("/api/port_free?ports=" + std::to_string(start + 1));
    EXPECT_EQ(freed.status, 200);
    EXPECT_EQ(freed.body, "Success\n");
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start + 1));
}

// --- what waits looks at the machine once --------------------------------------------------

// A wait of the API's port, signed out: a start whose port another account
// holds, and a move of the held port to an address another account covers.
// Who holds the port is looked up once, as the wait begins: the retry
// tick's tries after it find the kernel's answer unchanged and look nobody
// up, however many go by, while the state says the holder throughout.
TEST_F(ApiServerTest, AWaitOfTheApisPortLooksUpItsHolderOnceHoweverManyTriesGoBy) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    auto timeouts = Timeouts::current();
    timeouts.heldPortRetry = std::chrono::milliseconds(5);
    Timeouts::setForTesting(timeouts);
    namespace ip = boost::asio::ip;
    const struct {
        const char* name;
        bool startWaits;  // else a move waits
    } cases[] = {{"a start that waits", true}, {"a move that waits, signed out", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setFormat("127.0.0.1:%d"), 1);
        ASSERT_TRUE(test::eventually([&] { return StartHTTP(apiPort) == 1; }));
        if (c.startWaits) {
            ApiServer::instance().releaseForTesting();
        } else {
            StopHTTP();
        }
        test::ListenerOfNobody other(ip::make_address(c.startWaits ? "127.0.0.1" : "127.0.0.2"),
                                     static_cast<uint16_t>(apiPort));
        ASSERT_TRUE(other.listening());
        const uint64_t lookups = busyPortLookups();
        if (c.startWaits) {
            EXPECT_EQ(StartHTTP(apiPort), 0);
        } else {
            ASSERT_EQ(setFormat("0.0.0.0:%d"), 1);
        }
        const uint64_t tries = ApiServer::instance().triesForTesting();
        ASSERT_TRUE(test::eventually([&] { return ApiServer::instance().triesForTesting() >= tries + 50; }));
        const std::string why = nlohmann::json::parse(ApiServer::instance().stateText())["why"];
        EXPECT_NE(why.find("held by " + programName(other.pid())), std::string::npos) << why;
        EXPECT_EQ(busyPortLookups(), lookups + 1) << "the holder was looked up at each try";
    }
    ASSERT_EQ(setFormat("127.0.0.1:%d"), 1);
    ASSERT_TRUE(test::eventually([&] { return StartHTTP(apiPort) == 1; }));
}

// While a move of the API learns who holds its new address, the lock of
// the API's state is not held: the application's read of the state and a
// script's request are answered meanwhile, however long the look-up takes.
TEST_F(ApiServerTest, TheStateIsReadAndTheApiServesWhileAMoveLearnsWhoHoldsItsNewAddress) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    namespace ip = boost::asio::ip;
    test::ListenerOfNobody other(ip::make_address("127.0.0.2"), static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(other.listening());
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    std::atomic<int> lookingUp{0};
    setOnBusyPortLookupForTesting([&, release] {
        ++lookingUp;
        release.wait();
    });
    struct HookOff {
        ~HookOff() { setOnBusyPortLookupForTesting({}); }
    } hookOff;
    struct Release {
        std::promise<void>& released;
        ~Release() {
            try {
                released.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseAtEnd{released};
    auto moving = std::async(std::launch::async, [this] { return setFormat("0.0.0.0:%d"); });
    ASSERT_TRUE(test::eventually([&] { return lookingUp.load() > 0; }));

    auto reading = std::async(std::launch::async, [] { return ApiServer::instance().stateText(); });
    EXPECT_EQ(reading.wait_for(20s), std::future_status::ready) << "the state's read waited for the look-up";
    EXPECT_EQ(get("/api/port_status").status, 200) << "the API stopped serving for the look-up";

    released.set_value();
    EXPECT_EQ(moving.get(), 1);
    const auto state = nlohmann::json::parse(ApiServer::instance().stateText());
    EXPECT_EQ(state["movesTo"], "0.0.0.0:" + std::to_string(apiPort)) << state;
    const std::string why = state["why"];
    EXPECT_NE(why.find("held by " + programName(other.pid())), std::string::npos) << why;
    reading.wait();
    ASSERT_EQ(setFormat("127.0.0.1:%d"), 1);
}

// A format at an address the machine does not have now (a network the
// computer left, still offered by the header until the next sign-in): every
// port and the API keep what they have, and say that the address is not one
// of this machine's (not a holder, which there is none of) in the log, the
// API's state and the waiting forward. Then, round after round, nothing
// waiting for it binds, seals, asks the kernel for its sockets or walks
// /proc: one look at the address a round serves every port and the API.
TEST_F(ApiServerTest, AnAddressTheMachineLacksIsSaidSoAndLookedAtOnceARoundForEveryPortAndTheApi) {
    auto timeouts = Timeouts::current();
    timeouts.heldPortRetry = std::chrono::milliseconds(5);
    Timeouts::setForTesting(timeouts);
    const std::string missing = "198.51.100.254";
    const std::string said = missing + " is not one of this machine's addresses now";
    ASSERT_EQ(get("/api/proxy?num=1&port=" + std::to_string(start)).status, 200);
    ASSERT_TRUE(Registry::instance().IsInstanceRunning(start));
    clearLogged();

    setFormat(missing + ":%d");
    waitForUnheldPortsToldForTesting();
    const auto lines = loggedTo(log::Stream::Log);
    const auto saying = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(start) && line.find(said) != std::string::npos;
        });
    };
    EXPECT_NE(saying("Get port error on " + std::to_string(kPortCount) + " ports: "), lines.end())
        << testing::PrintToString(lines);
    EXPECT_NE(saying("The local API"), lines.end()) << testing::PrintToString(lines);
    for (const auto& line : lines) EXPECT_EQ(line.find("held by"), std::string::npos) << line;
    const std::string why = nlohmann::json::parse(ApiServer::instance().stateText())["why"];
    EXPECT_NE(why.find(said), std::string::npos) << why;
    const auto waiting = Registry::instance().waitingAt(start);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->why, said);
    EXPECT_EQ(waiting->holder, "");

    const uint64_t dumps = net::socketDiagnosticsDumps();
    const uint64_t lookups = busyPortLookups();
    const uint64_t looks = net::machineAddressLooks();
    ASSERT_TRUE(test::eventually([&] { return net::machineAddressLooks() >= looks + 20; }));
    EXPECT_EQ(net::socketDiagnosticsDumps(), dumps) << "a round asked the kernel for sockets";
    EXPECT_EQ(busyPortLookups(), lookups) << "a round looked for a holder";

    // Back on loopback every port, the API and the forward are there again.
    EXPECT_EQ(setFormat("127.0.0.1:%d"), 1);
    ASSERT_TRUE(test::eventually([&] { return StartHTTP(apiPort) == 1; }));
    EXPECT_TRUE(test::eventually([&] { return Registry::instance().IsInstanceRunning(start); }));
}

// A free of a port that carries no forward says what was true: nothing to
// free on a port of the user's, and not the user's port where another
// account holds it, named with its holder; with the refusal's status when
// nothing at all was freed, and among the refused when another port was.
TEST_F(ApiServerTest, PortFreeOfAPortWithoutAForwardSaysThereWasNothingToFree) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    auto& registry = Registry::instance();
    registry.resetForTesting();
    const int64_t theirs = start + 2;
    test::ListenerOfNobody other(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(theirs));
    ASSERT_TRUE(other.listening());
    ASSERT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    ASSERT_EQ(get("/api/proxy?num=1&port=" + std::to_string(start)).status, 200);

    const std::string empty = std::to_string(start + 1) + " (no forward on it: nothing to free)";
    const std::string notOurs = std::to_string(theirs) + " (not the user's port: held by " + programName(other.pid()) +
                                " (pid " + std::to_string(other.pid()) + ") of another account (nobody))";
    const struct {
        const char* what;
        std::string ports;
        int status;
        std::string body;
    } cases[] = {
        {"a port of the user's without a forward", std::to_string(start + 1), 406,
         "Failed\nFreed 0 of 1; refused: " + empty + "\n"},
        {"another account's port", std::to_string(theirs), 406, "Failed\nFreed 0 of 1; refused: " + notOurs + "\n"},
        {"both", std::to_string(start + 1) + "," + std::to_string(theirs), 406,
         "Failed\nFreed 0 of 2; refused: " + empty + ", " + notOurs + "\n"},
        {"beside a forward", std::to_string(start) + "," + std::to_string(start + 1), 200,
         "Freed 1 of 2; refused: " + empty + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = get("/api/port_free?ports=" + c.ports);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    EXPECT_FALSE(registry.IsInstanceRunning(start));
    EXPECT_TRUE(other.listening());
    const auto json = nlohmann::json::parse(get("/api/port_free?ports=" + std::to_string(start + 1) + "&t=2").body);
    EXPECT_EQ(json, nlohmann::json({{"error", true},
                                    {"message", "Failed"},
                                    {"reason", "Freed 0 of 1; refused: " + empty}}));
    // Every port of the range, forwarded or not, as scripts ask it.
    EXPECT_EQ(get("/api/port_free?ports=all").body, "Success\n");
}

// A check names a port that carries no forward as not forwarded, as the
// window's Test does, never as offline; a forward's port reads online or
// offline as its test found it.
TEST_F(ApiServerTest, PortCheckSaysAPortWithoutAForwardIsNotForwarded) {
    ASSERT_EQ(get("/api/proxy?num=1&port=" + std::to_string(start)).status, 200);
    const std::string ports = std::to_string(start) + "," + std::to_string(start + 1);
    EXPECT_EQ(get("/api/port_check?ports=" + ports).body,
              std::to_string(start) + " online\n" + std::to_string(start + 1) + " not forwarded\n");
    const auto json = nlohmann::json::parse(get("/api/port_check?ports=" + ports + "&t=2").body);
    EXPECT_EQ(json["message"], "Success");
    EXPECT_EQ(json["data"], nlohmann::json::parse(R"([{"port":)" + std::to_string(start) + R"(,"online":true},{"port":)" +
                                                   std::to_string(start + 1) + R"(,"online":false,"forwarded":false}])"));
}

}  // namespace
}  // namespace zantaro::core::api_server
