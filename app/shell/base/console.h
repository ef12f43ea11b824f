// The application's tagged lines on standard output ("[Core] setSetting",
// "update auth proxy", ...) and its lines for the system log, each escaped as the
// core's log lines are (platform/log_text.h): text from outside in a line
// never reaches the terminal or the journal raw. Tests capture both, as
// written.
#pragma once

#include "service/service_error.h"

#include <QString>

#include <functional>

namespace zantaro::shell::console {

// One line on standard output, flushed at once.
void printLine(const QString& line);
// A line for whoever debugs the application (object lifetimes, whole
// replies): printed only when ZANTARO_DEBUG_LOG=1 asks for it.
void debugLine(const QString& line);

// A line that reports what `subject` holds now (`state`: any text that
// changes with it, such as the reply it came from): printed when the state
// changed since the last such line, a debug line when it is the same, so a
// periodic refresh that changed nothing leaves the terminal quiet.
void printState(const QString& subject, const QString& state, const QString& line);

// `prefix` and what a request to the service met. A request refused for
// its tokens (nobody signed in, or the session over, whose end has its own
// line) is a debug line only.
void printRequestError(const service::ServiceError& error, const QString& prefix = QStringLiteral("ERROR: "));

// One line for the system log, tagged "Zantaro_OSLOG" (Qt's message handler
// routes it to the journal or to standard error).
void systemLog(const QString& line);

// A secret as a log line may show it: "md5:" and its digest, never the text.
QString maskSecret(const QString& secret);

enum class Stream { Output, SystemLog };
using Sink = std::function<void(Stream, const QString&)>;
// Every line is also handed to the sink; an empty function stops capturing.
void setSinkForTesting(Sink sink);
// Every subject's next state line prints again, as at the process's start.
void forgetPrintedStatesForTesting();

}  // namespace zantaro::shell::console
