/*
 * Runs the shutdown waits in order: the login saves and the queued core calls under one shared
 * deadline, then the core's safe exit, then the token store's pending writes under their own
 * limit.
 */
#include "shell/window/clean_exit.h"

#include "service/token_records.h"
#include "shell/base/console.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/proxy_login_secret.h"
#include "shell/core_link/szantaro_core.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace zantaro::shell {

namespace {

std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point until) {
    // Clamped at zero: if the login saves used up the whole limit, the core wait gets 0 ms rather
    // than a negative duration.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

void leaveCleanly(CleanExitLimits limits) {
    // A proxy login's password just set is saved beside the core calls and
    // shares their limit; its hand-over joins them.
    const auto coreCallsUntil = std::chrono::steady_clock::now() + limits.coreCalls;
    const bool loginSaved = settings::waitForLoginSaves(limits.coreCalls);
    if (!waitForCoreOrder(leftUntil(coreCallsUntil))) {
        console::printLine(QStringLiteral("zantaro: leaving with core calls still running"));
    }
    SZantaroCore::shared().safeExit();
    // Both failures share one line, so a login save that missed the core-call limit is reported
    // here together with the secrets.
    if (!service::TokenRecords::waitForSaves(limits.secrets) || !loginSaved) {
        console::printLine(QStringLiteral("zantaro: leaving before the secrets store answered"));
    }
}

void leaveCleanlyOnQuit(QCoreApplication& app) {
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { leaveCleanly(); });
}

}  // namespace zantaro::shell
