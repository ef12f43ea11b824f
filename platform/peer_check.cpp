#include "peer_check.h"

#include "listed_file.h"
#include "signed_manifest.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

std::string procPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

}  // namespace

std::optional<unsigned long long> processStartTime(pid_t pid) {
    std::ifstream in(procPath(pid, "stat"));
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name (field 2) is in parentheses and may hold blanks and
    // parentheses itself; the fields after the last ')' are plain.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return std::nullopt;
        if (index == 22) {
            try {
                return std::stoull(field);
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

bool processStillRuns(pid_t pid, unsigned long long startTime) {
    const auto now = processStartTime(pid);
    return now && *now == startTime;
}

Outcome checkPeer(const PeerCredentials& credentials, const PeerPolicy& policy, CheckedPeer& peer) {
    const std::string who = "pid " + std::to_string(credentials.pid) + " uid " + std::to_string(credentials.uid);
    if (std::find(policy.allowedUsers.begin(), policy.allowedUsers.end(), credentials.uid) ==
        policy.allowedUsers.end())
        return Outcome::failure(who + ": user not allowed");
    const auto startBefore = processStartTime(credentials.pid);
    if (!startBefore) return Outcome::failure(who + ": the process has ended");

    std::error_code failure;
    const std::filesystem::path executable = std::filesystem::read_symlink(procPath(credentials.pid, "exe"), failure);
    if (failure) return Outcome::failure(who + ": its executable cannot be read");
    const std::filesystem::path folder = executable.parent_path().parent_path();
    if (executable.parent_path().filename() != "bin")
        return Outcome::failure(who + ": " + executable.string() + " is not in an install folder");

    // Only the signature and the one entry are needed: the folder's other
    // files are no part of what this process runs.
    std::string error;
    const auto signed_ = readSignedManifest(folder, policy.publicKey, error);
    if (!signed_) return Outcome::failure(who + ": " + executable.string() + ": " + error);
    const std::string relative = executable.lexically_relative(folder).generic_string();
    const auto& files = signed_->manifest.files;
    const auto entry =
        std::find_if(files.begin(), files.end(), [&](const ManifestEntry& e) { return e.path == relative; });
    if (entry == files.end())
        return Outcome::failure(who + ": " + relative + " is not listed in the signed manifest");

    // The file the process runs, not whatever now lies at its path.
    const OwnedFd running(::open(procPath(credentials.pid, "exe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const auto read = running ? readListedBytes(running.get(), *entry) : Outcome::failure("cannot open it");
    if (!read)
        return Outcome::failure(who + ": the running executable differs from the signed " + relative + ": " +
                                read.error);

    if (!processStillRuns(credentials.pid, *startBefore))
        return Outcome::failure(who + ": the process ended during the check");
    peer = CheckedPeer{credentials, *startBefore, executable};
    return Outcome::success();
}

}  // namespace zantaro::platform
