#include "peer_check.h"

#include "signed_manifest.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

// What makes the dynamic loader load code of the starter's choosing into a
// genuine executable.
constexpr std::array<std::string_view, 3> LoaderVariables = {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"};

const ManifestEntry* listed(const Manifest& manifest, const std::string& relative) {
    const auto entry = std::find_if(manifest.files.begin(), manifest.files.end(),
                                    [&](const ManifestEntry& e) { return e.path == relative; });
    return entry == manifest.files.end() ? nullptr : &*entry;
}

// The process as its user and its start left it: its ids all the connecting
// user's, nobody tracing it, no loader variable in its start environment.
Expected<void, std::string> checkProcess(pid_t pid, uid_t uid) {
    const auto status = processStatus(pid);
    if (!status) return Unexpected{"its status cannot be read"};
    for (const uid_t id : {status->realUid, status->effectiveUid, status->savedUid, status->filesystemUid})
        if (id != uid) return Unexpected{"it runs under user " + std::to_string(id) + " now"};
    if (status->tracerPid != 0) return Unexpected{"it is traced by pid " + std::to_string(status->tracerPid)};
    const auto environment = startEnvironment(pid);
    if (!environment) return Unexpected{"its environment cannot be read"};
    for (const auto& entry : *environment)
        for (const auto variable : LoaderVariables)
            if (entry.size() > variable.size() && entry.compare(0, variable.size(), variable) == 0 &&
                entry[variable.size()] == '=')
                return Unexpected{"it was started with " + std::string(variable)};
    return {};
}

// Every file of the folder that the process has mapped, other than its
// executable, is the listed one: the same file as at its path, of the
// listed size and digest.
Expected<void, std::string> checkMappedFiles(pid_t pid, const std::filesystem::path& folder, const Manifest& manifest,
                                             const std::string& executable) {
    const auto mapped = mappedFiles(pid);
    if (!mapped) return Unexpected{"its mapped files cannot be read"};
    const std::string prefix = folder.string() + "/";
    std::string error;
    const OwnedFd root = openFolder(folder.string(), error);
    if (!root) return Unexpected{error};
    for (const auto& file : *mapped) {
        if (file.path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string relative = file.path.substr(prefix.size());
        if (relative == executable) continue;  // read through /proc/PID/exe
        if (file.deleted) return Unexpected{"it maps " + relative + ", replaced since it was loaded"};
        const ManifestEntry* entry = listed(manifest, relative);
        if (!entry) return Unexpected{"it maps " + relative + ", which the signed manifest does not list"};
        const OwnedFd opened = openBeneath(root.get(), relative, error);
        struct stat info {};
        if (!opened || ::fstat(opened.get(), &info) != 0) return Unexpected{"it maps " + error};
        if (::major(info.st_dev) != file.major || ::minor(info.st_dev) != file.minor || info.st_ino != file.inode)
            return Unexpected{"it maps " + relative + ", replaced since it was loaded"};
        if (auto read = readListedBytes(opened.get(), *entry); !read)
            return Unexpected{"it maps " + relative + ": " + read.error()};
    }
    return {};
}

}  // namespace

Expected<void, std::string> checkPeer(const PeerCredentials& credentials, const PeerPolicy& policy, CheckedPeer& peer) {
    const std::string who = "pid " + std::to_string(credentials.pid) + " uid " + std::to_string(credentials.uid);
    if (std::find(policy.allowedUsers.begin(), policy.allowedUsers.end(), credentials.uid) == policy.allowedUsers.end())
        return Unexpected{who + ": user not allowed"};
    const auto startBefore = processStartTime(credentials.pid);
    if (!startBefore) return Unexpected{who + ": the process has ended"};
    if (auto process = checkProcess(credentials.pid, credentials.uid); !process)
        return Unexpected{who + ": " + process.error()};

    std::error_code failure;
    const std::filesystem::path executable = std::filesystem::read_symlink(procPath(credentials.pid, "exe"), failure);
    if (failure) return Unexpected{who + ": its executable cannot be read"};
    const std::filesystem::path folder = executable.parent_path().parent_path();
    if (executable.parent_path().filename() != "bin")
        return Unexpected{who + ": " + executable.string() + " is not in an install folder"};

    // The signature, and then only the files this process runs.
    std::string error;
    const auto signed_ = readSignedManifest(folder, policy.publicKey, error);
    if (!signed_) return Unexpected{who + ": " + executable.string() + ": " + error};
    const std::string relative = executable.lexically_relative(folder).generic_string();
    const ManifestEntry* entry = listed(signed_->manifest, relative);
    if (!entry) return Unexpected{who + ": " + relative + " is not listed in the signed manifest"};

    // The file the process runs, not whatever now lies at its path.
    const OwnedFd running(::open(procPath(credentials.pid, "exe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const auto read = running ? readListedBytes(running.get(), *entry) : Unexpected{"cannot open it"};
    if (!read)
        return Unexpected{who + ": the running executable differs from the signed " + relative + ": " + read.error()};
    if (auto mapped = checkMappedFiles(credentials.pid, folder, signed_->manifest, relative); !mapped)
        return Unexpected{who + ": " + mapped.error()};

    if (!processStillRuns(credentials.pid, *startBefore))
        return Unexpected{who + ": the process ended during the check"};
    peer = CheckedPeer{credentials, *startBefore, executable};
    return {};
}

Expected<void, std::string> checkSender(const CheckedPeer& peer, const PeerCredentials& sender) {
    if (sender.pid == peer.credentials.pid && sender.uid == peer.credentials.uid) return {};
    return Unexpected{"bytes sent by pid " + std::to_string(sender.pid) + " uid " + std::to_string(sender.uid) +
                      " on the connection of pid " + std::to_string(peer.credentials.pid)};
}

Expected<void, std::string> recheckPeer(const CheckedPeer& peer, int pidfd, const PeerPolicy& policy) {
    const std::string who = "pid " + std::to_string(peer.credentials.pid);
    if (!processRuns(pidfd)) return Unexpected{who + ": the process has ended"};
    CheckedPeer again;
    if (auto checked = checkPeer(peer.credentials, policy, again); !checked) return checked;
    if (again.startTime != peer.startTime || again.executable != peer.executable)
        return Unexpected{who + ": it runs " + again.executable.string() + " now, not the checked " +
                          peer.executable.string()};
    if (!processRuns(pidfd)) return Unexpected{who + ": the process has ended"};
    return {};
}

}  // namespace zantaro::platform
