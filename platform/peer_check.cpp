#include "peer_check.h"

#include "signed_manifest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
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

// Where the system's packages put libraries: only root writes there.
// /usr/local/lib is not among them; what lies there no package answers for.
constexpr std::array<std::string_view, 8> SystemLibraryFolders = {
    "/usr/lib/", "/usr/lib64/", "/usr/lib32/", "/usr/libx32/", "/lib/", "/lib64/", "/lib32/", "/libx32/"};

bool startsWith(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

const ManifestEntry* listed(const Manifest& manifest, const std::string& relative) {
    const auto entry = std::find_if(manifest.files.begin(), manifest.files.end(),
                                    [&](const ManifestEntry& e) { return e.path == relative; });
    return entry == manifest.files.end() ? nullptr : &*entry;
}

std::string folderPrefix(const std::filesystem::path& executable) {
    return executable.parent_path().parent_path().string() + "/";
}

// What a proof covers of a process's mapped files: its code, and whatever
// it maps of its own folder.
std::vector<MappedFile> coveredFiles(const std::vector<MappedFile>& mapped, const std::string& prefix) {
    std::vector<MappedFile> covered;
    std::copy_if(mapped.begin(), mapped.end(), std::back_inserter(covered),
                 [&](const MappedFile& file) { return file.executable || startsWith(file.path, prefix); });
    return covered;
}

bool isMapped(const struct stat& info, const MappedFile& file) {
    return ::major(info.st_dev) == file.major && ::minor(info.st_dev) == file.minor && info.st_ino == file.inode;
}

FileStamp stampOf(const std::string& path, const struct stat& info) {
    return {path, info.st_dev, info.st_ino, info.st_size, info.st_ctim};
}

// The process as its user and its start left it: its ids all the connecting
// user's, nobody tracing it, no loader variable in its start environment.
Expected<void, std::string> checkProcess(const ProcessFolder& process, uid_t uid, ProcessStatus& status) {
    const auto read = processStatus(process);
    if (!read) return Unexpected{"its status cannot be read"};
    for (const uid_t id : {read->realUid, read->effectiveUid, read->savedUid, read->filesystemUid})
        if (id != uid) return Unexpected{"it runs under user " + std::to_string(id) + " now"};
    if (read->tracerPid != 0) return Unexpected{"it is traced by pid " + std::to_string(read->tracerPid)};
    const auto environment = startEnvironment(process);
    if (!environment) return Unexpected{"its environment cannot be read"};
    for (const auto& entry : *environment)
        for (const auto variable : LoaderVariables)
            if (entry.size() > variable.size() && startsWith(entry, variable) && entry[variable.size()] == '=')
                return Unexpected{"it was started with " + std::string(variable)};
    status = *read;
    return {};
}

// A file the process runs from outside its folder must be a library of the
// system: in a system library folder, owned by root, writable by nobody
// else, and the very file that is mapped, not one put at its path since.
Expected<void, std::string> checkSystemLibrary(const MappedFile& file) {
    const std::string runs = "it runs " + file.path;
    if (file.deleted) return Unexpected{runs + ", deleted since it was loaded"};
    const bool inSystemFolder = std::any_of(SystemLibraryFolders.begin(), SystemLibraryFolders.end(),
                                            [&](std::string_view folder) { return startsWith(file.path, folder); });
    if (!inSystemFolder || file.path.find("/../") != std::string::npos)
        return Unexpected{runs + ", which is neither a file of its signed folder nor a system library"};
    struct stat info {};
    if (::lstat(file.path.c_str(), &info) != 0)
        return Unexpected{runs + ", which cannot be looked at: " + std::strerror(errno)};
    if (!S_ISREG(info.st_mode) || !isMapped(info, file)) return Unexpected{runs + ", replaced since it was loaded"};
    if (info.st_uid != 0) return Unexpected{runs + ", a library owned by uid " + std::to_string(info.st_uid)};
    if ((info.st_mode & 022) != 0) return Unexpected{runs + ", a library others than root may write"};
    return {};
}

// Every file the process maps: those of its folder, other than its
// executable (read through /proc/PID/exe), are the listed ones, read and
// stamped; code from anywhere else is a system library.
Expected<void, std::string> checkMappedFiles(const std::vector<MappedFile>& mapped, const std::filesystem::path& folder,
                                             const Manifest& manifest, const std::string& executable,
                                             std::vector<FileStamp>& stamps) {
    const std::string prefix = folder.string() + "/";
    std::string error;
    OwnedFd root;
    for (const auto& file : mapped) {
        if (!startsWith(file.path, prefix)) {
            if (!file.executable) continue;
            if (auto library = checkSystemLibrary(file); !library) return library;
            continue;
        }
        const std::string relative = file.path.substr(prefix.size());
        if (relative == executable) continue;
        if (file.deleted) return Unexpected{"it maps " + relative + ", replaced since it was loaded"};
        const ManifestEntry* entry = listed(manifest, relative);
        if (!entry) return Unexpected{"it maps " + relative + ", which the signed manifest does not list"};
        if (!root && !(root = openFolder(folder.string(), error))) return Unexpected{error};
        const OwnedFd opened = openBeneath(root.get(), relative, error);
        struct stat info {};
        if (!opened || ::fstat(opened.get(), &info) != 0) return Unexpected{"it maps " + error};
        if (!isMapped(info, file)) return Unexpected{"it maps " + relative + ", replaced since it was loaded"};
        if (auto read = readListedBytes(opened.get(), *entry); !read)
            return Unexpected{"it maps " + relative + ": " + read.error()};
        stamps.push_back(stampOf(file.path, info));
    }
    return {};
}

// Whether nothing the proof covered has changed since: no byte is read.
bool asProven(const ProcessFolder& process, const CheckedPeer& peer) {
    const auto status = processStatus(process);
    if (!status || *status != peer.status) return false;
    const auto mapped = mappedFiles(process);
    if (!mapped || coveredFiles(*mapped, folderPrefix(peer.executable)) != peer.covered) return false;
    return std::all_of(peer.folderFiles.begin(), peer.folderFiles.end(), [](const FileStamp& stamp) {
        struct stat info {};
        return ::lstat(stamp.path.c_str(), &info) == 0 && stampOf(stamp.path, info) == stamp;
    });
}

}  // namespace

Expected<void, std::string> checkPeer(const PeerCredentials& credentials, int pidfd, const PeerPolicy& policy,
                                      CheckedPeer& peer) {
    const std::string who = "pid " + std::to_string(credentials.pid) + " uid " + std::to_string(credentials.uid);
    if (std::find(policy.allowedUsers.begin(), policy.allowedUsers.end(), credentials.uid) == policy.allowedUsers.end())
        return Unexpected{who + ": user not allowed"};
    // Opened while the pidfd's process runs, and so that process's: every
    // read below goes through it.
    const ProcessFolder process = ProcessFolder::open(credentials.pid);
    if (!process || !processRuns(pidfd)) return Unexpected{who + ": the process has ended"};
    const auto startBefore = processStartTime(process);
    if (!startBefore) return Unexpected{who + ": the process has ended"};
    ProcessStatus status;
    if (auto checked = checkProcess(process, credentials.uid, status); !checked)
        return Unexpected{who + ": " + checked.error()};

    const auto link = process.linkTarget("exe");
    if (!link) return Unexpected{who + ": its executable cannot be read"};
    const std::filesystem::path executable = *link;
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
    const OwnedFd running = process.openEntry("exe", O_RDONLY | O_NONBLOCK);
    const auto read = running ? readListedBytes(running.get(), *entry) : Unexpected{"cannot open it"};
    if (!read)
        return Unexpected{who + ": the running executable differs from the signed " + relative + ": " + read.error()};
    struct stat runningInfo {};
    if (::fstat(running.get(), &runningInfo) != 0) return Unexpected{who + ": its executable cannot be read"};
    std::vector<FileStamp> stamps{stampOf(executable.string(), runningInfo)};

    const auto mapped = mappedFiles(process);
    if (!mapped) return Unexpected{who + ": its mapped files cannot be read"};
    if (auto files = checkMappedFiles(*mapped, folder, signed_->manifest, relative, stamps); !files)
        return Unexpected{who + ": " + files.error()};

    if (processStartTime(process) != startBefore || !processRuns(pidfd))
        return Unexpected{who + ": the process ended during the check"};
    peer = CheckedPeer{credentials, *startBefore, executable, status, coveredFiles(*mapped, folder.string() + "/"),
                       std::move(stamps)};
    return {};
}

Expected<void, std::string> checkSender(const CheckedPeer& peer, const PeerCredentials& sender) {
    if (sender.pid == peer.credentials.pid && sender.uid == peer.credentials.uid) return {};
    return Unexpected{"bytes sent by pid " + std::to_string(sender.pid) + " uid " + std::to_string(sender.uid) +
                      " on the connection of pid " + std::to_string(peer.credentials.pid)};
}

Expected<PeerState, std::string> recheckPeer(CheckedPeer& peer, int pidfd, const PeerPolicy& policy) {
    const std::string who = "pid " + std::to_string(peer.credentials.pid);
    const ProcessFolder process = ProcessFolder::open(peer.credentials.pid);
    if (!process || !processRuns(pidfd) || processStartTime(process) != peer.startTime)
        return Unexpected{who + ": the process has ended"};
    if (asProven(process, peer) && processRuns(pidfd)) return PeerState::AsProven;

    CheckedPeer again;
    if (auto checked = checkPeer(peer.credentials, pidfd, policy, again); !checked) return Unexpected{checked.error()};
    if (again.startTime != peer.startTime || again.executable != peer.executable)
        return Unexpected{who + ": it runs " + again.executable.string() + " now, not the checked " +
                          peer.executable.string()};
    peer = std::move(again);
    return PeerState::ProvenAgain;
}

}  // namespace zantaro::platform
