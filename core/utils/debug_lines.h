// Lines that are no event (raw dumps, digests of tokens, replies a request
// got) are for whoever debugs the core: written only when ZANTARO_DEBUG_LOG=1
// asks for them, as the application does with its own.
#pragma once

namespace zantaro::core::log {

// The environment is read once, at the first ask: a process that changed it
// later, beside the threads that read it here, would be undefined.
bool debugLinesWanted();
// Turns them on or off from now on, whatever the environment said (tests).
void setDebugLinesWanted(bool wanted);

}  // namespace zantaro::core::log
