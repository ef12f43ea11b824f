// Whether the updater's installer is safe to hand to pkexec: it runs as
// root, so it and every folder above it must be beyond the reach of
// anyone but root.
#pragma once

#include <filesystem>
#include <string>

namespace zantaro::update {

// Empty when `installer` is a regular file named by its real path, owned by
// root and writable by root only, and so is every folder above it up to /;
// otherwise the first fault found, nearest the installer first.
std::string installerTrustProblem(const std::filesystem::path& installer);

}  // namespace zantaro::update
