/*
 * Reads until a buffer is full, and closes a stream only when one is given.
 */
#include "proxy/byte_stream.h"

namespace zantaro::core::proxy {

asio::awaitable<IoResult> readExactly(ByteStream* stream, asio::mutable_buffer buffer) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        auto result = co_await stream->readSome(buffer + total);
        total += result.bytes;
        // A read that fills the buffer wins over its own error; a short read returns what came,
        // with zero bytes reported as eof.
        if (total == buffer.size()) break;
        if (result.error) co_return IoResult{result.error, total};
        if (result.bytes == 0) co_return IoResult{asio::error::eof, total};
    }
    co_return IoResult{{}, total};
}

void CloseConn(const StreamPtr& stream) {
    if (stream) stream->close();
}

}  // namespace zantaro::core::proxy
