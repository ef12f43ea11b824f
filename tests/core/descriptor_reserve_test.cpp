// The accept loop every listener runs (acceptEach) against the descriptor
// reserve, on real loopback connections: other accounts' connections past
// their share are closed as they are accepted while the user's are served,
// nobody's account is asked below that share, what a connection holds
// besides its socket counts in that share, a listener waiting for room
// accepts as soon as a place is given back, and a listener whose backlog
// stays full leaves its loop to the others in turn.
#include "descriptor_reserve.h"
#include "client_accounts.h"
#include "descriptor_limit.h"
#include "server_channel.h"
#include "socket_owner.h"
#include "support/eventually.h"
#include "support/core_async.h"
#include "support/loopback.h"
#include "support/other_account.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zantaro::core {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

// A loop of one thread, as each of the core's connection loops is.
struct OneThreadLoop {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(context)};
    std::thread thread{[this] { context.run(); }};
    ~OneThreadLoop() {
        work.reset();
        context.stop();
        thread.join();
    }
};

// Echoes each byte until its client closes: a served connection answers.
asio::awaitable<void> echoUntilClosed(tcp::socket socket, ConnectionId, std::shared_ptr<ConnectionPlace>) {
    char byte;
    for (;;) {
        auto [readError, count] =
            co_await socket.async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
        if (readError) co_return;
        auto [writeError, written] =
            co_await asio::async_write(socket, asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
        if (writeError) co_return;
    }
}

// Whether the connection is served (its byte comes back) rather than closed.
bool served(tcp::socket& socket) {
    test::writeAll(socket, "x");
    return test::readExactly(socket, 1, 10s) == "x";
}

class DescriptorReserveTest : public ::testing::Test {
protected:
    void TearDown() override {
        setReserveForTesting({});
        closeListener();
    }

    // A listener on the loop running the accept loop, echoing; `beforeAccepting`
    // runs once it listens, before its loop starts.
    void listen(const std::function<void()>& beforeAccepting = {}) {
        listener = std::make_shared<tcp::acceptor>(loop.context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = listener->local_endpoint().port();
        if (beforeAccepting) beforeAccepting();
        ConnectionHome home;
        home.next = [this] { return asio::any_io_executor(loop.context.get_executor()); };
        accepting = asio::co_spawn(loop.context, acceptEach(listener, echoUntilClosed, "echo", home), asio::use_future);
    }

    void closeListener() {
        if (!listener) return;
        asio::post(listener->get_executor(), [l = listener] { l->close(); });
        EXPECT_EQ(accepting.wait_for(10s), std::future_status::ready) << "the accept loop did not end";
        listener.reset();
    }

    // `count` connections of `account` (the user's when it is this process's).
    std::vector<tcp::socket> connect(uid_t account, size_t count) {
        std::vector<tcp::socket> sockets;
        for (size_t i = 0; i < count; ++i) {
            auto socket = account == ::geteuid() ? std::optional(test::connectTo(io, port))
                                                 : test::tcpConnectionOf(account, io, port);
            EXPECT_TRUE(socket);
            if (socket) sockets.push_back(std::move(*socket));
        }
        return sockets;
    }

    OneThreadLoop loop;
    asio::io_context io;
    std::shared_ptr<tcp::acceptor> listener;
    uint16_t port = 0;
    std::future<boost::system::error_code> accepting;
};

TEST_F(DescriptorReserveTest, OtherAccountsPastTheirShareAreClosedAtAcceptWhileTheUsersAreServed) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ReserveForTesting reserve;
    reserve.share = 3;
    setReserveForTesting(reserve);
    const ReserveNumbers before = reserveNumbers();
    listen();
    const uint64_t questions = clientQuestionsForTesting();

    // Below the share no account is asked: two of the user's connections
    // count toward it unasked.
    auto users = connect(::geteuid(), 2);
    for (auto& user : users) ASSERT_TRUE(served(user));
    EXPECT_EQ(clientQuestionsForTesting(), questions) << "an account was asked below the share";

    // Another account's first fills the share; the next three are closed.
    auto nobodys = connect(test::kNobody, 4);
    EXPECT_TRUE(served(nobodys[0]));
    for (size_t i = 1; i < nobodys.size(); ++i) {
        EXPECT_TRUE(test::peerClosed(nobodys[i], 10s)) << "another account's connection " << i << " past the share";
    }
    // Past the share every connection is asked about, the user's served.
    auto more = connect(::geteuid(), 5);
    for (auto& user : more) EXPECT_TRUE(served(user)) << "the user's own connection past the share";
    EXPECT_GT(clientQuestionsForTesting(), questions);
    EXPECT_EQ(reserveNumbers().unasked, before.unasked + 3);

    // The user's first two end: another account's new connection fits again.
    users.clear();
    EXPECT_TRUE(test::eventually([&] { return reserveNumbers().unasked == before.unasked + 1; }));
    auto again = connect(test::kNobody, 1);
    EXPECT_TRUE(served(again[0])) << "another account's connection within the share";

    // Every place is given back with its connection: the count is of what
    // is open, not of what was ever accepted.
    nobodys.clear();
    more.clear();
    again.clear();
    EXPECT_TRUE(test::eventually([&] {
        const ReserveNumbers now = reserveNumbers();
        return now.places == before.places && now.unasked == before.unasked &&
               now.otherAccounts == before.otherAccounts;
    })) << reserveNumbers().places
        << " places held, " << before.places << " before";
}

// Nothing but the end of a connection can let the waiting client in within
// the test: the listener would count again only after a minute.
TEST_F(DescriptorReserveTest, AListenerWaitingForRoomAcceptsAsSoonAsAConnectionEnds) {
    listen();
    auto first = connect(::geteuid(), 2);
    for (auto& user : first) ASSERT_TRUE(served(user));
    // Every descriptor the process has now, and no more, within the reserve.
    ReserveForTesting reserve;
    reserve.limit = openDescriptors() + kDescriptorsKept;
    reserve.recheck = 60s;
    setReserveForTesting(reserve);

    auto waiting = connect(::geteuid(), 1);
    test::writeAll(waiting[0], "x");
    EXPECT_FALSE(test::readable(waiting[0].native_handle(), 300ms)) << "accepted within the reserve";

    first.pop_back();
    EXPECT_EQ(test::readExactly(waiting[0], 1, 10s), "x") << "not accepted once a connection ended";
    setReserveForTesting({});
}

// A place given back without a connection is room as much as a connection
// that ended: an accept that found none, or one that closed what it found
// as it was accepted, lets a listener that waits for room in at once. The
// test holds the process's last place itself while the listener's client
// waits; nothing but the wake can let it in within the test, the listener
// counting again only after a minute.
TEST_F(DescriptorReserveTest, APlaceGivenBackWithoutAConnectionLetsAWaitingListenerAcceptAtOnce) {
    struct Case {
        const char* label;
        bool admitsAnotherAccount;  // the place is refused at admission rather than finding no connection
    };
    const Case cases[] = {
        {"an accept that found no connection", false},
        {"a connection closed as it was accepted", true},
    };
    std::string notRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.admitsAnotherAccount && !test::otherAccountUnavailable().empty()) {
            notRun += std::string("row \"") + c.label + "\" not run: " + test::otherAccountUnavailable() + "\n";
            continue;
        }
        // Another account's connection, to be accepted past a share of none.
        test::LoopbackListener elsewhere;
        std::optional<tcp::socket> nobodys, accepted;
        if (c.admitsAnotherAccount) {
            nobodys = test::tcpConnectionOfNobody(io, elsewhere.port());
            ASSERT_TRUE(nobodys);
            accepted = elsewhere.accept();
            ASSERT_TRUE(accepted);
        }
        std::optional<tcp::socket> waiting;
        std::optional<ConnectionPlace> last;
        int lastPlacesDescriptor = -1;
        listen([&] {
            // The client waits in the backlog before the count, which so has
            // its end. The test holds the one place left, with a descriptor
            // behind it as a connection's place has: a count the listener
            // takes afresh finds the process as full as this one.
            waiting = test::connectTo(io, port);
            lastPlacesDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (auto taken = ConnectionPlace::take()) last.emplace(std::move(*taken));
            ReserveForTesting reserve;
            reserve.limit = openDescriptors() + kDescriptorsKept;
            reserve.share = 0;
            reserve.recheck = 60s;
            setReserveForTesting(reserve);
        });
        ASSERT_GE(lastPlacesDescriptor, 0);
        ASSERT_TRUE(last) << "no place left for the test";
        ASSERT_TRUE(test::eventually([] { return reserveNumbers().waitingListeners == 1; }))
            << "the listener does not wait for room";
        test::writeAll(*waiting, "x");

        if (c.admitsAnotherAccount) {
            ASSERT_TRUE(last->admit(*accepted)) << "admitted past a share of none";
        }
        ::close(lastPlacesDescriptor);
        last.reset();
        EXPECT_EQ(test::readExactly(*waiting, 1, 10s), "x") << "not accepted once the place was given back";
        setReserveForTesting({});
        closeListener();
    }
    if (!notRun.empty()) GTEST_SKIP() << notRun;
}

// What a connection holds besides its socket (an upstream socket, a pipe, a
// UDP association's socket) counts in the share of other accounts and in
// the reserve, from when it is asked for until the connection ends: another
// account's connection gets none past the share, the user's always, and an
// unasked one is asked about once the share is reached.
TEST_F(DescriptorReserveTest, WhatAConnectionHoldsCountsInTheShareAndTheReserveUntilItEnds) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // The share is of every connection: those of earlier tests have ended.
    ASSERT_TRUE(test::eventually([] { return reserveNumbers().unasked + reserveNumbers().otherAccounts == 0; }));
    ReserveForTesting reserve;
    reserve.share = 4;
    setReserveForTesting(reserve);
    const ReserveNumbers before = reserveNumbers();
    test::LoopbackListener listening;
    std::deque<tcp::socket> sockets;  // both ends of every connection, open until the test ends
    struct Admitted {
        std::optional<ConnectionPlace> place;
        std::optional<std::string> refused;
        const tcp::socket* socket = nullptr;  // the accepted end
    };
    const auto admit = [&](uid_t account) {
        Admitted admitted;
        auto client = account == ::geteuid() ? std::optional(test::connectTo(io, listening.port()))
                                             : test::tcpConnectionOf(account, io, listening.port());
        auto server = client ? listening.accept() : std::nullopt;
        auto place = ConnectionPlace::take();
        if (!server || !place) return admitted;
        sockets.push_back(std::move(*client));
        sockets.push_back(std::move(*server));
        admitted.socket = &sockets.back();
        admitted.refused = place->admit(sockets.back());
        admitted.place.emplace(std::move(*place));
        return admitted;
    };

    // Below the share nobody is asked: another account's connection holds
    // its upstream socket and its pipe, four descriptors of the four.
    const uint64_t questions = clientQuestionsForTesting();
    Admitted nobodys = admit(test::kNobody);
    ASSERT_TRUE(nobodys.place && !nobodys.refused);
    EXPECT_TRUE(nobodys.place->hold(Holding::Upstream, *nobodys.socket));
    EXPECT_TRUE(nobodys.place->hold(Holding::Pipe, *nobodys.socket));
    EXPECT_TRUE(nobodys.place->hold(Holding::Pipe, *nobodys.socket)) << "a pipe held already";
    EXPECT_EQ(clientQuestionsForTesting(), questions) << "an account was asked below the share";
    EXPECT_EQ(reserveNumbers().unasked, before.unasked + 4);
    EXPECT_EQ(reserveNumbers().places, before.places + 4);
    // Past it, its account is asked: a UDP socket more is refused.
    EXPECT_FALSE(nobodys.place->hold(Holding::UdpSocket, *nobodys.socket)) << "another account's past the share";
    EXPECT_GT(clientQuestionsForTesting(), questions);
    EXPECT_EQ(reserveNumbers().otherAccounts, before.otherAccounts + 4);
    EXPECT_EQ(reserveNumbers().unasked, before.unasked);
    EXPECT_EQ(reserveNumbers().places, before.places + 4);

    // The user's connection is admitted past the share, and holds all it asks for.
    Admitted users = admit(::geteuid());
    ASSERT_TRUE(users.place && !users.refused);
    for (const Holding what : {Holding::Upstream, Holding::Pipe, Holding::UdpSocket}) {
        EXPECT_TRUE(users.place->hold(what, *users.socket)) << "the user's own past the share";
    }
    EXPECT_EQ(reserveNumbers().places, before.places + 4 + 5);
    EXPECT_EQ(reserveNumbers().otherAccounts, before.otherAccounts + 4);
    // Another account's next connection is closed as it is accepted.
    EXPECT_TRUE(admit(test::kNobody).refused) << "another account's connection past the share";

    // Once the first ends, with all it held, the next one fits again.
    nobodys.place.reset();
    EXPECT_EQ(reserveNumbers().otherAccounts, before.otherAccounts);
    Admitted third = admit(test::kNobody);
    ASSERT_TRUE(third.place);
    EXPECT_FALSE(third.refused) << "another account's connection within the share";
    EXPECT_TRUE(third.place->hold(Holding::Upstream, *third.socket));
    third.place.reset();
    users.place.reset();
    const ReserveNumbers after = reserveNumbers();
    EXPECT_EQ(after.places, before.places);
    EXPECT_EQ(after.otherAccounts, before.otherAccounts);
    EXPECT_EQ(after.unasked, before.unasked);
}

// Past their share, a connection closed as it is accepted is said with whose
// it is: another account's by its uid, and one of this machine whose socket
// was already gone (it closed as it connected) as such, not as a client with
// no account here.
TEST_F(DescriptorReserveTest, AConnectionClosedPastTheShareIsSaidWithWhoseItIs) {
    ReserveForTesting reserve;
    reserve.share = 0;
    setReserveForTesting(reserve);
    test::LoopbackListener listening;
    struct Row {
        const char* label;
        std::optional<uid_t> account;  // nothing: this process's
        bool closesFirst;
        std::string said;
    };
    const Row rows[] = {
        {"another account's", test::kNobody, false, "a connection of uid " + std::to_string(test::kNobody) + " from 127.0.0.1:"},
        {"one whose socket was gone", std::nullopt, true,
         "(its account could not be learnt: its socket was already gone) closed as it was accepted"},
    };
    std::string notRun;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.account && !test::otherAccountUnavailable().empty()) {
            notRun += std::string("row \"") + row.label + "\" not run: " + test::otherAccountUnavailable() + "\n";
            continue;
        }
        auto client = row.account ? test::tcpConnectionOf(*row.account, io, listening.port())
                                  : std::optional(test::connectTo(io, listening.port()));
        ASSERT_TRUE(client);
        auto accepted = listening.accept();
        ASSERT_TRUE(accepted);
        if (row.closesFirst) {
            const auto remote = accepted->remote_endpoint();
            const auto local = accepted->local_endpoint();
            client->close();
            // The kernel keeps the closing socket with no process, and names
            // root for it once its close is acknowledged.
            ASSERT_TRUE(test::eventually([&] {
                const auto owner = net::tcpSocketOwner(remote, local);
                return owner.found != net::SocketOwner::Found::Yes || owner.inode == 0;
            })) << "the closed socket never lost its account";
        }
        auto place = ConnectionPlace::take();
        ASSERT_TRUE(place);
        const auto refused = place->admit(*accepted);
        ASSERT_TRUE(refused) << "admitted past a share of none";
        EXPECT_NE(refused->find(row.said), std::string::npos) << *refused;
        EXPECT_EQ(refused->find("no account of this machine"), std::string::npos) << *refused;
    }
    if (!notRun.empty()) GTEST_SKIP() << notRun;
}

// Two listeners on one loop, the first with a full backlog: the second's
// client is accepted after a short run of the first's, not after all of them.
TEST_F(DescriptorReserveTest, AListenerWithAFullBacklogLetsTheOtherListenersOfItsLoopAccept) {
    constexpr int kCrowd = 200;
    asio::io_context context;
    const tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
    auto crowded = std::make_shared<tcp::acceptor>(context, loopback);
    auto quiet = std::make_shared<tcp::acceptor>(context, loopback);
    std::vector<tcp::socket> crowd;
    for (int i = 0; i < kCrowd; ++i) crowd.push_back(test::connectTo(io, crowded->local_endpoint().port()));
    auto client = test::connectTo(io, quiet->local_endpoint().port());

    std::atomic<int> crowdAccepted{0};
    std::promise<int> acceptedBefore;  // the crowd's connections accepted before the quiet one's
    const auto onLoop = [&context] { return asio::any_io_executor(context.get_executor()); };
    ConnectionHome crowdHome{onLoop, [&](const asio::any_io_executor& e) {
                                 ++crowdAccepted;
                                 return e;
                             }};
    ConnectionHome quietHome{onLoop, [&](const asio::any_io_executor& e) {
                                 acceptedBefore.set_value(crowdAccepted);
                                 return e;
                             }};
    SocketHandler close = [](tcp::socket, ConnectionId, std::shared_ptr<ConnectionPlace>) -> asio::awaitable<void> {
        co_return;
    };
    // The crowded listener starts first.
    auto crowdEnded = asio::co_spawn(context, acceptEach(crowded, close, "crowd", crowdHome), asio::use_future);
    auto quietEnded = asio::co_spawn(context, acceptEach(quiet, close, "quiet", quietHome), asio::use_future);
    std::thread running([&context] { context.run(); });

    auto accepted = acceptedBefore.get_future();
    ASSERT_EQ(accepted.wait_for(10s), std::future_status::ready);
    EXPECT_LT(accepted.get(), kCrowd / 4) << "the crowded listener held the loop";

    asio::post(context, [&] {
        crowded->close();
        quiet->close();
    });
    EXPECT_EQ(crowdEnded.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(quietEnded.wait_for(10s), std::future_status::ready);
    running.join();
}

}  // namespace
}  // namespace zantaro::core
