// The settings screen's own messages that the string tables lack: each says
// what is accepted or what happened.
#pragma once

#include "shell/settings/settings_keys.h"

#include <QString>

namespace zantaro::account::texts {

inline QString portRangeRefused() {
    namespace settings = shell::settings;
    return QStringLiteral(
               "Ports must lie between %1 and %2: a Start Port of %1 or more, 0 to %3 ports, the last port at most %2")
        .arg(settings::tcpPorts.lowest)
        .arg(settings::tcpPorts.highest)
        .arg(settings::limitPort.field.highest.value);
}
inline QString loginItemNotWritten() {
    return QStringLiteral("Zantaro could not add itself to the programs started at log-in");
}
inline QString passwordNotStored() {
    return QStringLiteral("The password could not be saved in the secrets store; the setting is not applied");
}
inline QString launcherMissing() {
    return QStringLiteral("Zantaro cannot start at log-in: its launcher (zantaro-launcher) is not installed beside it");
}
inline QString loginItemNotRemoved() {
    return QStringLiteral("Zantaro could not remove itself from the programs started at log-in");
}

// What the forwarded ports do about a login, as the proxy authentication row
// says it: the switch alone does not ask for one.
inline QString authOnText() {
    return QStringLiteral("Programs must give this user name and password to use the ports");
}
inline QString authWaitingText() {
    return QStringLiteral(
        "Not on until a user name and password are set: the ports are open to every program on this computer");
}
inline QString authOffText() {
    return QStringLiteral("The ports are open to every program on this computer");
}
inline QString authSwitchWaitingText() {
    return QStringLiteral("Not set");
}

}  // namespace zantaro::account::texts
