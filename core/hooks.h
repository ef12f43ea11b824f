// Process-wide hooks that connect the core's parts at run time. They are empty
// until the application calls SetRenewSetting; callers treat an empty hook as
// "no": no refresh, authentication off, credentials invalid.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zantaro::core {

class SProxy;

class Hooks {
public:
    // (local port, upstream works, the instance that saw it) -> a fresh
    // upstream was installed. Awaited on the reporting connection's executor.
    using ProxyErrorHook =
        std::function<boost::asio::awaitable<bool>(int64_t port, bool ok, const SProxy* reporter)>;
    using AuthEnabledHook = std::function<bool()>;
    using AuthCheckHook = std::function<bool(const std::string& user, const std::string& password)>;

    static Hooks& instance();

    void install(ProxyErrorHook onProxyError, AuthEnabledHook authEnabled, AuthCheckHook authCheck);
    void clear();

    // Each call reads the current hook; an empty hook answers nothing.
    boost::asio::awaitable<std::optional<bool>> proxyError(int64_t port, bool ok, const SProxy* reporter) const;
    bool authEnabled() const;
    bool authValid(const std::string& user, const std::string& password) const;

private:
    mutable std::mutex mutex_;
    ProxyErrorHook proxyError_;
    AuthEnabledHook authEnabled_;
    AuthCheckHook authCheck_;
};

}  // namespace zantaro::core
