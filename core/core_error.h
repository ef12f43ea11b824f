// Why a forward failed: its kind, carried as data through the core, and its
// detail. The kind becomes text only where the error leaves the core (the
// application's proxy-error packets, the local API's replies, the log), as
// "<kind's wire name>@<detail>", the form the application reads.
#pragma once

#include "zantaro/error_kinds.h"
#include "zantaro/expected.h"

#include <string>
#include <string_view>

namespace zantaro::core {

using ErrorKind = error_kinds::Kind;

struct CoreError {
    ErrorKind kind = ErrorKind::ReqProxyConfig;
    std::string detail;
};

// "req_proxy_config_error", "create_proxy_error", "bind_port_error",
// "port_waiting_error".
std::string_view wireName(ErrorKind kind);

// "bind_port_error@listen tcp 127.0.0.1:60001: Address already in use".
std::string wireText(const CoreError& error);

// Why a forward failed, in words for whoever reads it (a script's reply, the
// log): "the service did not give the proxy: Insufficient Balance (400)".
std::string describe(const CoreError& error);

// What the service said: its refusal as "Insufficient Balance (400)", any
// other text as it is.
std::string serviceText(std::string_view detail);

template <typename T>
using CoreResult = Expected<T, CoreError>;

}  // namespace zantaro::core
