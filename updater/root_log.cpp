/*
 * Escapes the line first, then hands it to the sink when one is set, otherwise to standard error.
 */
#include "root_log.h"

#include "log_text.h"

#include <iostream>
#include <string>

namespace zantaro::updater {

void writeRootLog(const LogSink& sink, std::string_view line) {
    const std::string escaped = platform::escapedForLog(line);
    if (sink) {
        sink(escaped);
        return;
    }
    std::cerr << escaped << std::endl;
}

}  // namespace zantaro::updater
