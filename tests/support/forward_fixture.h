// The core's registry and forwards against the testbed: a started stand-in
// service, a free range of local ports, a data file in a temporary folder, and
// the app channel recorded as the application would receive it.
#pragma once

#include "hooks.h"
#include "mgr/data_file.h"
#include "mgr/refresh.h"
#include "mgr/registry.h"
#include "runtime.h"
#include "settings.h"
#include "support/core_reset.h"
#include "support/free_ports.h"
#include "support/packet_recorder.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "support/temp_dir.h"
#include "testbed/testbed.h"
#include "timeouts.h"
#include "utils/clock.h"
#include "utils/logger.h"
#include "zantaro_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zantaro::test {

// Each test begins by resetting the core, shortening replaceWait, capturing every log line with
// its stream, starting the testbed and pointing the settings at its REST URL, demo token and a
// data file in a temporary folder, then handing the registry a leased range of free ports and
// opening a PacketRecorder. TearDown undoes this, with the registry reset and pending data-file
// writes finished before the testbed stops. The helpers read the captured log, the testbed's
// request log, the saved data file, or push bytes through a port via SOCKS5.
class ForwardFixture : public ::testing::Test {
protected:
    // findFreePortRange leases one port past these, so nine ports are held for the whole process.
    static constexpr int kPortCount = 8;

    void SetUp() override {
        resetCoreForTesting();
        auto& settings = core::Settings::instance();
        auto timeouts = core::Timeouts{};
        timeouts.replaceWait = std::chrono::milliseconds(100);
        core::Timeouts::setForTesting(timeouts);
        // The sink captures this, which is why TearDown clears it before the fixture goes.
        core::log::setSinkForTesting([this](core::log::Stream stream, std::string_view text) {
            std::lock_guard lock(logMutex);
            logged.emplace_back(stream, std::string(text));
        });

        testbed.start();
        settings.serviceBaseUrl.set(testbed.restBaseUrl());
        settings.accessToken.set(testbed.demoAccount().accessToken);
        settings.deviceInfo.set(R"({"device":"test"})");
        settings.dataFilePath.set(folder.file("CORESQ"));
        start = findFreePortRange(kPortCount);
        // findFreePortRange gives 0 when no zone had a free range; the test stops here rather than
        // using port 0.
        ASSERT_NE(start, 0);
        // The "%d" in the format is filled with each port of the range.
        core::runBlocking(core::Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
        SetRenewSetting(5, -1);
        recorder = std::make_unique<PacketRecorder>();
        ASSERT_TRUE(recorder->connected());
    }

    void TearDown() override {
        // The recorder is dropped first, before the registry and testbed it listens to are reset.
        recorder.reset();
        core::Registry::instance().resetForTesting();
        // Writes still pending after the registry reset finish here, before the testbed stops.
        core::DataFile::instance().waitForWrites();
        testbed.stop();
        core::log::setSinkForTesting({});
        core::Hooks::instance().clear();
        core::Timeouts::resetForTesting();
        core::clock::resetForTesting();
    }

    // Ports the core could not hold are tried again every `pause`.
    static void retryHeldPortsEvery(std::chrono::milliseconds pause) {
        // Starting from the current timeouts keeps the replaceWait that SetUp set.
        auto timeouts = core::Timeouts::current();
        timeouts.heldPortRetry = pause;
        core::Timeouts::setForTesting(timeouts);
    }

    std::vector<std::string> loggedTo(core::log::Stream stream) {
        // The lines are copied under the lock, so callers can go through them while the sink keeps
        // appending.
        std::lock_guard lock(logMutex);
        std::vector<std::string> out;
        for (const auto& [s, text] : logged) {
            if (s == stream) out.push_back(text);
        }
        return out;
    }

    void clearLogged() {
        std::lock_guard lock(logMutex);
        logged.clear();
    }

    // Only a whole line that matches exactly counts; a substring does not.
    bool wasLogged(core::log::Stream stream, const std::string& text) {
        for (const auto& line : loggedTo(stream)) {
            if (line == text) return true;
        }
        return false;
    }

    // Requests the stand-in service received on one route.
    size_t requestsTo(const std::string& path) { return testbed.requestLog().forPath(path).size(); }

    // Whether a few bytes come back from the echo destination through the
    // port, reached at `host`.
    bool echoes(int64_t port, const std::string& bytes = "ping", const std::string& host = "127.0.0.1") {
        boost::asio::io_context io;
        // The session goes to port 7 of the echo destination; a failed SOCKS5 handshake gives
        // false before anything is written.
        auto session = socks5Connect(io, static_cast<uint16_t>(port), testbed::names::Echo, 7, {}, host);
        if (!session) return false;
        writeAll(session->socket, bytes);
        return readExactly(session->socket, bytes.size()) == bytes;
    }

    std::vector<core::ProxyConfig> savedRecords() {
        // Waiting first makes the file hold every write queued so far; a file that fails to load
        // reads as an empty list.
        core::DataFile::instance().waitForWrites();
        auto& settings = core::Settings::instance();
        return core::loadDataFile(settings.dataFilePath.get(), settings.dataFileKey.get())
            .value_or(std::vector<core::ProxyConfig>{});
    }

    testbed::Testbed testbed;
    TempDir folder;
    int64_t start = 0;
    std::unique_ptr<PacketRecorder> recorder;
    std::mutex logMutex;
    std::vector<std::pair<core::log::Stream, std::string>> logged;
};

}  // namespace zantaro::test
