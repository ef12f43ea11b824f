// An install folder's manifest as the updater (root) and the application
// read it: the bytes a folder's user controls, read before and after the
// signature check. What is read is within the bounds, and is written and
// read back the same.
#include "fuzz_input.h"

#include "signed_manifest.h"

using namespace zantaro::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr ManifestLimits Limits{64, 1 << 20};
    std::string error;
    const auto manifest = parseManifest(zantaro::fuzz::text(data, size), error, Limits);
    if (!manifest) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    uint64_t total = 0;
    for (const auto& entry : manifest->files) total += entry.size;
    FUZZ_CHECK(manifest->versionCode >= 1 && !manifest->files.empty() && manifest->files.size() <= Limits.maxFiles &&
               total <= Limits.maxBytes);
    const auto again = parseManifest(encodeManifest(*manifest), error, Limits);
    FUZZ_CHECK(again && again->versionCode == manifest->versionCode && again->files == manifest->files);
    return 0;
}
