#include "mgr/service_config.h"

#include "api_client/service_client.h"
#include "settings.h"
#include "timeouts.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace zantaro::core {

namespace asio = boost::asio;

namespace {

// Under its mutex, never held across the service's answer: a forced read
// asks at once, whatever read is still on its way.
struct ConfigRead {
    std::mutex mutex;
    // The core's load counts as a read: unforced reads wait 30 minutes first.
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    uint64_t started = 0;  // reads begun
    uint64_t applied = 0;  // the read whose answer the settings hold
};

ConfigRead& configRead() {
    static auto* state = new ConfigRead;
    return *state;
}

}  // namespace

asio::awaitable<void> RefreshAppConfig(bool force) {
    auto& state = configRead();
    uint64_t read = 0;
    {
        std::lock_guard lock(state.mutex);
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - state.last < Timeouts::current().configReadGate) co_return;
        // The gate restarts before asking, so a failed read also waits its turn.
        state.last = now;
        read = ++state.started;
    }
    auto reading = api::GetSetting();
    auto reply = co_await std::move(reading);
    if (!reply) co_return;
    auto& settings = Settings::instance();
    std::lock_guard lock(state.mutex);
    // Reads overlap: an answer to an older one never replaces a newer one's.
    if (read < state.applied) co_return;
    state.applied = read;
    settings.upstreamMultiplexing = reply->DefaultProtocol == "smux";
    settings.directSocks5Disabled = reply->DisableSocks5;
}

asio::awaitable<void> DidSetAipInfo() {
    co_await RefreshAppConfig(true);
}

void resetServiceConfigForTesting() {
    auto& state = configRead();
    std::lock_guard lock(state.mutex);
    state.last = std::chrono::steady_clock::now();
}

}  // namespace zantaro::core
