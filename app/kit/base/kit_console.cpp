#include "kit/base/kit_console.h"

#include "log_text.h"

#include <QtGlobal>

#include <cstdio>

namespace zantaro::kit {

void KitConsole::printLine(const QString& line) {
    const std::string text = platform::lineTime() + line.toStdString() + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void KitConsole::debugLine(const QString& line) {
    if (debugLinesWanted()) printLine(line);
}

bool KitConsole::debugLinesWanted() {
    return qEnvironmentVariableIntValue("ZANTARO_DEBUG_LOG") != 0;
}

}  // namespace zantaro::kit
