#include "proxy/quic/round_robin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantaro::core::proxy {
namespace {

struct Item {
    char name;
    RingLink<Item> link;
};
struct ItemLinks {
    static RingLink<Item>& of(Item& item) { return item.link; }
};
using Ring = RoundRobin<Item, ItemLinks>;

// The names in turn order, walking the ring once by rotating it.
std::string order(Ring& ring) {
    std::string names;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        names += ring.front()->name;
        ring.rotate();
    }
    return names;
}

class RoundRobinTest : public ::testing::Test {
protected:
    Item a{'a', {}}, b{'b', {}}, c{'c', {}}, d{'d', {}};
    Ring ring;
};

// A stream that packs a frame and still has bytes goes behind the others:
// four busy streams take turns a, b, c, d, a, b, ... and none is skipped.
TEST_F(RoundRobinTest, BusyItemsTakeEqualTurns) {
    for (Item* item : {&a, &b, &c, &d}) ring.pushBack(*item);
    std::string turns;
    for (int i = 0; i < 12; ++i) {
        Item* front = ring.front();
        turns += front->name;
        ring.remove(*front);
        ring.pushBack(*front);
    }
    EXPECT_EQ(turns, "abcdabcdabcd");
    for (int i = 0; i < 4; ++i) ring.rotate();
    EXPECT_EQ(ring.front(), &a);
}

TEST_F(RoundRobinTest, JoiningTwiceKeepsThePlace) {
    ring.pushBack(a);
    ring.pushBack(b);
    ring.pushBack(a);
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_EQ(order(ring), "ab");
}

// An item that leaves (its bytes are all handed over, or it is blocked by
// flow control) drops out wherever it stands; the others keep their order.
TEST_F(RoundRobinTest, LeavingFromAnyPlaceKeepsTheOthersInOrder) {
    struct Case {
        Item* leaving;
        const char* rest;
    };
    for (const Case& test : {Case{&a, "bcd"}, Case{&b, "acd"}, Case{&d, "abc"}}) {
        for (Item* item : {&a, &b, &c, &d}) ring.pushBack(*item);
        ring.remove(*test.leaving);
        EXPECT_FALSE(Ring::contains(*test.leaving));
        EXPECT_EQ(order(ring), test.rest) << test.leaving->name;
        ring.remove(*test.leaving);  // a second leave changes nothing
        EXPECT_EQ(ring.size(), 3u);
        ring.clear();
    }
}

TEST_F(RoundRobinTest, LastItemLeavingEmptiesTheRing) {
    ring.pushBack(a);
    ring.remove(a);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.front(), nullptr);
    ring.rotate();
    ring.pushBack(b);
    EXPECT_EQ(order(ring), "b");
}

TEST_F(RoundRobinTest, ClearUnlinksEveryItem) {
    for (Item* item : {&a, &b, &c}) ring.pushBack(*item);
    ring.clear();
    EXPECT_TRUE(ring.empty());
    for (Item* item : {&a, &b, &c}) EXPECT_FALSE(Ring::contains(*item));
    ring.pushBack(c);
    ring.pushBack(a);
    EXPECT_EQ(order(ring), "ca");
}

}  // namespace
}  // namespace zantaro::core::proxy
