// The settings screen's own messages that the string tables lack: each says
// what is accepted or what happened.
#pragma once

#include <QString>

namespace zantaro::account::texts {

inline QString portRangeRefused() {
    return QStringLiteral(
        "Ports must lie between 1 and 65535: a Start Port of 1 or more, 0 to 1000 ports, the last port at most 65535");
}
inline QString maxRefreshLimit() {
    return QStringLiteral("Maximum refresh must be -1 or more");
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

}  // namespace zantaro::account::texts
