#include "kit/base/kit_console.h"

#include <QtGlobal>

#include <cstdio>

namespace zantaro::kit {

void KitConsole::printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void KitConsole::debugLine(const QString& line) {
    if (debugLinesWanted()) printLine(line);
}

bool KitConsole::debugLinesWanted() {
    return qEnvironmentVariableIntValue("ZANTARO_DEBUG_LOG") != 0;
}

}  // namespace zantaro::kit
