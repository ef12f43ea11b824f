// The login item: an XDG autostart entry that the desktop session runs when
// the user logs in. It lives in $XDG_CONFIG_HOME/autostart under the login
// item's identifier.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zantaro::platform {

inline constexpr const char* LoginItemIdentifier = "com.halvix.zantaro.mac-starter";

// $XDG_CONFIG_HOME/autostart/com.halvix.zantaro.mac-starter.desktop
std::filesystem::path loginItemPath();

// The entry that starts `executable` (an absolute path), or nothing when the
// path cannot be written into an entry (relative, or holding control
// characters).
std::optional<std::string> loginItemEntry(const std::filesystem::path& executable);

// Writes the entry (enabled) or removes it (disabled). True when the entry is
// as asked afterwards; a failure changes nothing and is only reported.
bool setLoginItemEnabled(bool enabled, const std::filesystem::path& executable);

}  // namespace zantaro::platform
