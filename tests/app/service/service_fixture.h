// What the service client's tests share: a testbed on loopback that the
// client points at, private XDG folders with the secrets in the fallback
// file, the recording fake core behind SZantaroCore, a small session that
// plays the application's data store, and the console's lines captured.
#pragma once

#include "app/support/fake_core.h"
#include "app/support/qt_gtest.h"
#include "app/support/qt_wait.h"
#include "app/support/service_address.h"
#include "secrets_store.h"
#include "service/api_service_manager.h"
#include "service/cache_config.h"
#include "service/service_urls.h"
#include "service/token_records.h"
#include "shell/base/console.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/state/shell_service_host.h"

#include "app/support/testbed_replies.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"
#include "testbed/rest/app_routes.h"
#include "testbed/testbed.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace zantaro::test {

// The part of the data store the pipeline relies on: saved token records,
// the hand-over to the core, and sign-out as the store does it.
class TestSession : public service::SessionHooks {
public:
    std::optional<models::AuthTokenDetail> accessToken() override { return records.accessToken(); }
    std::optional<models::AuthTokenDetail> refreshToken() override { return records.refreshToken(); }
    bool tokensUnread() override { return records.unread(); }
    void setAccessToken(std::optional<models::AuthTokenDetail> record) override {
        records.setAccessToken(std::move(record));
    }
    void setRefreshToken(std::optional<models::AuthTokenDetail> record) override {
        records.setRefreshToken(std::move(record));
    }
    void pushAuthToCore() override {
        ++pushes;
        auto text = [](const std::optional<models::AuthTokenDetail>& record) {
            return record ? QString::fromStdString(record->token) : QString();
        };
        auto& core = shell::SZantaroCore::shared();
        core.setApiHostURL(service::serviceUrls().api.toString());
        core.setApiToken(text(accessToken()), text(refreshToken()), shell::AppSetting::shared().deviceInfoJson());
    }
    void logout() override {
        ++logouts;
        records.clear();
        shell::SZantaroCore::shared().stopHttp();
        shell::SZantaroCore::shared().stopAll();
    }

    void signIn(const std::string& access, const std::string& refresh) {
        setAccessToken(models::AuthTokenDetail{std::nullopt, access});
        setRefreshToken(models::AuthTokenDetail{std::nullopt, refresh});
    }

    service::TokenRecords records;
    int pushes = 0;
    int logouts = 0;
};

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() {
        test::setEnvironment("XDG_CONFIG_HOME", home.path() / "config");
        test::setEnvironment("XDG_DATA_HOME", home.path() / "data");
        test::setEnvironment("ZANTARO_SECRETS_BACKEND", "file");
    }

    void SetUp() override {
        testbed.start();
        useServiceAt(testbed);
        platform::SecretsStore::shared().resetForTesting();
        FakeCore::instance().reset();
        shell::console::setSinkForTesting([this](shell::console::Stream stream, const QString& line) {
            std::lock_guard lock(linesMutex_);
            if (stream == shell::console::Stream::Output) output_.append(line);
        });
        shell::installServiceHost();
        session = std::make_unique<TestSession>();
        manager.setSession(session.get());
        manager.setTimeouts({});
        service::CacheConfig::setClockForTesting({});
    }

    void TearDown() override {
        // Saves still queued would land in the next test's folders.
        service::TokenRecords::waitForSaves();
        manager.setSession(nullptr);
        shell::console::setSinkForTesting({});
        service::CacheConfig::setClockForTesting({});
        service::useServiceUrlsForTesting(std::nullopt);
        FakeCore::instance().reset();
        testbed.stop();
    }

    QStringList outputLines() {
        std::lock_guard lock(linesMutex_);
        return output_;
    }

    // Subscribes and runs the event loop until the outcome arrives.
    template <class T>
    std::optional<service::Outcome<T>> await(const service::Single<T>& single,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto result = std::make_shared<std::optional<service::Outcome<T>>>();
        single.subscribe([result](service::Outcome<T> outcome) { result->emplace(std::move(outcome)); });
        waitUntil([&] { return result->has_value(); }, timeout);
        return *result;
    }

    std::optional<service::Outcome<service::Reply>> send(const service::APIService& target) {
        return await(manager.request(target));
    }

    // The next `times` requests to `path` get this reply instead of the route's.
    void scriptReply(const char* path, int status, std::string body, std::string contentType = "application/json",
                     int times = 1) {
        test::scriptReply(testbed, path, status, std::move(body), std::move(contentType), times);
    }
    // The next request to `path` is answered normally, `delay` late, or never.
    void delayNext(const char* path, std::chrono::milliseconds delay) { test::delayNext(testbed, path, delay); }
    void hangNext(const char* path) { test::hangNext(testbed, path); }

    void signInDemo() { session->signIn(testbed.demoAccount().accessToken, testbed.demoAccount().refreshToken); }

    TempDir home;
    testbed::Testbed testbed;
    service::APIServiceManager& manager = service::APIServiceManager::shared();
    std::unique_ptr<TestSession> session;

private:
    std::mutex linesMutex_;
    QStringList output_;
};

// The error of a failed outcome, for matching with std::get_if.
template <class T>
const service::ServiceError& errorOf(const std::optional<service::Outcome<T>>& outcome) {
    static const service::ServiceError none{};
    return outcome && !*outcome ? outcome->error() : none;
}

}  // namespace zantaro::test
