// The text a toast shows, and for how long. A refused proxy request arrives
// from the core as "req_proxy_config_error@status:<code>|message:<text>": the
// toast shows only the service's text, or the generic apology when there is
// none; any other record of the core ("bind_port_error@<reason>") shows its
// reason alone, never the record, and a socket the core could not have in
// words ("Port 60001 can not be used: held by nginx (pid 812)"), as Settings
// says it. What it shows of a message is
// shell::displayedOutsideText of it:
// controls and invisible characters visible, its direction its own.
#pragma once

#include <QString>

#include <chrono>

namespace zantaro::home {

QString toastText(const QString& errorMessage);

// How long a toast showing `text` stays: 5 s, and for a longer text the time
// it takes to read it (a second, then 15 characters a second), at most 20 s.
std::chrono::milliseconds toastLifetime(const QString& text);

}  // namespace zantaro::home
