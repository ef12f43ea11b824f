// One suspended read or write of a QUIC stream: its completion handler kept
// in place (no allocation for the usual coroutine handler) until the
// connection's strand completes it on the handler's own executor.
#pragma once

#include <boost/asio/associated_executor.hpp>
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

    // Hands the result to the handler on its executor; the slot is empty after.
    void complete(boost::system::error_code error, std::size_t bytes) {
        if (!ops_) return;
        void* stored = target();
        const Ops* ops = std::exchange(ops_, nullptr);
        heap_ = nullptr;
        ops->complete(stored, error, bytes);
    }

private:
    static constexpr std::size_t kInline = 64;

    struct Ops {
        void (*complete)(void* target, boost::system::error_code, std::size_t);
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
            [](void* target, boost::system::error_code error, std::size_t bytes) {
                Handler* stored = as<Handler>(target);
                Handler handler(std::move(*stored));
                if constexpr (fitsInline<Handler>) {
                    stored->~Handler();
                } else {
                    delete stored;
                }
                auto executor = boost::asio::get_associated_executor(handler);
                boost::asio::post(executor, [handler = std::move(handler), error, bytes]() mutable {
                    std::move(handler)(error, bytes);
                });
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
