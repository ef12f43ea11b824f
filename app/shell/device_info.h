// The device information that the service receives with the user's tokens:
// one JSON object whose members and fixed values the service expects.
#pragma once

#include <QString>

namespace zantaro::shell {

QString makeDeviceInfoJson(const QString& deviceId, const QString& appVersion, const QString& buildNumber);

}  // namespace zantaro::shell
