// The close lines of the clients a port refused, within the refusal log's
// allowance (zantaro/refusal_log.h): a client that loops on a wrong login
// or a broken handshake leaves the first few lines of each interval and one
// count of the rest, written when the interval ends.
#pragma once

#include "utils/connection_id.h"

#include <string_view>

namespace zantaro::core::proxy {

void logRefusedClient(ConnectionId connection, std::string_view line);

// Starts the allowance afresh, as at the process's start: tests that run one
// after another in a process each begin with a full allowance.
void forgetRefusedClientsForTesting();

}  // namespace zantaro::core::proxy
