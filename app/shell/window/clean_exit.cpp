#include "shell/window/clean_exit.h"

#include "service/token_records.h"
#include "shell/base/console.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"

#include <QCoreApplication>

namespace zantaro::shell {

void leaveCleanly(CleanExitLimits limits) {
    if (!waitForCoreOrder(limits.coreCalls)) {
        console::printLine(QStringLiteral("zantaro: leaving with core calls still running"));
    }
    SZantaroCore::shared().safeExit();
    if (!service::TokenRecords::waitForSaves(limits.secrets)) {
        console::printLine(QStringLiteral("zantaro: leaving before the secrets store answered"));
    }
}

void leaveCleanlyOnQuit(QCoreApplication& app) {
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { leaveCleanly(); });
}

}  // namespace zantaro::shell
