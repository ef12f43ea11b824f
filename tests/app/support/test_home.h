// The private folders of the application's tests: settings, data and
// secrets (in a file) below a folder of the test's own, never the user's.
// The environment names them, so it is done before any thread starts.
#pragma once

#include "support/process_environment.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <system_error>

namespace zantaro::test {

// Names the folders below `home` in the environment.
inline void usePrivateFoldersIn(const std::filesystem::path& home) {
    setEnvironment("XDG_CONFIG_HOME", home / "config");
    setEnvironment("XDG_DATA_HOME", home / "data");
    setEnvironment("ZANTARO_SECRETS_BACKEND", "file");
}

// The folder of the tests this process runs, named at the first ask: from a
// fixture's constructor where the main starts no thread, from the main
// itself where its application object does (on X, its event reader).
inline TempDir& testHome() {
    static TempDir home;
    [[maybe_unused]] static const bool named = (usePrivateFoldersIn(home.path()), true);
    return home;
}

// The same folder emptied, so that a test starts from nothing even after
// another one in the same process.
inline TempDir& freshTestHome() {
    TempDir& home = testHome();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(home.path(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    return home;
}

}  // namespace zantaro::test
