#include "mgr/refresh.h"

#include "api_client/service_client.h"
#include "app_channel.h"
#include "local_proxy.h"
#include "mgr/data_file.h"
#include "mgr/registry.h"
#include "mgr/service_config.h"
#include "runtime.h"
#include "settings.h"
#include "utils/clock.h"
#include "utils/logger.h"
#include "utils/single_flight.h"

#include <cstdint>

namespace zantaro::core {

namespace asio = boost::asio;

namespace {

using RefreshResult = std::optional<proxy::Credentials>;

SingleFlight<RefreshResult>& refreshRuns() {
    static auto* runs = new SingleFlight<RefreshResult>;
    return *runs;
}

RefreshResult refuse(RefreshCancel reason) {
    Settings::instance().lastRefreshCancelReason = static_cast<int64_t>(reason);
    return std::nullopt;
}

std::optional<RefreshCancel> refusalFor(const ProxyConfig& record, int64_t now) {
    auto& settings = Settings::instance();
    // The limit comes unchecked from the C boundary: a product past 64 bits
    // is a limit no wait ever reaches.
    int64_t rateLimitMs = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(settings.refreshRateLimitSeconds), int64_t{1000}, &rateLimitMs)) {
        rateLimitMs = settings.refreshRateLimitSeconds > 0 ? INT64_MAX : INT64_MIN;
    }
    int64_t sinceLast = 0;
    if (__builtin_sub_overflow(now, record.LastAutoRefresh, &sinceLast)) sinceLast = INT64_MAX;
    if (sinceLast < rateLimitMs) return RefreshCancel::RateLimited;
    if (record.PrepareStartDate > 0 && now < record.PrepareStartDate) return RefreshCancel::TooEarly;
    const int64_t countLimit = settings.refreshCountLimit;
    if (countLimit >= 0 && record.CountAutoRefresh >= countLimit) return RefreshCancel::CountLimited;
    return std::nullopt;
}

asio::awaitable<RefreshResult> refreshRun(int64_t port, bool ok, const SProxy* reporter) {
    spawnTask("RefreshAppConfig", RefreshAppConfig(false));
    auto& registry = Registry::instance();
    // Held for the whole run: a kill, or a new forward on the port, while the
    // service is asked is seen as another instance at the port.
    const auto instance = registry.instanceAt(port);
    // Connections of a killed instance may still fail after a new forward
    // took its port; their failure says nothing about the new upstream.
    if (reporter != nullptr && instance.get() != reporter) co_return refuse(RefreshCancel::NoInstance);
    UpdateOnProxyStateOf(port, instance.get(), ok);

    auto& settings = Settings::instance();
    if (!settings.autoRefreshEnabled) co_return refuse(RefreshCancel::SwitchOff);
    auto stored = registry.record(port);
    if (!stored) co_return refuse(RefreshCancel::NoRecord);
    const int64_t now = clock::nowMs();
    if (auto reason = refusalFor(*stored, now)) co_return refuse(*reason);

    ProxyConfig next = *stored;
    next.LastAutoRefresh = now;
    next.CountAutoRefresh += 1;

    api::ProxyRequestParams params;
    params.ClientCountryCode = settings.clientCountryCode.get();
    params.CountryCode = next.CountryCode;
    params.Plan = next.Plan;
    params.Limit = 1;
    auto requesting = api::RequestListProxy(params);
    auto reply = co_await std::move(requesting);
    if (!reply || reply->empty()) co_return refuse(RefreshCancel::NoReplacement);
    if (!instance) co_return refuse(RefreshCancel::NoInstance);

    const api::ProxyConnectionServer& entry = reply->front();
    const std::string address = entry.Ip + ":" + std::to_string(entry.SocksPort);
    const proxy::Credentials credentials{entry.Username, entry.Password, ""};
    next.ProxyId = entry.ProxyId;
    next.ProxyURL = "socks5://" + address;
    next.CountryCode = entry.CountryCode;
    next.City = entry.City;
    next.PublicIp = entry.PublicIp;
    next.OriginProxyId = entry.Id;
    next.IsOnline = true;
    next.PrepareStartDate = now + kRefreshQuietMs;
    // The record carries the login and server of the upstream it now names,
    // so a restore after a refresh dials the new upstream with its own login.
    next.Username = entry.Username;
    next.Password = entry.Password;
    next.ServerId = entry.Id;
    if (!registry.replaceRecordOf(port, instance.get(), next)) co_return refuse(RefreshCancel::NoInstance);

    UpdateOnProxyStateOf(port, instance.get(), true);
    instance->UpdateUpstream(address, credentials);
    channel::SendUpdate(encodeProxyConfig(next));
    log::line("Auto Refresh proxy[" + std::to_string(port) + "]: Done");
    DataFile::instance().WriteDataFile();
    co_return credentials;
}

}  // namespace

asio::awaitable<std::optional<proxy::Credentials>> OnProxyError(int64_t port, bool ok, const SProxy* reporter) {
    if (ok) {
        // Nothing to replace: a working upstream is only recorded as such,
        // for the instance it works for.
        const auto current = Registry::instance().instanceAt(port);
        ChangeOnProxyStateOf(port, reporter != nullptr ? reporter : current.get(), true);
        co_return std::nullopt;
    }
    auto run = [port, ok, reporter]() -> asio::awaitable<RefreshResult> {
        co_return co_await refreshRun(port, ok, reporter);
    };
    // One run per instance, not per port: a port killed and forwarded again
    // while its old instance's run waits gets a run of its own for the new
    // instance's failure, instead of the old run's "no instance". The address
    // names no other instance while the run goes on: the reporting caller,
    // or the run itself, holds the instance.
    const SProxy* instance = reporter != nullptr ? reporter : Registry::instance().instanceAt(port).get();
    std::string key = "port_" + std::to_string(port) + "@" + std::to_string(reinterpret_cast<uintptr_t>(instance));
    auto running = refreshRuns().run(std::move(key), std::move(run));
    co_return co_await std::move(running);
}

}  // namespace zantaro::core
