// The tests' free ports: a range handed to one test is never handed to
// another, in this process or in one running beside it, for as long as the
// test that has it runs.
#include "support/free_ports.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace zantaro::test {
namespace {

TEST(FreePorts, ARangeIsHandedOutOnceWhileItsHolderRuns) {
    const int64_t start = findFreePortRange(3);
    ASSERT_NE(start, 0);
    const int base = static_cast<int>(start);
    // Its ports are free again once probed, yet no second search is given
    // them: not this process's, not another's.
    EXPECT_EQ(findFreePortRangeFrom(3, base, base), 0);
    EXPECT_EQ(findFreePortRangeFrom(1, base + 3, base + 3), 0);  // the port after the range is the holder's too
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(findFreePortRangeFrom(3, base, base) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another process was handed the same range";

    // A range next to it is still to be had.
    const int64_t next = findFreePortRangeFrom(3, base + 4, base + 4);
    EXPECT_TRUE(next == base + 4 || next == 0);  // 0 only when a program holds one of those ports
}

// Every zone lies outside the ports the system hands out for outgoing
// connections, and large ranges look first where small ones never go.
TEST(FreePorts, ZonesLieOutsideTheOutgoingPortsAndLargeRangesHaveTheirOwn) {
    int low = 0;
    int high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    ASSERT_GT(low, 0);
    for (int count : {1, 8, kLargeRange, 2000}) {
        const auto zones = portZones(count);
        ASSERT_FALSE(zones.empty()) << count;
        for (const PortZone& zone : zones) {
            EXPECT_TRUE(zone.last < low || zone.first > high) << count << ": " << zone.first << "-" << zone.last;
            EXPECT_GE(zone.last - zone.first, count) << count;
        }
    }
    const PortZone large = portZones(2000).front();
    for (const PortZone& small : portZones(8)) {
        EXPECT_TRUE(large.last < small.first || large.first > small.last)
            << "small ranges share " << small.first << "-" << small.last << " with large ones";
    }
}

// Many small ranges leased at once, as tests running side by side hold
// them, leave room for a range of 2,000 ports; and a search that meets a
// lease walks on past it instead of giving up.
TEST(FreePorts, ALargeRangeIsFoundBesideManySmallLeasesAndASearchWalksPastALease) {
    for (int i = 0; i < 30; ++i) ASSERT_NE(findFreePortRange(8), 0) << i;
    const int64_t large = findFreePortRange(2000);
    ASSERT_NE(large, 0) << "no range of 2000 ports beside 30 small ones";

    const int64_t start = findFreePortRange(3);
    ASSERT_NE(start, 0);
    const int base = static_cast<int>(start);
    // Every start from base - 3 to base + 3 meets the lease; base + 4 is the
    // first that does not, wherever the walk begins.
    const int64_t after = findFreePortRangeFrom(3, base - 3, base + 4);
    EXPECT_TRUE(after == base + 4 || after == 0) << after;  // 0 only when a program holds one of those ports
}

}  // namespace
}  // namespace zantaro::test
