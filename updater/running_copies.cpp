#include "running_copies.h"

#include "process_info.h"

#include <algorithm>
#include <cstdlib>

namespace zantaro::updater {

std::vector<RunningCopy> copiesRunningFrom(const std::filesystem::path& folder) {
    const std::string prefix = folder.string() + "/";
    std::vector<RunningCopy> copies;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failure)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const auto process = platform::ProcessFolder::open(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
        const auto executable = process.linkTarget("exe");
        if (!executable || executable->compare(0, prefix.size(), prefix) != 0) continue;
        // Read through the same opened folder: the ids of this process, not
        // of a later one under its pid. /proc/PID's owner is not them for a
        // process that made itself undumpable.
        const auto status = platform::processStatus(process);
        if (!status) continue;  // gone meanwhile
        copies.push_back({process.pid(), status->realUid, status->effectiveUid});
    }
    return copies;
}

std::string describeCopies(const std::vector<RunningCopy>& copies) {
    std::string text;
    for (const RunningCopy& copy : copies) {
        if (!text.empty()) text += ", ";
        text += "pid " + std::to_string(copy.pid) + " of uid " + std::to_string(copy.realUid);
    }
    return text;
}

}  // namespace zantaro::updater
