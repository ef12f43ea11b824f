#include "mgr/port_owner.h"

#include "file_io.h"
#include "port_listeners.h"
#include "utils/debug_lines.h"
#include "utils/logger.h"

#include <unistd.h>
#include <csignal>
#include <string>
#include <thread>

namespace zantaro::core {
namespace {

// Still running: present and not a zombie waiting for its parent.
bool alive(int64_t pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const std::string text = file_io::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

}  // namespace

std::set<int64_t> listenersOfPort(int64_t port) {
    auto owners = net::listenersOfPorts({port});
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

std::string describeListeners(int64_t port) {
    auto described = describeListenersOf({port});
    return described.empty() ? std::string() : std::move(described.begin()->second);
}

std::string busyPortCause(int64_t port) {
    auto causes = net::busyPortCauses({port});
    return causes.empty() ? std::string() : std::move(causes.begin()->second);
}

std::string withBusyPortCause(std::string error, int64_t port) {
    const std::string cause = busyPortCause(port);
    return cause.empty() ? error : error + "; " + cause;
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
