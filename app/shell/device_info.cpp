/*
 * Builds the device-information JSON text that the service receives, from the device id, the
 * application version and the build number. Every other member is a fixed value, and the members
 * come out in the order they are listed.
 */
#include "device_info.h"

#include <nlohmann/json.hpp>

namespace zantaro::shell {
namespace {

// Fixed on every installation; the service only checks their shape.
constexpr const char* kDeviceFingerprint = "480215739264158";
constexpr const char* kOsIncremental = "480215739";
constexpr const char* kAppBundleId = "com.halvix.zantaro.mac";

}  // namespace

QString makeDeviceInfoJson(const QString& deviceId, const QString& appVersion, const QString& buildNumber) {
    // ordered_json keeps the members in insertion order, so the dumped text always lists them
    // exactly as written here.
    nlohmann::ordered_json extra = {
        {"deviceOs", "MacOS"},
        {"deviceFingerprint", kDeviceFingerprint},
        {"deviceSupportedAbis", {"abc", "cde"}},
        {"isEmulator", 0},
        {"isTablet", 0},
        {"appBundleId", kAppBundleId},
        {"appVersion", appVersion.toStdString()},
        {"osBuildNumber", buildNumber.toStdString()},
        {"osIncremental", kOsIncremental},
        {"osSecurityPath", "12"},
        {"deviceIsRoot", 0},
        {"deviceHardware", "Device hardware"},
        {"deviceManufacture", "Apple"},
        {"deviceModel", "MacOs"},
    };
    nlohmann::ordered_json info = {
        {"ip", ""},
        {"city", ""},
        {"countryCode", ""},
        {"deviceId", deviceId.toStdString()},
        {"deviceOs", "MacOS"},
        {"deviceType", ""},
        {"extraInfo", std::move(extra)},
    };
    // A dump of -1 gives compact text on one line. The replace handler puts U+FFFD in place of
    // invalid UTF-8 in the Qt strings, where the default handler would throw.
    return QString::fromStdString(info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace zantaro::shell
