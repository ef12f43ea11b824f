#include "clean_exit.h"

#include "console.h"
#include "core_call_queue.h"
#include "szantaro_core.h"
#include "token_records.h"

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
