#include "mgr/service_config.h"

#include "api_client/service_client.h"
#include "settings.h"
#include "timeouts.h"
#include "utils/async_mutex.h"

#include <chrono>

namespace zantaro::core {

namespace asio = boost::asio;

namespace {

struct ConfigRead {
    AsyncMutex lock;
    // The core's load counts as a read: unforced reads wait 30 minutes first.
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

ConfigRead& configRead() {
    static auto* state = new ConfigRead;
    return *state;
}

}  // namespace

asio::awaitable<void> RefreshAppConfig(bool force) {
    auto& state = configRead();
    auto guard = co_await state.lock.lock();
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - state.last < Timeouts::current().configReadGate) co_return;
    // The gate restarts before asking, so a failed read also waits its turn.
    state.last = now;
    auto reading = api::GetSetting();
    auto reply = co_await std::move(reading);
    if (!reply) co_return;
    auto& settings = Settings::instance();
    settings.upstreamMultiplexing = reply->DefaultProtocol == "smux";
    settings.directSocks5Disabled = reply->DisableSocks5;
}

asio::awaitable<void> DidSetAipInfo() {
    co_await RefreshAppConfig(true);
}

void resetServiceConfigForTesting() {
    auto& state = configRead();
    auto guard = state.lock.lockBlocking();
    state.last = std::chrono::steady_clock::now();
}

}  // namespace zantaro::core
