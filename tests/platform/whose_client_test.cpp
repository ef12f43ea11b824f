// Whose client a connection is, as every listener kind takes it, for real
// loopback clients: this process's own, another account's, another
// account's that closed its socket before it was asked about, another program
// of this account, and a client on the network.
#include "whose_client.h"

#include "socket_owner.h"
#include "socket_table.h"
#include "support/eventually.h"
#include "support/other_account.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <optional>
#include <string>

namespace zantaro::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// What a listener kind makes of one client: counted as the user's own, and
// the words its refusal holds (empty: served).
struct Expected {
    bool own;
    std::string refusal;
};

struct Row {
    std::string label;
    // The client's end and the accepted end, as a listener sees them.
    std::function<std::pair<tcp::endpoint, tcp::endpoint>()> connection;
    Expected share, api, udp, signIn, channel;
};

class WhoseClientTest : public ::testing::Test {
protected:
    void expectRow(const Row& row) {
        SCOPED_TRACE(row.label);
        const auto [remote, local] = row.connection();
        ASSERT_NE(remote.port(), 0);
        const std::pair<Listener, Expected> listeners[] = {
            {Listener::DescriptorShare, row.share}, {Listener::LocalApi, row.api},
            {Listener::UdpAssociate, row.udp},      {Listener::SignInAnswer, row.signIn},
            {Listener::AppChannel, row.channel},
        };
        for (const auto& [listener, expected] : listeners) {
            SCOPED_TRACE("listener " + std::to_string(static_cast<int>(listener)));
            const ClientVerdict verdict = whoseClient(listener, local, remote);
            EXPECT_EQ(verdict.own, expected.own);
            if (expected.refusal.empty()) {
                EXPECT_FALSE(verdict.refusal) << *verdict.refusal;
            } else {
                ASSERT_TRUE(verdict.refusal);
                EXPECT_NE(verdict.refusal->find(expected.refusal), std::string::npos) << *verdict.refusal;
            }
        }
    }

    // A client elsewhere: every listener answers it without asking about a
    // socket of this machine.
    static Row fromTheNetwork() {
        const tcp::endpoint here(asio::ip::make_address("192.0.2.1"), 10101);
        const tcp::endpoint there(asio::ip::make_address("198.51.100.7"), 40000);
        const Expected counted{false, ""};
        const Expected elsewhere{false, "another machine"};
        return {"the network", [=] { return std::pair{there, here}; }, counted, counted, counted, elsewhere, elsewhere};
    }

    asio::io_context io;
    tcp::acceptor listener{io, {asio::ip::make_address("127.0.0.1"), 0}};
    uint16_t port = listener.local_endpoint().port();
};

TEST_F(WhoseClientTest, EachListenerTakesEachClientItsOwnWay) {
    const Expected own{true, ""};
    std::vector<Row> rows;

    tcp::socket mine(io);
    mine.connect(listener.local_endpoint());
    auto mineAccepted = listener.accept();
    rows.push_back({"this process", [&] { return std::pair{mineAccepted.remote_endpoint(), mineAccepted.local_endpoint()}; },
                    own, own, own, own, own});

    test::ClientInAChild sibling(port);
    ASSERT_TRUE(sibling.connected());
    auto siblingAccepted = listener.accept();
    const Expected anotherProgram{false, "another program of this machine"};
    rows.push_back({"another program of this account",
                    [&] { return std::pair{siblingAccepted.remote_endpoint(), siblingAccepted.local_endpoint()}; }, own,
                    own, own, own, anotherProgram});

    rows.push_back(fromTheNetwork());

    for (const auto& row : rows) expectRow(row);
}

TEST_F(WhoseClientTest, AnotherAccountIsNamedAndAClosedSocketOfItsIsNoOnesOwn) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const Expected counted{false, ""};
    const std::string uid = "another account of this machine (uid " + std::to_string(test::kNobody) + ")";
    const Expected foreign{false, uid};

    auto nobodys = test::tcpConnectionOfNobody(io, port);
    ASSERT_TRUE(nobodys);
    auto accepted = listener.accept();
    expectRow({"another account", [&] { return std::pair{accepted.remote_endpoint(), accepted.local_endpoint()}; },
               counted, foreign, counted, foreign, foreign});
    EXPECT_EQ(whoseClient(Listener::UdpAssociate, accepted.local_endpoint(), accepted.remote_endpoint()).owner.uid,
              test::kNobody);

    // Its client sent a request and closed: the kernel keeps the closing
    // socket with no process, and once its close is acknowledged names root
    // for it.
    const auto remote = accepted.remote_endpoint();
    const auto local = accepted.local_endpoint();
    nobodys->close();
    ASSERT_TRUE(test::eventually([&] {
        const auto owner = tcpSocketOwner(remote, local);
        return owner.found == SocketOwner::Found::Yes && owner.inode == 0 && owner.uid == 0;
    })) << "the closed socket never lost its account";
    const Expected gone{false, "could not be found"};
    expectRow({"another account's closed socket", [&] { return std::pair{remote, local}; }, counted, gone, gone, gone,
               gone});
}

// Where the kernel's socket diagnostics give no answer (a kernel where they
// cannot be loaded), each listener answers as the table's last column says:
// the descriptor share counts every client of this machine as the user's,
// the listeners that serve only the user refuse, and the window's link is
// judged by the kernel's socket tables instead; where those cannot be read
// either, it is refused too. A client on the network is not asked about.
TEST_F(WhoseClientTest, WhereSocketDiagnosticsFailEachListenerAnswersAsTheTableSays) {
    struct Restore {
        ~Restore() {
            failSocketDiagnosticsForTesting(std::nullopt);
            setSocketTableFolderForTesting({});
        }
    } restore;
    failSocketDiagnosticsForTesting("no socket diagnostics in this test");
    const Expected own{true, ""};
    const Expected untold{false, "could not be checked: no socket diagnostics in this test"};
    std::vector<Row> rows;

    tcp::socket mine(io);
    mine.connect(listener.local_endpoint());
    auto mineAccepted = listener.accept();
    const auto thisProcess = [&] { return std::pair{mineAccepted.remote_endpoint(), mineAccepted.local_endpoint()}; };
    rows.push_back({"this process", thisProcess, own, untold, untold, untold, own});

    test::ClientInAChild sibling(port);
    ASSERT_TRUE(sibling.connected());
    auto siblingAccepted = listener.accept();
    rows.push_back({"another program of this account",
                    [&] { return std::pair{siblingAccepted.remote_endpoint(), siblingAccepted.local_endpoint()}; }, own,
                    untold, untold, untold, {false, "another program of this machine"}});

    std::optional<tcp::socket> nobodys, nobodysAccepted;
    const bool otherAccount = test::otherAccountUnavailable().empty();
    if (otherAccount) {
        nobodys = test::tcpConnectionOfNobody(io, port);
        ASSERT_TRUE(nobodys);
        nobodysAccepted = listener.accept();
        const std::string uid = "another account of this machine (uid " + std::to_string(test::kNobody) + ")";
        rows.push_back({"another account",
                        [&] { return std::pair{nobodysAccepted->remote_endpoint(), nobodysAccepted->local_endpoint()}; },
                        own, untold, untold, untold, {false, uid}});
    }

    rows.push_back(fromTheNetwork());
    for (const auto& row : rows) expectRow(row);

    // Nor can the socket tables be read: the window's own link is refused.
    setSocketTableFolderForTesting("/proc/self/no-socket-tables-here");
    const Expected neither{false, "the socket tables cannot be read"};
    expectRow({"this process, no socket tables", thisProcess, own, untold, untold, untold, neither});
    if (!otherAccount) GTEST_SKIP() << "row \"another account\" not run: " << test::otherAccountUnavailable();
}

// The same verdicts for a connection handed over as a descriptor, as the
// window's listeners take theirs.
TEST_F(WhoseClientTest, ADescriptorIsJudgedByItsEnds) {
    tcp::socket mine(io);
    mine.connect(listener.local_endpoint());
    auto accepted = listener.accept();
    EXPECT_FALSE(whoseClient(Listener::AppChannel, accepted.native_handle()).refusal);

    test::ClientInAChild sibling(port);
    ASSERT_TRUE(sibling.connected());
    auto siblings = listener.accept();
    const auto verdict = whoseClient(Listener::AppChannel, siblings.native_handle());
    ASSERT_TRUE(verdict.refusal);
    EXPECT_EQ(*verdict.refusal, "the connection comes from another program of this machine");

    const auto unread = whoseClient(Listener::AppChannel, -1);
    EXPECT_FALSE(unread.own);
    EXPECT_TRUE(unread.refusal);
}

}  // namespace
}  // namespace zantaro::net
