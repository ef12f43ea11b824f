// The owner of a socket of this machine, asked of the kernel for real
// connections and datagrams on loopback: this process's own sockets, sockets
// made as another account, and addresses no socket has.
#include "socket_owner.h"
#include "socket_table.h"

#include "support/free_ports.h"
#include "support/other_account.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zantaro::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

// A client connection and the end a listener accepted of it.
struct Connection {
    tcp::socket client;
    tcp::socket accepted;
};

class SocketOwnerTest : public ::testing::Test {
protected:
    Connection connect(const std::string& host = "127.0.0.1") {
        tcp::acceptor listener(io, {asio::ip::make_address(host), 0});
        tcp::socket client(io);
        client.connect(listener.local_endpoint());
        return {std::move(client), listener.accept()};
    }

    // What the listener's side asks of the client's socket.
    static SocketOwner ownerOfClient(const tcp::socket& accepted) {
        return tcpSocketOwner(accepted.remote_endpoint(), accepted.local_endpoint());
    }

    static void expectOwner(const SocketOwner& owner, uid_t uid) {
        EXPECT_EQ(owner.found, SocketOwner::Found::Yes) << owner.error;
        EXPECT_EQ(owner.uid, uid);
    }

    asio::io_context io;
};

TEST_F(SocketOwnerTest, NamesTheAccountOfEachEndOfALoopbackConnection) {
    auto connection = connect();
    expectOwner(ownerOfClient(connection.accepted), ::geteuid());
    // The accepted end is this process's too, asked the other way round.
    expectOwner(tcpSocketOwner(connection.accepted.local_endpoint(), connection.accepted.remote_endpoint()),
                ::geteuid());
    // An address written as IPv4 in IPv6 form names the same socket.
    const auto mapped = [](const tcp::endpoint& endpoint) {
        return tcp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, endpoint.address().to_v4()),
                             endpoint.port());
    };
    expectOwner(tcpSocketOwner(mapped(connection.accepted.remote_endpoint()),
                               mapped(connection.accepted.local_endpoint())),
                ::geteuid());
}

TEST_F(SocketOwnerTest, NamesTheAccountOfAnIpv6LoopbackConnection) {
    boost::system::error_code error;
    tcp::acceptor probe(io);
    probe.open(tcp::v6(), error);
    if (!error) probe.bind({asio::ip::make_address("::1"), 0}, error);
    if (error) GTEST_SKIP() << "no IPv6 loopback here: " << error.message();
    probe.close();
    auto connection = connect("::1");
    expectOwner(ownerOfClient(connection.accepted), ::geteuid());
}

TEST_F(SocketOwnerTest, NamesAnotherAccountsConnection) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto client = test::tcpConnectionOfNobody(io, listener.local_endpoint().port());
    ASSERT_TRUE(client);
    auto accepted = listener.accept();
    expectOwner(ownerOfClient(accepted), test::kNobody);
}

TEST_F(SocketOwnerTest, FindsNoSocketForAddressesNoneHas) {
    auto connection = connect();
    const auto local = connection.accepted.local_endpoint();
    const auto remote = connection.accepted.remote_endpoint();
    const tcp::endpoint nowhere(asio::ip::make_address("127.0.0.1"), 1);
    EXPECT_EQ(tcpSocketOwner(remote, nowhere).found, SocketOwner::Found::NoSuchSocket);
    EXPECT_EQ(tcpSocketOwner(nowhere, local).found, SocketOwner::Found::NoSuchSocket);
    // A peer elsewhere has no socket here.
    EXPECT_EQ(tcpSocketOwner({asio::ip::make_address("192.0.2.77"), 40000}, local).found,
              SocketOwner::Found::NoSuchSocket);
    // Gone once closed (a closed client's end waits in FIN_WAIT only while
    // the other end is open; the accepted end goes first here).
    connection.accepted.close();
    connection.client.close();
    EXPECT_NE(tcpSocketOwner(remote, local).found, SocketOwner::Found::Yes);
}

// The kernel answers a question for a connection it has not with a listener
// on its first end, as it would route a packet there: no end of one, and
// anyone's.
TEST_F(SocketOwnerTest, AListenerIsNoEndOfAConnection) {
    tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
    const tcp::endpoint nowhere(asio::ip::make_address("127.0.0.1"), 1);
    EXPECT_EQ(tcpSocketOwner(listener.local_endpoint(), nowhere).found, SocketOwner::Found::NoSuchSocket);
}

// The kernel's socket tables, read where the diagnostics cannot be loaded,
// name the same owner and inode for the same sockets, and no socket where
// the diagnostics find none.
TEST_F(SocketOwnerTest, TheSocketTablesNameWhatTheDiagnosticsName) {
    auto mine = connect();
    const auto mapped = [](const tcp::endpoint& endpoint) {
        return tcp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, endpoint.address().to_v4()),
                             endpoint.port());
    };
    struct Row {
        std::string label;
        tcp::endpoint self, peer;
    };
    std::vector<Row> rows = {
        {"this process's client", mine.accepted.remote_endpoint(), mine.accepted.local_endpoint()},
        {"this process's accepted end", mine.accepted.local_endpoint(), mine.accepted.remote_endpoint()},
        {"written in IPv6 form", mapped(mine.accepted.remote_endpoint()), mapped(mine.accepted.local_endpoint())},
        {"no such socket", mine.accepted.remote_endpoint(), {asio::ip::make_address("127.0.0.1"), 1}},
    };
    tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
    rows.push_back({"a listener", listener.local_endpoint(), {asio::ip::make_address("127.0.0.1"), 1}});
    std::optional<Connection> v6;
    boost::system::error_code error;
    tcp::acceptor probe(io);
    probe.open(tcp::v6(), error);
    if (!error) probe.bind({asio::ip::make_address("::1"), 0}, error);
    probe.close();
    if (!error) {
        v6.emplace(connect("::1"));
        rows.push_back({"an IPv6 client", v6->accepted.remote_endpoint(), v6->accepted.local_endpoint()});
    }
    std::optional<tcp::socket> nobodys;
    std::optional<tcp::socket> nobodysAccepted;
    if (test::otherAccountUnavailable().empty()) {
        nobodys = test::tcpConnectionOfNobody(io, listener.local_endpoint().port());
        ASSERT_TRUE(nobodys);
        nobodysAccepted = listener.accept();
        rows.push_back({"another account's client", nobodysAccepted->remote_endpoint(), nobodysAccepted->local_endpoint()});
    }

    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const SocketOwner asked = tcpSocketOwner(row.self, row.peer);
        const SocketOwner read = tcpSocketOwnerInTable(row.self, row.peer);
        EXPECT_EQ(read.found, asked.found) << read.error;
        EXPECT_EQ(read.uid, asked.uid);
        EXPECT_EQ(read.inode, asked.inode);
    }
    EXPECT_EQ(tcpSocketOwnerInTable(mine.accepted.remote_endpoint(), mine.accepted.local_endpoint()).uid, ::geteuid());
}

// One dump lists the sockets that keep the ports asked, listening or only
// bound, of both families, each with its address and whether it takes IPv6
// only; a port between them or beside them that was not asked is left out.
TEST_F(SocketOwnerTest, OneDumpListsTheListenersAndTheSocketsOnlyBoundOfThePortsAsked) {
    const int64_t first = test::findFreePortRange(5);
    ASSERT_NE(first, 0);
    const auto port = [&](int64_t nth) { return static_cast<uint16_t>(first + nth); };
    const auto v4 = asio::ip::make_address("127.0.0.1");
    const auto v6 = asio::ip::make_address("::1");
    tcp::acceptor listening4(io, {v4, port(1)});
    tcp::acceptor listening6(io, tcp::v6());
    listening6.set_option(asio::ip::v6_only(true));
    listening6.bind({v6, port(1)});
    listening6.listen();
    tcp::socket onlyBound(io, tcp::v4());
    onlyBound.bind({v4, port(3)});
    tcp::acceptor notAsked(io, {v4, port(2)});
    tcp::acceptor outside(io, {v4, port(4)});

    // Sockets only bound are listed from Linux 6.5 on.
    const bool boundListed = !tcpSocketsOnlyBound({first + 3}).listeners.empty();
    const uint64_t dumps = socketDiagnosticsDumps();
    const auto found = tcpSocketsHoldingPorts({first + 1, first + 3});
    EXPECT_EQ(socketDiagnosticsDumps() - dumps, 1u);
    ASSERT_EQ(found.error, "");
    std::map<std::string, bool> seen;  // "address port": IPv6 only
    for (const auto& socket : found.listeners) {
        seen[socket.local.address().to_string() + " " + std::to_string(socket.local.port())] = socket.v6Only;
    }
    std::map<std::string, bool> expected{{"127.0.0.1 " + std::to_string(port(1)), false},
                                         {"::1 " + std::to_string(port(1)), true}};
    if (boundListed) expected.emplace("127.0.0.1 " + std::to_string(port(3)), false);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(tcpSocketsHoldingPorts({}).listeners.size(), 0u);
    EXPECT_EQ(socketDiagnosticsDumps() - dumps, 1u) << "a dump for no port";
}

TEST_F(SocketOwnerTest, NamesTheSenderOfADatagram) {
    udp::socket receiver(io, {asio::ip::make_address("127.0.0.1"), 0});
    // Bound to the address itself and to every interface: both receive what
    // the receiver would send back, so both are found.
    for (const char* host : {"127.0.0.1", "0.0.0.0"}) {
        udp::socket sender(io, {asio::ip::make_address(host), 0});
        sender.send_to(asio::buffer("hi", 2), receiver.local_endpoint());
        char byte[4];
        udp::endpoint source;
        receiver.receive_from(asio::buffer(byte), source);
        expectOwner(udpSocketOwner(source, receiver.local_endpoint()), ::geteuid());
    }
    EXPECT_EQ(udpSocketOwner({asio::ip::make_address("127.0.0.1"), 1}, receiver.local_endpoint()).found,
              SocketOwner::Found::NoSuchSocket);
}

TEST_F(SocketOwnerTest, NamesAnotherAccountsDatagram) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    udp::socket receiver(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto sender = test::udpSocketOfNobody(io);
    ASSERT_TRUE(sender);
    sender->send_to(asio::buffer("hi", 2), receiver.local_endpoint());
    char byte[4];
    udp::endpoint source;
    receiver.receive_from(asio::buffer(byte), source);
    expectOwner(udpSocketOwner(source, receiver.local_endpoint()), test::kNobody);
}

}  // namespace
}  // namespace zantaro::net
