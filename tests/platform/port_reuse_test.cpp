// A listener's port taken past the connections a listener of ours left
// closing there, as the core's listeners and the window's both take it:
// asking for SO_REUSEPORT for that one call, and never past a listener of
// this account, whose next socket would join ours in that call.
#include "port_reuse.h"

#include "support/free_ports.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zantaro::net {
namespace {

sockaddr_in loopbackAt(uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
}

void askReusePort(int fd, int value) {
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &value, sizeof value);
}

// A socket of this account at 127.0.0.1:port asking for SO_REUSEPORT, as a
// server's worker does, listening; -1 where it could not.
int workerListeningAt(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    askReusePort(fd, 1);
    const sockaddr_in at = loopbackAt(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 && ::listen(fd, 8) == 0) return fd;
    ::close(fd);
    return -1;
}

// Our socket, bound, listens again while a worker of a program of this
// account listens beside it (one that got in at a moment both asked for
// the option, a move's): it is refused at once, without asking for the
// option, so no other worker the program starts meanwhile gets in beside
// it; once that worker has gone, it listens.
TEST(ListenPastClosing, NeverAsksPastAListenerOfThisAccountAlreadyThere) {
    const auto port = static_cast<uint16_t>(test::findFreePortRange(1));
    ASSERT_NE(port, 0);
    const int ours = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = loopbackAt(port);
    ASSERT_EQ(bindPastClosing(ours, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    askReusePort(ours, 1);
    const int first = workerListeningAt(port);
    askReusePort(ours, 0);
    ASSERT_GE(first, 0) << "no worker got in beside our socket";
    const int own[] = {ours};
    forgetPortReuse(port, own);

    int started = 0;
    int listening = 0;
    setOnPortReuseAskedForTesting([&](int) {
        ++started;
        if (const int next = workerListeningAt(port); next >= 0) {
            ++listening;
            ::close(next);
        }
    });
    EXPECT_EQ(listenPastClosing(ours, 16), EADDRINUSE);
    setOnPortReuseAskedForTesting(nullptr);
    EXPECT_EQ(started, 0) << "our socket asked for SO_REUSEPORT past the worker's listener";
    EXPECT_EQ(listening, 0) << "another worker listened beside our socket";

    ::close(first);
    EXPECT_EQ(listenPastClosing(ours, 16), 0);
    EXPECT_EQ(workerListeningAt(port), -1) << "a worker listens beside our listener";
    ::close(ours);
}

}  // namespace
}  // namespace zantaro::net
