// The exported C functions: the only way into the core. Each one copies its
// arguments, makes sure the core's loop has started, and hands over to the
// part that does the work.
#include "zantaro_core.h"

#include "app_channel.h"
#include "c_args.h"
#include "hooks.h"
#include "mgr/registry.h"
#include "runtime.h"
#include "service_url.h"
#include "settings.h"
#include "utils/logger.h"

#include <unistd.h>

using namespace zantaro::core;

namespace {

// Every export first waits until the core's start has finished.
Settings& ready() {
    Runtime::instance();
    return Settings::instance();
}

bool isTech(const std::string& tech) {
    return tech == "http" || tech == "sock";
}

}  // namespace

extern "C" {

uint8_t SetSetting(int64_t startPort, int64_t portCount, const char* addressFormat, int64_t addressFormatLen,
                   const char* clientTech, const char* serverTech) {
    auto& settings = ready();
    std::string format = copyText(addressFormat, addressFormatLen);
    std::string client = copyFourByteText(clientTech);
    std::string server = copyFourByteText(serverTech);
    if (!isTech(client) || !isTech(server)) return 0;
    settings.clientTech.set(client);
    settings.serverTech.set(server);
    runBlocking(Registry::instance().ChangeSetting(startPort, portCount, std::move(format)));
    return 1;
}

void SetAPIToken(const char* accessToken, int64_t accessTokenLen, const char* refreshToken, int64_t refreshTokenLen,
                 const char* deviceInfo, int64_t deviceInfoLen) {
    auto& settings = ready();
    std::string access = copyText(accessToken, accessTokenLen);
    settings.refreshToken.set(copyText(refreshToken, refreshTokenLen));
    settings.deviceInfo.set(copyText(deviceInfo, deviceInfoLen));
    // The token itself never reaches a log: only a digest that tells two apart.
    log::out("Authorization: Bearer " + log::maskSecret(access) + "\n");
    settings.accessToken.set(std::move(access));
}

uint8_t Comunicate(int64_t port, const char* token, int64_t tokenLen) {
    ready();
    std::string text = copyText(token, tokenLen);
    auto& channel = channel::AppChannel::instance();
    channel.setPacketHandler(
        [](uint8_t type, const std::string& payload) { Registry::instance().OnPacketTCP(type, payload); });
    channel.start(port, std::move(text));
    return 1;
}

void StopComunicate(void) {
    ready();
    channel::AppChannel::instance().stop();
}

void SetSaveFile(const char* path, int64_t pathLen) {
    ready().dataFilePath.set(copyText(path, pathLen));
}

void SetAPIHostURL(const char* url, int64_t urlLen) {
    auto& settings = ready();
    std::string text = copyText(url, urlLen);
    if (!isAllowedServiceUrl(text)) {
        log::line("SetAPIHostURL refused: the service must be reached over https (plain http only on loopback)");
        return;
    }
    settings.serviceBaseUrl.set(std::move(text));
}

void SetClientCountryCode(const char* code, int64_t codeLen) {
    ready().clientCountryCode.set(copyText(code, codeLen));
}

int64_t GetPID(void) {
    return static_cast<int64_t>(::getpid());
}

void SetNewProtocol(uint8_t flag) {
    ready().newProtocol = flag != 0;
}

uint8_t GetNewProtocol(void) {
    return ready().newProtocol ? 1 : 0;
}

int64_t EnableAutoRenew(uint8_t enabled) {
    ready().autoRefreshEnabled = enabled != 0;
    return 1;
}

int64_t SetRenewSetting(int64_t rateLimitSeconds, int64_t countLimit) {
    auto& settings = ready();
    settings.refreshRateLimitSeconds = rateLimitSeconds;
    settings.refreshCountLimit = countLimit;
    Hooks::instance().install({}, &Registry::IsEnableProxyAuth, &Registry::ValidProxyAuth);
    return 1;
}

uint8_t GetEnableAutoRenew(void) {
    return ready().autoRefreshEnabled ? 1 : 0;
}

int64_t GetAutoRefreshProxyRateLimit(void) {
    return ready().refreshRateLimitSeconds;
}

int64_t GetAutoRefreshProxyCountLimit(void) {
    return ready().refreshCountLimit;
}

int64_t GetLastResonCancelRefresh(void) {
    return ready().lastRefreshCancelReason;
}

void UpdateAuth(uint8_t enabled, const char* user, int64_t userLen, const char* password, int64_t passwordLen) {
    ready().setLocalAuth({enabled != 0, copyText(user, userLen), copyText(password, passwordLen)});
}

}  // extern "C"
