#include "shell/core_link/socket_packet_handler.h"

#include "app/shell/event_recorder.h"
#include "app/shell/shell_fixture.h"
#include "app/support/qt_wait.h"
#include "kit/base/kit_console.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/settings/settings_store.h"
#include "support/log_text_cases.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSettings>

namespace zantaro::shell {
namespace {

using models::PortOnLineUpdateObject;
using models::PortStateUpdateObject;
using models::ProxyError;
using test::EventRecorder;
using test::FakeCore;
using test::waitUntil;

class DispatchTest : public test::ShellTest {
protected:
    void handle(PacketType type, const QByteArray& payload) { handler.handlePacket(payload, type); }

    // The "portStateUpdate" posts, once the event loop has run.
    std::vector<QVariantMap> portUpdatesAfterLoop() {
        test::spin(std::chrono::milliseconds(20));
        return events.named(notification::portStateUpdate);
    }

    // The updates posted once the read of the forward list, on a pool's
    // thread, came back: however long a loaded machine takes for it, then as
    // long again for any that should not be there.
    std::vector<QVariantMap> portUpdatesAfterTheRead(size_t expected) {
        QElapsedTimer took;
        took.start();
        test::waitUntil([&] { return events.named(notification::portStateUpdate).size() >= expected; });
        test::spin(std::chrono::milliseconds(took.elapsed()));
        return events.named(notification::portStateUpdate);
    }

    SocketPacketHandler handler;
    EventRecorder events;
};

TEST_F(DispatchTest, AnUpdateBecomesAUsedPortAfterTheHandlerReturned) {
    handle(PacketType::Update,
           R"({"proxy_id":"p-42","plan":"static","country_code":"US","username":"u","password":"pw",)"
           R"("address":"127.0.0.1:60001","proxy_url":"socks5://1.2.3.4:1080","binding_type":"quic",)"
           R"("index":60001,"client_country_code":"DE","is_online":true,"city":"NYC","public_ip":"1.2.3.4",)"
           R"("origin_id":"o-7","server_id":"s-1","last_refresh":0,"count_refresh":0,"prepare_start_date":0})");
    EXPECT_TRUE(events.events.empty());

    const auto posts = portUpdatesAfterLoop();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].value(notification::key::type).value<PacketType>(), PacketType::Update);
    const auto record = posts[0].value(notification::key::msg).value<PortStateUpdateObject>();
    EXPECT_EQ(record.index, 60001);
    EXPECT_EQ(record.state, models::PortState::used);
    EXPECT_EQ(record.proxyId, "p-42");
    EXPECT_EQ(record.localAddress, "127.0.0.1:60001");
    EXPECT_EQ(record.originId, "o-7");
    EXPECT_EQ(record.plan, "static");
}

TEST_F(DispatchTest, AnUpdateWithoutProxyIdOrAddressPostsEmptyTexts) {
    handle(PacketType::Update, R"({"index":60003})");
    const auto posts = portUpdatesAfterLoop();
    ASSERT_EQ(posts.size(), 1u);
    const auto record = posts[0].value(notification::key::msg).value<PortStateUpdateObject>();
    EXPECT_EQ(record.index, 60003);
    EXPECT_EQ(record.proxyId, "");
    EXPECT_EQ(record.localAddress, "");
    EXPECT_FALSE(record.originId);
    EXPECT_FALSE(record.plan);
}

// A list forward sends an update per port: the core says the forward in a
// line of its own, so the updates add none to the terminal; the line per
// port is for the debug log.
TEST_F(DispatchTest, UpdatesAreTracesForTheDebugLogOnly) {
    auto updateOf = [](const char* id, int port) {
        return QStringLiteral(R"({"proxy_id":"%1","index":%2})").arg(QLatin1String(id)).arg(port).toUtf8();
    };
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug log" : "plain");
        kit::KitConsole::setDebugLinesWanted(debug);
        const qsizetype before = outputLines().size();
        for (int port = 60001; port <= 60003; ++port) handle(PacketType::Update, updateOf("key-9", port));
        handle(PacketType::Update, updateOf("p-1", 60010));
        handle(PacketType::CreateListCompleted, "key-9");
        kit::KitConsole::setDebugLinesWanted(false);
        EXPECT_EQ(portUpdatesAfterLoop().size(), debug ? 10u : 5u);  // each update and the completion, each round
        const QStringList printed = outputLines().mid(before);
        if (debug) {
            EXPECT_EQ(printed, (QStringList{"Rev Update ID: key-9 port 60001", "Rev Update ID: key-9 port 60002",
                                            "Rev Update ID: key-9 port 60003", "Rev Update ID: p-1 port 60010"}));
        } else {
            EXPECT_TRUE(printed.isEmpty()) << printed.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(DispatchTest, UpdatesThatAreNoRecordWithAPortPostNothing) {
    for (const char* payload : {R"([{"index":60001}])", R"({"proxy_id":"p-1"})", R"({"index":"60001"})", "null", "",
                                "not json", R"({"index":60001,"proxy_id":7})", "\xFF\xFE"}) {
        handle(PacketType::Update, payload);
    }
    EXPECT_TRUE(portUpdatesAfterLoop().empty());
    EXPECT_TRUE(outputLines().isEmpty());
}

TEST_F(DispatchTest, AListCompletionIsPostedAtOnce) {
    handle(PacketType::CreateListCompleted, "key-9");
    handle(PacketType::CreateListCompleted, "\xC3\x28");
    const auto posts = events.named(notification::portStateUpdate);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].value(notification::key::type).value<PacketType>(), PacketType::CreateListCompleted);
    EXPECT_EQ(posts[0].value(notification::key::msg).toString(), QStringLiteral("key-9"));
    // A key that does not decode still ends its request.
    EXPECT_EQ(posts[1].value(notification::key::msg).toString(), QString());
}

TEST_F(DispatchTest, ARestoreAsksForTheLocalApiAndTellsTheScreensAfterwards) {
    int starts = 0;
    handler.setRestoreCompletion([&] { ++starts; });
    handle(PacketType::RestoreCompleted, {});
    EXPECT_EQ(starts, 1);
    // The handler itself calls nothing of the core on the interface thread.
    EXPECT_TRUE(FakeCore::instance().callsTo("StartHTTP").empty());
    EXPECT_TRUE(events.events.empty());

    const auto posts = portUpdatesAfterLoop();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].value(notification::key::type).value<PacketType>(), PacketType::RestoreCompleted);
    EXPECT_FALSE(posts[0].contains(notification::key::msg));
}

TEST_F(DispatchTest, APortOnlineUpdateIsReadAsTheCoreWritesIt) {
    FakeCore::instance().setForwardList(
        R"([{"index":60001,"is_online":true,"proxy_id":"a"},{"index":60002,"is_online":false}])");
    struct Case {
        const char* payload;
        int64_t port;
        bool online;
    };
    for (const Case& c : {Case{"60001", 60001, true}, Case{"60002", 60002, false}, Case{"60009", 60009, false}}) {
        events.events.clear();
        handle(PacketType::PortOnlineUpdate, c.payload);
        const auto posts = portUpdatesAfterTheRead(1);
        ASSERT_EQ(posts.size(), 1u) << c.payload;
        EXPECT_EQ(posts[0].value(notification::key::type).value<PacketType>(), PacketType::PortOnlineUpdate);
        const auto record = posts[0].value(notification::key::msg).value<PortOnLineUpdateObject>();
        EXPECT_EQ(record.port, c.port);
        EXPECT_EQ(record.isOnline, c.online) << c.payload;
    }
}

// A check of a large range turns hundreds of ports on or off at once: the
// updates that come together share one read of the forward list.
TEST_F(DispatchTest, ManyPortOnlineUpdatesAtOnceShareOneReadOfTheForwardList) {
    std::string list = "[";
    for (int i = 0; i < 500; ++i) {
        if (i > 0) list += ',';
        list += R"({"index":)" + std::to_string(61000 + i) + R"(,"is_online":)" + (i % 3 == 0 ? "true" : "false") + "}";
    }
    FakeCore::instance().setForwardList(list + "]");
    for (int i = 0; i < 500; ++i) handle(PacketType::PortOnlineUpdate, QByteArray::number(61000 + i));
    ASSERT_TRUE(test::waitUntil([&] { return events.named(notification::portStateUpdate).size() == 500; }));
    EXPECT_LE(FakeCore::instance().callsTo("GetListForward").size(), 2u);
    const auto posts = events.named(notification::portStateUpdate);
    for (int i = 0; i < 500; ++i) {
        const auto record = posts[static_cast<size_t>(i)].value(notification::key::msg).value<PortOnLineUpdateObject>();
        EXPECT_EQ(record.port, 61000 + i);
        EXPECT_EQ(record.isOnline, i % 3 == 0) << record.port;
    }
}

TEST_F(DispatchTest, APortOnlineUpdateWithoutAForwardListIsOffline) {
    FakeCore::instance().setForwardList("null");
    handle(PacketType::PortOnlineUpdate, "60001");
    const auto posts = portUpdatesAfterTheRead(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_FALSE(posts[0].value(notification::key::msg).value<PortOnLineUpdateObject>().isOnline);
}

TEST_F(DispatchTest, PortOnlineUpdatesThatAreNoPortPostNothing) {
    for (const char* payload : {"", "abc", "60001x", " 60001", R"({"port":60001,"is_online":true})", "6.5"}) {
        handle(PacketType::PortOnlineUpdate, payload);
    }
    EXPECT_TRUE(portUpdatesAfterLoop().empty());
    EXPECT_TRUE(FakeCore::instance().callsTo("GetListForward").empty());
}

TEST_F(DispatchTest, APortRangeChangeIsStoredAndPostedWithoutInformation) {
    struct Case {
        const char* payload;
        const char* storedStart;  // in the file: each part as a decimal, else 0
        const char* storedCount;
        qint64 start;  // as read back: a stored 0 reads as the default, a
        qint64 count;  // negative count as 0
    };
    for (const Case& c : {Case{"61000:50", "61000", "50", 61000, 50}, Case{"abc:50", "0", "50", 60000, 50},
                          Case{"+30000:-3", "30000", "-3", 30000, 0}, Case{"30000: 5", "30000", "0", 30000, 20},
                          Case{"99999999999999999999:7", "0", "7", 60000, 7}}) {
        events.events.clear();
        handle(PacketType::UpdateSetting, c.payload);
        const QSettings file(settings::filePath(), QSettings::IniFormat);
        EXPECT_EQ(file.value(QLatin1String(settings::startPort.key)).toString(), QLatin1String(c.storedStart));
        EXPECT_EQ(file.value(QLatin1String(settings::limitPort.key)).toString(), QLatin1String(c.storedCount));
        EXPECT_EQ(settings::read(settings::startPort), c.start) << c.payload;
        EXPECT_EQ(settings::read(settings::limitPort), c.count) << c.payload;
        const auto posts = events.named(notification::portStateUpdate);
        ASSERT_EQ(posts.size(), 1u) << c.payload;
        EXPECT_TRUE(posts[0].isEmpty());
    }
}

TEST_F(DispatchTest, APortRangeWithoutExactlyTwoPartsChangesNothing) {
    settings::write(settings::startPort, 61000);
    settings::write(settings::limitPort, 30);
    for (const char* payload : {"61000", "1:2:3", "", "\xFF:1"}) handle(PacketType::UpdateSetting, payload);
    EXPECT_EQ(settings::read(settings::startPort), 61000);
    EXPECT_EQ(settings::read(settings::limitPort), 30);
    EXPECT_TRUE(events.named(notification::portStateUpdate).empty());
}

// The core asks the window's listener to leave a range the local API sets
// over its port: it listens outside the range, and the core hears the new
// port in its call order. A range beside the port, or a payload that names
// no range, moves nothing.
TEST_F(DispatchTest, TheCoresAskToLeaveARangeMovesTheLinksListenerOutsideIt) {
    auto& server = TcpSocketServer::shared();
    ASSERT_TRUE(server.start(0));
    const qint64 port = server.port();
    const auto range = [](qint64 first, qint64 count) { return QByteArray::number(first) + ":" + QByteArray::number(count); };
    for (const QByteArray& payload : {range(port + 1, 2), range(port - 2, 2), QByteArray(), QByteArray("1:2:3"),
                                      QByteArray("\xFF:1"), QByteArray("abc:2")}) {
        handle(PacketType::MoveOutside, payload);
        EXPECT_EQ(server.port(), port) << payload.toStdString();
    }
    handle(PacketType::MoveOutside, range(port - 1, 2));
    const qint64 moved = server.port();
    EXPECT_TRUE(moved != port && moved != port - 1) << "the listener is on port " << moved;
    EXPECT_TRUE(waitUntil([&] {
        const auto told = FakeCore::instance().callsTo("MoveComunicate");
        return !told.empty() && told.back().numbers == std::vector<int64_t>{moved};
    })) << "the core did not hear the new port";
    server.resetForTesting();
}

TEST_F(DispatchTest, AnApiStartErrorShowsTheErrorToastOnly) {
    handle(PacketType::HttpStartError, "HTTP Start error: address in use");
    const auto toasts = events.named(notification::needShowAlert);
    ASSERT_EQ(toasts.size(), 1u);
    const auto toast = toasts[0].value(notification::key::msg).value<ToashMessage>();
    EXPECT_EQ(toast.message,
              QStringLiteral("The API port is already in use. Please change to another port and try again"));
    EXPECT_EQ(toast.type, AppAlertType::Error);
    EXPECT_TRUE(portUpdatesAfterLoop().empty());
}

// The core's word on where the local API stands reaches its follower on
// the interface thread, read as the core wrote it; a payload that is no
// object reads as an API that serves nowhere.
TEST_F(DispatchTest, AnApiStateReachesItsFollowerAsTheCoreWroteIt) {
    std::vector<SZantaroCore::HttpState> followed;
    handler.setApiStateFollower([&](const SZantaroCore::HttpState& state) { followed.push_back(state); });
    handle(PacketType::ApiState,
           R"({"port":0,"address":"","waits":10131,"why":"held by python3","asked":10131,"version":7})");
    handle(PacketType::ApiState, "\xFF");
    test::spin(std::chrono::milliseconds(20));
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_EQ(followed[0].port, 0);
    EXPECT_EQ(followed[0].waits, 10131);
    EXPECT_EQ(followed[0].why, QStringLiteral("held by python3"));
    EXPECT_EQ(followed[0].asked, 10131);
    EXPECT_EQ(followed[0].version, 7u);
    EXPECT_EQ(followed[1], SZantaroCore::HttpState{});
    EXPECT_TRUE(events.events.empty());
}

TEST_F(DispatchTest, ProxyErrorsAreSplitIntoKeyPortAndMessage) {
    struct Case {
        const char* payload;
        int64_t index;
        const char* id;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"42:bind_port_error@listen failed", -1, "42", "bind_port_error@listen failed"},
        {"42:60001:read timeout", 60001, "42", "read timeout"},
        {"42:6a:x", -1, "42", "6a:x"},
        {"42:", -1, "42", ""},
        {"list-7:req_proxy_config_error@status:401|message:expired", -1, "list-7",
         "req_proxy_config_error@status:401|message:expired"},
        {"k:60002:status:403|message:a\nsecond line", 60002, "k", "status:403|message:a\nsecond line"},
        {"k:99999999999999999999:x", -1, "k", "x"},
        {":60001:x", 60001, "", "x"},
    };
    for (const auto& c : cases) {
        events.events.clear();
        handle(PacketType::ProxyError, c.payload);
        const auto posts = events.named(notification::portStateUpdate);
        ASSERT_EQ(posts.size(), 1u) << c.payload;
        EXPECT_EQ(posts[0].value(notification::key::type).value<PacketType>(), PacketType::ProxyError);
        const auto error = posts[0].value(notification::key::msg).value<ProxyError>();
        EXPECT_EQ(error.index, c.index) << c.payload;
        EXPECT_EQ(error.id, c.id) << c.payload;
        EXPECT_EQ(error.message, c.message) << c.payload;
    }
}

// The core ended older forwards whose proxies went to newer ports: the user
// is told which, as news rather than an error, and the port table is read
// again; no forward request is failed by it.
TEST_F(DispatchTest, EndedForwardsAreToldToTheUserAndThePortTableIsReadAgain) {
    handle(PacketType::ProxyError, "ended:60003 (its proxy went to 60010), 60004 (its proxy went to 60011)");
    const auto toasts = events.named(notification::needShowAlert);
    ASSERT_EQ(toasts.size(), 1u);
    const auto toast = toasts[0].value(notification::key::msg).value<ToashMessage>();
    EXPECT_EQ(toast.message, QStringLiteral("Older forwards of the same proxies ended: 60003 (its proxy went to "
                                            "60010), 60004 (its proxy went to 60011)"));
    EXPECT_EQ(toast.type, AppAlertType::Info);
    const auto posts = events.named(notification::portStateUpdate);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].value(notification::key::msg), QVariant(true));
    EXPECT_FALSE(posts[0].contains(notification::key::type)) << "posted as a proxy error";
    // The core, which shares the terminal, said it in its own line.
    EXPECT_TRUE(outputLines().isEmpty()) << outputLines().join(u'|').toStdString();
}

TEST_F(DispatchTest, AProxyErrorWithoutAColonPostsNothing) {
    handle(PacketType::ProxyError, "no colon at all");
    handle(PacketType::ProxyError, "\xFF:x");
    EXPECT_TRUE(portUpdatesAfterLoop().empty());
}

TEST_F(DispatchTest, ALogLineIsPrintedAndSentToTheSystemLog) {
    handle(PacketType::Log, "[Core] RequestListProxy error: timeout");
    EXPECT_EQ(outputLines(), QStringList{QStringLiteral("[Core] RequestListProxy error: timeout")});
    EXPECT_EQ(systemLogLines(), QStringList{QStringLiteral("[Core] RequestListProxy error: timeout")});
    EXPECT_TRUE(portUpdatesAfterLoop().empty());
}

// The core hands over the service's message as it came; the terminal and
// the journal get it escaped as the core's own log lines carry it (the
// table every log answers to).
TEST_F(DispatchTest, TheServicesMessageInALogLineIsEscapedOnItsWayOut) {
    for (const auto& c : test::logTextCases()) {
        SCOPED_TRACE(c.name);
        const qsizetype printed = outputLines().size();
        const qsizetype logged = systemLogLines().size();
        handle(PacketType::Log, QByteArray("[Core] RequestListProxy error: ") +
                                    QByteArray(c.outside.data(), static_cast<qsizetype>(c.outside.size())));
        const QStringList lines = outputLines().mid(printed);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(systemLogLines().mid(logged), lines);
        const QString prefix = QStringLiteral("[Core] RequestListProxy error: ");
        if (test::isUtf8(c.outside)) {
            EXPECT_EQ(lines.front(), prefix + QString::fromStdString(c.written));
        } else {
            // Bytes that are not UTF-8 arrive as U+FFFD; the line is still printed.
            EXPECT_TRUE(lines.front().startsWith(prefix)) << lines.front().toStdString();
            EXPECT_TRUE(lines.front().contains(QChar(0xfffd))) << lines.front().toStdString();
        }
    }
}

TEST_F(DispatchTest, AuthAndLogoutPacketsChangeNothing) {
    handle(PacketType::Auth, "token");
    handle(PacketType::Logout, {});
    test::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(FakeCore::instance().calls().empty());
}

TEST_F(DispatchTest, TheTokenIsANewUpperCaseUuidPerRun) {
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(handler.token()).hasMatch()) << handler.token().toStdString();
    EXPECT_EQ(SocketPacketHandler::shared().token(), SocketPacketHandler::shared().token());
    EXPECT_NE(SocketPacketHandler().token(), handler.token());
}

TEST_F(DispatchTest, OnlyTheExactTokenPassesAndNeitherTokenIsPrinted) {
    const QString token = handler.token();
    // The digests are debug lines, and so is the link's: a normal run prints
    // nothing that reads like an account's sign-in at a start.
    kit::KitConsole::setDebugLinesWanted(false);
    EXPECT_TRUE(handler.checkAuthToken(token));
    handler.didAuthenticate(7);
    EXPECT_EQ(outputLines(), QStringList{});
    const qsizetype before = outputLines().size();

    kit::KitConsole::setDebugLinesWanted(true);
    EXPECT_TRUE(handler.checkAuthToken(token));
    EXPECT_FALSE(handler.checkAuthToken(token.toLower()));
    EXPECT_FALSE(handler.checkAuthToken(token.left(35)));
    EXPECT_FALSE(handler.checkAuthToken(token + QLatin1Char('0')));
    EXPECT_FALSE(handler.checkAuthToken(QString()));
    // The first link of a run, as at a start.
    SocketPacketHandler().didAuthenticate(7);

    const QStringList lines = outputLines().mid(before);
    ASSERT_EQ(lines.size(), 6);
    for (const QString& line : lines.mid(0, 5)) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("AUTH token "))) << line.toStdString();
        EXPECT_FALSE(line.contains(token, Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(token.left(8), Qt::CaseInsensitive)) << line.toStdString();
    }
    EXPECT_EQ(lines[0], QStringLiteral("AUTH token %1 : %1").arg(console::maskSecret(token)));
    EXPECT_EQ(lines[5], QStringLiteral("app channel: the core's link to the window is made"));
    kit::KitConsole::setDebugLinesWanted(false);
}

// Every link made after the run's first asks the screens, once, to read the
// core's ports again (what the core sent while it was down is lost); the line
// saying so waits for the debug log, as the core's own line says the link
// was made again.
TEST_F(DispatchTest, ALinkMadeAgainAsksTheScreensToReadTheCoresPortsAgain) {
    kit::KitConsole::setDebugLinesWanted(false);
    handler.didAuthenticate(7);
    EXPECT_TRUE(portUpdatesAfterLoop().empty());

    handler.didAuthenticate(8);
    EXPECT_TRUE(events.events.empty()) << "told while the listener still reads";
    auto posts = portUpdatesAfterLoop();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], (QVariantMap{{notification::key::msg, true}}));
    EXPECT_EQ(outputLines(), QStringList{});

    kit::KitConsole::setDebugLinesWanted(true);
    handler.didAuthenticate(9);
    EXPECT_EQ(portUpdatesAfterLoop().size(), 2u);
    EXPECT_EQ(outputLines(), QStringList{QStringLiteral("app channel: the core's link to the window is made again; "
                                                        "the window reads the core's forwards and ports again")});
    kit::KitConsole::setDebugLinesWanted(false);
}

// The whole road against the fake core: the bridge hands the port and token
// over, the fake connects back like the core, and its packets become events.
TEST_F(DispatchTest, TheBridgeListenerAndHandlerWorkTogether) {
    TcpSocketServer server;
    server.setDelegate(&handler);
    ASSERT_TRUE(server.start(0));
    FakeCore::instance().setConnectOnComunicate(true);
    ASSERT_TRUE(SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()));
    ASSERT_TRUE(waitUntil([&] { return server.hasClient(); }));
    EXPECT_EQ(server.linksMade(), 1);

    FakeCore::instance().channel().send(4, "list-1");
    ASSERT_TRUE(waitUntil([&] { return !events.named(notification::portStateUpdate).empty(); }));
    EXPECT_EQ(events.named(notification::portStateUpdate)[0].value(notification::key::msg).toString(),
              QStringLiteral("list-1"));
}

}  // namespace
}  // namespace zantaro::shell
