// Finding and ending the process that listens on a port.
#include "mgr/port_owner.h"

#include "support/free_ports.h"
#include "support/named_port_holder.h"
#include "support/other_account.h"
#include "utils/debug_lines.h"
#include "utils/logger.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zantaro::core {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A child process that listens on the port until it is ended.
class ListeningChild {
public:
    ListeningChild(int64_t port, bool ignoreTerm) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (ignoreTerm) std::signal(SIGTERM, SIG_IGN);
            asio::io_context io;
            asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
            char byte = 1;
            [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
            for (;;) ::pause();
        }
        char byte;
        [[maybe_unused]] auto read = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~ListeningChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    bool exited() {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == pid_ || ::kill(pid_, 0) != 0;
    }

private:
    pid_t pid_ = -1;
};

// A program is named whole, though the kernel keeps only the first 15 bytes
// of its name.
TEST(PortOwner, AProgramWithALongNameIsNamedWhole) {
    const int64_t port = test::findFreePortRange(1);
    test::NamedPortHolder holder(port, 1, true, std::nullopt);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(programName(holder.pid()), test::NamedPortHolder::kName);
    EXPECT_EQ(busyPortCause(port),
              std::string("held by ") + test::NamedPortHolder::kName + " (pid " + std::to_string(holder.pid()) + ")");
}

// This process is never named among a port's holders: what keeps the port
// from the core is another program, there (another account's, here) or
// gone already (the port free at the next try), never its own sockets,
// which are a move's old ones or a retry's.
TEST(PortOwner, ThisProcessIsNeverNamedAsAPortsHolder) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const int64_t port = test::findFreePortRange(1);
    asio::io_context io;
    asio::ip::tcp::acceptor own(io, {asio::ip::make_address("127.0.0.2"), static_cast<uint16_t>(port)});
    test::ListenerOfNobody other(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port));
    ASSERT_TRUE(other.listening());
    const std::string others =
        programName(other.pid()) + " (pid " + std::to_string(other.pid()) + ") of another account (nobody)";
    EXPECT_EQ(busyPortCause(port), "held by " + others);
    other.end();
    EXPECT_EQ(busyPortCause(port), "");
}

// Sockets of this account that no process holds (on their way to another
// process over a Unix socket, or closing as they are looked at) are "a
// program": once, however many there are, listening or only bound.
TEST(PortOwner, SocketsOfThisAccountThatNoProcessHoldsAreOneProgram) {
    const int64_t port = test::findFreePortRange(1);
    asio::io_context io;
    asio::ip::tcp::acceptor listening(io, {asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
    asio::ip::tcp::acceptor bound(io);
    bound.open(asio::ip::tcp::v4());
    bound.bind({asio::ip::make_address("127.0.0.2"), static_cast<uint16_t>(port)});
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Both sent, and not received yet: no process has them.
    int sent[2] = {listening.release(), bound.release()};
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof sent)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof sent);
    std::memcpy(CMSG_DATA(rights), sent, sizeof sent);
    ASSERT_EQ(::sendmsg(pair[0], &message, 0), 1);
    for (const int fd : sent) ::close(fd);

    EXPECT_EQ(busyPortCause(port), "held by a program");
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(PortOwner, FindsTheOneListenerOfAPort) {
    const int64_t port = test::findFreePortRange(1);
    EXPECT_EQ(GetPIDByPort(port), 0);  // nobody
    ListeningChild child(port, false);
    EXPECT_EQ(GetPIDByPort(port), child.pid());
    EXPECT_EQ(listenersOfPort(port), std::set<int64_t>{child.pid()});
}

// The raw list of a port's listeners is a dump for whoever debugs: a normal
// run asks for the holder at every port check and prints none of it.
TEST(PortOwner, TheListenersDumpWaitsForTheDebugLog) {
    const int64_t port = test::findFreePortRange(1);
    std::vector<std::string> written;
    log::setSinkForTesting([&](log::Stream, std::string_view line) { written.emplace_back(line); });
    log::setDebugLinesWanted(false);
    EXPECT_EQ(GetPIDByPort(port), 0);
    EXPECT_TRUE(written.empty()) << written.front();
    log::setDebugLinesWanted(true);
    EXPECT_EQ(GetPIDByPort(port), 0);
    log::setDebugLinesWanted(false);
    log::setSinkForTesting({});
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], "listeners of tcp:" + std::to_string(port) + "\n\n====\n");
}

TEST(PortOwner, KillPortAsksFirstAndForcesAfterTheGracePeriod) {
    const int64_t port = test::findFreePortRange(2);
    ListeningChild polite(port, false);
    KillPort(port, 2s);
    EXPECT_TRUE(polite.exited());

    ListeningChild stubborn(port + 1, true);
    const auto before = std::chrono::steady_clock::now();
    KillPort(port + 1, 200ms);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(stubborn.exited());
}

TEST(PortOwner, NeverEndsThisProcess) {
    const int64_t port = test::findFreePortRange(1);
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
    EXPECT_EQ(GetPIDByPort(port), ::getpid());
    KillPort(port, 100ms);
    EXPECT_TRUE(acceptor.is_open());  // still here to check
}

}  // namespace
}  // namespace zantaro::core
