// The saved settings as the core is handed them. Every value is read from
// the settings file as its declaration says (a default for a gap, a number
// kept within its bounds), so each road that hands settings over (the
// start-up, a save or a switch on the settings screen, the local API's
// fallback) sends the core the same thing for the same file.
#pragma once

#include <QString>
#include <QtGlobal>

namespace zantaro::shell::settings {

// The groups of settings that reach the core together.
enum class CoreSettings {
    portRange,  // start port, port count, address format, both protocols
    renewal,    // automatic refresh: on or off, seconds between, how many
    proxyAuth,  // the login clients of the forwarded ports must give
    protocol,   // whether forwards take the new upstream protocol
    apiPort,    // the port the local API serves on (it starts there)
};

struct Renewal {
    bool enabled = false;
    qint64 seconds = 0;
    qint64 countLimit = 0;

    bool operator==(const Renewal&) const = default;
};
Renewal savedRenewal();

// On only with the switch on and both a user name and a password saved.
struct ProxyAuth {
    bool enabled = false;
    QString user;
    QString password;  // from the secrets store
    // Switched on with a user name, but the keyring did not answer for the
    // password, which may well be saved: never "none". The core holds a
    // login no client can meet until it is read.
    bool passwordUnread = false;

    bool operator==(const ProxyAuth&) const = default;
};
// Reads the secrets store, which may wait for the keyring one limit: never
// on the interface thread nor on the ordered core-call thread.
ProxyAuth savedProxyAuth();
// The same with the password the store was just given: reads no secret.
ProxyAuth savedProxyAuth(const QString& storedPassword);

// The saved login `auth`, as savedProxyAuth read it before, handed over as
// a start does and as the wait for the keyring ends: with the switch on,
// the login, or the wait's while the password is unread; half a login
// protects nothing, so the switch is saved as off. The core starts with its
// login off: nothing is handed over then unless it holds the wait's. On the
// ordered core-call thread; never waits for the keyring.
void handSavedLoginToCore(const ProxyAuth& auth);

// Hands the core `auth`, or the wait's login while its password is unread.
// Answers whether the saved login is on.
bool handToCore(const ProxyAuth& auth);

// Reads `group` as saved and hands it to the core on the caller's thread
// (never the interface thread: the core may hold a call while a list forward
// asks the service). The one road from the settings to the core. The proxy
// login's group reads the secrets store: never on the ordered core-call
// thread, which hands over a login read before (handToCore(ProxyAuth)). Answers
// whether the core took a port range; whether authentication is on for the
// proxy login; whether the local API serves on the saved port (a start
// there, unless it serves there already); true for the others.
bool handToCore(CoreSettings group);

}  // namespace zantaro::shell::settings
