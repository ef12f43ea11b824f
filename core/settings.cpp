#include "settings.h"

namespace zantaro::core {

Settings& Settings::instance() {
    static auto* settings = new Settings;
    return *settings;
}

PortRange Settings::portRange() const {
    std::lock_guard lock(rangeMutex_);
    return range_;
}

void Settings::setPortRange(PortRange range) {
    std::lock_guard lock(rangeMutex_);
    range_ = std::move(range);
}

Settings::LocalAuth Settings::localAuth() const {
    std::lock_guard lock(authMutex_);
    return auth_;
}

void Settings::setLocalAuth(LocalAuth auth) {
    // A switch on with a field empty protects nothing: the ports stay open
    // rather than ask for a login that means nothing.
    auth.enabled = auth.enabled && !auth.user.empty() && !auth.password.empty();
    std::lock_guard lock(authMutex_);
    auth_ = std::move(auth);
}

void Settings::resetForTesting() {
    setPortRange({});
    clientTech.set("http");
    serverTech.set("socks5");
    clientCountryCode.set("VN");
    serviceBaseUrl.set(kDefaultServiceBaseUrl);
    accessToken.set({});
    refreshToken.set({});
    deviceInfo.set({});
    dataFilePath.set({});
    dataFileKey.set(kDefaultDataFileKey);
    autoRefreshEnabled = false;
    refreshRateLimitSeconds = 5;
    refreshCountLimit = -1;
    lastRefreshCancelReason = -1;
    newProtocol = true;
    upstreamMultiplexing = false;
    directSocks5Disabled = false;
    setLocalAuth({});
}

std::string dataFolder() {
    std::string path = Settings::instance().dataFilePath.get();
    if (path.empty()) return {};
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace zantaro::core
