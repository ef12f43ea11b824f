/*
 * Writes the kit's lines to standard output, each after a time prefix, and lets debug lines
 * through only while one process-wide flag is set.
 */
#include "kit/base/kit_console.h"

#include "log_text.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace zantaro::kit {
namespace {

// A function-local static, so the environment is read once, at the first call of either
// debugLinesWanted or setDebugLinesWanted, and that first read is thread-safe.
std::atomic<bool>& debugLines() {
    static std::atomic<bool> wanted{qEnvironmentVariableIntValue("ZANTARO_DEBUG_LOG") != 0};
    return wanted;
}

}  // namespace

void KitConsole::printLine(const QString& line) {
    const std::string text = platform::lineTime() + line.toStdString() + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed after every line so that output piped to a file or another process arrives at once,
    // not when the buffer fills.
    std::fflush(stdout);
}

void KitConsole::debugLine(const QString& line) {
    if (debugLinesWanted()) printLine(line);
}

bool KitConsole::debugLinesWanted() {
    // Relaxed ordering is enough because the flag guards no other data.
    return debugLines().load(std::memory_order_relaxed);
}

void KitConsole::setDebugLinesWanted(bool wanted) {
    debugLines().store(wanted, std::memory_order_relaxed);
}

}  // namespace zantaro::kit
