#include "shell/core_link/tcp_socket_server.h"

#include "app/shell/shell_fixture.h"
#include "app/support/channel_peer.h"
#include "app/support/qt_wait.h"
#include "shell/settings/app_setting.h"
#include "socket_owner.h"
#include "socket_table.h"
#include "support/loopback.h"
#include "support/other_account.h"
#include "threads/executors.h"

#include <QTcpServer>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>

namespace zantaro::shell {
namespace {

using test::ChannelPeer;
using test::waitUntil;

const std::string kToken = "6F1C2A9E-0B4D-4C3A-9E8F-1234567890AB";
const std::string kAccepted = std::string("\x0A\xF5\x00\x00\x00\x04\x01\x01\x00\xF5", 10);
const std::string kRefused = std::string("\x0A\xF5\x00\x00\x00\x04\x01\x00\x00\xF5", 10);

// Records what the listener hands on; accepts exactly kToken.
class RecordingDelegate : public TcpSocketServerDelegate {
public:
    void handlePacket(const QByteArray& payload, PacketType type) override { packets.emplace_back(type, payload); }
    void didAuthenticate(qintptr descriptor) override { authenticated.push_back(descriptor); }
    bool checkAuthToken(const QString& token) override {
        if (whenAsked) whenAsked();
        return token.toStdString() == kToken;
    }

    std::vector<std::pair<PacketType, QByteArray>> packets;
    std::vector<qintptr> authenticated;
    // Called as a token is checked, on the door's thread.
    std::function<void()> whenAsked;
};

// The door's thread, where every connection to the channel is accepted and
// judged, held until released: what connects meanwhile waits in the
// listener's backlog, as behind a door busy with a crowd.
class DoorHeld {
public:
    DoorHeld() {
        auto* holder = new QObject;
        holder->moveToThread(&executors::channelDoor());
        QMetaObject::invokeMethod(holder, [state = state_, holder] {
            std::unique_lock lock(state->mutex);
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            holder->deleteLater();
        });
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->held; });
    }
    ~DoorHeld() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    DoorHeld(const DoorHeld&) = delete;
    DoorHeld& operator=(const DoorHeld&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The client's end of a connection, as the listener sees it remotely.
boost::asio::ip::tcp::endpoint clientEnd(int descriptor) {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&own), &length);
    return {boost::asio::ip::address_v4(ntohl(own.sin_addr.s_addr)), ntohs(own.sin_port)};
}

// Whether the peer of each socket has ended its connection (it is readable
// and nothing is ever sent to it): seen without waiting, from any thread.
int endedOf(const std::vector<std::unique_ptr<ChannelPeer>>& peers) {
    int ended = 0;
    for (const auto& peer : peers) {
        pollfd entry{peer->descriptor(), POLLIN, 0};
        if (::poll(&entry, 1, 0) == 1) ++ended;
    }
    return ended;
}

class ListenerTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server.setDelegate(&delegate);
        server.setTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
        ASSERT_TRUE(server.start(0));
    }

    // A peer that has proved the token.
    void connectCore(ChannelPeer& peer) {
        ASSERT_TRUE(peer.connect(server.port()));
        ASSERT_TRUE(peer.sendAuth(kToken));
        ASSERT_TRUE(waitUntil([&] { return peer.received().size() >= kAccepted.size(); }));
        ASSERT_EQ(peer.received(), kAccepted);
    }

    // `count` connections to the listener, each left open.
    std::vector<std::unique_ptr<ChannelPeer>> connectMany(qsizetype count) {
        std::vector<std::unique_ptr<ChannelPeer>> peers;
        for (qsizetype i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<ChannelPeer>());
            if (!peers.back()->connect(server.port())) ADD_FAILURE() << "connection " << i << " was not made";
        }
        return peers;
    }

    bool closedSoon(ChannelPeer& peer, std::chrono::milliseconds within = std::chrono::seconds(3)) {
        return waitUntil([&] { return peer.closedByListener(); }, within);
    }

    RecordingDelegate delegate;
    TcpSocketServer server;
};

TEST_F(ListenerTest, ListensOnLoopbackOnly) {
    const QStringList addresses = AppSetting::localIPv4Addresses();
    auto other = std::find_if(addresses.begin(), addresses.end(),
                              [](const QString& a) { return !a.startsWith(QLatin1String("127.")); });
    ChannelPeer loopback;
    EXPECT_TRUE(loopback.connect(server.port(), "127.0.0.1"));
    if (other == addresses.end()) GTEST_SKIP() << "this machine has no address besides loopback";
    ChannelPeer outside;
    EXPECT_FALSE(outside.connect(server.port(), other->toLatin1().constData())) << other->toStdString();
}

TEST_F(ListenerTest, TheRightTokenIsAcceptedAndLaterPacketsPassOn) {
    ChannelPeer core;
    connectCore(core);
    EXPECT_EQ(delegate.authenticated.size(), 1u);
    EXPECT_GT(delegate.authenticated[0], 0);
    EXPECT_TRUE(server.hasClient());

    core.send(3, "{\"index\":60001}");
    core.send(5, "");
    core.send(103, "a log line");
    ASSERT_TRUE(waitUntil([&] { return delegate.packets.size() == 3; }));
    EXPECT_EQ(delegate.packets[0], std::make_pair(PacketType::Update, QByteArray("{\"index\":60001}")));
    EXPECT_EQ(delegate.packets[1], std::make_pair(PacketType::RestoreCompleted, QByteArray()));
    EXPECT_EQ(delegate.packets[2], std::make_pair(PacketType::Log, QByteArray("a log line")));
    EXPECT_FALSE(core.closedByListener());
}

TEST_F(ListenerTest, AWrongTokenIsRefusedAndClosed) {
    for (const std::string& token : {std::string("wrong"), kToken.substr(0, 35), kToken + "0", std::string(),
                                     std::string("6f1c2a9e-0b4d-4c3a-9e8f-1234567890ab")}) {
        ChannelPeer intruder;
        ASSERT_TRUE(intruder.connect(server.port()));
        intruder.sendAuth(token);
        ASSERT_TRUE(closedSoon(intruder)) << token;
        EXPECT_EQ(intruder.received(), kRefused) << token;
    }
    EXPECT_TRUE(delegate.authenticated.empty());
    EXPECT_FALSE(server.hasClient());
    EXPECT_EQ(outputLines().count(QStringLiteral("auth failed")), 5);
}

TEST_F(ListenerTest, AWrongTokenLeavesTheCoreConnected) {
    ChannelPeer core;
    connectCore(core);
    ChannelPeer intruder;
    ASSERT_TRUE(intruder.connect(server.port()));
    intruder.sendAuth("guess");
    ASSERT_TRUE(closedSoon(intruder));

    core.send(4, "key");
    ASSERT_TRUE(waitUntil([&] { return delegate.packets.size() == 1; }));
    EXPECT_FALSE(core.closedByListener());
}

TEST_F(ListenerTest, PacketsBeforeTheTokenAreIgnored) {
    ChannelPeer core;
    ASSERT_TRUE(core.connect(server.port()));
    core.send(3, "{\"index\":60001}");
    core.send(102, "42:early");
    core.send(2, "");  // only the authenticated core may end the channel
    core.sendAuth(kToken);
    core.send(3, "{\"index\":60002}");
    ASSERT_TRUE(waitUntil([&] { return delegate.packets.size() == 1; }));
    EXPECT_EQ(delegate.packets[0].second, QByteArray("{\"index\":60002}"));
    EXPECT_EQ(core.received(), kAccepted);
    EXPECT_FALSE(core.closedByListener());
}

TEST_F(ListenerTest, AnOversizedFrameBeforeTheTokenClosesTheConnection) {
    ChannelPeer intruder;
    ASSERT_TRUE(intruder.connect(server.port()));
    intruder.send(1, std::string(TcpSocketServer::kMaxBodyBeforeAuth, 'A'));
    ASSERT_TRUE(closedSoon(intruder));
    EXPECT_TRUE(intruder.received().empty());
    EXPECT_TRUE(delegate.authenticated.empty());
}

TEST_F(ListenerTest, AnOversizedFrameFromTheCoreIsDroppedAndTheNextOneRead) {
    ChannelPeer core;
    connectCore(core);
    core.send(103, std::string(TcpSocketServer::kMaxBodyAfterAuth, 'x'));
    core.send(103, "after");
    ASSERT_TRUE(waitUntil([&] { return !delegate.packets.empty(); }));
    test::spin(std::chrono::milliseconds(50));
    ASSERT_EQ(delegate.packets.size(), 1u);
    EXPECT_EQ(delegate.packets[0].second, QByteArray("after"));
    EXPECT_FALSE(core.closedByListener());
}

TEST_F(ListenerTest, AConnectionThatNeverProvesItselfIsClosed) {
    ChannelPeer silent;
    ASSERT_TRUE(silent.connect(server.port()));
    EXPECT_FALSE(waitUntil([&] { return silent.closedByListener(); }, std::chrono::milliseconds(100)));
    EXPECT_TRUE(closedSoon(silent, std::chrono::seconds(2)));
}

TEST_F(ListenerTest, TheTokenDeadlineRunsInRealTime) {
    TcpSocketServer realServer;
    realServer.setDelegate(&delegate);
    ASSERT_TRUE(realServer.start(0));
    ChannelPeer silent;
    ASSERT_TRUE(silent.connect(realServer.port()));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return silent.closedByListener(); }, std::chrono::seconds(5)));
    EXPECT_GE(clock.elapsed(), 1500);
}

TEST_F(ListenerTest, TheCoreMayIdleBetweenFramesButNotInsideOne) {
    ChannelPeer core;
    connectCore(core);
    test::spin(std::chrono::milliseconds(700));
    EXPECT_FALSE(core.closedByListener());

    const std::string half = test::channelFrame(103, "cut short").substr(0, 9);
    core.sendRaw(half);
    EXPECT_TRUE(closedSoon(core));
    EXPECT_TRUE(delegate.packets.empty());
    EXPECT_FALSE(server.hasClient());
}

TEST_F(ListenerTest, AStreamOutOfFramesIsClosed) {
    ChannelPeer core;
    connectCore(core);
    core.sendRaw("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(closedSoon(core));
    EXPECT_FALSE(server.hasClient());

    ChannelPeer stranger;
    ASSERT_TRUE(stranger.connect(server.port()));
    stranger.sendRaw(std::string(1 << 20, 'G'));
    EXPECT_TRUE(closedSoon(stranger));
}

TEST_F(ListenerTest, LogoutFromTheCoreClosesBothConnections) {
    ChannelPeer core;
    connectCore(core);
    ChannelPeer waiting;
    ASSERT_TRUE(waiting.connect(server.port()));
    test::spin(std::chrono::milliseconds(20));
    core.send(2, "");
    EXPECT_TRUE(closedSoon(core));
    EXPECT_TRUE(closedSoon(waiting));
    EXPECT_FALSE(server.hasClient());
    EXPECT_TRUE(delegate.packets.empty());
}

TEST_F(ListenerTest, ANewCoreConnectionReplacesTheOld) {
    ChannelPeer first;
    connectCore(first);
    ChannelPeer second;
    connectCore(second);
    EXPECT_TRUE(closedSoon(first));
    EXPECT_EQ(delegate.authenticated.size(), 2u);

    second.send(4, "from second");
    ASSERT_TRUE(waitUntil([&] { return delegate.packets.size() == 1; }));
    EXPECT_EQ(delegate.packets[0].second, QByteArray("from second"));
}

// The core's connection may still wait for its token to be read when others
// come: none of them displaces it, and past a few waiting the newest is
// refused instead.
TEST_F(ListenerTest, AWaitingConnectionIsNeverDisplacedByNewerOnes) {
    ChannelPeer core;
    ASSERT_TRUE(core.connect(server.port()));
    const auto newer = connectMany(TcpSocketServer::kMaxWaiting - 1);
    ChannelPeer beyond;
    ASSERT_TRUE(beyond.connect(server.port()));
    EXPECT_TRUE(closedSoon(beyond)) << "a connection past the waiting bound";
    EXPECT_TRUE(outputLines().contains(
        QStringLiteral("app channel: a connection refused: %1 others wait to prove themselves")
            .arg(TcpSocketServer::kMaxWaiting)));

    core.sendAuth(kToken);
    ASSERT_TRUE(waitUntil([&] { return core.received() == kAccepted; }));
    EXPECT_TRUE(server.hasClient());
    for (auto& peer : newer) EXPECT_FALSE(peer->closedByListener()) << "a waiting connection was closed";
    // Each may still prove itself until its own deadline.
    newer.front()->sendAuth(kToken);
    ASSERT_TRUE(waitUntil([&] { return newer.front()->received() == kAccepted; }));
    EXPECT_EQ(server.linksMade(), 2);
}

// Another account connects to the channel's port, which every account sees:
// its connections are closed as they are accepted, each said with its uid,
// and the core's connection, waiting among them, proves itself.
TEST_F(ListenerTest, AnotherAccountsConnectionsAreClosedAsTheyAreAccepted) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ChannelPeer core;
    ASSERT_TRUE(core.connect(server.port()));
    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::socket> foreign;
    for (int i = 0; i < 3; ++i) {
        auto socket = test::tcpConnectionOfNobody(io, server.port());
        ASSERT_TRUE(socket);
        foreign.push_back(std::move(*socket));
    }
    const QString refused = QStringLiteral(
        "app channel: a connection refused: the connection comes from another account of this machine (uid %1)");
    ASSERT_TRUE(waitUntil([&] { return outputLines().count(refused.arg(test::kNobody)) == 3; }))
        << outputLines().join(QLatin1Char('\n')).toStdString();
    for (auto& socket : foreign) EXPECT_TRUE(test::peerClosed(socket, std::chrono::seconds(3)));

    core.sendAuth(kToken);
    ASSERT_TRUE(waitUntil([&] { return core.received() == kAccepted; }));
    EXPECT_EQ(server.linksMade(), 1);
}

// Another account's connections cost the interface thread nothing: they are
// refused while it runs no event at all (here it waits in the test), and
// the core's connection, made meanwhile, links once it runs again.
TEST_F(ListenerTest, OtherAccountsConnectionsAreRefusedWhileTheInterfaceThreadIsBusy) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    boost::asio::io_context io;
    ChannelPeer core;
    ASSERT_TRUE(core.connect(server.port()));
    ASSERT_TRUE(core.sendAuth(kToken));
    for (int i = 0; i < 20; ++i) {
        auto foreign = test::tcpConnectionOfNobody(io, server.port());
        ASSERT_TRUE(foreign);
        EXPECT_TRUE(test::peerClosed(*foreign, std::chrono::seconds(5))) << "connection " << i << " was not refused";
    }
    EXPECT_TRUE(outputLines().contains(QStringLiteral(
        "app channel: a connection refused: the connection comes from another account of this machine (uid %1)")
                                           .arg(test::kNobody)));
    ASSERT_TRUE(waitUntil([&] { return core.received() == kAccepted; }));
    EXPECT_EQ(server.linksMade(), 1);
}

// The core is in this process: a program of the same account is refused too,
// whatever it would send.
TEST_F(ListenerTest, AnotherProgramsConnectionIsClosedAsItIsAccepted) {
    ChannelPeer core;
    ASSERT_TRUE(core.connect(server.port()));
    test::ClientInAChild other(server.port());
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(waitUntil([&] {
        return outputLines().contains(
            QStringLiteral("app channel: a connection refused: the connection comes from another program of this machine"));
    }));
    core.sendAuth(kToken);
    ASSERT_TRUE(waitUntil([&] { return core.received() == kAccepted; }));
    EXPECT_EQ(server.linksMade(), 1);
}

// The door takes a crowd's connections a few at a time between its other
// work: the token of a core that connected first is read while most of the
// crowd behind it still waits in the listener's backlog, not once the last
// of the crowd is taken (a crowd that keeps coming would never let it be).
TEST_F(ListenerTest, TheCoresTokenIsReadBetweenTheAcceptsOfACrowd) {
    constexpr int kCrowd = 400;
    int backlogLimit = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> backlogLimit;
    if (backlogLimit < kCrowd + 10) {
        GTEST_SKIP() << "net.core.somaxconn is " << backlogLimit << ": a backlog of " << kCrowd
                     << " connections cannot wait at the listener";
    }
    std::vector<std::unique_ptr<ChannelPeer>> crowd;
    std::atomic<int> endedWhenRead{-1};
    delegate.whenAsked = [&] { endedWhenRead = endedOf(crowd); };
    ChannelPeer core;
    {
        DoorHeld held;
        ASSERT_TRUE(core.connect(server.port()));
        ASSERT_TRUE(core.sendAuth(kToken));
        crowd = connectMany(kCrowd);
    }
    ASSERT_TRUE(waitUntil([&] { return core.received() == kAccepted; }));
    delegate.whenAsked = {};
    EXPECT_LT(endedWhenRead.load(), kCrowd / 2) << "the core's token was read only after the crowd was taken";
    // The rest of the crowd is refused in its turn, or at its deadline.
    EXPECT_TRUE(waitUntil([&] { return endedOf(crowd) == kCrowd; }));
    EXPECT_EQ(server.linksMade(), 1);
}

// A connection refused as it is accepted is reset: its client learns at
// once that it was turned away, and the door keeps no socket of it through
// a closing handshake, which a crowd would have it keep by the thousand.
TEST_F(ListenerTest, ARefusedConnectionIsResetAndTheDoorKeepsNoSocketOfIt) {
    // The connections that wait keep their places for the whole test.
    server.setTimeouts({std::chrono::seconds(60), std::chrono::seconds(60), std::chrono::milliseconds(300)});
    const auto doorKeepsSocketOf = [&](const boost::asio::ip::tcp::endpoint& client) {
        for (const net::TcpTableEntry& entry : net::readTcpTables().entries) {
            if (entry.local.port() == server.port() && entry.remote == client) return true;
        }
        return false;
    };
    const auto goneSoon = [&](const boost::asio::ip::tcp::endpoint& client) {
        return waitUntil([&] { return !doorKeepsSocketOf(client); }, std::chrono::seconds(5));
    };
    {
        SCOPED_TRACE("past the waiting bound");
        const auto waiting = connectMany(TcpSocketServer::kMaxWaiting);
        ChannelPeer beyond;
        ASSERT_TRUE(beyond.connect(server.port()));
        const auto end = clientEnd(beyond.descriptor());
        ASSERT_TRUE(closedSoon(beyond));
        EXPECT_TRUE(beyond.resetByListener()) << "ended in order, not reset";
        EXPECT_TRUE(goneSoon(end)) << "the door keeps a socket of the refused connection";
        EXPECT_EQ(endedOf(waiting), 0);
    }
    {
        SCOPED_TRACE("another program's");
        test::ClientInAChild other(server.port());
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(waitUntil([&] {
            return outputLines().contains(QStringLiteral(
                "app channel: a connection refused: the connection comes from another program of this machine"));
        }));
        EXPECT_TRUE(goneSoon(other.local())) << "the door keeps a socket of the refused connection";
    }
    SCOPED_TRACE("another account's");
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    boost::asio::io_context io;
    auto foreign = test::tcpConnectionOfNobody(io, server.port());
    ASSERT_TRUE(foreign);
    const auto end = foreign->local_endpoint();
    ASSERT_TRUE(test::readable(foreign->native_handle(), std::chrono::seconds(5)));
    char byte;
    boost::system::error_code error;
    foreign->read_some(boost::asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, boost::asio::error::connection_reset) << error.message();
    EXPECT_TRUE(goneSoon(end)) << "the door keeps a socket of the refused connection";
}

// A client that ended its connection before the door took it (a crowd that
// closes each connect as it makes it) is refused as ended, in order or by a
// reset: no account is looked for behind a socket that is gone, and none of
// them takes a place the core's connection may need.
TEST_F(ListenerTest, AConnectionEndedBeforeItIsAcceptedIsRefusedAsEnded) {
    const QString ended = QStringLiteral("app channel: a connection refused: it ended as it was accepted");
    const auto refusals = [&] {
        return outputLines().filter(QStringLiteral("app channel: a connection refused:"));
    };
    struct Row {
        const char* name;
        bool reset;
    };
    int expected = 0;
    for (const Row row : {Row{"ended in order", false}, Row{"reset", true}}) {
        SCOPED_TRACE(row.name);
        {
            DoorHeld held;
            for (int i = 0; i < 2; ++i) {
                ChannelPeer client;
                ASSERT_TRUE(client.connect(server.port()));
                if (row.reset) {
                    const linger now{1, 0};
                    ::setsockopt(client.descriptor(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                }
            }
        }
        expected += 2;
        ASSERT_TRUE(waitUntil([&] { return refusals().size() >= expected; }));
        EXPECT_EQ(refusals().count(ended), expected) << refusals().join(QLatin1Char('\n')).toStdString();
    }
    ChannelPeer core;
    connectCore(core);
    EXPECT_EQ(server.linksMade(), 1);
}

// Where the kernel's socket diagnostics cannot be loaded, the core's
// connection still links (its socket tables tell whose it is), and another
// program's is still refused.
TEST_F(ListenerTest, WhereSocketDiagnosticsFailTheCoreStillLinks) {
    struct Restore {
        ~Restore() { net::failSocketDiagnosticsForTesting(std::nullopt); }
    } restore;
    net::failSocketDiagnosticsForTesting("no socket diagnostics in this test");
    test::ClientInAChild other(server.port());
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(waitUntil([&] {
        return outputLines().contains(
            QStringLiteral("app channel: a connection refused: the connection comes from another program of this machine"));
    })) << outputLines().join(QLatin1Char('\n')).toStdString();
    ChannelPeer core;
    connectCore(core);
    EXPECT_EQ(server.linksMade(), 1);
}

// A crowd that keeps trying leaves the first few lines of each interval and
// one count of the rest.
TEST_F(ListenerTest, RefusalLinesAreBounded) {
    server.setTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300), std::chrono::seconds(1)});
    constexpr int kTries = 12;
    for (int i = 0; i < kTries; ++i) {
        ChannelPeer intruder;
        ASSERT_TRUE(intruder.connect(server.port()));
        intruder.sendAuth("guess");
        ASSERT_TRUE(closedSoon(intruder));
    }
    EXPECT_EQ(outputLines().count(QStringLiteral("auth failed")), 5);
    EXPECT_TRUE(waitUntil(
        [&] {
            return outputLines().contains(QStringLiteral(
                "%1 more refused connections to the app channel in the last 1 s, not logged one by one")
                                              .arg(kTries - 5));
        },
        std::chrono::seconds(5)))
        << outputLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ListenerTest, AnAuthFromTheCoreAgainChangesNothing) {
    ChannelPeer core;
    connectCore(core);
    core.sendAuth("anything");
    core.send(4, "still here");
    ASSERT_TRUE(waitUntil([&] { return delegate.packets.size() == 1; }));
    EXPECT_EQ(core.received(), kAccepted);
    EXPECT_EQ(delegate.authenticated.size(), 1u);
}

TEST_F(ListenerTest, UnknownTypesAndInvalidTokensAreDropped) {
    ChannelPeer core;
    ASSERT_TRUE(core.connect(server.port()));
    core.send(1, "\xFF\xFE");  // not UTF-8: no authentication happens
    core.send(9, "unknown type");
    core.sendAuth(kToken);
    core.send(200, "unknown type");
    core.send(6, "60001");
    ASSERT_TRUE(waitUntil([&] { return delegate.packets.size() == 1; }));
    EXPECT_EQ(delegate.packets[0], std::make_pair(PacketType::PortOnlineUpdate, QByteArray("60001")));
    EXPECT_EQ(core.received(), kAccepted);
}

TEST_F(ListenerTest, WithoutADelegateEveryTokenIsRefused) {
    TcpSocketServer lonely;
    ASSERT_TRUE(lonely.start(0));
    ChannelPeer core;
    ASSERT_TRUE(core.connect(lonely.port()));
    core.sendAuth(kToken);
    ASSERT_TRUE(closedSoon(core));
    EXPECT_EQ(core.received(), kRefused);
}

TEST_F(ListenerTest, ABusyPortIsReportedAndLeavesNoChannel) {
    TcpSocketServer second;
    EXPECT_FALSE(second.start(server.port()));
    EXPECT_EQ(second.port(), server.port());
    ASSERT_FALSE(outputLines().isEmpty());
    EXPECT_TRUE(outputLines().last().startsWith(QStringLiteral("Cannot listen on port %1: ").arg(server.port())))
        << outputLines().last().toStdString();
}

// A port another program bound asking for address reuse, not listening yet,
// is busy for the channel too: bound beside it, the channel's listener would
// leave that program a moment to listen there first.
TEST_F(ListenerTest, APortAnotherSocketBoundWithAddressReuseIsBusy) {
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    const int yes = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::address_v4::loopback(), 0);
    ASSERT_EQ(::bind(other, at.data(), static_cast<socklen_t>(at.size())), 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    TcpSocketServer second;
    EXPECT_FALSE(second.start(ntohs(bound.sin_port)));
    ::close(other);
}

}  // namespace
}  // namespace zantaro::shell
