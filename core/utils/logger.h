// The core's one logger: lines to standard error with the local date and time
// in front, and the few messages that go to standard output as they are.
#pragma once

#include "utils/connection_id.h"

#include <functional>
#include <string>
#include <string_view>

namespace zantaro::core::log {

// "2026/12/13 08:10:47 <message>\n" on standard error. Lines carry text from
// outside (request targets, hosts, user names, the service's messages), so
// the message goes out escaped (platform::escapedForLog): no byte of it can
// drive the terminal, end the line or hide what follows.
void line(std::string_view message);

// A line about one client connection, its id in front:
// "2026/12/13 08:10:47 [c42] <message>\n". Without an id, as line(message).
void line(ConnectionId connection, std::string_view message);

// A line that the log's own format breaks after `first` (a crash line and
// its trace): both parts escaped, a line feed between them.
void brokenLine(ConnectionId connection, std::string_view first, std::string_view second);

// The message as given after the date, as every line starts, on standard
// output: outside text in it is escaped by the caller.
void out(std::string_view message);

// The same on standard error (no line end added): outside text in it is
// escaped by the caller.
void err(std::string_view message);

// Tests capture what the core writes. The sink sees every line, output or
// error, after it is written (a log line without its date and line end, a
// connection's id included); pass an empty function to stop capturing.
enum class Stream { Log, Out, Err };
using Sink = std::function<void(Stream, std::string_view)>;
void setSinkForTesting(Sink sink);

// Masks a secret for a log line: its length and an MD5 digest, never the text.
std::string maskSecret(std::string_view secret);

}  // namespace zantaro::core::log
