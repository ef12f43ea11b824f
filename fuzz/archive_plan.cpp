// An update archive's central directory as the application reads it before
// it unpacks anything: what the plan accepts stays inside the unpack folder
// (relative names without "..", no links or special files), within the
// caps, with modes no one but the owner can write.
#include "fuzz_input.h"

#include "update/archive_plan.h"

#include <set>

using namespace zantaro::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr UnzipLimits Limits{1 << 20, 64};
    std::string error;
    const auto entries = planArchiveBytes(zantaro::fuzz::text(data, size), Limits, error);
    if (!entries) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(entries->size() <= Limits.maxEntries);
    std::set<std::string> files;
    for (const auto& entry : *entries) {
        FUZZ_CHECK(!entry.path.empty() && entry.path.front() != '/' && entry.path.back() != '/');
        FUZZ_CHECK(entry.path.find('\\') == std::string::npos && entry.path.find('\0') == std::string::npos);
        FUZZ_CHECK(("/" + entry.path + "/").find("/../") == std::string::npos);
        FUZZ_CHECK((entry.mode & ~0755u) == 0);
        if (!entry.directory) FUZZ_CHECK(files.insert(entry.path).second);
    }
    return 0;
}
