// A byte stream in memory for tests that need a peer to misbehave precisely:
// bytes and errors are fed in by the test, writes are recorded. All of its
// work runs on the strand it was made with.
#pragma once

#include "proxy/byte_stream.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace zantaro::test {

// Needs to be owned by a shared_ptr: close, feed and failReads call shared_from_this so the stream
// outlives the work they post to the strand.
class MemoryStream : public core::proxy::ByteStream {
public:
    // Runs on the strand for every write, with the bytes written.
    using OnWrite = std::function<void(MemoryStream&, const std::string&)>;

    // `strand` must be a strand (or a one-thread executor): the stream is not locked.
    explicit MemoryStream(boost::asio::any_io_executor strand) : strand_(strand), wake_(strand) {}

    // Fed bytes are served before anything else, even after a read error or close; only an empty
    // queue reports readError_, then operation_aborted once closed. For example, feed("abcdef")
    // read with a 4-byte buffer gives "abcd", then "ef". Otherwise it parks on wake_ and rechecks
    // everything after each wake-up.
    boost::asio::awaitable<core::proxy::IoResult> readSome(boost::asio::mutable_buffer buffer) override {
        for (;;) {
            if (!incoming_.empty()) {
                const size_t count = std::min(buffer.size(), incoming_.size());
                std::memcpy(buffer.data(), incoming_.data(), count);
                incoming_.erase(0, count);
                co_return core::proxy::IoResult{{}, count};
            }
            if (readError_) co_return core::proxy::IoResult{readError_, 0};
            if (closed_) co_return core::proxy::IoResult{boost::asio::error::operation_aborted, 0};
            // The expiry is set to the far future so the wait ends only when feed, failReads or
            // close cancels the timer. as_tuple turns that cancellation into a value rather than
            // an exception.
            wake_.expires_at(std::chrono::steady_clock::time_point::max());
            co_await wake_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

    // Reports success even when a read error or close ended the wait, leaving the following
    // readSome to report it.
    boost::asio::awaitable<boost::system::error_code> waitReadable() override {
        while (incoming_.empty() && !readError_ && !closed_) {
            wake_.expires_at(std::chrono::steady_clock::time_point::max());
            co_await wake_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
        co_return boost::system::error_code{};
    }

    boost::asio::awaitable<core::proxy::IoResult> write(boost::asio::const_buffer buffer) override {
        // A close takes precedence over a write error set by failWrites.
        if (closed_) co_return core::proxy::IoResult{boost::asio::error::operation_aborted, 0};
        if (writeError_) co_return core::proxy::IoResult{writeError_, 0};
        // Models short writes: after acceptAtMost(3), writing "hello" records "hel" and returns 3,
        // so the caller must send the rest itself.
        const size_t count = std::min(buffer.size(), acceptLimit_);
        std::string chunk(static_cast<const char*>(buffer.data()), count);
        {
            // written_ is read from the test's thread through written(), so it is guarded even
            // though writes run on the strand.
            std::lock_guard lock(mutex_);
            written_ += chunk;
        }
        // Runs after the chunk is recorded, on the strand, so the callback can answer with
        // feedHere or failReadsHere.
        if (onWrite_) onWrite_(*this, chunk);
        co_return core::proxy::IoResult{{}, count};
    }

    // Only records the half-close; reads and later writes behave as before.
    void closeWrite() override {
        std::lock_guard lock(mutex_);
        writeClosed_ = true;
    }
    void close() override {
        auto self = std::static_pointer_cast<MemoryStream>(shared_from_this());
        // closed_ and wake_ belong to the strand, so they are changed there; the counter grows on
        // every call, letting a test see a repeated close.
        boost::asio::dispatch(strand_, [self] {
            {
                std::lock_guard lock(self->mutex_);
                ++self->closeCount_;
            }
            self->closed_ = true;
            self->wake_.cancel();
        });
    }

    boost::asio::any_io_executor executor() const override { return strand_; }
    std::string localAddress() const override { return "memory:local"; }
    std::string remoteAddress() const override { return "memory:remote"; }

    // --- What the test feeds and reads (any thread) ---
    void feed(std::string data) {
        auto self = std::static_pointer_cast<MemoryStream>(shared_from_this());
        boost::asio::dispatch(strand_, [self, data = std::move(data)] {
            self->incoming_ += data;
            self->wake_.cancel();
        });
    }
    void failReads(boost::system::error_code error) {
        auto self = std::static_pointer_cast<MemoryStream>(shared_from_this());
        boost::asio::dispatch(strand_, [self, error] {
            self->readError_ = error;
            self->wake_.cancel();
        });
    }
    void failWrites(boost::system::error_code error) { writeError_ = error; }
    void acceptAtMost(size_t count) { acceptLimit_ = count; }
    void onWrite(OnWrite onWrite) { onWrite_ = std::move(onWrite); }
    // From inside onWrite (already on the strand).
    void feedHere(const std::string& data) {
        // No dispatch here: the caller must already be on the strand.
        incoming_ += data;
        wake_.cancel();
    }
    void failReadsHere(boost::system::error_code error) {
        readError_ = error;
        wake_.cancel();
    }

    std::string written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    bool writeClosed() {
        std::lock_guard lock(mutex_);
        return writeClosed_;
    }
    int closeCount() {
        std::lock_guard lock(mutex_);
        return closeCount_;
    }

private:
    boost::asio::any_io_executor strand_;
    boost::asio::steady_timer wake_;
    std::string incoming_;
    boost::system::error_code readError_;
    boost::system::error_code writeError_;
    // The largest size_t, so by default a write accepts the whole buffer.
    size_t acceptLimit_ = static_cast<size_t>(-1);
    bool closed_ = false;
    OnWrite onWrite_;
    std::mutex mutex_;
    std::string written_;
    bool writeClosed_ = false;
    // Counts calls to close; guarded by mutex_ like written_ and writeClosed_.
    int closeCount_ = 0;
};

}  // namespace zantaro::test
