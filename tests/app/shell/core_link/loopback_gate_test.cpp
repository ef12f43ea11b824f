// The gate's listener on its own fixed port again, after the connections it
// let through were left closing there: held as the core holds its ports, so
// no socket of any account, this one's included, binds beside it, listens
// there or shares its clients.
#include "shell/core_link/loopback_gate.h"

#include "app/support/qt_wait.h"
#include "support/loopback.h"
#include "support/other_account.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace zantaro::shell {
namespace {

using test::waitUntil;

sockaddr_in loopbackAt(quint16 port, in_addr_t address = INADDR_LOOPBACK) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(address);
    return at;
}

// A TCP socket of this account (or of `nobody`) with the reuse options asked for.
int socketAsking(bool ofNobody, bool reusePort, bool reuseAddress) {
    const int fd =
        ofNobody ? test::socketOfNobody(AF_INET, SOCK_STREAM) : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0 && reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    if (fd >= 0 && reuseAddress) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return fd;
}

// errno of a bind to `at`, 0 when it was bound.
int bindError(int fd, const sockaddr_in& at) {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 ? 0 : errno;
}

class LoopbackGateTest : public ::testing::Test {
protected:
    int admitted = 0;
    std::vector<std::string> refusals;
    // A gate of the app channel that closes every connection it lets
    // through, before its client does: the closing is left on its port.
    LoopbackGate gate{QStringLiteral("test gate"), net::Listener::AppChannel,
                      [this](int fd) {
                          LoopbackGate::keepAsUsual(fd);
                          ::close(fd);
                          ++admitted;
                      },
                      [this](const QString& line) { refusals.push_back(line.toStdString()); }};

    // A connection of this process through the gate, closed by the gate
    // first; true once it ended both ways.
    bool connectThrough(quint16 port) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in at = loopbackAt(port);
        const int before = admitted;
        const bool made = ::connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
                          waitUntil([&] { return admitted > before; }, std::chrono::seconds(10)) &&
                          test::readable(client, std::chrono::seconds(10));
        ::close(client);
        return made;
    }
};

// The port was its own: it listens there again past what it left closing,
// and what could have bound beside it with SO_REUSEPORT no longer can.
TEST_F(LoopbackGateTest, ItsOwnPortAgainPastItsClosingConnectionsStaysItsAlone) {
    QString error;
    const auto first = gate.listen(0, error);
    ASSERT_TRUE(first) << error.toStdString();
    ASSERT_TRUE(connectThrough(*first)) << "the gate let no connection through";
    gate.stop();

    const auto again = gate.listen(*first, error);
    ASSERT_TRUE(again) << "its own port again: " << error.toStdString();
    EXPECT_EQ(*again, *first);

    struct Case {
        const char* name;
        bool ofNobody, reusePort, reuseAddress;
        in_addr_t address;
    };
    const Case cases[] = {
        {"this account asking SO_REUSEPORT on 127.0.0.1", false, true, false, INADDR_LOOPBACK},
        {"this account asking both options on every address", false, true, true, INADDR_ANY},
        {"another account asking SO_REUSEPORT on 127.0.0.1", true, true, false, INADDR_LOOPBACK},
        {"another account asking SO_REUSEADDR on 127.0.0.1", true, false, true, INADDR_LOOPBACK},
        {"another account asking both options on every address", true, true, true, INADDR_ANY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ofNobody && !test::otherAccountUnavailable().empty()) {
            std::cout << test::otherAccountUnavailable() << "\n";
            continue;
        }
        const int other = socketAsking(c.ofNobody, c.reusePort, c.reuseAddress);
        ASSERT_GE(other, 0);
        EXPECT_EQ(bindError(other, loopbackAt(*again, c.address)), EADDRINUSE);
        ::close(other);
    }
    EXPECT_TRUE(connectThrough(*again)) << "the gate no longer lets its own through";
}

// Another socket of this account asked for SO_REUSEPORT on the port while
// the gate did not hold it: the gate never shares its clients with it. One
// that listens there keeps the gate out, with why; one that is only bound
// lets it listen, and can listen no more itself.
TEST_F(LoopbackGateTest, ASocketOfThisAccountAskingToShareThePortGetsNoShare) {
    for (const bool otherListens : {true, false}) {
        SCOPED_TRACE(otherListens ? "the other socket listens" : "the other socket is only bound");
        QString error;
        const auto port = gate.listen(0, error);
        ASSERT_TRUE(port) << error.toStdString();
        gate.stop();
        const int other = socketAsking(false, true, false);
        ASSERT_EQ(bindError(other, loopbackAt(*port)), 0);
        if (otherListens) {
            ASSERT_EQ(::listen(other, 8), 0);
        }

        const auto again = gate.listen(*port, error);
        if (otherListens) {
            EXPECT_FALSE(again) << "the gate listens beside a socket that shares its clients";
            EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EADDRINUSE)));
        } else {
            EXPECT_TRUE(again) << error.toStdString();
            EXPECT_NE(::listen(other, 8), 0) << "the other socket listens beside the gate";
            EXPECT_TRUE(connectThrough(*port));
        }
        ::close(other);
        gate.stop();
    }
}

}  // namespace
}  // namespace zantaro::shell
