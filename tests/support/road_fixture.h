// The core's road against the testbed: a started stand-in service, a local
// port bound to one of its proxies, and a few helpers around them.
#pragma once

#include "hooks.h"
#include "mgr/registry.h"
#include "settings.h"
#include "support/running_instance.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "testbed/destinations/bulk_pattern.h"
#include "testbed/testbed.h"
#include "timeouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <span>
#include <string>

namespace zantaro::test {

// The bulk destination's bytes from `offset` on.
inline std::string bulkPattern(uint64_t offset, size_t count) {
    std::string out(count, '\0');
    testbed::fillBulkPattern(offset, std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

// Reads `count` bytes and checks each against the bulk pattern.
inline bool readBulk(tcp::socket& socket, uint64_t count) {
    std::string buffer(65536, '\0');
    uint64_t offset = 0;
    while (offset < count) {
        if (!readable(socket.native_handle(), std::chrono::seconds(10))) return false;
        boost::system::error_code error;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), count - offset));
        const size_t got = socket.read_some(asio::buffer(buffer.data(), want), error);
        if (error) return false;
        if (buffer.compare(0, got, bulkPattern(offset, got)) != 0) return false;
        offset += got;
    }
    return true;
}

// One way through a port: over QUIC or the direct path, with local proxy
// authentication on or off.
struct Road {
    bool quic;
    bool localAuth;
};

inline std::string roadName(const ::testing::TestParamInfo<Road>& info) {
    return std::string(info.param.quic ? "Quic" : "Direct") + (info.param.localAuth ? "WithLocalAuth" : "Open");
}

inline auto everyRoad() {
    return ::testing::Values(Road{true, false}, Road{true, true}, Road{false, false}, Road{false, true});
}

class RoadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        core::Settings::instance().resetForTesting();
        core::Hooks::instance().clear();
        core::Timeouts::resetForTesting();
        testbed.start();
        // Traffic reports go to the stand-in service.
        core::Settings::instance().serviceBaseUrl.set(testbed.restBaseUrl());
    }
    void TearDown() override {
        ports.clear();
        testbed.stop();
        core::Hooks::instance().clear();
        core::Settings::instance().resetForTesting();
        core::Timeouts::resetForTesting();
    }

    void shortenTimeouts(const std::function<void(core::Timeouts&)>& change) {
        auto timeouts = core::Timeouts::current();
        change(timeouts);
        core::Timeouts::setForTesting(timeouts);
    }

    void useLocalAuth(bool enabled, std::string user = "alice", std::string password = "Secret") {
        core::Settings::instance().setLocalAuth({enabled, std::move(user), std::move(password)});
        core::Hooks::instance().install({}, core::Registry::IsEnableProxyAuth, core::Registry::ValidProxyAuth);
    }

    // A local port for the first proxy of upstream `server`, over QUIC or the direct path only.
    RunningInstance& openPort(bool quic, size_t server = 0) {
        const auto& proxy = testbed.proxyOnUpstream(server);
        ports.push_back(std::make_unique<RunningInstance>(testbed.upstream(server).address(), proxy.username,
                                                          proxy.password, quic));
        return *ports.back();
    }

    testbed::CounterSnapshot counters(size_t server = 0) { return testbed.upstream(server).counters(); }

    // Counts the status callback's failure reports, and apart from them its
    // reports of a passed health test; it never installs a fresh upstream.
    void countStatusCalls() {
        core::Hooks::instance().install(
            [this](int64_t, bool ok, const core::SProxy*) -> asio::awaitable<bool> {
                ++(ok ? workingReports : statusCalls);
                co_return false;
            },
            core::Registry::IsEnableProxyAuth, core::Registry::ValidProxyAuth);
    }

    void addRule(testbed::ConnectRule rule) { testbed.faults().addConnectRule(std::move(rule)); }

    std::atomic<int> statusCalls{0};
    std::atomic<int> workingReports{0};

    testbed::Testbed testbed;
    asio::io_context io;
    std::vector<std::unique_ptr<RunningInstance>> ports;
};

}  // namespace zantaro::test
