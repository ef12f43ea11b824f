// Whole-file reads and writes of the application's own files: written to a
// temporary file of mode 0600, flushed to disk and renamed over the old one,
// so a reader sees the old content or the new, never half of it, and nobody
// else may read it at any moment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::platform {

// Creates the parent folder (0700) when missing. False when anything failed;
// the old file is then untouched.
bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nothing when it is missing or unreadable.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace zantaro::platform
