// A saved forward that waits for its port (another program held it when the
// forward was to come back), and how the core tells of it: the reason a new
// forward on that port is refused, and the list the application shows.
#pragma once

#include "mgr/proxy_config.h"

#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core {

struct WaitingForward {
    ProxyConfig record;
    // "name (pid N)" of the program that held the port; empty when unknown.
    std::string holder;
    // Why it waits where that names no program: its address is not one of
    // this machine's now, say. Empty otherwise.
    std::string why;
};

// The waiting forward of `record`, its port busy for `cause` (as
// busyPortCauses says it; empty when not learnt).
WaitingForward waitingForward(ProxyConfig record, std::string_view cause);

// The proxy a waiting forward carries, as a person knows it: its service id
// and public address.
std::string waitingProxyName(const WaitingForward& waiting);

// Why a new forward may not take the port: "kept for the saved forward of
// proxy ... , which waits for the port (held by ...); free the port first
// to replace it", or its `why` in place of the holder.
std::string waitingRefusal(const WaitingForward& waiting);

// A JSON array of the waiting forwards, each with "index", "proxy_id",
// "origin_id", "public_ip", "city", "country_code", "address", "holder" and,
// where it says something, "why" (no login), or null when none waits.
std::string encodeWaitingForwards(const std::vector<WaitingForward>& waiting);

}  // namespace zantaro::core
