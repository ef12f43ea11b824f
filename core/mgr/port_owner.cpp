#include "mgr/port_owner.h"

#include "utils/debug_lines.h"
#include "utils/logger.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>

namespace zantaro::core {
namespace {

constexpr const char* kListenState = "0A";

// The whole of a small file under /proc; empty when it cannot be read. Opened
// close-on-exec, as every descriptor of the core (a stream would not be).
std::string readProcFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// The listening TCP sockets on the ports, by socket inode, from the kernel's
// tables ("local_address" is hex IP:PORT, "st" 0A means LISTEN).
std::map<std::string, int64_t> listeningInodes(const std::set<int64_t>& ports) {
    std::map<std::string, int64_t> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream in(readProcFile(table));
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state != kListenState) continue;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            const int64_t port = std::stol(local.substr(colon + 1), nullptr, 16);
            if (ports.count(port)) inodes.emplace(inode, port);
        }
    }
    return inodes;
}

bool isNumber(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// Still running: present and not a zombie waiting for its parent.
bool alive(int64_t pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const std::string text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// The processes listening on each of the ports: one walk of every process's
// descriptors, whatever the number of ports.
std::map<int64_t, std::set<int64_t>> listenersOfPorts(const std::set<int64_t>& ports) {
    std::map<int64_t, std::set<int64_t>> owners;
    const auto inodes = listeningInodes(ports);
    if (inodes.empty()) return owners;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return owners;
    while (dirent* process = ::readdir(proc)) {
        if (!isNumber(process->d_name)) continue;
        const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (fds == nullptr) continue;  // not ours to inspect
        while (dirent* fd = ::readdir(fds)) {
            char target[128];
            const std::string link = fdFolder + "/" + fd->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            const std::string text = target;
            if (text.rfind("socket:[", 0) != 0) continue;
            if (auto found = inodes.find(text.substr(8, text.size() - 9)); found != inodes.end()) {
                owners[found->second].insert(std::stoll(process->d_name));
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return owners;
}

}  // namespace

std::set<int64_t> listenersOfPort(int64_t port) {
    auto owners = listenersOfPorts({port});
    return owners.empty() ? std::set<int64_t>{} : std::move(owners.begin()->second);
}

int64_t GetPIDByPort(int64_t port) {
    const auto owners = listenersOfPort(port);
    if (log::debugLinesWanted()) {
        std::string listed;
        for (int64_t pid : owners) listed += std::to_string(pid) + "\n";
        log::err("listeners of tcp:" + std::to_string(port) + "\n" + listed + "\n====\n");
    }
    return owners.size() == 1 ? *owners.begin() : 0;
}

std::string programName(int64_t pid) {
    std::istringstream comm(readProcFile("/proc/" + std::to_string(pid) + "/comm"));
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string describeListeners(int64_t port) {
    auto described = describeListenersOf({port});
    return described.empty() ? std::string() : std::move(described.begin()->second);
}

std::map<int64_t, std::string> describeListenersOf(const std::set<int64_t>& ports) {
    std::map<int64_t, std::string> described;
    std::map<int64_t, std::string> names;  // a program listening on many ports is named once
    for (const auto& [port, pids] : listenersOfPorts(ports)) {
        std::string& text = described[port];
        for (int64_t pid : pids) {
            if (!text.empty()) text += ", ";
            auto name = names.find(pid);
            if (name == names.end()) name = names.emplace(pid, programName(pid)).first;
            text += (name->second.empty() ? std::string("a program") : name->second) + " (pid " + std::to_string(pid) + ")";
        }
    }
    return described;
}

void KillPort(int64_t port, std::chrono::milliseconds grace) {
    auto owners = listenersOfPort(port);
    owners.erase(static_cast<int64_t>(::getpid()));  // never this process
    std::string listed;
    for (int64_t pid : owners) listed += " " + std::to_string(pid);
    log::err("end listeners of tcp:" + std::to_string(port) + ":" + listed);
    if (owners.empty()) return;
    for (int64_t pid : owners) ::kill(static_cast<pid_t>(pid), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        bool anyAlive = false;
        for (int64_t pid : owners) anyAlive = anyAlive || alive(pid);
        if (!anyAlive) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int64_t pid : owners) {
        if (alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

}  // namespace zantaro::core
