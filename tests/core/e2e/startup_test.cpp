// The application's start-up and forwarding through the core's C interface
// alone, against the testbed: a forward carries traffic, its upstream is
// rejected and replaced by the automatic refresh, the data file keeps the
// result, and a second process restores it from there. The application's
// view is the app channel: the packets and their order are checked.
#include "zantaro/channel_frame.h"
#include "mgr/data_file.h"
#include "settings.h"
#include "support/child_process.h"
#include "support/core_reset.h"
#include "support/free_ports.h"
#include "support/listening_sockets.h"
#include "support/packet_recorder.h"
#include "support/replacement.h"
#include "support/saved_forward.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "support/temp_dir.h"
#include "testbed/testbed.h"
#include "timeouts.h"
#include "utils/clock.h"
#include "zantaro_core.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::core {
namespace {

using namespace std::chrono_literals;
using zantaro::channel::PacketType;
using Packets = std::vector<test::PacketRecorder::Packet>;

int64_t len(const std::string& text) {
    return static_cast<int64_t>(text.size());
}

// The packet types as the application names them, for readable failures.
std::string typeName(uint8_t type) {
    switch (static_cast<PacketType>(type)) {
        case PacketType::Auth:
            return "auth";
        case PacketType::Logout:
            return "logout";
        case PacketType::Update:
            return "update";
        case PacketType::CreateListCompleted:
            return "createListCompleted";
        case PacketType::RestoreCompleted:
            return "restoreCompleted";
        case PacketType::PortOnlineUpdate:
            return "portOnlineUpdate";
        case PacketType::UpdateSetting:
            return "updateSetting";
        case PacketType::ApiState:
            return "apiState";
        case PacketType::MoveOutside:
            return "moveOutside";
        case PacketType::HttpStartError:
            return "httpStartError";
        case PacketType::ProxyError:
            return "proxyError";
        case PacketType::Log:
            return "log";
    }
    return std::to_string(type);
}

std::vector<std::string> typesOf(const Packets& packets) {
    std::vector<std::string> out;
    for (const auto& packet : packets) out.push_back(typeName(packet.type));
    return out;
}

std::string takeText(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

class StartupTest : public ::testing::Test {
protected:
    static constexpr int kPortCount = 4;
    const std::string user = "alice";
    const std::string password = "local-Secret-1";

    void SetUp() override {
        test::resetCoreForTesting();
        testbed.start();
        start = test::findFreePortRange(kPortCount);
        ASSERT_NE(start, 0);
        dataFile = folder.file("CORESQ");
    }

    void TearDown() override {
        if (HasFailure() && !childLog.empty()) {
            std::fprintf(stderr, "--- the second process's output ---\n%s\n", test::TempDir::read(childLog).c_str());
        }
        child.reset();
        StopComunicate();
        recorder.reset();
        test::resetCoreForTesting();
        testbed.stop();
    }

    // The application's start-up calls, in its order, through the exports
    // only; the app channel goes to the recorder.
    void startUp() {
        // The application hands its default address format over so.
        const std::string format = ":%d";
        const std::string token = "startup-run-token";
        const std::string url = testbed.restBaseUrl();
        const std::string access = testbed.demoAccount().accessToken;
        const std::string device = R"({"device":"startup-test"})";

        EXPECT_EQ(SetRenewSetting(5, 3), 1);
        ASSERT_EQ(SetSetting(start, kPortCount, format.data(), len(format), "http", "sock"), 1);
        SetSaveFile(dataFile.data(), len(dataFile));
        EXPECT_EQ(EnableAutoRenew(1), 1);
        UpdateAuth(1, user.data(), len(user), password.data(), len(password));
        recorder = std::make_unique<test::PacketRecorder>(test::PacketRecorder::ListenOnly{});
        EXPECT_EQ(Comunicate(recorder->port(), token.data(), len(token)), 1);
        ASSERT_TRUE(recorder->acceptCore());
        SetAPIHostURL(url.data(), len(url));
        SetAPIToken(access.data(), len(access), "", 0, device.data(), len(device));
        RestoreData(dataFile.data(), len(dataFile));
        // The first run has no data file: the restore ends at once.
        ASSERT_TRUE(recorder->waitFor(PacketType::RestoreCompleted));
        EXPECT_EQ(recorder->token(), token);
    }

    // A SOCKS5 client with the local login echoes a few bytes through the port.
    bool echoes(int64_t port, const std::string& bytes = "ping") {
        boost::asio::io_context io;
        auto session =
            test::socks5Connect(io, static_cast<uint16_t>(port), testbed::names::Echo, 7, std::pair{user, password});
        if (!session) return false;
        test::writeAll(session->socket, bytes);
        return test::readExactly(session->socket, bytes.size()) == bytes;
    }

    // Forwards the proxy to the range's second port, as the application does
    // (an index into the range), and waits for its record.
    int64_t forward(const testbed::CatalogueProxy& proxy) {
        const std::string plan = std::to_string(proxy.plan);
        EXPECT_EQ(CreateLocalHost(1, proxy.id.data(), len(proxy.id), "US", 2, plan.data(), len(plan)), 1);
        EXPECT_TRUE(recorder->waitFor(PacketType::Update));
        return start + 1;
    }

    // The service's server turns the proxies' logins away from now on and
    // ends the connection the core holds, as it does for a proxy it no longer
    // carries. The forward's first ten quiet seconds have passed.
    void rejectLoginsOf(size_t server) {
        clock::advanceForTesting(11'000);
        testbed.upstream(server).updateFaults([](testbed::ServerFaults& faults) { faults.rejectLogins = true; });
        testbed.upstream(server).closeAllConnections(100, "authentication failed");
    }

    bool refusesClientsWithoutLogin(int64_t port) {
        boost::asio::io_context io;
        return !test::socks5Connect(io, static_cast<uint16_t>(port), testbed::names::Echo, 7);
    }

    nlohmann::json payloadJson(const test::PacketRecorder::Packet& packet) {
        return nlohmann::json::parse(packet.payload, nullptr, false);
    }

    // The records the data file holds once every write asked for has run.
    std::optional<std::vector<ProxyConfig>> savedRecords(const std::string& path) {
        DataFile::instance().waitForWrites();
        return loadDataFile(path, kDefaultDataFileKey);
    }

    static bool holdsNull(const std::string& path) {
        return scramble(test::TempDir::read(path), kDefaultDataFileKey) == "null";
    }

    testbed::Testbed testbed;
    test::TempDir folder;
    int64_t start = 0;
    std::string dataFile;
    std::unique_ptr<test::PacketRecorder> recorder;
    std::unique_ptr<test::ChildProcess> child;
    std::string childLog;
};

TEST_F(StartupTest, AForwardIsRefreshedAfterItsUpstreamRejectsItAndASecondProcessRestoresIt) {
    const size_t rejected = 0;
    auto [proxy, replacement] = test::proxyAndReplacement(testbed, rejected);
    ASSERT_TRUE(proxy && replacement) << "the catalogue has no proxy whose replacement lives elsewhere";
    const size_t replacing = replacement->upstream;

    ASSERT_NO_FATAL_FAILURE(startUp());
    const int64_t port = forward(*proxy);
    EXPECT_TRUE(refusesClientsWithoutLogin(port));
    ASSERT_TRUE(echoes(port, "first bytes"));
    EXPECT_EQ(testbed.upstream(rejected).counters().connectRequests, 1u);

    rejectLoginsOf(rejected);

    // The client's next connection fails over to the replacement at once.
    ASSERT_TRUE(echoes(port, "after the refresh"));
    EXPECT_EQ(testbed.upstream(replacing).counters().connectRequests, 1u);
    EXPECT_EQ(GetLastResonCancelRefresh(), -1);
    ASSERT_TRUE(recorder->waitFor(PacketType::Update, 2));

    // Start-up, forward, refresh: the application hears exactly this.
    const Packets packets = recorder->packets();
    ASSERT_EQ(typesOf(packets), (std::vector<std::string>{"restoreCompleted", "update", "portOnlineUpdate",
                                                          "portOnlineUpdate", "update"}));
    EXPECT_EQ(packets[0].payload, "");
    const auto forwarded = payloadJson(packets[1]);
    EXPECT_EQ(forwarded["index"], port);
    EXPECT_EQ(forwarded["proxy_id"], proxy->id);
    EXPECT_EQ(forwarded["username"], proxy->username);
    EXPECT_EQ(forwarded["proxy_url"], "socks5://" + testbed.upstream(rejected).address());
    EXPECT_EQ(forwarded["binding_type"], "http");
    EXPECT_EQ(forwarded["count_refresh"], 0);
    EXPECT_EQ(packets[2].payload, std::to_string(port));  // offline, as the failure is reported
    EXPECT_EQ(packets[3].payload, std::to_string(port));  // online again on the replacement
    const auto refreshed = payloadJson(packets[4]);
    EXPECT_EQ(refreshed["index"], port);
    EXPECT_EQ(refreshed["proxy_id"], replacement->id);
    EXPECT_EQ(refreshed["username"], replacement->username);
    EXPECT_EQ(refreshed["proxy_url"], "socks5://" + testbed.upstream(replacing).address());
    EXPECT_EQ(refreshed["is_online"], true);
    EXPECT_EQ(refreshed["count_refresh"], 1);
    EXPECT_EQ(refreshed["plan"], std::to_string(proxy->plan));

    // The data file keeps the replacement with its own login.
    auto saved = savedRecords(dataFile);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->at(0).ProxyId, replacement->id);
    EXPECT_EQ(saved->at(0).Password, replacement->password);
    const std::string secondRunFile = folder.file("CORESQ-second-run");
    test::TempDir::write(secondRunFile, test::TempDir::read(dataFile));

    // Signing out stops every forward and leaves the empty list behind; the
    // application hears nothing more of the forwards, only that the local
    // API stopped with them.
    StopAll();
    EXPECT_EQ(takeText(GetListForward()), "null");
    DataFile::instance().waitForWrites();
    EXPECT_TRUE(holdsNull(dataFile));
    const auto afterSignOut = recorder->packets();
    for (size_t i = packets.size(); i < afterSignOut.size(); ++i) {
        EXPECT_EQ(typeName(afterSignOut[i].type), "apiState");
        EXPECT_EQ(payloadJson(afterSignOut[i])["port"], 0);
    }

    // This run ends: its ports go back to the system for the next one.
    test::resetCoreForTesting();

    // The next run, a process of its own, restores the data file the first
    // run wrote and carries traffic through the replacement again.
    test::PacketRecorder secondChannel{test::PacketRecorder::ListenOnly{}};
    const std::string secondToken = "second-run-token";
    childLog = folder.file("second-run.log");
    child = std::make_unique<test::ChildProcess>();
    ASSERT_TRUE(child->start(
        ZANTARO_STARTUP_DRIVER,
        {std::to_string(secondChannel.port()), secondToken, testbed.restBaseUrl(), testbed.demoAccount().accessToken,
         secondRunFile, std::to_string(start), std::to_string(kPortCount), user, password},
        childLog));
    ASSERT_TRUE(secondChannel.acceptCore());
    ASSERT_TRUE(secondChannel.waitFor(PacketType::RestoreCompleted));
    EXPECT_EQ(secondChannel.token(), secondToken);
    EXPECT_EQ(typesOf(secondChannel.packets()), std::vector<std::string>{"restoreCompleted"});
    EXPECT_TRUE(refusesClientsWithoutLogin(port));
    EXPECT_TRUE(echoes(port, "second run"));
    EXPECT_EQ(testbed.upstream(replacing).counters().connectRequests, 2u);

    // It signs out too, then ends.
    ASSERT_TRUE(child->sendLine("stop"));
    EXPECT_TRUE(testbed::waitUntil([&] { return holdsNull(secondRunFile); }, 10s));
    child->closeInput();
    EXPECT_EQ(child->waitForExit(20s), 0);
}

// With the address format the application hands over by default, every
// forwarded port and the local API listen on loopback only: nothing on the
// network reaches an open proxy or the API.
TEST_F(StartupTest, TheDefaultAddressFormatListensOnLoopbackOnly) {
    ASSERT_NO_FATAL_FAILURE(startUp());
    const int64_t port = forward(testbed.proxyOnUpstream(1));
    ASSERT_TRUE(echoes(port));
    const std::string key = "all";
    ASSERT_EQ(CreateListLocalHost(key.data(), len(key), "", 0, "", 0, "", 0, "", 0, "", 0, "", 0, 1), 1);
    const int64_t apiPort = test::findFreePortRange(1);
    ASSERT_EQ(StartHTTP(apiPort), 1);

    // Every port the core forwards (the single one and what the list bound)
    // and the API.
    std::vector<int64_t> listened{apiPort};
    for (const auto& record : nlohmann::json::parse(takeText(GetListForward()))) listened.push_back(record["index"]);
    ASSERT_GE(listened.size(), 2u);

    // Each holds its port on ::1 as well, where the machine has it: clients
    // try ::1 first for `localhost`, which must name the user's port.
    std::vector<boost::asio::ip::address> loopback{boost::asio::ip::address_v4::loopback()};
    if (test::hasIpv6Loopback()) loopback.emplace_back(boost::asio::ip::address_v6::loopback());
    for (const int64_t each : listened) {
        SCOPED_TRACE(each);
        auto addresses = test::listeningAddresses(static_cast<uint16_t>(each));
        std::sort(addresses.begin(), addresses.end());
        EXPECT_EQ(addresses, loopback);
    }
    StopHTTP();
}

// Connections in flight when the upstream fails all move to the one
// replacement: the failures that come after the refresh are the old
// upstream's, so they neither refresh again nor mark the working port offline.
TEST_F(StartupTest, ConnectionsInFlightWhenTheUpstreamFailsAllMoveToTheReplacement) {
    auto [proxy, replacement] = test::proxyAndReplacement(testbed, 0);
    ASSERT_TRUE(proxy && replacement);
    ASSERT_NO_FATAL_FAILURE(startUp());
    const int64_t port = forward(*proxy);
    ASSERT_TRUE(echoes(port));
    rejectLoginsOf(0);

    constexpr int kClients = 8;
    std::vector<std::future<bool>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::async(std::launch::async, [this, port, i] { return echoes(port, std::to_string(i)); }));
    }
    int carried = 0;
    for (auto& client : clients) carried += client.get() ? 1 : 0;
    EXPECT_EQ(carried, kClients);

    EXPECT_EQ(testbed.requestLog().forPath("/app/module_px/v1/requestMultipleConnect").size(), 1u);
    EXPECT_EQ(GetLastResonCancelRefresh(), -1);
    // The refresh's reports reach the application after the clients' bytes.
    ASSERT_TRUE(recorder->waitFor(PacketType::Update, 2));
    EXPECT_EQ(typesOf(recorder->packets()), (std::vector<std::string>{"restoreCompleted", "update", "portOnlineUpdate",
                                                                      "portOnlineUpdate", "update"}));
    const auto forwards = nlohmann::json::parse(takeText(GetListForward()));
    ASSERT_EQ(forwards.size(), 1u);
    EXPECT_EQ(forwards[0]["proxy_id"], replacement->id);
    EXPECT_EQ(forwards[0]["is_online"], true);
}

// A list forward reports each port it bound (or the reasons it bound none)
// and ends with createListCompleted, whichever list it forwards.
TEST_F(StartupTest, ListForwardsReportEachPortAndEndWithTheirKey) {
    struct Run {
        std::string key;
        int64_t listMode;  // -1: CreateListLocalHost; else CreateListLocalHostV2 (0 Today, other favourites)
        int64_t number;
        bool failingService;
        uint8_t result;
        std::vector<std::string> packets;
    };
    const std::vector<Run> runs{
        {"batch", -1, 3, false, 1, {"update", "update", "update", "createListCompleted"}},
        {"today", 0, 2, false, 1, {"update", "update", "createListCompleted"}},
        {"fav", 5, 1, false, 1, {"update", "createListCompleted"}},
        {"down", -1, 2, true, 0, {"proxyError", "createListCompleted"}},
    };

    ASSERT_NO_FATAL_FAILURE(startUp());
    for (const auto& run : runs) {
        SCOPED_TRACE(run.key);
        recorder->clear();
        if (run.failingService) {
            testbed.faults().addRestRule(
                {.path = "/app/module_px/v1/requestMultipleConnect", .times = 1, .status = 503, .message = "busy"});
        }
        const std::string& key = run.key;
        const uint8_t result = run.listMode == -1 ? CreateListLocalHost(key.data(), len(key), "", 0, "", 0, "", 0, "",
                                                                        0, "", 0, "", 0, run.number)
                                                  : CreateListLocalHostV2(key.data(), len(key), "", 0, "", 0, "", 0, "",
                                                                          0, "", 0, "", 0, run.number, run.listMode);
        EXPECT_EQ(result, run.result);
        ASSERT_TRUE(recorder->waitFor(PacketType::CreateListCompleted));

        const Packets packets = recorder->packets();
        ASSERT_EQ(typesOf(packets), run.packets);
        EXPECT_EQ(packets.back().payload, key);
        for (size_t i = 0; i + 1 < packets.size() && !run.failingService; ++i) {
            const auto record = payloadJson(packets[i]);
            EXPECT_EQ(record["index"], start + static_cast<int64_t>(i));  // the window's ports in order
            EXPECT_EQ(record["proxy_id"], key);
            EXPECT_TRUE(echoes(start + static_cast<int64_t>(i)));
        }
        if (run.failingService) {
            EXPECT_EQ(packets[0].payload, key + ":req_proxy_config_error@status:503|message:busy");
        }
    }
}

// Whether the local API answers a request on the port.
bool apiAnswers(int64_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, error);
    if (error) return false;
    test::writeAll(socket, "GET /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return test::readExactly(socket, 12) == "HTTP/1.1 200";
}

// Another copy of the application, with a data folder of its own, serves
// part of this run's range and its API port when this run starts: no saved
// forward is lost, the application is told which program holds which port,
// and the forwards and the API come up as soon as the other copy has ended.
TEST_F(StartupTest, ASecondCopyHoldingPartOfTheRangeAtStartCostsNoSavedForward) {
    const int64_t theirs = start + 2;  // the other copy's range: the last two ports
    const std::string theirFile = folder.file("CORESQ-other-copy");
    ASSERT_EQ(saveDataFile(theirFile,
                           {test::savedForward(testbed, testbed.proxyOnUpstream(0), theirs),
                            test::savedForward(testbed, testbed.proxyOnUpstream(1), theirs + 1)},
                           kDefaultDataFileKey),
              "");
    test::PacketRecorder otherChannel{test::PacketRecorder::ListenOnly{}};
    childLog = folder.file("other-copy.log");
    child = std::make_unique<test::ChildProcess>();
    ASSERT_TRUE(child->start(ZANTARO_STARTUP_DRIVER,
                             {std::to_string(otherChannel.port()), "other-copy-token", testbed.restBaseUrl(),
                              testbed.demoAccount().accessToken, theirFile, std::to_string(theirs), "2", user, password},
                             childLog));
    ASSERT_TRUE(otherChannel.acceptCore());
    ASSERT_TRUE(otherChannel.waitFor(PacketType::RestoreCompleted));
    const int64_t apiPort = test::findFreePortRange(1);
    ASSERT_TRUE(child->sendLine("api " + std::to_string(apiPort)));
    ASSERT_TRUE(testbed::waitUntil([&] { return apiAnswers(apiPort); }, 10s));

    // This run saved three forwards, two of them on the other copy's ports.
    const std::vector<ProxyConfig> ours{test::savedForward(testbed, testbed.proxyOnUpstream(2), start),
                                        test::savedForward(testbed, testbed.proxyOnUpstream(2, 1), theirs),
                                        test::savedForward(testbed, testbed.proxyOnUpstream(0, 1), theirs + 1)};
    ASSERT_EQ(saveDataFile(dataFile, ours, kDefaultDataFileKey), "");
    Timeouts timeouts;
    timeouts.heldPortRetry = 100ms;
    Timeouts::setForTesting(timeouts);
    ASSERT_NO_FATAL_FAILURE(startUp());
    EXPECT_TRUE(echoes(start));
    const auto held = recorder->payloadsOf(PacketType::ProxyError);
    ASSERT_EQ(held.size(), 2u);
    const std::string holder = "; held by core_startup_driver (pid " + std::to_string(child->pid()) + ")";
    for (int64_t i = 0; i < 2; ++i) {
        const std::string port = std::to_string(theirs + i);
        EXPECT_EQ(held[static_cast<size_t>(i)], "restore:" + port + ":bind_port_error@listen tcp 127.0.0.1:" + port +
                                                    ": Address already in use" + holder);
    }
    auto saved = savedRecords(dataFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 3u);  // every forward keeps its place
    EXPECT_EQ(StartHTTP(apiPort), 0);
    ASSERT_TRUE(recorder->waitFor(PacketType::HttpStartError));

    // The other copy ends; its ports and its API port are free.
    child->closeInput();
    EXPECT_EQ(child->waitForExit(20s), 0);
    ASSERT_TRUE(recorder->waitFor(PacketType::Update, 2));
    EXPECT_TRUE(echoes(theirs, "mine now"));
    EXPECT_TRUE(echoes(theirs + 1, "mine too"));
    const auto forwards = nlohmann::json::parse(takeText(GetListForward()));
    ASSERT_EQ(forwards.size(), 3u);
    for (const auto& forward : forwards) {
        const auto index = forward["index"].get<int64_t>();
        EXPECT_EQ(forward["proxy_id"], ours[static_cast<size_t>(index == start ? 0 : index - theirs + 1)].ProxyId);
    }
    EXPECT_TRUE(testbed::waitUntil([&] { return apiAnswers(apiPort); }, 10s));
    saved = savedRecords(dataFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 3u);
    StopHTTP();
}

// The core alone, started from a folder of the user's (a source checkout,
// say) before any data file is set: its API serves and records nothing, and
// nothing lands in that folder, neither the request history nor its date.
TEST_F(StartupTest, WithoutADataFileTheCoreWritesNothingInItsWorkingFolder) {
    const std::string workingFolder = folder.file("checkout");
    std::filesystem::create_directory(workingFolder);
    test::PacketRecorder channel{test::PacketRecorder::ListenOnly{}};
    childLog = folder.file("no-data-file.log");
    child = std::make_unique<test::ChildProcess>();
    test::ChildProcess::Launch launch;
    launch.workingFolder = workingFolder;
    ASSERT_TRUE(child->start(ZANTARO_STARTUP_DRIVER,
                             {std::to_string(channel.port()), "no-data-file-token", testbed.restBaseUrl(),
                              testbed.demoAccount().accessToken, "", std::to_string(start),
                              std::to_string(kPortCount), user, password},
                             childLog, launch));
    ASSERT_TRUE(channel.acceptCore());
    const int64_t apiPort = test::findFreePortRange(1);
    ASSERT_TRUE(child->sendLine("api " + std::to_string(apiPort)));
    ASSERT_TRUE(testbed::waitUntil([&] { return apiAnswers(apiPort); }, 10s));
    child->closeInput();
    EXPECT_EQ(child->waitForExit(20s), 0);

    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(workingFolder)) {
        written.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(written.empty()) << written.front();
}

}  // namespace
}  // namespace zantaro::core
