/*
 * Backs the process-wide settings with one heap instance that is never destroyed. One mutex guards
 * the held port range together with the last refusal, and another guards local login, so each
 * group is read and written in step.
 */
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
    // A new range clears the refusal record, so a later refusal of the same ports counts as new
    // and is reported again.
    refusedRange_.reset();
    rangeRefusal_.clear();
}

bool Settings::noteRangeRefused(const PortRange& asked, const std::string& why) {
    std::lock_guard lock(rangeMutex_);
    // The ports decide it: a format written another way for the same place
    // (":%d", "127.0.0.1:%d") is the same range asked again.
    const bool again = refusedRange_ && refusedRange_->startPort == asked.startPort &&
                       refusedRange_->portCount == asked.portCount;
    refusedRange_ = asked;
    rangeRefusal_ = why;
    return !again;
}

std::string Settings::noRangeReason() const {
    std::lock_guard lock(rangeMutex_);
    // A valid held range gives no reason; otherwise the stored refusal, when there is one,
    // explains the gap.
    if (isPortRange(range_.startPort, range_.portCount)) return {};
    if (rangeRefusal_.empty()) return "no port range is set";
    return "no port range is held: " + rangeRefusal_;
}

std::string Settings::rangeRefusal() const {
    std::lock_guard lock(rangeMutex_);
    return rangeRefusal_;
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
    // The path is cut at its last slash: "data.bin" gives ".", "/data.bin" gives "/", and
    // "a/b/data.bin" gives "a/b".
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace zantaro::core
