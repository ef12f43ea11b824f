#include "descriptor_limit.h"

#include "utils/logger.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace zantaro::core {

DescriptorLimit descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    return {static_cast<uint64_t>(limit.rlim_cur), static_cast<uint64_t>(limit.rlim_max)};
}

DescriptorLimit raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    // Far more than the largest range needs; a process whose soft limit is
    // in the millions makes code that walks every possible descriptor slow.
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kDescriptorLimitWanted);
    if (limit.rlim_cur < wanted) {
        const auto before = limit.rlim_cur;
        limit.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
            log::line("Open file limit raised from " + std::to_string(before) + " to " +
                      std::to_string(limit.rlim_cur));
        }
    }
    return descriptorLimit();
}

uint64_t openDescriptors() {
    // Linux 6.2 and later give the count as the folder's size, in one call.
    struct stat folder {};
    if (::stat("/proc/self/fd", &folder) == 0 && folder.st_size > 0) return static_cast<uint64_t>(folder.st_size);
    std::error_code error;
    uint64_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

namespace {

// `madeOf` says in words what the number is made of; empty when it needs no saying.
std::string refusal(uint64_t needed, const std::string& what, const std::string& madeOf) {
    if (needed == 0) return {};
    const uint64_t limit = descriptorLimit().soft;
    if (limit == RLIM_INFINITY) return {};
    const uint64_t open = openDescriptors();
    const uint64_t left = open + kDescriptorsKept < limit ? limit - open - kDescriptorsKept : 0;
    if (needed <= left) return {};
    return what + " needs " + std::to_string(needed) + " more open files" +
           (madeOf.empty() ? std::string() : " (" + madeOf + ")") + ", but only " + std::to_string(left) +
           " are left under this process's limit of " + std::to_string(limit) +
           " (raise the limit, for example with \"ulimit -n\", or use fewer ports)";
}

}  // namespace

std::string refusalPastDescriptorLimit(uint64_t needed, const std::string& what) {
    return refusal(needed, what, {});
}

std::string refusalPastDescriptorLimit(const std::vector<DescriptorNeed>& needs, const std::string& what) {
    uint64_t needed = 0;
    std::string madeOf;
    for (const DescriptorNeed& need : needs) {
        if (need.count == 0) continue;
        needed += need.count;
        madeOf += (madeOf.empty() ? "" : ", ") + std::to_string(need.count) + " " + need.purpose;
    }
    return refusal(needed, what, madeOf);
}

}  // namespace zantaro::core
