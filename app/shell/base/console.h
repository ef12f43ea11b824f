// The application's tagged lines on standard output ("[Core] setSetting",
// "auth success", ...) and its lines for the system log. Tests capture both.
#pragma once

#include <QString>

#include <functional>

namespace zantaro::shell::console {

// One line on standard output, flushed at once.
void printLine(const QString& line);
// A line for whoever debugs the application (object lifetimes, whole
// replies): printed only when ZANTARO_DEBUG_LOG=1 asks for it.
void debugLine(const QString& line);

// One line for the system log, tagged "Zantaro_OSLOG" (Qt's message handler
// routes it to the journal or to standard error).
void systemLog(const QString& line);

// A secret as a log line may show it: "md5:" and its digest, never the text.
QString maskSecret(const QString& secret);

enum class Stream { Output, SystemLog };
using Sink = std::function<void(Stream, const QString&)>;
// Every line is also handed to the sink; an empty function stops capturing.
void setSinkForTesting(Sink sink);

}  // namespace zantaro::shell::console
