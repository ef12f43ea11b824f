// What the lists' view-model tests share: the application's clean slate
// (testbed, recording fake core, reset shared stores, no refund button
// remembered), the port-state table observing the core's events, and a
// manual clock behind the lists' delays.
#pragma once

#include "app/kit/manual_scheduler.h"
#include "app/shell/app_fixture.h"
#include "app/support/testbed_replies.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/packet_type.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/settings/settings_store.h"

#include "lists/proxy_table_view_model.h"
#include "lists/refund_button_state.h"

#include <string>
#include <vector>

namespace zantaro::lists::testing {

class ListTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        shell::SZantaroState::shared().startObserving();
        // What earlier tests' refund buttons showed is kept by proxy id for
        // the run; each test starts with none.
        RefundButtonState::forgetProxies();
    }

    void useManualClock(ProxyTableViewModel& list) { list.setScheduler(clock); }

    // The core's events as the app channel delivers them.
    static void packet(shell::PacketType type, const QByteArray& payload) {
        shell::SocketPacketHandler::shared().handlePacket(payload, type);
    }
    static void portBound(const QString& proxyId, int64_t port) {
        packet(shell::PacketType::Update,
               QStringLiteral(R"({"proxy_id":"%1","index":%2,"address":"127.0.0.1:%2"})").arg(proxyId).arg(port).toUtf8());
    }

    // The demo account's favourites as the service holds them now, in its order.
    std::vector<std::string> demoFavouriteIds() {
        std::vector<std::string> ids;
        const auto view = testbed.accounts().account(1);
        for (size_t index : view->account.favourites) ids.push_back(testbed.catalogue().proxies()[index].id);
        return ids;
    }

    void scriptReply(const char* path, int status, std::string body, std::string contentType = "application/json") {
        test::scriptReply(testbed, path, status, std::move(body), std::move(contentType));
    }
    void delayNext(const char* path, std::chrono::milliseconds delay) { test::delayNext(testbed, path, delay); }
    void hangNext(const char* path) { test::hangNext(testbed, path); }

    void rebuildPortTable() {
        bool done = false;
        shell::SZantaroState::shared().checkPorts([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    // Every forward request has had its completion.
    static bool tasksDone() {
        return test::waitUntil([] { return shell::SZantaroState::shared().pendingTaskCount() == 0; });
    }

    static bool overlay() { return shell::GlobalAppStates::shared().isShowLoading(); }

    // The refund errors as the data folder's snapshot keeps them.
    static std::optional<models::ProxyResult> savedRefundErrors() {
        return service::CacheConfig::loadValue<models::ProxyResult>(
            QString::fromLatin1(shell::settings::proxyRefundFile));
    }

    // The texts of the error toasts posted so far.
    QStringList errorToasts() const {
        QStringList texts;
        for (const auto& info : events.named(QString::fromLatin1(shell::notification::needShowAlert))) {
            const auto toast = info.value(QString::fromLatin1(shell::notification::key::msg)).value<shell::ToashMessage>();
            if (toast.type == kit::AppAlertType::Error) texts << toast.message;
        }
        return texts;
    }

    kit::testing::ManualScheduler clock;
};

}  // namespace zantaro::lists::testing
