// Where the application keeps its files: the XDG base folders, each with a
// "Zantaro" folder of our own that only the user may enter.
#pragma once

#include <filesystem>

namespace zantaro::platform {

// $XDG_DATA_HOME/Zantaro, or ~/.local/share/Zantaro when the variable is
// unset, empty or not an absolute path. Nothing is created.
std::filesystem::path dataFolder();

// $XDG_CONFIG_HOME/Zantaro, or ~/.config/Zantaro, by the same rule.
std::filesystem::path configFolder();

// $XDG_CONFIG_HOME itself, or ~/.config, by the same rule (the desktop's
// shared configuration, such as autostart entries).
std::filesystem::path configHome();

// Creates the folder and its missing parents and gives the folder itself mode
// 0700 (also when it existed with a looser mode). False when that failed.
bool ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace zantaro::platform
