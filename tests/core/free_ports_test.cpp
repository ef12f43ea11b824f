// The tests' free ports: a range handed to one test is never handed to
// another, in this process or in one running beside it, for as long as the
// test that has it runs.
#include "support/free_ports.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace zantaro::test
