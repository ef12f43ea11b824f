// A stable identifier of this machine for the service's device information.
// It is derived from the systemd machine id with a salt of our own, so the
// raw machine id never leaves the host and other programs' ids do not match.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::platform {

// Upper-case hexadecimal in groups of 8-4-4-4-12, or nothing when
// /etc/machine-id is missing or malformed.
std::optional<std::string> deviceId();

// The same, from another machine-id file (tests).
std::optional<std::string> deviceIdFromFile(const std::filesystem::path& machineIdFile);

// The same, from the text of a machine-id file: 32 hexadecimal digits and an
// optional line end.
std::optional<std::string> deviceIdFromMachineId(std::string_view machineId);

}  // namespace zantaro::platform
