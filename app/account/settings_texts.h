// The settings screen's own messages that the string tables lack: each says
// what is accepted or what happened.
#pragma once

#include "shell/settings/app_setting.h"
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
// says it: the switch alone does not ask for one. Without a login, who can
// use them depends on the address they serve on (`ipFormat`): loopback keeps
// them to this computer, any other address opens them to the network.
inline QString authOnText() {
    return QStringLiteral("Programs must give this user name and password to use the ports");
}
inline QString openPortsText(const QString& ipFormat) {
    if (shell::AppSetting::isLoopbackFormat(ipFormat)) {
        return QStringLiteral("the ports are open to every program on this computer");
    }
    return QStringLiteral(
               "the ports are open to every device on your network that can reach %1, as to every program on this "
               "computer")
        .arg(ipFormat.section(QLatin1Char(':'), 0, 0));
}
inline QString authWaitingText(const QString& ipFormat) {
    return QStringLiteral("Not on until a user name and password are set: ") + openPortsText(ipFormat);
}
inline QString authOffText(const QString& ipFormat) {
    const QString open = openPortsText(ipFormat);
    return open.left(1).toUpper() + open.mid(1);
}
inline QString authSwitchWaitingText() {
    return QStringLiteral("Not set");
}
// While the keyring keeps the saved password unread: the switch stays as the
// user left it, and the ports ask for a login no program has meanwhile.
inline QString authKeyringText() {
    return QStringLiteral("Waiting for the keyring to give the saved password: until then the ports let no program in");
}
inline QString authSwitchKeyringText() {
    return QStringLiteral("Waiting for keyring");
}

}  // namespace zantaro::account::texts
