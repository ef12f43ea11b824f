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
#include <vector>

namespace zantaro::home {

QString toastText(const QString& errorMessage);

// How long a toast showing `text` stays: 5 s, and for a longer text the time
// it takes to read it (a second, then 15 characters a second), at most 20 s.
std::chrono::milliseconds toastLifetime(const QString& text);

// What the toast shows: the newest message, and beside it, each on a line
// of its own, what other subjects say at the same time (the local API's
// wait and the saved forwards' at one start). A message of a subject
// replaces that subject's (a wait's end replaces the wait); one without a
// subject replaces everything.
class ToastContent {
public:
    // `type`: the kit's AppAlertType. `fresh`: the toast shows nothing now
    // (the last one went), so nothing of it stays.
    void add(const QString& message, int type, const QString& subject, bool fresh);
    // The messages as they came, a line each.
    QString message() const;
    // What the toast says of them (toastText of each), a line each.
    QString text() const;
    // An error while any message is one, else the newest message's type.
    int type() const;

private:
    struct Part {
        QString subject;
        QString message;
        int type = 0;
    };
    std::vector<Part> parts_;
};

}  // namespace zantaro::home
