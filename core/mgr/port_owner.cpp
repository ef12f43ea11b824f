/*
 * Finds which processes listen on a local TCP port, says why ports are busy, and ends other
 * listeners. Busy-port causes come from one net::busyPortCauses call per set of ports, unless the
 * configured address format's host is missing from the machine; then that absence is every port's
 * cause. busyPortCause, withBusyPortCause and unheldPortsLine build message text on top of those
 * causes. KillPort sends SIGTERM to listeners other than this process, polls with alive() until
 * the grace period ends, then sends SIGKILL to any still alive.
 */
#include "mgr/port_owner.h"

#include "file_io.h"
#include "listen_address.h"
#include "listen_host_here.h"
#include "port_listeners.h"
#include "settings.h"
#include "utils/debug_lines.h"
#include "utils/logger.h"
#include "zantaro/text_list.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

namespace zantaro::core {
namespace {

// Still running: present and not a zombie waiting for its parent.
bool alive(int64_t pid) {
    // Signal 0 only tests whether the pid can be signalled, so a process of another user also
    // counts as not alive here.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const std::string text = file_io::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // The state letter sits two characters after the last ')', found from the right because the
    // command name may itself contain ')'. For "42 (a) b) Z 1" the last ')' is followed by " Z",
    // so the process is a zombie. An unreadable or short stat counts as alive.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

}  // namespace

std::set<int64_t> listenersOfPort(int64_t port) {
    auto owners = net::listenersOfPorts({port});
    // The map holds at most this one port; when it is empty, so is the result.
    return owners.empty() ? std::set<int64_t>{} : std::move(owners.begin()->second);
}

int64_t GetPIDByPort(int64_t port) {
    const auto owners = listenersOfPort(port);
    if (log::debugLinesWanted()) {
        std::string listed;
        for (int64_t pid : owners) listed += std::to_string(pid) + "\n";
        log::err("listeners of tcp:" + std::to_string(port) + "\n" + listed + "\n====\n");
    }
    // With two owners, for example 100 and 200, no single pid can be named, so the result is 0.
    return owners.size() == 1 ? *owners.begin() : 0;
}

namespace {
std::atomic<uint64_t> causeLookups{0};
std::mutex lookupHookMutex;
std::function<void()> lookupHook;
}  // namespace

std::map<int64_t, std::string> busyPortCausesOf(const std::set<int64_t>& ports) {
    // Every port waits at the format's address: where the machine lacks it,
    // that is the cause of each, and no program is looked for.
    const auto at = listenEndpoint(formatListenAddress(Settings::instance().portRange().addressFormat, 0));
    // If the format's address cannot be parsed, there is no host to check, and the lookup runs as
    // usual.
    if (auto missing = at ? listenHostMissing(at.value().address()) : std::nullopt) {
        std::map<int64_t, std::string> causes;
        for (const int64_t port : ports) causes.emplace(port, *missing);
        return causes;
    }
    // Only real lookups are counted; the missing-host shortcut above is not.
    causeLookups.fetch_add(1, std::memory_order_relaxed);
    std::function<void()> hook;
    {
        std::lock_guard lock(lookupHookMutex);
        hook = lookupHook;
    }
    // The hook is copied under the lock and runs outside it, so a hook may replace itself without
    // deadlocking on the non-recursive mutex.
    if (hook) hook();
    return net::busyPortCauses(ports);
}

void setOnBusyPortLookupForTesting(std::function<void()> hook) {
    std::lock_guard lock(lookupHookMutex);
    lookupHook = std::move(hook);
}

uint64_t busyPortLookups() {
    return causeLookups.load(std::memory_order_relaxed);
}

std::string busyPortCause(int64_t port) {
    auto causes = busyPortCausesOf({port});
    return causes.empty() ? std::string() : std::move(causes.begin()->second);
}

std::string withBusyPortCause(std::string error, int64_t port) {
    const std::string cause = busyPortCause(port);
    return cause.empty() ? error : error + "; " + cause;
}

std::string holderNamedIn(std::string_view cause) {
    constexpr std::string_view kHeldBy = "held by ";
    // "held by nginx (pid 812)" yields "nginx (pid 812)"; any other text yields an empty string.
    return cause.starts_with(kHeldBy) ? std::string(cause.substr(kHeldBy.size())) : std::string();
}

std::string unheldPortsLine(const std::vector<UnheldPort>& ports, const std::map<int64_t, std::string>& causes) {
    if (ports.empty()) return {};
    const auto causeOf = [&causes](int64_t port) {
        const auto found = causes.find(port);
        return found == causes.end() ? std::string() : found->second;
    };
    if (ports.size() == 1) {
        const UnheldPort& only = ports.front();
        const std::string cause = causeOf(only.port);
        if (only.error.empty()) {
            return "Get port error on port " + std::to_string(only.port) + ": " +
                   (cause.empty() ? std::string("cause unknown") : cause);
        }
        return "Get port error " + only.error + (cause.empty() ? "" : "; " + cause);
    }
    // A port whose cause is not known says its own error.
    std::vector<std::pair<int64_t, std::string>> said;
    for (const UnheldPort& unheld : ports) {
        std::string cause = causeOf(unheld.port);
        if (cause.empty()) {
            // With no known cause, a port's own error in brackets stands in its place, and "(cause
            // unknown)" is used when that is empty too.
            cause = unheld.error.empty() ? std::string("(cause unknown)") : "(" + unheld.error + ")";
        }
        said.emplace_back(unheld.port, std::move(cause));
    }
    std::vector<std::string> groups;
    // Ports that share a cause are grouped and shown as runs, for example "24800-24809 held by
    // python3 (pid 812)".
    for (const PortsOfCause& group : portsByCause(std::move(said))) {
        groups.push_back(portRuns(group.ports) + " " + group.cause);
    }
    std::string line = "Get port error on " + std::to_string(ports.size()) + " ports: ";
    for (size_t i = 0; i < groups.size() && i < kItemsShown; ++i) line += (i == 0 ? "" : "; ") + groups[i];
    // Only the first kItemsShown groups are written; the rest are counted, as in "; and 3 more
    // causes".
    if (groups.size() > kItemsShown) line += "; and " + std::to_string(groups.size() - kItemsShown) + " more causes";
    return line;
}

void KillPort(int64_t port, std::chrono::milliseconds grace) {
    auto owners = listenersOfPort(port);
    owners.erase(static_cast<int64_t>(::getpid()));  // never this process
    std::string listed;
    for (int64_t pid : owners) listed += " " + std::to_string(pid);
    log::line("end listeners of tcp:" + std::to_string(port) + ":" + listed);
    if (owners.empty()) return;
    for (int64_t pid : owners) ::kill(static_cast<pid_t>(pid), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Checks every 20 ms and returns as soon as no signalled process is alive, so a quick exit
    // does not wait out the full grace period.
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
