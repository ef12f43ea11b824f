// Root's log: the updater's lines, with the outside text they carry (a
// peer's executable path, a requested folder) written as the core writes
// its own (platform/log_text.h), to a sink or to standard error, which
// systemd keeps in the journal.
#pragma once

#include <functional>
#include <string_view>

namespace zantaro::updater {

using LogSink = std::function<void(std::string_view)>;

// One line, escaped; to standard error when `sink` is empty.
void writeRootLog(const LogSink& sink, std::string_view line);

}  // namespace zantaro::updater
