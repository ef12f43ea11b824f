// Lines that are no event (raw dumps, digests of tokens, replies a request
// got) are for whoever debugs the core: written only when ZANTARO_DEBUG_LOG=1
// asks for them, as the application does with its own.
#pragma once

namespace zantaro::core::log {

// Read at each call, so a test may turn it on and off.
bool debugLinesWanted();

}  // namespace zantaro::core::log
