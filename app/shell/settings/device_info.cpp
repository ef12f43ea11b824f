/*
 * Builds the device-information JSON for the service from the device id, the version, the build
 * number and the platform's SystemInfo. The fixed members are the same on every installation. The
 * system members come from SystemInfo, with fallbacks when its text is empty. The members are
 * written in a fixed order as compact text.
 */
#include "shell/settings/device_info.h"

#include <nlohmann/json.hpp>

namespace zantaro::shell {
namespace {

// Fixed on every installation; the service only checks their shape.
constexpr const char* kDeviceFingerprint = "480215739264158";
constexpr const char* kOsIncremental = "480215739";
constexpr const char* kAppBundleId = "com.halvix.zantaro.mac";

// An empty text gives the fallback, and any other text is kept as it is.
std::string orElse(const std::string& text, const std::string& fallback) {
    return text.empty() ? fallback : text;
}

}  // namespace

QString makeDeviceInfoJson(const QString& deviceId, const QString& appVersion, const QString& buildNumber,
                           const platform::SystemInfo& system) {
    // An empty distribution becomes "Linux". The same value fills both the top-level deviceOs and
    // the one inside extraInfo.
    const std::string os = orElse(system.distribution, "Linux");
    nlohmann::ordered_json extra = {
        {"deviceOs", os},
        {"deviceFingerprint", kDeviceFingerprint},
        {"deviceSupportedAbis", {"abc", "cde"}},
        {"isEmulator", 0},
        {"isTablet", 0},
        {"appBundleId", kAppBundleId},
        {"appVersion", appVersion.toStdString()},
        {"osBuildNumber", buildNumber.toStdString()},
        {"osIncremental", kOsIncremental},
        {"osSecurityPath", system.version},
        {"deviceIsRoot", 0},
        {"deviceHardware", system.machine},
        {"deviceManufacture", orElse(system.vendor, os)},
        {"deviceModel", system.kernel},
    };
    nlohmann::ordered_json info = {
        {"ip", ""},
        {"city", ""},
        {"countryCode", ""},
        {"deviceId", deviceId.toStdString()},
        {"deviceOs", os},
        {"deviceType", ""},
        {"extraInfo", std::move(extra)},
    };
    // The output is compact, and invalid UTF-8 in the system strings is replaced rather than
    // making the dump throw.
    return QString::fromStdString(info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace zantaro::shell
