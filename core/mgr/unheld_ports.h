// Ports a range or address-format change could not have are said once the
// change is done: who keeps them is learnt in one look for them all, on the
// blocking pool, off the manager lock and off the road of the ports that
// serve, and said in one "Get port error" line; `named` then hears each
// port's cause (for the forwards that wait there).
#pragma once

#include "mgr/port_owner.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zantaro::core {

void tellUnheldPorts(std::vector<UnheldPort> ports, std::function<void(int64_t port, std::string cause)> named);

// Tests: waits until the ports told so far are said.
void waitForUnheldPortsToldForTesting();

}  // namespace zantaro::core
