// The device information that the service receives with the user's tokens:
// one JSON object whose members and fixed values the service expects. The
// members that name the system name this one: "deviceOs" the distribution,
// "osSecurityPath" its version, "deviceManufacture" its vendor (or the
// distribution when it names none), "deviceModel" the kernel and
// "deviceHardware" the machine.
#pragma once

#include "system_info.h"

#include <QString>

namespace zantaro::shell {

QString makeDeviceInfoJson(const QString& deviceId, const QString& appVersion, const QString& buildNumber,
                           const platform::SystemInfo& system);

}  // namespace zantaro::shell
