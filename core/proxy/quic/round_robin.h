// The streams of one connection that wait for a turn, taken in turn: the one
// in front packs a frame and goes behind the others, so one busy stream never
// starves the rest. The links live in the items themselves: joining, leaving
// and rotating allocate nothing, since they happen once per packet.
#pragma once

#include <cstddef>

namespace zantaro::core::proxy {

// An item's place in one RoundRobin; an item has one per ring it can be in.
template <typename Item>
struct RingLink {
    Item* previous = nullptr;
    Item* next = nullptr;
    bool linked = false;
};

// `Links::of(item)` gives the item's RingLink for this ring; a function rather
// than a member pointer, so a ring can be declared before its items are defined.
template <typename Item, typename Links>
class RoundRobin {
public:
    RoundRobin() = default;
    RoundRobin(const RoundRobin&) = delete;
    RoundRobin& operator=(const RoundRobin&) = delete;
    ~RoundRobin() { clear(); }

    bool empty() const { return front_ == nullptr; }
    std::size_t size() const { return size_; }
    Item* front() const { return front_; }
    static bool contains(Item& item) { return Links::of(item).linked; }

    // Last in turn; an item already waiting keeps its place.
    void pushBack(Item& item) {
        auto& link = Links::of(item);
        if (link.linked) return;
        link.linked = true;
        ++size_;
        if (!front_) {
            link.previous = link.next = &item;
            front_ = &item;
            return;
        }
        Item* last = Links::of(*front_).previous;
        link.previous = last;
        link.next = front_;
        Links::of(*last).next = &item;
        Links::of(*front_).previous = &item;
    }

    void remove(Item& item) {
        auto& link = Links::of(item);
        if (!link.linked) return;
        link.linked = false;
        --size_;
        if (link.next == &item) {
            front_ = nullptr;
        } else {
            Links::of(*link.previous).next = link.next;
            Links::of(*link.next).previous = link.previous;
            if (front_ == &item) front_ = link.next;
        }
        link.previous = link.next = nullptr;
    }

    // The front item goes behind all the others.
    void rotate() {
        if (front_) front_ = Links::of(*front_).next;
    }

    void clear() {
        while (front_) remove(*front_);
    }

private:
    Item* front_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zantaro::core::proxy
