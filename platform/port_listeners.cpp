#include "port_listeners.h"

#include "file_io.h"
#include "socket_table.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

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

// A listening socket on one of the ports asked about, from the kernel's
// tables, with the processes found holding it.
struct Listening {
    int64_t port;
    uid_t uid;
    std::set<int64_t> pids;
};

// The listening sockets on the ports in `tables`, by inode, each with the
// processes holding it: one walk of every process's descriptors, whatever
// the number of ports. A socket of a process this account may not inspect is
// listed with no process.
std::map<std::string, Listening> listeningOn(const std::set<int64_t>& ports, const TcpTables& tables) {
    std::map<std::string, Listening> sockets;
    for (const TcpTableEntry& entry : tables.entries) {
        if (!entry.listening() || !ports.count(entry.local.port())) continue;
        sockets.emplace(std::to_string(entry.inode), Listening{entry.local.port(), entry.uid, {}});
    }
    if (sockets.empty()) return sockets;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return sockets;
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
    return sockets;
}

// "nobody", or "uid 1234" for an account without a name.
std::string accountName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(uid);
}

std::map<int64_t, std::string> describeListenersIn(const std::set<int64_t>& ports, const TcpTables& tables) {
    // Per port: each process seen listening there with its account, and
    // the accounts of listeners whose process is hidden from this one.
    struct Holders {
        std::map<int64_t, uid_t> processes;
        std::set<uid_t> hidden;
    };
    std::map<int64_t, Holders> holders;
    for (const auto& [inode, socket] : listeningOn(ports, tables)) {
        Holders& port = holders[socket.port];
        for (int64_t pid : socket.pids) port.processes.emplace(pid, socket.uid);
        if (socket.pids.empty()) port.hidden.insert(socket.uid);
    }
    std::map<int64_t, std::string> described;
    std::map<int64_t, std::string> names;  // a program listening on many ports is named once
    std::map<uid_t, std::string> accounts;
    const uid_t ownAccount = ::geteuid();
    const auto account = [&accounts](uid_t uid) -> const std::string& {
        auto found = accounts.find(uid);
        if (found == accounts.end()) found = accounts.emplace(uid, accountName(uid)).first;
        return found->second;
    };
    for (const auto& [port, found] : holders) {
        std::string& text = described[port];
        const auto add = [&text](const std::string& holder) { text += (text.empty() ? "" : ", ") + holder; };
        // Another account's listener is named as such: who runs it is what
        // the user needs to know, and its process may be hidden from us.
        for (const auto& [pid, uid] : found.processes) {
            auto name = names.find(pid);
            if (name == names.end()) name = names.emplace(pid, programName(pid)).first;
            add((name->second.empty() ? std::string("a program") : name->second) + " (pid " + std::to_string(pid) +
                ")" + (uid == ownAccount ? "" : " of another account (" + account(uid) + ")"));
        }
        for (uid_t uid : found.hidden) {
            add(uid == ownAccount ? "a program" : "another account's listener (" + account(uid) + ")");
        }
    }
    return described;
}

// Whether connections still closing (TIME_WAIT) are on `port` in `tables`.
bool closingOn(int64_t port, const TcpTables& tables) {
    for (const TcpTableEntry& entry : tables.entries) {
        if (entry.state == 0x06 && entry.local.port() == port) return true;
    }
    return false;
}

}  // namespace

std::string programName(int64_t pid) {
    std::istringstream comm(file_io::readFile("/proc/" + std::to_string(pid) + "/comm").value_or(""));
    std::string name;
    std::getline(comm, name);
    return name;
}

std::map<int64_t, std::set<int64_t>> listenersOfPorts(const std::set<int64_t>& ports) {
    std::map<int64_t, std::set<int64_t>> owners;
    for (auto& [inode, socket] : listeningOn(ports, readTcpTables())) {
        if (!socket.pids.empty()) owners[socket.port].merge(socket.pids);
    }
    return owners;
}

std::map<int64_t, std::string> describeListenersOf(const std::set<int64_t>& ports) {
    return describeListenersIn(ports, readTcpTables());
}

std::map<int64_t, std::string> busyPortCauses(const std::set<int64_t>& ports) {
    const TcpTables tables = readTcpTables();
    auto causes = describeListenersIn(ports, tables);
    for (auto& [port, holders] : causes) holders = "held by " + holders;
    // The core's own connections never stand in its way (they leave the
    // port to it); those of another program keep it for their last minute.
    for (const int64_t port : ports) {
        if (!causes.count(port) && closingOn(port, tables)) causes.emplace(port, kClosingConnectionsCause);
    }
    return causes;
}

}  // namespace zantaro::net
