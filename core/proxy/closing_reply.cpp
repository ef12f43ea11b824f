/*
 * Writes a last reply and half-closes the client. It then reads away what the client still sends,
 * at most about 64 KiB and within 500 ms.
 */
#include "proxy/closing_reply.h"

#include "proxy/stream_deadline.h"

#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <cstddef>

namespace zantaro::core::proxy {

asio::awaitable<void> sendClosingReply(StreamPtr client, std::string_view reply) {
    constexpr std::chrono::milliseconds kLinger{500};
    constexpr std::size_t kMostDrained = 64 * 1024;
    auto written = co_await client->write(asio::buffer(reply));
    // A failed write leaves nothing to protect, so there is no FIN and no drain.
    if (written.error) co_return;
    client->closeWrite();
    auto executor = co_await asio::this_coro::executor;
    auto deadline = StreamDeadline::arm(executor, kLinger, client);
    char sink[4096];
    std::size_t drained = 0;
    // The cap is checked before each read, so it can be passed by less than one read: 63 KiB
    // drained plus a 4096-byte read stops at 68608.
    while (drained < kMostDrained) {
        auto read = co_await client->readSome(asio::buffer(sink));
        if (read.error || read.bytes == 0) break;
        drained += read.bytes;
    }
    deadline->finish();
}

}  // namespace zantaro::core::proxy
