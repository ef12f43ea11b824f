#include "mgr/restore.h"

#include "app_channel.h"
#include "file_io.h"
#include "listen_address.h"
#include "mgr/busy_port_lookup.h"
#include "mgr/data_file.h"
#include "mgr/port_owner.h"
#include "mgr/refresh.h"
#include "mgr/registry.h"
#include "settings.h"
#include "utils/clock.h"
#include "utils/debug_lines.h"
#include "utils/host_port.h"
#include "utils/logger.h"
#include "utils/uuid.h"
#include "zantaro/text_list.h"


#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace zantaro::core {

namespace asio = boost::asio;

namespace {

// The upstream URLs a forward makes: "socks5://host:port" or "http://host:port".
bool usableUpstream(const std::string& url) {
    std::string_view rest = url;
    if (rest.rfind("socks5://", 0) == 0) {
        rest.remove_prefix(9);
    } else if (rest.rfind("http://", 0) == 0) {
        rest.remove_prefix(7);
    } else {
        return false;
    }
    auto split = splitHostPort(rest);
    if (!split || split.value().host.empty()) return false;
    auto port = parseDecimal(split.value().port);
    return port && isTcpPort(*port);
}

// Why a saved record is not brought back; empty when it can be.
std::string reasonToSkip(const ProxyConfig& record, const std::set<int64_t>& restoredPorts) {
    if (!isTcpPort(record.Index)) return "\"index\" is not a port";
    if (restoredPorts.count(record.Index)) return "an earlier record already holds this port";
    if (!usableUpstream(record.ProxyURL)) return "\"proxy_url\" is not an upstream address";
    return {};
}

void skip(const ProxyConfig& record, const std::string& why) {
    log::line("Restore skipped the record at index " + std::to_string(record.Index) + ": " + why);
}

// The data file as it was (`file`: the file itself, or a copy of it) beside
// the data file, so that what the core could not bring back stays readable.
void keepAside(const std::string& file, const std::string& path) {
    const std::string aside = path + ".rejected";
    if (std::rename(file.c_str(), aside.c_str()) == 0) {
        log::line("Restore: the data file as it was is kept in " + aside);
    } else {
        log::line("Restore: could not keep the data file in " + aside + ": " + file_io::errnoText("rename " + file));
    }
}

// The data file as the restore found it, under a name of its own, taken
// before the first record comes back: a write during the restore (a kill, a
// port test, the refresh of a port just restored) rotates the file into
// ".back", and the restore's own write then replaces that as well. Empty
// when no copy could be made.
std::string keepUntouched(const std::string& path) {
    const std::string copy = path + ".restoring";
    ::unlink(copy.c_str());  // one a crash left behind
    if (std::string error = CopyFile(path, copy); !error.empty()) {
        log::line("Restore: could not keep the data file as it was: " + error);
        return {};
    }
    return copy;
}

// The data file, or its previous good copy when the file itself cannot be
// read. An unreadable file is moved aside, so the next write does not make
// it the new backup over the good one.
DataFileContent readSaved(const std::string& path, const std::string& key, bool& movedAside) {
    auto content = readDataFile(path, key);
    if (content.state != DataFileContent::State::Unreadable) return content;
    movedAside = true;
    const std::string backup = path + ".back";
    log::line("Restore: " + content.error + "; restoring the previous copy " + backup);
    keepAside(path, path);
    auto previous = readDataFile(backup, key);
    if (previous.state != DataFileContent::State::Read) {
        log::line("Restore: the previous copy cannot be read either, nothing to restore");
    }
    return previous;
}

// A saved forward whose port another program held when it was to come back.
struct BusyPort {
    int64_t port;
    CoreError error;
};

// What came of the saved forwards, for the restore's one line.
struct RestoreTally {
    bool read = false;  // a data file was read
    size_t saved = 0;
    size_t back = 0;
    size_t skipped = 0;
};

// The application hears which program holds each busy port, and the waiting
// forwards are named with it; returns each busy port whose forward still
// waits, with its cause ("held by nginx (pid 812)"). Who holds a port is slow
// to learn (a read of the kernel's tables and a walk of /proc, growing with
// the machine's sockets): it is learnt once every forward that can serve
// does, for all busy ports in one pass.
asio::awaitable<std::vector<std::pair<int64_t, std::string>>> namePortsHeld(const std::vector<BusyPort>& busy) {
    std::vector<std::pair<int64_t, std::string>> named;
    if (busy.empty()) co_return named;
    std::set<int64_t> ports;
    for (const BusyPort& held : busy) ports.insert(held.port);
    auto looking = lookUpBusyPorts(std::move(ports));
    const auto causes = co_await std::move(looking);
    for (const BusyPort& held : busy) {
        const auto found = causes.find(held.port);
        const std::string cause = found == causes.end() ? "held by another program" : found->second;
        // Back meanwhile, its port free: its own line said so.
        if (!Registry::instance().nameCause(held.port, cause)) continue;
        const std::string text = std::to_string(held.port);
        named.emplace_back(held.port, cause);
        if (log::debugLinesWanted()) log::line("Restore: port " + text + ": " + held.error.detail);
        channel::SendProxyError("restore:" + text + ":" + wireText(held.error) + "; " + cause);
    }
    co_return named;
}

// One line for the whole restore, its busy ports and their holders in it
// (`named`), said once they are known, the ports of one holder together
// ("60001-60999 (held by nginx (pid 812)); 61000 (held by ...)"); the line per
// record is for whoever debugs.
void tellRestored(const RestoreTally& tally, const std::vector<std::pair<int64_t, std::string>>& named) {
    if (!tally.read) return;
    const std::string back =
        "Restore: " + std::to_string(tally.back) + " of " + std::to_string(tally.saved) + " saved forwards are back, ";
    const std::string skipped = std::to_string(tally.skipped) + " skipped";
    if (named.empty()) {
        log::line(back + "0 wait for their port, " + skipped);
        return;
    }
    // A restore may find thousands of ports taken: the first few runs and
    // holders are named.
    const std::string holders = portsWithTheirCauses(named);
    const bool one = named.size() == 1;
    log::line(back + skipped + ", " + std::to_string(named.size()) +
              (one ? " waits for a port another program holds: " : " wait for ports other programs hold: ") + holders +
              (one ? "; it comes back once the port is free" : "; each comes back once its port is free"));
}

// Brings back every saved forward that can serve, under the manager lock;
// the forwards whose port another program holds wait for it, unnamed yet.
asio::awaitable<std::vector<BusyPort>> restoreSaved(RestoreTally& tally) {
    auto guard = co_await Registry::instance().managerLock().lock();
    auto& registry = Registry::instance();
    auto& settings = Settings::instance();
    const std::string path = settings.dataFilePath.get();
    std::vector<BusyPort> busy;
    bool movedAside = false;
    auto saved = readSaved(path, settings.dataFileKey.get(), movedAside);
    if (saved.state != DataFileContent::State::Read) {
        if (saved.state == DataFileContent::State::Missing) log::line("Restore: no data file, nothing to restore");
        co_return busy;
    }

    // A file moved aside as unreadable is already kept as it was.
    const std::string untouched = movedAside ? std::string() : keepUntouched(path);
    size_t skipped = 0;
    for (const auto& why : saved.decoded.rejected) {
        log::line("Restore skipped an unreadable " + why);
        ++skipped;
    }
    // Ports a record of the file has taken, running or waiting for the port.
    std::set<int64_t> claimedPorts;
    size_t restored = 0;
    for (const ProxyConfig& record : saved.decoded.records) {
        if (std::string why = reasonToSkip(record, claimedPorts); !why.empty()) {
            skip(record, why);
            ++skipped;
            continue;
        }
        if (log::debugLinesWanted()) log::line("Restore at index " + std::to_string(record.Index));
        auto bringing = bringBack(record);
        const auto comeback = co_await std::move(bringing);
        if (!comeback && comeback.error().kind == ErrorKind::BindPort) {
            // Another program has the port for now; the forward is the user's
            // all the same and keeps its place in the data file, and the
            // port is tried again until it is free. Who holds it is learnt
            // after the restore, so the ports after it wait for nothing.
            ProxyConfig waiting = record;
            waiting.Address = formatListenAddress(settings.portRange().addressFormat, record.Index);
            registry.keepWaiting(std::move(waiting));
            busy.push_back({record.Index, comeback.error()});
            claimedPorts.insert(record.Index);
            continue;
        }
        if (!comeback) {
            skip(record, describe(comeback.error()));
            ++skipped;
            continue;
        }
        claimedPorts.insert(record.Index);
        ++restored;
    }
    tally = {true, saved.decoded.records.size() + saved.decoded.rejected.size(), restored, skipped};
    // The file then holds exactly the forwards that run or wait for their
    // port; what was left out stays readable beside it.
    if (!untouched.empty()) {
        if (skipped > 0) {
            keepAside(untouched, path);
        } else {
            ::unlink(untouched.c_str());
        }
    }
    if (skipped > 0 || restored > 0) DataFile::instance().WriteDataFile();
    co_return busy;
}

}  // namespace

asio::awaitable<CoreResult<Registry::Created>> bringBack(const ProxyConfig& record) {
    auto& registry = Registry::instance();
    // Listen where the current address format says: a forward saved under
    // another format (every interface, a LAN address) is not exposed again.
    const std::string address = formatListenAddress(Settings::instance().portRange().addressFormat, record.Index);
    api::ProxyInfo info{record.ProxyId, record.PublicIp, record.CountryCode, record.ProxyURL, newUuid(), clock::nowMs()};
    auto creating = registry.CreateInstance(record.Index, record.ProxyURL, record.Username, record.Password, address,
                                            record.BindingType, std::move(info));
    auto created = co_await std::move(creating);
    if (!created) co_return created;
    const int64_t now = clock::nowMs();
    ProxyConfig restored = record;
    restored.Address = address;
    restored.LastAutoRefresh = now;
    restored.CountAutoRefresh = 0;
    restored.PrepareStartDate = now + kRefreshQuietMs;
    // A kill that came in between leaves no record behind.
    registry.updateRecord(record.Index, [&restored](ProxyConfig& live) { live = restored; });
    co_return created;
}

asio::awaitable<void> RestoreData() {
    RestoreTally tally;
    auto restoring = restoreSaved(tally);
    const std::vector<BusyPort> busy = co_await std::move(restoring);
    // Off the manager lock: forwards asked for meanwhile need not wait for
    // the look through /proc either.
    auto naming = namePortsHeld(busy);
    tellRestored(tally, co_await std::move(naming));
    channel::SendRestoreDone();
}

}  // namespace zantaro::core
