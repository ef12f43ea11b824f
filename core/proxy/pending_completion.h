// One suspended read or write of a QUIC stream: its completion handler kept
// in place (no allocation for the usual coroutine handler) until the
// connection's strand completes it on the handler's own executor.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace zantaro::core::proxy {

class PendingCompletion {
public:
    PendingCompletion() = default;
    template <typename Handler>
    explicit PendingCompletion(Handler&& handler) {
        store(std::forward<Handler>(handler));
    }
    PendingCompletion(PendingCompletion&& other) noexcept { moveFrom(other); }
    PendingCompletion& operator=(PendingCompletion&& other) noexcept {
        if (this != &other) {
            reset();
            moveFrom(other);
        }
        return *this;
    }
    PendingCompletion(const PendingCompletion&) = delete;
    PendingCompletion& operator=(const PendingCompletion&) = delete;
    ~PendingCompletion() { reset(); }

    explicit operator bool() const { return ops_ != nullptr; }

    // Hands the result to the handler on its executor, never inline; the
    // slot is empty after. Safe anywhere, inside ngtcp2's callbacks included.
    void complete(boost::system::error_code error, std::size_t bytes) { finish(error, bytes, false); }

    // The same, but runs the handler at once when the caller already runs on
    // the handler's executor. Only from a handler of its own (never inside an
    // operation's initiation or ngtcp2's callbacks), and as the caller's last
    // touch of anything the handler may change.
    void dispatch(boost::system::error_code error, std::size_t bytes) { finish(error, bytes, true); }

private:
    static constexpr std::size_t kInline = 64;

    void finish(boost::system::error_code error, std::size_t bytes, bool mayRunInline) {
        if (!ops_) return;
        void* stored = target();
        const Ops* ops = std::exchange(ops_, nullptr);
        heap_ = nullptr;
        ops->complete(stored, error, bytes, mayRunInline);
    }

    struct Ops {
        void (*complete)(void* target, boost::system::error_code, std::size_t, bool mayRunInline);
        void (*move)(void* from, void* to);
        void (*destroy)(void* target);
        bool inlined;
    };

    template <typename Handler>
    static constexpr bool fitsInline =
        sizeof(Handler) <= kInline &&
        alignof(Handler) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<Handler>;

    template <typename Handler>
    static Handler* as(void* target) {
        return static_cast<Handler*>(target);
    }

    template <typename Handler>
    static const Ops* opsFor() {
        static const Ops ops{
            [](void* target, boost::system::error_code error, std::size_t bytes, bool mayRunInline) {
                Handler* stored = as<Handler>(target);
                Handler handler(std::move(*stored));
                if constexpr (fitsInline<Handler>) {
                    stored->~Handler();
                } else {
                    delete stored;
                }
                auto executor = boost::asio::get_associated_executor(handler);
                auto run = [handler = std::move(handler), error, bytes]() mutable { std::move(handler)(error, bytes); };
                if (mayRunInline) {
                    boost::asio::dispatch(executor, std::move(run));
                } else {
                    boost::asio::post(executor, std::move(run));
                }
            },
            [](void* from, void* to) {
                if constexpr (fitsInline<Handler>) {
                    new (to) Handler(std::move(*as<Handler>(from)));
                    as<Handler>(from)->~Handler();
                }
            },
            [](void* target) {
                if constexpr (fitsInline<Handler>) {
                    as<Handler>(target)->~Handler();
                } else {
                    delete as<Handler>(target);
                }
            },
            fitsInline<Handler>,
        };
        return &ops;
    }

    template <typename Handler>
    void store(Handler&& handler) {
        using Stored = std::decay_t<Handler>;
        if constexpr (fitsInline<Stored>) {
            new (storage_) Stored(std::forward<Handler>(handler));
        } else {
            heap_ = new Stored(std::forward<Handler>(handler));
        }
        ops_ = opsFor<Stored>();
    }

    void* target() { return ops_ && ops_->inlined ? static_cast<void*>(storage_) : heap_; }

    void moveFrom(PendingCompletion& other) {
        ops_ = std::exchange(other.ops_, nullptr);
        if (!ops_) return;
        if (ops_->inlined) {
            ops_->move(other.storage_, storage_);
        } else {
            heap_ = std::exchange(other.heap_, nullptr);
        }
    }

    // A handler dropped without completing destroys its suspended coroutine.
    void reset() {
        if (!ops_) return;
        void* stored = target();
        const Ops* ops = std::exchange(ops_, nullptr);
        heap_ = nullptr;
        ops->destroy(stored);
    }

    alignas(std::max_align_t) unsigned char storage_[kInline];
    void* heap_ = nullptr;
    const Ops* ops_ = nullptr;
};

}  // namespace zantaro::core::proxy
