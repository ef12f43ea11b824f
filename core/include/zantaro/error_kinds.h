// The names of the kinds of a failed forward as they cross from the core to
// the application ("<name>@<detail>" on the app channel and in the local
// API's replies): the core writes them, the application reads them back into
// a kind. Stored nowhere; a name kept is a reader kept.
#pragma once

#include <string_view>

namespace zantaro::error_kinds {

inline constexpr std::string_view reqProxyConfig = "req_proxy_config_error";
inline constexpr std::string_view createProxy = "create_proxy_error";
inline constexpr std::string_view bindPort = "bind_port_error";
inline constexpr std::string_view portWaiting = "port_waiting_error";

// A refusal by the service in the detail of reqProxyConfig:
// "status:<code>|message:<text>".
inline constexpr std::string_view statusField = "status:";
inline constexpr std::string_view messageField = "|message:";

}  // namespace zantaro::error_kinds
