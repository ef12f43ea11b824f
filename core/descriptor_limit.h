// The process's limit of open descriptors, as the core's ports meet it. Every
// port the core holds is a listener (two on loopback, with its twin on ::1),
// every forward adds the socket of its QUIC connection, every relay two
// sockets: a range of two thousand ports needs about six thousand. The soft
// limit is raised to the hard limit when the core starts, and a range or a
// list of forwards that would need more than is left is refused as a whole,
// with a message that says so, rather than failing port by port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantaro::core {

struct DescriptorLimit {
    uint64_t soft = 0;
    uint64_t hard = 0;
};

// What the soft limit is raised to, when the hard limit allows it.
inline constexpr uint64_t kDescriptorLimitWanted = 65536;

// Raises the soft limit to the hard limit (or kDescriptorLimitWanted, the
// lower); the limits as they are after.
DescriptorLimit raiseDescriptorLimit();
DescriptorLimit descriptorLimit();
// Descriptors this process has open now.
uint64_t openDescriptors();

// Kept free under the limit for relays, the local API, files and the
// application around the core.
inline constexpr uint64_t kDescriptorsKept = 128;

// Empty when `needed` more descriptors fit under the soft limit with the
// kept ones to spare; otherwise the refusal, naming `what` needs them ("a
// range of 1999 ports").
std::string refusalPastDescriptorLimit(uint64_t needed, const std::string& what);

// Some of the descriptors a change needs, with what they are for ("for the
// connections of its 100 new forwards").
struct DescriptorNeed {
    uint64_t count = 0;
    std::string purpose;
};

// As above for the sum of `needs`; a refusal says what the number is made of.
std::string refusalPastDescriptorLimit(const std::vector<DescriptorNeed>& needs, const std::string& what);

}  // namespace zantaro::core
