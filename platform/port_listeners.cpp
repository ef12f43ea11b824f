#include "port_listeners.h"

#include "file_io.h"
#include "socket_owner.h"
#include "socket_table.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace zantaro::net {

const char* const kClosingConnectionsCause =
    "connections of another program still closing hold the port, which frees within a minute";

namespace {

bool isNumber(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// A socket that keeps one of the ports asked about (listening, or only
// bound), with the processes found holding it.
struct Holding {
    int64_t port;
    uid_t uid;
    bool listens;
    std::set<int64_t> pids;
};
using Holdings = std::map<std::string, Holding>;  // by inode

// The listening sockets on the ports in `tables`, by inode.
Holdings listeningOn(const std::set<int64_t>& ports, const TcpTables& tables) {
    Holdings sockets;
    for (const TcpTableEntry& entry : tables.entries) {
        if (!entry.listening() || !ports.count(entry.local.port())) continue;
        sockets.emplace(std::to_string(entry.inode), Holding{entry.local.port(), entry.uid, true, {}});
    }
    return sockets;
}

// The sockets only bound on the ports, where the kernel lists them, added.
void addOnlyBound(const std::set<int64_t>& ports, Holdings& sockets) {
    for (const PortListener& bound : tcpSocketsOnlyBound(ports).listeners) {
        if (bound.inode == 0) continue;
        sockets.emplace(std::to_string(bound.inode), Holding{bound.local.port(), bound.uid, false, {}});
    }
}

// Each socket's processes: one walk of every process's descriptors,
// whatever the number of ports. A socket of a process this account may not
// inspect keeps no process.
void findProcesses(Holdings& sockets) {
    if (sockets.empty()) return;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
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
            if (auto found = sockets.find(text.substr(8, text.size() - 9)); found != sockets.end()) {
                found->second.pids.insert(std::stoll(process->d_name));
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
}

// Per port: each process seen holding it with its account, and the
// accounts of sockets whose process is hidden from this one (listening or
// not, for the wording). A socket of this very process (and so of children
// that inherited it) names no holder: the process that asks is never what
// stands in its way (its own sockets there are a move's old ones, or a
// retry's), and naming it would hide that another program came and went.
struct Holders {
    std::map<int64_t, uid_t> processes;
    std::set<std::pair<uid_t, bool>> hidden;
};

std::map<int64_t, Holders> holdersOf(const Holdings& sockets) {
    const auto self = static_cast<int64_t>(::getpid());
    std::map<int64_t, Holders> holders;
    for (const auto& [inode, socket] : sockets) {
        if (socket.pids.contains(self)) continue;
        Holders& port = holders[socket.port];
        for (int64_t pid : socket.pids) port.processes.emplace(pid, socket.uid);
        if (socket.pids.empty()) port.hidden.emplace(socket.uid, socket.listens);
    }
    return holders;
}

// "name (pid N)", "name (pid N) of another account (nobody)" or "another
// account's listener (nobody)", several joined by ", ", each said once.
std::map<int64_t, std::string> describe(const std::map<int64_t, Holders>& holders) {
    std::map<int64_t, std::string> described;
    std::map<int64_t, std::string> names;  // a program holding many ports is named once
    std::map<uid_t, std::string> accounts;
    const uid_t ownAccount = ::geteuid();
    const auto account = [&accounts](uid_t uid) -> const std::string& {
        auto found = accounts.find(uid);
        if (found == accounts.end()) found = accounts.emplace(uid, accountName(uid)).first;
        return found->second;
    };
    for (const auto& [port, found] : holders) {
        std::vector<std::string> said;
        const auto add = [&said](std::string holder) {
            if (std::find(said.begin(), said.end(), holder) == said.end()) said.push_back(std::move(holder));
        };
        // Another account's socket is named as such: who runs it is what
        // the user needs to know, and its process may be hidden from us.
        for (const auto& [pid, uid] : found.processes) {
            auto name = names.find(pid);
            if (name == names.end()) name = names.emplace(pid, programName(pid)).first;
            add((name->second.empty() ? std::string("a program") : name->second) + " (pid " + std::to_string(pid) +
                ")" + (uid == ownAccount ? "" : " of another account (" + account(uid) + ")"));
        }
        // A hidden socket of this account, listening or only bound, is
        // "a program" once, however many there are.
        for (const auto& [uid, listens] : found.hidden) {
            add(uid == ownAccount ? "a program"
                                  : std::string("another account's ") + (listens ? "listener" : "socket") + " (" +
                                        account(uid) + ")");
        }
        std::string text;
        for (const std::string& holder : said) text += (text.empty() ? "" : ", ") + holder;
        if (!text.empty()) described.emplace(port, std::move(text));
    }
    return described;
}

// The ports with connections still closing (TIME_WAIT) in `tables`.
std::set<int64_t> closingPorts(const TcpTables& tables) {
    std::set<int64_t> ports;
    for (const TcpTableEntry& entry : tables.entries) {
        if (entry.state == 0x06) ports.insert(entry.local.port());
    }
    return ports;
}

}  // namespace

std::string programName(int64_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::istringstream comm(file_io::readFile(folder + "/comm").value_or(""));
    std::string name;
    std::getline(comm, name);
    // The kernel keeps the first 15 bytes of a program's name: a longer one
    // is the command line's first word, where that begins with them (a
    // program that rewrote its command line keeps the short name).
    constexpr size_t kKernelKeeps = 15;
    if (name.size() < kKernelKeeps) return name;
    const std::string line = file_io::readFile(folder + "/cmdline").value_or("");
    std::string first = line.substr(0, line.find('\0'));
    if (const auto slash = first.rfind('/'); slash != std::string::npos) first.erase(0, slash + 1);
    return first.starts_with(name) ? first : name;
}

std::string accountName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(uid);
}

std::map<int64_t, std::set<int64_t>> listenersOfPorts(const std::set<int64_t>& ports) {
    std::map<int64_t, std::set<int64_t>> owners;
    auto sockets = listeningOn(ports, readTcpTables());
    findProcesses(sockets);
    for (auto& [inode, socket] : sockets) {
        if (!socket.pids.empty()) owners[socket.port].merge(socket.pids);
    }
    return owners;
}

std::map<int64_t, std::string> busyPortCauses(const std::set<int64_t>& ports) {
    const TcpTables tables = readTcpTables();
    auto sockets = listeningOn(ports, tables);
    addOnlyBound(ports, sockets);
    findProcesses(sockets);
    // Connections still closing keep the port only where no socket does:
    // a socket only bound beside them is what keeps it for good.
    const std::set<int64_t> closing = closingPorts(tables);
    auto causes = describe(holdersOf(sockets));
    for (auto& [port, holders] : causes) holders = "held by " + holders;
    for (const int64_t port : ports) {
        if (!causes.count(port) && closing.contains(port)) causes.emplace(port, kClosingConnectionsCause);
    }
    return causes;
}

}  // namespace zantaro::net
