// The updater's configuration as it reads its file once the file passed its
// owner check: "name = value" lines. What it accepts names a plain absolute
// install folder, at least one user and a wait within its bounds.
#include "fuzz_input.h"

#include "updater_config.h"

using namespace zantaro::updater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto config = parseUpdaterConfig(zantaro::fuzz::text(data, size), "updater.conf", error);
    if (!config) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(config->installPath.is_absolute() && config->installPath.lexically_normal() == config->installPath);
    FUZZ_CHECK(!config->allowedUsers.empty());
    FUZZ_CHECK(config->quitWaitLimit >= std::chrono::seconds(1) && config->quitWaitLimit <= std::chrono::seconds(3600));
    return 0;
}
