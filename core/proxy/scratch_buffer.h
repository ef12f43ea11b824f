// Large buffers that a QUIC connection needs only for the moment of one
// receive or one send: each thread keeps one of each kind and lends it to the
// connection it is serving, so a thousand idle connections hold none.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace zantaro::core::proxy {

class ScratchBuffer {
public:
    enum class Kind { Receive, Send };

    // The thread's buffer of that kind, or a buffer of its own while the
    // thread's is lent (a pass that began inside another one).
    static ScratchBuffer lend(Kind kind, std::size_t size) {
        Slot& slot = slotOf(kind);
        if (slot.lent || slot.size < size) {
            if (!slot.lent) {
                slot.bytes = std::make_unique_for_overwrite<unsigned char[]>(size);
                slot.size = size;
            } else {
                return ScratchBuffer(nullptr, std::make_unique_for_overwrite<unsigned char[]>(size), size);
            }
        }
        slot.lent = true;
        return ScratchBuffer(&slot, nullptr, size);
    }

    ScratchBuffer() = default;
    ScratchBuffer(ScratchBuffer&& other) noexcept
        : slot_(std::exchange(other.slot_, nullptr)), own_(std::move(other.own_)), size_(other.size_) {}
    ScratchBuffer& operator=(ScratchBuffer&& other) noexcept {
        if (this != &other) {
            giveBack();
            slot_ = std::exchange(other.slot_, nullptr);
            own_ = std::move(other.own_);
            size_ = other.size_;
        }
        return *this;
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() { giveBack(); }

    explicit operator bool() const { return slot_ != nullptr || own_ != nullptr; }
    unsigned char* data() const { return slot_ ? slot_->bytes.get() : own_.get(); }
    std::size_t size() const { return size_; }
    // Lent from the thread (rather than made for this pass); for tests.
    bool sharedWithThread() const { return slot_ != nullptr; }

    void giveBack() {
        if (slot_) slot_->lent = false;
        slot_ = nullptr;
        own_.reset();
    }

private:
    struct Slot {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
        bool lent = false;
    };
    static Slot& slotOf(Kind kind) {
        thread_local Slot receive;
        thread_local Slot send;
        return kind == Kind::Receive ? receive : send;
    }

    ScratchBuffer(Slot* slot, std::unique_ptr<unsigned char[]> own, std::size_t size)
        : slot_(slot), own_(std::move(own)), size_(size) {}

    Slot* slot_ = nullptr;
    std::unique_ptr<unsigned char[]> own_;
    std::size_t size_ = 0;
};

}  // namespace zantaro::core::proxy
