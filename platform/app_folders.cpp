/*
 * Resolves the data and configuration folders from the XDG variables, falling back under the home
 * folder, and makes a folder private to the user. Only ensurePrivateFolder touches the file
 * system; the others just compute paths.
 */
#include "app_folders.h"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

constexpr const char* kAppFolder = "Zantaro";

std::filesystem::path homeFolder() {
    // HOME first, then the password database, then "/", so a path is always returned.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The XDG rule: a relative path in the variable is ignored.
std::filesystem::path baseFolder(const char* variable, const char* fallbackUnderHome) {
    if (const char* value = std::getenv(variable); value && *value) {
        std::filesystem::path path(value);
        if (path.is_absolute()) return path;
    }
    return homeFolder() / fallbackUnderHome;
}

}  // namespace

std::filesystem::path dataFolder() {
    return baseFolder("XDG_DATA_HOME", ".local/share") / kAppFolder;
}

std::filesystem::path configFolder() {
    return configHome() / kAppFolder;
}

std::filesystem::path configHome() {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

bool ensurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    // EEXIST is accepted so that an existing folder goes on to the directory check.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!std::filesystem::is_directory(folder, error)) return false;
    // mkdir's 0700 is reduced by the umask and skipped for an existing folder, so chmod sets the
    // mode in both cases.
    return ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace zantaro::platform
