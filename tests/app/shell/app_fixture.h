// What the application's tests share: the shell's clean slate (private XDG
// folders, the recording fake core, captured console lines), a testbed that
// the service client points at, secrets in the private file, and every
// shared store of the application reset.
#pragma once

#include "app/shell/event_recorder.h"
#include "app/shell/shell_fixture.h"
#include "app/support/qt_wait.h"
#include "app/support/service_address.h"
#include "secrets_store.h"
#include "service/api_service_manager.h"
#include "service/cache_config.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/proxy_login_wait.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "shell/state/local_api_service.h"
#include "shell/state/shell_service_host.h"
#include "shell/state/szantaro_state.h"

#include "testbed/testbed.h"
#include "threads/executors.h"


#include <cstdlib>
#include <string>
#include <vector>

namespace zantaro::test {

class AppTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        testbed.start();
        useServiceAt(testbed);
        platform::SecretsStore::shared().resetForTesting();
        shell::ProxyLoginWait::shared().resetForTesting();
        service::CacheConfig::setClockForTesting({});
        shell::AppDataManager::shared().resetForTesting();
        shell::SZantaroState::shared().resetForTesting();
        shell::GlobalAppStates::shared().resetForTesting();
        shell::LocalApiService::shared().resetForTesting();
        shell::SZantaroCore::shared().resetForTesting();
        // The app channel listens again on a port of this test's launch.
        shell::TcpSocketServer::shared().resetForTesting();
        shell::SocketPacketHandler::shared().resetForTesting();
        shell::installServiceHost();
        service::APIServiceManager::shared().setSession(&shell::AppDataManager::shared());
        service::APIServiceManager::shared().setTimeouts({});
        // As the start-up does: the local API service tells its own failed starts.
        shell::SocketPacketHandler::shared().setApiStartErrorsTold(
            [] { return shell::LocalApiService::shared().reportsStartErrors(); });
        shell::SocketPacketHandler::shared().setApiStateFollower(
            [](const shell::SZantaroCore::HttpState& state) { shell::LocalApiService::shared().follow(state); });
    }

    void TearDown() override {
        // A request the test asked for starts from the event loop: it goes
        // out now, to this test's testbed, never to the next test's.
        for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents();
        // Nothing queued may run into the next test's fake core.
        executors::loginSecret().waitForDone();
        shell::waitForCoreOrder();
        // A test that stopped early leaves requests whose completions point
        // into this fixture.
        shell::SZantaroState::shared().resetForTesting();
        service::TokenRecords::waitForSaves();
        // A version reply's file goes to this test's folder, never to the next one's.
        executors::versionFileWrites().waitForDone();
        service::APIServiceManager::shared().setSession(nullptr);
        service::useServiceUrlsForTesting(std::nullopt);
        testbed.stop();
        ShellTest::TearDown();
    }

    // The demo account's tokens, saved as a sign-in saves them.
    void saveDemoSignIn() {
        auto& data = shell::AppDataManager::shared();
        data.setRefreshToken(models::AuthTokenDetail{std::nullopt, testbed.demoAccount().refreshToken});
        data.setAccessToken(models::AuthTokenDetail{std::nullopt, testbed.demoAccount().accessToken});
    }

    // The names of the core calls so far, without those of `ignored`.
    std::vector<std::string> coreCallsWithout(const std::vector<std::string>& ignored) {
        std::vector<std::string> names;
        for (auto& name : FakeCore::instance().callNames()) {
            if (std::find(ignored.begin(), ignored.end(), name) == ignored.end()) names.push_back(name);
        }
        return names;
    }

    size_t callCount(const std::string& name) { return FakeCore::instance().callsTo(name).size(); }

    testbed::Testbed testbed;
    EventRecorder events;
};

}  // namespace zantaro::test
