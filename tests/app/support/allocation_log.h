// What became of heap blocks while a log was open: each allocation and each
// free of this process, in order. With AddressSanitizer the log hears the
// sanitizer's allocator hooks; without it, the binary's own malloc and free,
// which stand in front of the C library's (link zantaro_allocation_log).
//
//     test::AllocationLog log;
//     makeSomeCall();
//     log.stop();
//     EXPECT_TRUE(log.allocatedThenFreed(block));
#pragma once

#include <vector>

namespace zantaro::test {

class AllocationLog {
public:
    enum class Event { allocated, freed };

    // Opens the log: one at a time.
    AllocationLog();
    ~AllocationLog();
    AllocationLog(const AllocationLog&) = delete;
    AllocationLog& operator=(const AllocationLog&) = delete;

    void stop();

    // What happened to `block` while the log was open, in order.
    std::vector<Event> historyOf(const void* block) const;
    // The block was allocated while the log was open and was free when it
    // closed (each allocation of it followed by its free).
    bool allocatedThenFreed(const void* block) const;
    // More happened than the log holds: its answers are incomplete.
    bool overflowed() const;
};

}  // namespace zantaro::test
