// The ports the core holds or is about to, beside the forwarding range,
// which no listener of the application may stand on; and the move of the
// window's link listener off them, the link in use kept.
#pragma once

#include "shell/core_link/loopback_port_pick.h"

namespace zantaro::shell {

// `range` and the other ports the core takes: the local API's port and the
// saved forwards' ports, read from the data file (a restore brings those
// back outside the range too).
AvoidedPorts withPortsOfTheCore(AvoidedPorts range);

// The window's link listener, where it stands on a port of `range` (a range
// about to be the core's), listens anew outside it and every other port
// the core takes; the core hears the new port in its call order.
void moveLinkOutside(const AvoidedPorts& range);

}  // namespace zantaro::shell
