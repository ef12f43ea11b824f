// A TCP byte stream tries the socket directly before it waits: the results
// must be those of waiting, whatever the socket could take or give at once.
#include "proxy/tcp_stream.h"
#include "support/core_async.h"
#include "support/socket_pair.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace zantaro::core::proxy {
namespace {

using namespace std::chrono_literals;
using test::makeSocketPair;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Everything until the end of the stream; an error other than the end is appended.
asio::awaitable<std::string> readAll(std::shared_ptr<TcpStream> stream) {
    char buffer[64];
    std::string all;
    for (;;) {
        const IoResult result = co_await stream->readSome(asio::buffer(buffer));
        all.append(buffer, result.bytes);
        if (result.error == asio::error::eof) co_return all;
        if (result.error) co_return all + "<" + result.error.message() + ">";
    }
}

class TcpStreamTest : public ::testing::Test {
protected:
    test::Strand strand = test::newStrand();
    asio::io_context appIo;
};

TEST_F(TcpStreamTest, AWriteLargerThanTheSocketTakesAtOnceArrivesWholeAndInOrder) {
    auto pair = makeSocketPair(strand, appIo);
    const std::string data = pattern(16 * 1024 * 1024);
    auto writing = test::startOn(strand, pair.stream->write(asio::buffer(data)));
    // The reader starts late, so the first direct write can take only part.
    std::this_thread::sleep_for(50ms);
    auto received = test::readExactly(pair.app, data.size(), 10s);
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    const IoResult result = writing.get();
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.bytes, data.size());
    ASSERT_TRUE(received);
    EXPECT_TRUE(*received == data);
}

TEST_F(TcpStreamTest, ReadsTakeWhatIsThereThenWaitThenSeeTheEnd) {
    auto pair = makeSocketPair(strand, appIo);
    test::writeAll(pair.app, "early");
    std::this_thread::sleep_for(20ms);
    auto reading = test::startOn(strand, readAll(pair.stream));
    std::this_thread::sleep_for(20ms);
    test::writeAll(pair.app, " late");
    pair.app.shutdown(test::tcp::socket::shutdown_send);
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reading.get(), "early late");
}

TEST_F(TcpStreamTest, WaitingForBytesReturnsAtOnceWhenSomeAreThere) {
    auto pair = makeSocketPair(strand, appIo);
    test::writeAll(pair.app, "x");
    std::this_thread::sleep_for(20ms);
    auto waiting = test::startOn(strand, pair.stream->waitReadable());
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    char byte = 0;
    auto reading = test::startOn(strand, pair.stream->readSome(asio::buffer(&byte, 1)));
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reading.get().bytes, 1u);
    EXPECT_EQ(byte, 'x');
}

// A relay moves its client connection to the loop its upstream runs on (one
// thread of its own for a QUIC connection); the socket goes with it, is
// watched by that loop, and its reads still never hold that loop's thread.
TEST_F(TcpStreamTest, AStreamMovedToAnotherLoopIsServedThereAndNeverBlocksIt) {
    // Declared before the stream, so it outlives the socket that moves onto it.
    struct OtherLoop {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(context);
        std::thread thread{[this] { context.run(); }};
        ~OtherLoop() {
            guard.reset();
            thread.join();
        }
    } loop;
    asio::io_context& other = loop.context;
    auto pair = makeSocketPair(strand, appIo);
    const test::Strand otherStrand = asio::make_strand(other.get_executor());
    pair.stream->moveTo(otherStrand);
    EXPECT_EQ(&asio::query(pair.stream->socket().get_executor(), asio::execution::context),
              static_cast<asio::execution_context*>(&other));

    // Nothing to read yet: the read waits without holding the thread.
    auto reading = test::startOn(otherStrand, readAll(pair.stream));
    std::promise<void> ran;
    asio::post(other, [&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);

    const std::string answer = "answer";
    auto writing = test::startOn(otherStrand, pair.stream->write(asio::buffer(answer)));
    ASSERT_EQ(writing.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(writing.get().bytes, 6u);
    EXPECT_EQ(test::readExactly(pair.app, 6, 5s), std::optional<std::string>("answer"));

    test::writeAll(pair.app, "moved");
    pair.app.shutdown(test::tcp::socket::shutdown_send);
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reading.get(), "moved");

    pair.stream->close();
    EXPECT_EQ(test::readUntilClosed(pair.app), std::optional<std::string>(""));
}

}  // namespace
}  // namespace zantaro::core::proxy
