// What the core has on one port: the socket it holds there, the instance that
// serves it, and the forward's record, kept together so they never disagree.
#pragma once

#include "mgr/port_sockets.h"
#include "mgr/proxy_config.h"

#include <memory>
#include <optional>
#include <string>

namespace zantaro::core {

class SProxy;

// A port without a slot is free: the core has no socket on it and keeps no
// forward for it. The others:
//
//   state      sockets    instance   record
//   Held       yes        -          -      bound, refusing clients, kept for the next forward
//   Forwarded  yes        yes        yes    listening; the instance serves it
//   Waiting    maybe      -          yes    a saved forward whose port another program held
//                                           at a restore; the core holds the port once it is
//                                           free, until the forward comes back
enum class PortState { Free, Held, Forwarded, Waiting };

struct PortSlot {
    // The port's sockets and their one owner (port_sockets.h); shared with
    // whoever is in the middle of an operation on them.
    std::shared_ptr<PortSockets> sockets;
    std::shared_ptr<SProxy> instance;
    std::optional<ProxyConfig> record;
    // Why the port was busy when its saved forward began to wait, as
    // busyPortCauses says it ("held by nginx (pid 812)", or that its address
    // is not one of this machine's now); empty while not learnt.
    std::string cause;

    PortState state() const {
        if (instance) return PortState::Forwarded;
        if (record) return PortState::Waiting;
        return sockets ? PortState::Held : PortState::Free;
    }
};

}  // namespace zantaro::core
