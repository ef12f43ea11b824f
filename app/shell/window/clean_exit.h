// What every way out of the application ends with: closing the window,
// "Exit" after a settings failure, SIGINT and SIGTERM. The core calls
// already queued run first (a sign-out's stop above all), with a proxy
// login's password just set, whose hand-over joins them; then the core
// stops writing its data file so every forward stays in it for the next
// start, then the secrets store's queued writes (a sign-out's removal of the
// tokens) reach it. Each wait is bounded: a stuck core call or keyring never
// holds the exit.
#pragma once

#include <chrono>

class QCoreApplication;

namespace zantaro::shell {

struct CleanExitLimits {
    std::chrono::milliseconds coreCalls{5000};
    std::chrono::milliseconds secrets{3000};
};

void leaveCleanly(CleanExitLimits limits = {});

// Runs `leaveCleanly` when `app` is about to quit.
void leaveCleanlyOnQuit(QCoreApplication& app);

}  // namespace zantaro::shell
