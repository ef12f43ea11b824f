// The kinds of a failed forward and their names as they cross from the core
// to the application ("<name>@<detail>" on the app channel and in the local
// API's replies): the core writes a kind's name, the application reads it
// back into the same kind. Stored nowhere; a name kept is a reader kept.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace zantaro::error_kinds {

enum class Kind {
    ReqProxyConfig,  // the service did not give the proxy's connection data
    CreateProxy,     // the forward's upstream or listen address is unusable
    BindPort,        // the port could not be listened on
    PortWaiting,     // the port is kept for a saved forward that waits for it
};

// Every kind with its name, in the order of the enumeration.
inline constexpr std::array<std::pair<Kind, std::string_view>, 4> names{{
    {Kind::ReqProxyConfig, "req_proxy_config_error"},
    {Kind::CreateProxy, "create_proxy_error"},
    {Kind::BindPort, "bind_port_error"},
    {Kind::PortWaiting, "port_waiting_error"},
}};

constexpr std::string_view nameOf(Kind kind) {
    return names[static_cast<std::size_t>(kind)].second;
}

static_assert([] {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (static_cast<std::size_t>(names[i].first) != i) return false;
    }
    return true;
}(), "names lists every kind in the order of the enumeration");

// A refusal by the service in the detail of reqProxyConfig is written and
// read by zantaro/service_refusal.h.

}  // namespace zantaro::error_kinds
