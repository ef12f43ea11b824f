// The buffered reader a local client's handshake is read through: up to
// `Capacity` bytes held at once, fed to the pure parsers until a message is
// complete. Bytes beyond the last message go back to the connection for the
// relay. Its buffer lives on the heap and goes at handBack(): the reader's
// owner often stays suspended for the whole relay, and a thousand open
// tunnels must not each keep a handshake buffer they no longer read.
#pragma once

#include "proxy/wire/parse_result.h"
#include "proxy/tcp_stream.h"

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace zantaro::core::proxy {

template <std::size_t Capacity>
class BasicHandshakeReader {
public:
    // `already` holds bytes read before, which come first.
    BasicHandshakeReader(std::shared_ptr<TcpStream> conn, std::string_view already)
        : conn_(std::move(conn)), buffer_(std::make_unique_for_overwrite<char[]>(Capacity)) {
        end_ = std::min(already.size(), Capacity);
        std::memcpy(buffer_.get(), already.data(), end_);
    }

    std::string_view available() const { return {buffer_.get() + begin_, end_ - begin_}; }

    // One more read from the connection; a full buffer is message_size.
    asio::awaitable<boost::system::error_code> fill() {
        if (begin_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ == Capacity) co_return asio::error::message_size;
        auto result = co_await conn_->readSome(asio::buffer(buffer_.get() + end_, Capacity - end_));
        end_ += result.bytes;
        if (result.error) co_return result.error;
        if (result.bytes == 0) co_return asio::error::eof;
        co_return boost::system::error_code{};
    }

    // Reads until `parse` says Done or Invalid; a Done message is consumed.
    // The error is the read error that came first.
    template <typename T, typename Parse>
    asio::awaitable<std::pair<Parsed<T>, boost::system::error_code>> read(Parse parse) {
        for (;;) {
            Parsed<T> parsed = parse(available());
            if (parsed.status != ParseStatus::NeedMore) {
                if (parsed.status == ParseStatus::Done) begin_ += parsed.consumed;
                co_return std::pair{std::move(parsed), boost::system::error_code{}};
            }
            auto error = co_await fill();
            if (error) co_return std::pair{std::move(parsed), error};
        }
    }

    // Bytes already read past the handshake are relayed before newer ones.
    // The reader is done after this: nothing may be read through it again.
    void handBack() {
        if (end_ > begin_) conn_->unread(available());
        begin_ = end_ = 0;
        buffer_.reset();
    }

private:
    std::shared_ptr<TcpStream> conn_;
    // Only [begin_, end_) is ever read: no need to clear the rest first.
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// SOCKS5 messages are small: their reader holds no more than one first packet.
using HandshakeReader = BasicHandshakeReader<4096>;

}  // namespace zantaro::core::proxy
