#include "mgr/restore.h"

#include "app_channel.h"
#include "listen_address.h"
#include "mgr/data_file.h"
#include "mgr/refresh.h"
#include "mgr/registry.h"
#include "settings.h"
#include "utils/clock.h"
#include "utils/host_port.h"
#include "utils/logger.h"
#include "utils/uuid.h"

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

// The file as it was, beside it, before a write replaces what the core could
// not bring back.
void keepAside(const std::string& path, bool move) {
    const std::string aside = path + ".rejected";
    const std::string error = move ? (std::rename(path.c_str(), aside.c_str()) == 0 ? "" : "rename failed")
                                   : CopyFile(path, aside);
    if (error.empty()) {
        log::line("Restore: the data file as it was is kept in " + aside);
    } else {
        log::line("Restore: could not keep the data file in " + aside + ": " + error);
    }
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
    keepAside(path, true);
    auto previous = readDataFile(backup, key);
    if (previous.state != DataFileContent::State::Read) {
        log::line("Restore: the previous copy cannot be read either, nothing to restore");
    }
    return previous;
}

}  // namespace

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

    bool skipped = false;
    for (const auto& why : saved.decoded.rejected) {
        log::line("Restore skipped an unreadable " + why);
        skipped = true;
    }
    std::set<int64_t> restoredPorts;
    for (const ProxyConfig& record : saved.decoded.records) {
        if (std::string why = reasonToSkip(record, restoredPorts); !why.empty()) {
            skip(record, why);
            skipped = true;
            continue;
        }
        log::line("Restore at index " + std::to_string(record.Index));
        // Listen where the current address format says: a forward saved under
        // another format (every interface, a LAN address) is not exposed again.
        const std::string address = formatListenAddress(settings.portRange().addressFormat, record.Index);
        api::ProxyInfo info{record.ProxyId,  record.PublicIp, record.CountryCode,
                            record.ProxyURL, newUuid(),       clock::nowMs()};
        auto creating = registry.CreateInstance(record.Index, record.ProxyURL, record.Username, record.Password,
                                                address, record.BindingType, std::move(info));
        auto created = co_await std::move(creating);
        if (!created.ok) {
            skip(record, created.error);
            skipped = true;
            continue;
        }
        restoredPorts.insert(record.Index);
        const int64_t now = clock::nowMs();
        ProxyConfig restored = record;
        restored.Address = address;
        restored.LastAutoRefresh = now;
        restored.CountAutoRefresh = 0;
        restored.PrepareStartDate = now + kRefreshQuietMs;
        // A kill that came in between leaves no record behind.
        registry.updateRecord(record.Index, [&restored](ProxyConfig& live) { live = restored; });
    }
    // The file then holds exactly the forwards that run; what was left out
    // stays readable beside it.
    if (skipped && !movedAside) keepAside(path, false);
    if (skipped || !restoredPorts.empty()) DataFile::instance().WriteDataFile();
    channel::SendRestoreDone();
}

}  // namespace zantaro::core
