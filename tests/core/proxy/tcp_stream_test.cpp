// A TCP byte stream tries the socket directly before it waits: the results
// must be those of waiting, whatever the socket could take or give at once.
#include "proxy/tcp_stream.h"
#include "support/core_async.h"
#include "support/socket_pair.h"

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

}  // namespace
}  // namespace zantaro::core::proxy
