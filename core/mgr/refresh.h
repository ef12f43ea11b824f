// Automatic refresh of failed upstreams: a port whose upstream fails is given
// a fresh one from the service within the user's limits.
#pragma once

#include "proxy/wire/credentials.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

namespace zantaro::core {

class SProxy;

// Why the last refresh was refused (the last-cancel-reason setting).
enum class RefreshCancel : int64_t {
    SwitchOff = 1,
    NoRecord = 2,
    RateLimited = 3,
    TooEarly = 4,
    CountLimited = 5,
    NoReplacement = 6,
    NoInstance = 7,
};

// The port's upstream failed: replace it when the user's limits allow. Calls
// for one port while a run is in progress share its result. `reporter` is the
// instance whose connection failed (none: the port's instance at the call);
// a report from an instance the port no longer runs changes nothing. With
// `ok` (the instance's health test passed) the port is only marked online.
boost::asio::awaitable<std::optional<proxy::Credentials>> OnProxyError(int64_t port, bool ok,
                                                                       const SProxy* reporter = nullptr);

}  // namespace zantaro::core
