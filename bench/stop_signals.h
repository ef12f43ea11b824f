// The helper programs of the benchmarks run until SIGINT or SIGTERM.
#pragma once

#include <pthread.h>
#include <csignal>

namespace zantaro::bench {

// Blocks the stop signals (before any thread starts, so only sigwait sees
// them) and ignores SIGPIPE; the set to wait for.
inline sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return stopSignals;
}

}  // namespace zantaro::bench
