// The application's own listeners (the window's link to the core, the
// Google sign-in's answer listener) take ports the kernel picks, from the
// ports it hands out for outgoing connections, where the default
// forwarding range lies. None of them may stand on a port the core takes
// (the range's, the local API's, a saved forward's): what waits there would
// wait for the whole session, held by the application itself, and its
// clients would reach the listener. Each test
// runs in a private network namespace, where the test sets which ports the
// kernel hands out.
#include "app/e2e/app_window_fixture.h"

#include "account/google_sign_in.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"
#include "support/free_ports.h"
#include "support/private_network.h"

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

// A socket bound to 127.0.0.1:port, or another address of loopback's (0:
// the kernel picks); -1 when it cannot be.
int boundOnLoopback(int port, in_addr_t at = INADDR_LOOPBACK) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(at);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// Every port of [first, last] is the own end of a connection to a listener
// of the test's: no bind finds it free there, the kernel's pick for a
// port-0 bind included, while connections to other addresses still share
// it. With these ports and one port of the range handed out, a port-0 bind
// can only land on the range.
class PortsTakenByConnections {
public:
    PortsTakenByConnections(int first, int last) {
        sink_ = boundOnLoopback(0);
        if (sink_ < 0 || ::listen(sink_, 4096) != 0 || !setOutgoingPorts(first, last)) return;
        sockaddr_in sink{};
        sink.sin_family = AF_INET;
        sink.sin_port = htons(static_cast<uint16_t>(portOf(sink_)));
        sink.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (;;) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&sink), sizeof sink) != 0) {
                ::close(fd);
                return;  // no port left to hand out
            }
            if (portOf(fd) < first || portOf(fd) > last) ++strays_;
            connections_.push_back(fd);
        }
    }
    ~PortsTakenByConnections() {
        for (const int fd : connections_) ::close(fd);
        if (sink_ >= 0) ::close(sink_);
    }
    PortsTakenByConnections(const PortsTakenByConnections&) = delete;
    PortsTakenByConnections& operator=(const PortsTakenByConnections&) = delete;

    size_t taken() const { return strays_ == 0 ? connections_.size() : 0; }

private:
    int sink_ = -1;
    std::vector<int> connections_;
    int strays_ = 0;
};

class OwnListeners : public AppWindowTest {
protected:
    void SetUp() override {
        if (!inPrivateNetwork()) {
            // Offscreen there: the namespace reaches no display server.
            return runAgainInPrivateNetwork(ranElsewhere,
                                            {"QT_QPA_PLATFORM=offscreen", "DISPLAY=", "ZANTARO_WITH_XVFB="});
        }
        ASSERT_TRUE(bringLoopbackUp());
        AppWindowTest::SetUp();
    }

    // The status a plain HTTP request through `port` gets, as a program of
    // the user's that uses it as its proxy sees it.
    static QString statusThrough(int64_t port) {
        QProcess curl;
        curl.start(
            QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("-o"),
             QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-x"),
             QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("http://http.testbed/")});
        waitForState([&] { return curl.state() == QProcess::NotRunning; }, 25s);
        return QString::fromUtf8(curl.readAllStandardOutput());
    }

    // A port the core takes, and where it is named.
    enum class CoresPort { Range, LocalApi, SavedForward };
    void expectNoListenerWhereTheKernelWouldPick(CoresPort which);

    bool ranElsewhere = false;
};

// The kernel hands out one port the core is to take and ports it cannot
// give to a bind, so its pick for a port-0 bind is that port for certain:
// the sign-in's listener and the window's link listen elsewhere, and the
// core has the port from the start. The port is the range's, the local
// API's, or a saved forward's outside the range.
void OwnListeners::expectNoListenerWhereTheKernelWouldPick(CoresPort which) {
    // The port has the parity the kernel tries first for a port-0 bind (the
    // other one's for connections), and lies among ports that only
    // connections may share; the port below it is held.
    constexpr int kShared = 400;
    const int first = static_cast<int>(findFreePortRange(kShared + 2));
    ASSERT_NE(first, 0) << "no free ports";
    const int64_t port = first + 1;
    switch (which) {
        case CoresPort::Range:
            settings::write(settings::startPort, port);
            settings::write(settings::limitPort, 1);
            ASSERT_TRUE(saveForwardForLaunch(port));
            break;
        case CoresPort::LocalApi:
            apiPort = port;
            settings::write(settings::httpPort, port);
            break;
        case CoresPort::SavedForward:
            ASSERT_TRUE(saveForwardForLaunch(port));
            break;
    }
    // Where the data file is, as the start names it first.
    auto& core = shell::SZantaroCore::shared();
    core.setSaveFile(core.coreSQPath());
    const int below = boundOnLoopback(first);
    ASSERT_GE(below, 0);
    // A socket bound to the port at another loopback address keeps the
    // application's connections off it (the kernel gives a connection no
    // port that a bind holds), so only a bind finds it, and the core then.
    const int connectionsOff = boundOnLoopback(static_cast<int>(port), INADDR_LOOPBACK + 1);
    ASSERT_GE(connectionsOff, 0);
    PortsTakenByConnections shared(first + 2, first + 1 + kShared);
    ASSERT_EQ(shared.taken(), static_cast<size_t>(kShared));
    ASSERT_TRUE(setOutgoingPorts(first, first + 1 + kShared));
    const int probe = boundOnLoopback(0);
    ASSERT_EQ(portOf(probe), port) << "the kernel's pick is not the port";
    ::close(probe);

    // The sign-in's listener, as the sign-in card starts it.
    account::GoogleSignIn google([](const QUrl&) { return true; });
    account::GoogleSignInConfig config;
    config.clientId = QStringLiteral("client");
    config.authorizationUrl = QUrl(QStringLiteral("https://accounts.invalid/auth"));
    config.tokenUrl = QUrl(QStringLiteral("https://accounts.invalid/token"));
    config.scope = QStringLiteral("email");
    google.signIn(config, [](const account::GoogleAnswer&) {}, {});
    const auto answerPort = google.listeningPort();
    ASSERT_TRUE(answerPort) << "the sign-in's listener did not start";
    EXPECT_NE(*answerPort, port);
    google.cancel();

    ASSERT_TRUE(launchSignedIn());
    const quint16 link = shell::TcpSocketServer::shared().port();
    EXPECT_NE(link, port);
    EXPECT_TRUE(shell::TcpSocketServer::shared().hasClient()) << "the core's link was not made";
    if (which == CoresPort::LocalApi) {
        // The API serves there once the window shows the account.
        const QByteArray said = callLocalApi(QStringLiteral("proxy?num=1&t=2"));
        EXPECT_TRUE(said.contains("Success")) << "the local API does not serve on its port: " << said.toStdString();
    } else {
        EXPECT_TRUE(waitForState([&] { return shell::SZantaroCore::shared().isInstanceRunning(port); }, 20s))
            << "the saved forward is not back on its port";
        EXPECT_EQ(statusThrough(port), QStringLiteral("200"));
    }
    ::close(connectionsOff);
    ::close(below);
}

TEST_F(OwnListeners, WhereTheKernelWouldPickTheRangesPortNoListenerOfTheApplicationStandsThere) {
    if (ranElsewhere) return;
    expectNoListenerWhereTheKernelWouldPick(CoresPort::Range);
}

TEST_F(OwnListeners, WhereTheKernelWouldPickTheLocalApisPortNoListenerOfTheApplicationStandsThere) {
    if (ranElsewhere) return;
    expectNoListenerWhereTheKernelWouldPick(CoresPort::LocalApi);
}

TEST_F(OwnListeners, WhereTheKernelWouldPickASavedForwardsPortOutsideTheRangeNoListenerOfTheApplicationStandsThere) {
    if (ranElsewhere) return;
    expectNoListenerWhereTheKernelWouldPick(CoresPort::SavedForward);
}

// A range the local API sets over the port the window's link listens on:
// the listener moves out before the core takes the range, the link in use
// stays, the reply says the whole range is held (nothing names the window's
// own listener as another program's), the core forwards on the port at
// once, and a link made again reaches the window's new port.
TEST_F(OwnListeners, ARangeSetOverTheLinksPortMovesTheListenerOutAndThePortBecomesTheUsers) {
    if (ranElsewhere) return;
    ASSERT_TRUE(launchSignedIn());
    auto& server = shell::TcpSocketServer::shared();
    ASSERT_TRUE(waitForState([&] { return server.linksMade() == 1; }));
    const int64_t covered = server.port();
    const QByteArray said = callLocalApi(QStringLiteral("set_port_range?start_port=%1&port_num=3").arg(covered - 1));
    EXPECT_TRUE(said.contains("Success")) << said.toStdString();
    EXPECT_FALSE(said.contains("held by")) << said.toStdString();
    EXPECT_TRUE(server.port() < covered - 1 || server.port() > covered + 1)
        << "the link still listens on port " << server.port() << " of the range";
    ASSERT_TRUE(waitForState([&] { return settings::read(settings::startPort) == covered - 1; }))
        << "the window did not follow the range: " << said.toStdString();
    EXPECT_EQ(server.linksMade(), 1) << "the link in use was cut";
    const QByteArray forwarded = callLocalApi(QStringLiteral("proxy?num=1&port=%1&t=2").arg(covered));
    EXPECT_TRUE(forwarded.contains("Success")) << forwarded.toStdString();
    EXPECT_EQ(statusThrough(covered), QStringLiteral("200"));

    // A link made again connects where the window listens now.
    const quint16 moved = server.port();
    server.endLinkForTesting();
    ASSERT_TRUE(server.start(moved));
    EXPECT_TRUE(waitForState([&] { return server.linksMade() == 2; }, 30s)) << "the core did not link again";
}

}  // namespace
}  // namespace zantaro::test
