// The app channel from end to end: the real core's Comunicate connects back
// to the application's listener, proves the run's token, and every packet the
// core's send functions write becomes its application event.
#include "app/shell/event_recorder.h"
#include "app/shell/shell_fixture.h"
#include "app/support/qt_wait.h"
#include "app_channel.h"
#include "mgr/proxy_config.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/settings_store.h"
#include "support/eventually.h"
#include "support/other_account.h"
#include "utils/logger.h"
#include "zantaro_core.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <future>
#include <mutex>

namespace zantaro::shell {
namespace {

namespace core_channel = zantaro::core::channel;
using test::EventRecorder;
using test::FakeCore;
using test::waitUntil;

class CoreChannelTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server.setDelegate(&handler);
        ASSERT_TRUE(server.start(0));
        // Wherever the core already serves its local API, it must not take a fixed port.
        settings::write(settings::httpPort, freePort());
    }

    void TearDown() override {
        StopComunicate();
        core::log::setSinkForTesting({});
        ShellTest::TearDown();
    }

    // The core's log lines from now on.
    void captureCoreLog() {
        core::log::setSinkForTesting([this](core::log::Stream, std::string_view line) {
            std::lock_guard lock(coreLinesMutex_);
            coreLines_ << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        });
    }
    QStringList coreLinesWith(const QString& part) {
        std::lock_guard lock(coreLinesMutex_);
        return coreLines_.filter(part);
    }

    static qint64 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    size_t portUpdates() const { return events.named(notification::portStateUpdate).size(); }

    SocketPacketHandler handler;
    TcpSocketServer server;
    EventRecorder events;

private:
    std::mutex coreLinesMutex_;
    QStringList coreLines_;
};

TEST_F(CoreChannelTest, TheRealCoreIsAcceptedAndEachPacketBecomesItsEvent) {
    ASSERT_TRUE(SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()));
    // The real core answered the call, not the fake.
    EXPECT_TRUE(FakeCore::instance().callsTo("Comunicate").empty());
    ASSERT_TRUE(waitUntil([&] { return server.hasClient(); }));
    EXPECT_EQ(server.linksMade(), 1);
    EXPECT_FALSE(outputLines().contains(QStringLiteral("auth success")));

    core::ProxyConfig record;
    record.ProxyId = "p-42";
    record.Plan = "static";
    record.Address = "127.0.0.1:60001";
    record.Index = 60001;
    record.OriginProxyId = "o-7";
    record.IsOnline = true;
    FakeCore::instance().setForwardList(core::encodeProxyConfigs({record}));

    int localApiStarts = 0;
    handler.setRestoreCompletion([&] { ++localApiStarts; });
    core_channel::SendUpdate(core::encodeProxyConfig(record));
    core_channel::SendForwardListCompleted("list-1");
    core_channel::SendRestoreDone();
    core_channel::SendPortStateUpdate("60001");
    core_channel::SendSettingPortChange("61000:50");
    core_channel::SendHttpError("HTTP Start error");
    core_channel::SendProxyError("list-1:60002:bind_port_error@address in use");
    core_channel::SendLog("[Core] RequestListProxy error: timeout");

    // Six port events: update, completion, restore, online, range, error;
    // the API error is a toast and the log packet a line.
    ASSERT_TRUE(waitUntil([&] { return portUpdates() == 6 && !systemLogLines().isEmpty(); }));
    const auto posts = events.named(notification::portStateUpdate);

    // Events posted at once overtake those posted for the next loop turn, so
    // each is found by its type.
    auto ofType = [&](PacketType type) {
        for (const auto& info : posts) {
            if (info.contains(notification::key::type) &&
                info.value(notification::key::type).value<PacketType>() == type)
                return info;
        }
        ADD_FAILURE() << "no event of type " << static_cast<int>(type);
        return QVariantMap();
    };

    const auto update = ofType(PacketType::Update).value(notification::key::msg).value<models::PortStateUpdateObject>();
    EXPECT_EQ(update.index, 60001);
    EXPECT_EQ(update.proxyId, "p-42");
    EXPECT_EQ(update.localAddress, "127.0.0.1:60001");
    EXPECT_EQ(update.originId, "o-7");
    EXPECT_EQ(update.plan, "static");

    EXPECT_EQ(ofType(PacketType::CreateListCompleted).value(notification::key::msg).toString(),
              QStringLiteral("list-1"));
    EXPECT_FALSE(ofType(PacketType::RestoreCompleted).contains(notification::key::msg));

    const auto online =
        ofType(PacketType::PortOnlineUpdate).value(notification::key::msg).value<models::PortOnLineUpdateObject>();
    EXPECT_EQ(online.port, 60001);

    const auto error = ofType(PacketType::ProxyError).value(notification::key::msg).value<models::ProxyError>();
    EXPECT_EQ(error.index, 60002);
    EXPECT_EQ(error.id, "list-1");
    EXPECT_EQ(error.message, "bind_port_error@address in use");

    int rangeChanges = 0;
    for (const auto& info : posts) rangeChanges += info.isEmpty() ? 1 : 0;
    EXPECT_EQ(rangeChanges, 1);
    EXPECT_EQ(settings::read(settings::startPort), 61000);
    EXPECT_EQ(settings::read(settings::limitPort), 50);

    const auto toasts = events.named(notification::needShowAlert);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].value(notification::key::msg).value<ToashMessage>().type, AppAlertType::Error);
    EXPECT_EQ(systemLogLines(), QStringList{QStringLiteral("[Core] RequestListProxy error: timeout")});
    EXPECT_EQ(localApiStarts, 1);  // asked for once, by the restore
    handler.setRestoreCompletion({});

    // The token never reached a line of ours.
    EXPECT_FALSE(outputLines().join(QLatin1Char('\n')).contains(handler.token()));
}

TEST_F(CoreChannelTest, ACoreWithTheWrongTokenIsRefusedAndHeardNoMore) {
    ASSERT_TRUE(SZantaroCore::shared().startTcpComunicate(server.port(), QStringLiteral("not-this-runs-token")));
    ASSERT_TRUE(waitUntil([&] { return outputLines().contains(QStringLiteral("auth failed")); }));
    EXPECT_FALSE(server.hasClient());

    core_channel::SendForwardListCompleted("list-1");
    core_channel::SendLog("after the refusal");
    test::spin(std::chrono::milliseconds(200));
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(systemLogLines().isEmpty());
}

TEST_F(CoreChannelTest, ANewComunicateReplacesTheChannel) {
    ASSERT_TRUE(SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()));
    ASSERT_TRUE(waitUntil([&] { return server.hasClient(); }));
    ASSERT_TRUE(SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()));
    ASSERT_TRUE(waitUntil([&] { return server.linksMade() == 2; }));

    // The screens read the core's ports again, as after any link made again.
    core_channel::SendForwardListCompleted("after-replace");
    ASSERT_TRUE(waitUntil([&] { return portUpdates() == 2; }));
    QStringList completed;
    for (const auto& info : events.named(notification::portStateUpdate)) {
        if (info.contains(notification::key::type)) completed << info.value(notification::key::msg).toString();
    }
    EXPECT_EQ(completed, QStringList{QStringLiteral("after-replace")});
}

// The link ends without a goodbye and the window's listener is gone a while:
// what the core sends meanwhile is lost, but for the newest range the local
// API set. Once the link is made again the screens are told to read the
// core's ports again, once, and the range is the core's; the run's first link
// tells them nothing.
TEST_F(CoreChannelTest, ALinkMadeAgainHasTheScreensReadTheCoresPortsAgain) {
    core_channel::forgetRelinkLinesForTesting();
    captureCoreLog();
    ASSERT_TRUE(SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()));
    ASSERT_TRUE(waitUntil([&] { return server.hasClient(); }));
    core_channel::SendLog("on the first link");
    ASSERT_TRUE(waitUntil([&] { return !systemLogLines().isEmpty(); }));
    EXPECT_EQ(portUpdates(), 0u);

    server.endLinkForTesting();
    ASSERT_TRUE(waitUntil([&] { return !coreLinesWith(QStringLiteral("linking again failed")).isEmpty(); }))
        << "the core never found the link ended";
    core::ProxyConfig record;
    record.ProxyId = "p-lost";
    record.Address = "127.0.0.1:60001";
    record.Index = 60001;
    core_channel::SendUpdate(core::encodeProxyConfig(record));
    core_channel::SendPortStateUpdate("60001");
    core_channel::SendSettingPortChange("61000:50");
    core_channel::SendSettingPortChange("62000:10");

    ASSERT_TRUE(server.start(server.port()));
    ASSERT_TRUE(waitUntil([&] { return server.linksMade() == 2; }, std::chrono::seconds(20)))
        << "the link was not made again";
    core_channel::SendForwardListCompleted("after");
    ASSERT_TRUE(waitUntil([&] { return portUpdates() == 3; }));
    test::spin(std::chrono::milliseconds(100));

    // The reading again, the newest range, and what came after: nothing
    // sent while the link was down arrives on its own.
    const auto posts = events.named(notification::portStateUpdate);
    ASSERT_EQ(posts.size(), 3u);
    int readsAgain = 0, rangeChanges = 0;
    for (const auto& info : posts) {
        readsAgain += info.value(notification::key::msg).metaType() == QMetaType::fromType<bool>() ? 1 : 0;
        rangeChanges += info.isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(readsAgain, 1);
    EXPECT_EQ(rangeChanges, 1);
    EXPECT_EQ(settings::read(settings::startPort), 62000);
    EXPECT_EQ(settings::read(settings::limitPort), 10);
    EXPECT_EQ(coreLinesWith(QStringLiteral("; linked again")).size(), 1);
}

// Another account connects to the channel's port as fast as it can from the
// moment it listens, as one that watches /proc/net/tcp can: the real core's
// link is made all the same, stays, and carries what the core sends; the
// crowd's refusals leave a few lines.
TEST_F(CoreChannelTest, AnotherAccountsCrowdNeitherCutsNorDisplacesTheCoresLink) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    test::CrowdOfNobody crowd;
    ASSERT_TRUE(crowd.running());
    crowd.aimAt(server.port());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return crowd.connections() >= 100; })) << "the crowd never connected";

    captureCoreLog();
    // Off the interface thread, as the application makes the call, while
    // the interface thread is busy (as at a start): the crowd's connections
    // queue behind the core's.
    auto linking = std::async(std::launch::async,
                              [&] { return SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()); });
    ASSERT_EQ(linking.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(linking.get());
    // Busy a moment longer, while the crowd queues behind the core's
    // connection (or fills the backlog, and the core connects again later).
    const uint64_t behind = crowd.connections() + 20;
    test::eventually([&] { return crowd.connections() >= behind; }, std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return server.hasClient(); }, std::chrono::seconds(20))) << "the core's link was not made";

    // The crowd goes on; the link stays and carries the core's packets.
    const uint64_t before = crowd.connections();
    for (int i = 0; i < 3; ++i) {
        core_channel::SendForwardListCompleted("list-" + std::to_string(i));
        ASSERT_TRUE(waitUntil([&] { return portUpdates() == static_cast<size_t>(i + 1); }))
            << "packet " << i << " never reached the window";
        ASSERT_TRUE(waitUntil([&] { return crowd.connections() >= before + 100 * static_cast<uint64_t>(i + 1); }));
    }
    EXPECT_EQ(server.linksMade(), 1) << "a second link proved itself";
    EXPECT_TRUE(server.hasClient());
    const QStringList cut = coreLinesWith(QStringLiteral("ended before the window said goodbye"));
    EXPECT_TRUE(cut.isEmpty()) << "the link was cut: " << cut.join(QLatin1Char('\n')).toStdString();

    const auto refusals = outputLines().filter(QStringLiteral("app channel: a connection refused")).size();
    const auto intervals = clock.elapsed() / 10'000 + 1;
    EXPECT_GT(refusals, 0);
    EXPECT_LE(refusals, 5 * intervals) << crowd.connections() << " connections in " << clock.elapsed() << " ms";
}

}  // namespace
}  // namespace zantaro::shell
