// The exported C functions: the only way into the core. Each one copies its
// arguments, makes sure the core's loop has started, and hands over to the
// part that does the work.
#include "zantaro_core.h"

#include "api_server/api_server.h"
#include "app_channel.h"
#include "c_args.h"
#include "hooks.h"
#include "local_proxy.h"
#include "mgr/data_file.h"
#include "mgr/forwards.h"
#include "mgr/port_owner.h"
#include "mgr/port_retry.h"
#include "mgr/refresh.h"
#include "mgr/registry.h"
#include "mgr/restore.h"
#include "mgr/service_config.h"
#include "mgr/waiting_forward.h"
#include "runtime.h"
#include "service_url.h"
#include "settings.h"
#include "utils/history_file.h"
#include "utils/debug_lines.h"
#include "utils/logger.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace zantaro::core;

namespace {

// Every export first waits until the core's start has finished.
Settings& ready() {
    Runtime::instance();
    DataFile::instance().followRegistry();
    retryPortsTheRegistryNames();
    return Settings::instance();
}

bool isTech(const std::string& tech) {
    return tech == "http" || tech == "sock";
}

// A port argument below the start port is an index into the range.
int64_t indexedPort(int64_t port) {
    return portFromIndex(port, Settings::instance().startPort());
}

// The port of a forward, for the calls that act on one: a forward the range
// left behind below its start, running or waiting for its port, is named by
// its own port (an index is never a port that carries a forward of its own);
// any other argument follows the index rule.
int64_t forwardedPort(int64_t port) {
    auto& registry = Registry::instance();
    if (port < Settings::instance().startPort() && (registry.IsInstanceRunning(port) || registry.isWaiting(port))) {
        return port;
    }
    return indexedPort(port);
}

ListFilter listFilter(const char* countryCode, int64_t countryCodeLen, const char* state, int64_t stateLen,
                      const char* city, int64_t cityLen, const char* isp, int64_t ispLen, const char* zipCode,
                      int64_t zipCodeLen, const char* plan, int64_t planLen) {
    return {copyText(countryCode, countryCodeLen),
            copyText(state, stateLen),
            copyText(city, cityLen),
            copyText(isp, ispLen),
            copyText(zipCode, zipCodeLen),
            copyText(plan, planLen)};
}

// A forward the window asks for while no range is held is refused with
// why, to the request (`requestKey`: the proxy's id or the list's key) and in
// the terminal; false when a range is held.
bool refusedForNoRange(const std::string& requestKey, bool list) {
    const std::string reason = Settings::instance().noRangeReason();
    if (reason.empty()) return false;
    log::line("Forward refused: " + reason);
    channel::SendProxyError(requestKey + ":" + wireText({ErrorKind::BindPort, reason}));
    if (list) channel::SendForwardListCompleted(requestKey);
    return true;
}

// The proxy-error hook: the refresh is awaited where the failing connection
// runs, so a report never holds a thread while the service is asked.
asio::awaitable<bool> onProxyErrorHook(int64_t port, bool ok, const SProxy* reporter) {
    auto refreshing = OnProxyError(port, ok, reporter);
    co_return (co_await std::move(refreshing)).has_value();
}

}  // namespace

extern "C" {

char* GetListForward(void) {
    ready();
    return returnText(encodeProxyConfigs(Registry::instance().GetConfigs()));
}

char* GetWaitingForwards(void) {
    ready();
    return returnText(encodeWaitingForwards(Registry::instance().waitingForwards()));
}

char* GetWaitingForward(int64_t port) {
    ready();
    std::vector<WaitingForward> waiting;
    if (auto forward = Registry::instance().waitingAt(port)) waiting.push_back(std::move(*forward));
    return returnText(encodeWaitingForwards(waiting));
}

void StopAll(void) {
    ready();
    runBlocking(Registry::instance().StopProxy());
    // The data file is empty when this returns: a sign-in right after may
    // restore, or put an account's kept file in its place, at once.
    DataFile::instance().waitForWrites();
    api_server::ApiServer::instance().Stop();
}

uint8_t SetSetting(int64_t startPort, int64_t portCount, const char* addressFormat, int64_t addressFormatLen,
                   const char* clientTech, const char* serverTech) {
    auto& settings = ready();
    std::string format = copyText(addressFormat, addressFormatLen);
    std::string client = copyFourByteText(clientTech);
    std::string server = copyFourByteText(serverTech);
    if (!isTech(client) || !isTech(server)) return 0;
    // A range with port 0 would hold ports the kernel picks; one past 65535
    // would be walked to no end under the manager lock.
    if (!isPortRange(startPort, portCount)) return 0;
    settings.clientTech.set(client);
    settings.serverTech.set(server);
    runBlocking(Registry::instance().ChangeSetting(startPort, portCount, std::move(format)));
    // The local API follows the forwards to the new address.
    api_server::ApiServer::instance().followAddressFormat();
    return 1;
}

void SetAPIToken(const char* accessToken, int64_t accessTokenLen, const char* refreshToken, int64_t refreshTokenLen,
                 const char* deviceInfo, int64_t deviceInfoLen) {
    auto& settings = ready();
    std::string access = copyText(accessToken, accessTokenLen);
    settings.refreshToken.set(copyText(refreshToken, refreshTokenLen));
    settings.deviceInfo.set(copyText(deviceInfo, deviceInfoLen));
    // The token itself never reaches a log: only a digest that tells two apart.
    if (log::debugLinesWanted()) log::out("Authorization: Bearer " + log::maskSecret(access) + "\n");
    settings.accessToken.set(std::move(access));
}

uint8_t CheckFreePort(int64_t port) {
    ready();
    return Registry::instance().CheckFreePort(port) ? 1 : 0;
}

uint8_t CreateLocalHost(int64_t port, const char* proxyId, int64_t proxyIdLen, const char* clientCountryCode,
                        int64_t clientCountryCodeLen, const char* plan, int64_t planLen) {
    ready();
    if (refusedForNoRange(copyText(proxyId, proxyIdLen), false)) return 0;
    return CreateLocalProxy(indexedPort(port), copyText(proxyId, proxyIdLen),
                            copyText(clientCountryCode, clientCountryCodeLen), copyText(plan, planLen))
               ? 1
               : 0;
}

uint8_t CreateListLocalHost(const char* key, int64_t keyLen, const char* countryCode, int64_t countryCodeLen,
                            const char* state, int64_t stateLen, const char* city, int64_t cityLen, const char* isp,
                            int64_t ispLen, const char* zipCode, int64_t zipCodeLen, const char* plan, int64_t planLen,
                            int64_t number) {
    return CreateListLocalHostV2(key, keyLen, countryCode, countryCodeLen, state, stateLen, city, cityLen, isp, ispLen,
                                 zipCode, zipCodeLen, plan, planLen, number, -1);
}

uint8_t CreateListLocalHostV2(const char* key, int64_t keyLen, const char* countryCode, int64_t countryCodeLen,
                              const char* state, int64_t stateLen, const char* city, int64_t cityLen, const char* isp,
                              int64_t ispLen, const char* zipCode, int64_t zipCodeLen, const char* plan,
                              int64_t planLen, int64_t number, int64_t listMode) {
    ready();
    std::string requestKey = copyText(key, keyLen);
    if (refusedForNoRange(requestKey, true)) return 0;
    ListFilter filter = listFilter(countryCode, countryCodeLen, state, stateLen, city, cityLen, isp, ispLen, zipCode,
                                   zipCodeLen, plan, planLen);
    ListForwardResult result =
        listMode == -1
            ? runBlocking(CreateListLocal(std::move(requestKey), std::move(filter), number, 0))
            : runBlocking(CreateListLocalToday(listMode, std::move(requestKey), std::move(filter), number, 0));
    tellListOutcome(result);
    return result.endpoints.empty() ? 0 : 1;
}

uint8_t KillInstance(int64_t port) {
    ready();
    return runBlocking(Registry::instance().KillInstance(forwardedPort(port))) ? 1 : 0;
}

uint8_t KillInstances(const int64_t* ports, int64_t count) {
    ready();
    if (count < 0 || (count > 0 && ports == nullptr)) return 0;
    std::vector<int64_t> each(ports, ports + count);
    for (int64_t& port : each) port = forwardedPort(port);
    return runBlocking(Registry::instance().KillInstances(std::move(each))) ? 1 : 0;
}

uint8_t IsIntanceRuning(int64_t port) {
    ready();
    return Registry::instance().IsInstanceRunning(forwardedPort(port)) ? 1 : 0;
}

uint8_t TestHost(int64_t port) {
    ready();
    return runBlocking(Registry::instance().TestProxy(forwardedPort(port))) ? 1 : 0;
}

void KillPort(int64_t port) {
    ready();
    zantaro::core::KillPort(port);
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

void MoveComunicate(int64_t port) {
    ready();
    channel::AppChannel::instance().moveTo(port);
}

char* GetSavedPorts(void) {
    const auto& settings = ready();
    const std::string path = settings.dataFilePath.get();
    const std::string key = settings.dataFileKey.get();
    auto saved = path.empty() ? std::nullopt : loadDataFile(path, key);
    if (!saved && !path.empty()) saved = loadDataFile(path + ".back", key);
    nlohmann::json ports = nlohmann::json::array();
    for (const ProxyConfig& record : saved.value_or(std::vector<ProxyConfig>{})) ports.push_back(record.Index);
    return returnText(ports.dump());
}

uint8_t StartHTTP(int64_t port) {
    ready();
    return api_server::ApiServer::instance().StartHTTP(port) ? 1 : 0;
}

void StopHTTP(void) {
    ready();
    api_server::ApiServer::instance().Stop();
}

char* GetHttpState(void) {
    ready();
    return returnText(api_server::ApiServer::instance().stateText());
}

char* GetPortRange(void) {
    const auto& settings = ready();
    const PortRange held = settings.portRange();
    const bool holds = isPortRange(held.startPort, held.portCount);
    nlohmann::json state;
    state["start"] = holds ? held.startPort : 0;
    state["count"] = holds ? held.portCount : 0;
    state["refused"] = settings.rangeRefusal();
    return returnText(state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void SetSaveFile(const char* path, int64_t pathLen) {
    ready().dataFilePath.set(copyText(path, pathLen));
}

void RestoreData(const char* path, int64_t pathLen) {
    ready().dataFilePath.set(copyText(path, pathLen));
    spawnTask("RestoreData", zantaro::core::RestoreData());
}

void SetAPIHostURL(const char* url, int64_t urlLen) {
    auto& settings = ready();
    std::string text = copyText(url, urlLen);
    if (!isAllowedServiceUrl(text)) {
        log::line("SetAPIHostURL refused: the service must be reached over https (plain http only on loopback)");
        return;
    }
    settings.serviceBaseUrl.set(std::move(text));
    spawnTask("DidSetAipInfo", DidSetAipInfo());
}

void SetClientCountryCode(const char* code, int64_t codeLen) {
    ready().clientCountryCode.set(copyText(code, codeLen));
}

uint8_t TestEnv(void) {
    ready();
    return runBlocking(Registry::instance().TestEnv()) ? 1 : 0;
}

int64_t GetPIDByPort(int64_t port) {
    ready();
    return zantaro::core::GetPIDByPort(port);
}

int64_t GetPID(void) {
    return static_cast<int64_t>(::getpid());
}

void CleanHistory(void) {
    ready();
    History::instance().CleanHistory();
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
    Hooks::instance().install(&onProxyErrorHook, &Registry::IsEnableProxyAuth, &Registry::ValidProxyAuth);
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

void SafeExit(void) {
    ready();
    DataFile::instance().SafeExit();
}

}  // extern "C"
