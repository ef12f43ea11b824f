// The updater's configuration, written by its installer into a root-owned
// file: the one install folder it may replace and the users it serves.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zantaro::updater {

struct UpdaterConfig {
    std::filesystem::path installPath;
    std::vector<uid_t> allowedUsers;
    std::string publicKey;  // the publisher's key; the built-in one unless the file names another; empty: none
    std::chrono::milliseconds quitWaitLimit{std::chrono::seconds(60)};
};

// Reads "name = value" lines ('#' starts a comment), each name at most once:
//   install_path = /opt/zantaro          (plain absolute path, no control character, required)
//   allowed_users = alice 1001           (names or uids, required)
//   publisher_key = <64 hex digits>      (optional)
//   quit_wait_seconds = 60               (optional, 1 to 3600)
// When this process runs as root the file must be owned by root and
// writable by nobody else. Nothing, with `error` filled, on any fault.
std::optional<UpdaterConfig> readUpdaterConfig(const std::filesystem::path& file, std::string& error);

// The lines of such a file, as readUpdaterConfig reads them once the file
// passed its owner check; `name` stands for the file in the errors.
std::optional<UpdaterConfig> parseUpdaterConfig(std::string_view text, const std::string& name, std::string& error);

}  // namespace zantaro::updater
