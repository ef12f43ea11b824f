/*
 * Holds the three application callbacks for the whole process. Each query copies its hook under
 * the mutex and calls the copy unlocked, so a hook can run while install swaps in others; an empty
 * hook answers nullopt or false.
 */
#include "hooks.h"

namespace zantaro::core {

Hooks& Hooks::instance() {
    // Never deleted, so the instance stays usable during static destruction.
    static auto* hooks = new Hooks;
    return *hooks;
}

void Hooks::install(ProxyErrorHook onProxyError, AuthEnabledHook authEnabled, AuthCheckHook authCheck) {
    std::lock_guard lock(mutex_);
    proxyError_ = std::move(onProxyError);
    authEnabled_ = std::move(authEnabled);
    authCheck_ = std::move(authCheck);
}

void Hooks::clear() {
    install({}, {}, {});
}

boost::asio::awaitable<std::optional<bool>> Hooks::proxyError(int64_t port, bool ok, const SProxy* reporter) const {
    ProxyErrorHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = proxyError_;
    }
    if (!hook) co_return std::nullopt;
    auto reporting = hook(port, ok, reporter);
    // The copied hook stays in the coroutine frame until the awaited result arrives.
    co_return co_await std::move(reporting);
}

bool Hooks::authEnabled() const {
    AuthEnabledHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = authEnabled_;
    }
    return hook ? hook() : false;
}

bool Hooks::authValid(const std::string& user, const std::string& password) const {
    AuthCheckHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = authCheck_;
    }
    return hook ? hook(user, password) : false;
}

}  // namespace zantaro::core
