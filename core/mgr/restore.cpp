#include "mgr/restore.h"

#include "app_channel.h"
#include "file_io.h"
#include "listen_address.h"
#include "mgr/data_file.h"
#include "mgr/port_owner.h"
#include "mgr/refresh.h"
#include "mgr/registry.h"
#include "settings.h"
#include "utils/clock.h"
#include "utils/host_port.h"
#include "utils/logger.h"
#include "utils/uuid.h"


#include <unistd.h>

#include <cstdio>
#include <set>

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

// The log and the application hear which program holds the port; the
// holder's name, empty when no listening program could be named.
std::string tellPortHeld(int64_t port, const CoreError& error) {
    const std::string holder = describeListeners(port);
    const std::string who = holder.empty() ? "another program" : holder;
    const std::string text = std::to_string(port);
    const std::string wire = wireText(error);
    log::line("Restore: port " + text + " is held by " + who + " (" + wire +
              "); its forward stays saved and comes back once the port is free");
    channel::SendProxyError("restore:" + text + ":" + wire + "; held by " + who);
    return holder;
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
    auto guard = co_await Registry::instance().managerLock().lock();
    auto& registry = Registry::instance();
    auto& settings = Settings::instance();
    const std::string path = settings.dataFilePath.get();
    bool movedAside = false;
    auto saved = readSaved(path, settings.dataFileKey.get(), movedAside);
    if (saved.state != DataFileContent::State::Read) {
        if (saved.state == DataFileContent::State::Missing) log::line("Restore: no data file, nothing to restore");
        channel::SendRestoreDone();
        co_return;
    }

    // A file moved aside as unreadable is already kept as it was.
    const std::string untouched = movedAside ? std::string() : keepUntouched(path);
    bool skipped = false;
    for (const auto& why : saved.decoded.rejected) {
        log::line("Restore skipped an unreadable " + why);
        skipped = true;
    }
    // Ports a record of the file has taken, running or waiting for the port.
    std::set<int64_t> claimedPorts;
    bool restored = false;
    for (const ProxyConfig& record : saved.decoded.records) {
        if (std::string why = reasonToSkip(record, claimedPorts); !why.empty()) {
            skip(record, why);
            skipped = true;
            continue;
        }
        log::line("Restore at index " + std::to_string(record.Index));
        auto bringing = bringBack(record);
        const auto comeback = co_await std::move(bringing);
        if (!comeback && comeback.error().kind == ErrorKind::BindPort) {
            // Another program has the port for now; the forward is the user's
            // all the same and keeps its place in the data file, and the
            // port is tried again until it is free.
            ProxyConfig waiting = record;
            waiting.Address = formatListenAddress(settings.portRange().addressFormat, record.Index);
            std::string holder = tellPortHeld(record.Index, comeback.error());
            registry.keepWaiting(std::move(waiting), std::move(holder));
            claimedPorts.insert(record.Index);
            continue;
        }
        if (!comeback) {
            skip(record, wireText(comeback.error()));
            skipped = true;
            continue;
        }
        claimedPorts.insert(record.Index);
        restored = true;
    }
    // The file then holds exactly the forwards that run or wait for their
    // port; what was left out stays readable beside it.
    if (!untouched.empty()) {
        if (skipped) {
            keepAside(untouched, path);
        } else {
            ::unlink(untouched.c_str());
        }
    }
    if (skipped || restored) DataFile::instance().WriteDataFile();
    channel::SendRestoreDone();
}

}  // namespace zantaro::core
