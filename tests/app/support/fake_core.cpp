/*
 * Backs each C entry point of the core with a hook on one process-wide FakeCore: the entry point
 * copies its arguments into a CoreCall, records it, then asks the fake for its answer. All state
 * sits behind one mutex, and answers a test has not set fall back to defaults: 1 for results,
 * "null" for the lists, false for per-port flags. Hold flags make CheckFreePort, TestHost and the
 * list-forward creators block on one condition variable until a test lifts them or calls reset,
 * and each of these records its call before it waits. Text answers are fresh heap blocks from
 * strdup or malloc; only GetListForward can hand back a null pointer.
 */
#include "app/support/fake_core.h"

#include "zantaro_core.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zantaro::test {

// Allocated once and never destroyed, so calls arriving during static destruction still find a
// live object.
FakeCore& FakeCore::instance() {
    static auto* core = new FakeCore;
    return *core;
}

void FakeCore::reset() {
    // Closed before taking the mutex, so the channel's shutdown never runs while other hooks are
    // locked out.
    channel_.close();
    std::lock_guard lock(mutex_);
    calls_.clear();
    results_.clear();
    forwardList_ = "null";
    lastForwardListBlock_ = nullptr;
    waitingForwards_ = "null";
    waitingListReads_ = 0;
    httpState_.reset();
    servedApiPort_ = 0;
    running_.clear();
    freePorts_.clear();
    holdCheckFreePort_ = false;
    testResults_.clear();
    holdTestHost_ = false;
    holdListForwards_ = false;
    connectOnComunicate_ = false;
    // Every hold was just cleared, so waking all waiters lets any blocked CheckFreePort, TestHost
    // or list-forward call finish.
    released_.notify_all();
}

// A copy taken under the lock, so a test can inspect it while core threads keep recording.
std::vector<CoreCall> FakeCore::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<CoreCall> FakeCore::callsTo(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<CoreCall> matching;
    for (const auto& call : calls_) {
        if (call.name == name) matching.push_back(call);
    }
    return matching;
}

std::vector<std::string> FakeCore::callNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& call : calls_) names.push_back(call.name);
    return names;
}

void FakeCore::setResult(const std::string& name, int64_t result) {
    std::lock_guard lock(mutex_);
    results_[name] = result;
}

void FakeCore::setForwardList(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    forwardList_ = std::move(text);
}

void FakeCore::setWaitingForwards(std::string text) {
    std::lock_guard lock(mutex_);
    waitingForwards_ = std::move(text);
}

// Counts the read because GetWaitingForwards is not recorded; each call gets its own strdup copy.
char* FakeCore::waitingForwardsBlock() {
    std::lock_guard lock(mutex_);
    ++waitingListReads_;
    return strdup(waitingForwards_.c_str());
}

size_t FakeCore::waitingListReads() const {
    std::lock_guard lock(mutex_);
    return waitingListReads_;
}

void FakeCore::setHttpState(std::string text) {
    std::lock_guard lock(mutex_);
    httpState_ = std::move(text);
}

// A failed start clears the served port only when it names that port: served 8080, then a failed
// start on 9090 keeps 8080, a failed start on 8080 gives 0.
void FakeCore::apiStarted(int64_t port, bool served) {
    std::lock_guard lock(mutex_);
    if (served) {
        servedApiPort_ = port;
    } else if (servedApiPort_ == port) {
        servedApiPort_ = 0;
    }
}

void FakeCore::apiStopped() {
    std::lock_guard lock(mutex_);
    servedApiPort_ = 0;
}

char* FakeCore::httpStateBlock() const {
    std::lock_guard lock(mutex_);
    if (httpState_) return strdup(httpState_->c_str());
    const std::string port = std::to_string(servedApiPort_);
    const std::string address = servedApiPort_ != 0 ? "127.0.0.1:" + port : std::string();
    return strdup((R"({"port":)" + port + R"(,"address":")" + address + R"(","waits":0,"why":""})").c_str());
}

char* FakeCore::waitingForwardBlock(int64_t port) const {
    std::lock_guard lock(mutex_);
    // Parsed without exceptions: text that is not JSON, or not an array, falls through to "null".
    const auto list = nlohmann::json::parse(waitingForwards_, nullptr, false);
    if (list.is_array()) {
        for (const auto& entry : list) {
            // Only object entries are searched; any other entry gets end(), so it never matches.
            const auto index = entry.is_object() ? entry.find("index") : entry.end();
            if (index != entry.end() && index->is_number_integer() && index->get<int64_t>() == port) {
                // The first entry whose integer "index" equals the port, wrapped as a one-element
                // array.
                return strdup(nlohmann::json::array({entry}).dump().c_str());
            }
        }
    }
    return strdup("null");
}

// Only the address is kept for comparison; the fake never reads through it.
const void* FakeCore::lastForwardListBlock() const {
    std::lock_guard lock(mutex_);
    return lastForwardListBlock_;
}

void FakeCore::setInstanceRunning(int64_t port, bool running) {
    std::lock_guard lock(mutex_);
    running_[port] = running;
}

void FakeCore::setPortFree(int64_t port, bool free) {
    std::lock_guard lock(mutex_);
    freePorts_[port] = free;
}

void FakeCore::holdCheckFreePort(bool hold) {
    std::lock_guard lock(mutex_);
    holdCheckFreePort_ = hold;
    released_.notify_all();
}

bool FakeCore::checkFreePort(int64_t port) {
    std::unique_lock lock(mutex_);
    // The call is already recorded when this waits, so a test can see it arrive and then release
    // it.
    released_.wait(lock, [&] { return !holdCheckFreePort_; });
    auto found = freePorts_.find(port);
    // A per-port answer wins; otherwise the "CheckFreePort" result decides, and with neither set
    // the port counts as free.
    if (found != freePorts_.end()) return found->second;
    auto result = results_.find("CheckFreePort");
    return result == results_.end() || result->second != 0;
}

void FakeCore::setTestHostResult(int64_t port, bool passed) {
    std::lock_guard lock(mutex_);
    testResults_[port] = passed;
}

void FakeCore::holdTestHost(bool hold) {
    std::lock_guard lock(mutex_);
    holdTestHost_ = hold;
    released_.notify_all();
}

void FakeCore::holdListForwards(bool hold) {
    std::lock_guard lock(mutex_);
    holdListForwards_ = hold;
    released_.notify_all();
}

void FakeCore::waitWhileListForwardsHeld() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !holdListForwards_; });
}

void FakeCore::setConnectOnComunicate(bool connect) {
    std::lock_guard lock(mutex_);
    connectOnComunicate_ = connect;
}

void FakeCore::record(CoreCall call) {
    // Stamped before locking, with the thread that entered the C function.
    call.thread = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

int64_t FakeCore::result(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = results_.find(name);
    // Unset names answer 1.
    return found == results_.end() ? 1 : found->second;
}

char* FakeCore::forwardListBlock() {
    std::lock_guard lock(mutex_);
    char* block = nullptr;
    // With no text set the block is null, and that null also becomes the last block.
    if (forwardList_) {
        block = static_cast<char*>(std::malloc(forwardList_->size() + 1));
        // Copies the terminator too (size + 1).
        std::memcpy(block, forwardList_->c_str(), forwardList_->size() + 1);
    }
    lastForwardListBlock_ = block;
    return block;
}

bool FakeCore::instanceRunning(int64_t port) const {
    std::lock_guard lock(mutex_);
    auto found = running_.find(port);
    // Ports never set count as not running.
    return found != running_.end() && found->second;
}

bool FakeCore::testHost(int64_t port) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !holdTestHost_; });
    auto found = testResults_.find(port);
    return found != testResults_.end() && found->second;
}

void FakeCore::comunicate(int64_t port, const std::string& token) {
    bool connect = false;
    {
        std::lock_guard lock(mutex_);
        // Only the flag is read under the lock; connecting and sending happen outside it, so a
        // slow connect does not block the other hooks.
        connect = connectOnComunicate_;
    }
    // The port is narrowed to 16 bits, so 65536 would become 0; the auth packet goes out only once
    // the connect succeeds.
    if (connect && channel_.connect(static_cast<uint16_t>(port))) channel_.sendAuth(token);
}

}  // namespace zantaro::test

namespace {

using zantaro::test::CoreCall;
using zantaro::test::CoreText;
using zantaro::test::FakeCore;

// Copies a text argument as the core would, and looks at the four bytes that
// follow it (reading them is out of bounds, and so caught by the sanitizer,
// when the caller did not allocate them).
CoreText text(const char* bytes, int64_t length) {
    // A null pointer gives empty text with fourZeroBytes false, and nothing is read from it.
    CoreText copy;
    copy.length = length;
    copy.buffer = bytes;
    if (!bytes) return copy;
    // A zero or negative length copies nothing, yet the four bytes at the pointer are still
    // checked.
    const auto count = static_cast<size_t>(length > 0 ? length : 0);
    copy.text.assign(bytes, count);
    // Checked in order and stopped at the first non-zero byte: "ab" followed by 0,0,0,0 with
    // length 2 gives true.
    copy.fourZeroBytes = bytes[count] == 0 && bytes[count + 1] == 0 && bytes[count + 2] == 0 && bytes[count + 3] == 0;
    return copy;
}

// The tech arguments: exactly four bytes behind the pointer.
CoreText fourByteText(const char* bytes) {
    return text(bytes, 4);
}

FakeCore& fake() {
    return FakeCore::instance();
}

void record(const char* name, std::vector<CoreText> texts = {}, std::vector<int64_t> numbers = {}) {
    // The thread field is left empty here; FakeCore::record fills it.
    fake().record(CoreCall{name, std::move(texts), std::move(numbers), {}});
}

// Any non-zero result maps to 1: a result of 7 gives 1, an unset one 1, and 0 gives 0.
uint8_t flagResult(const char* name) {
    return static_cast<uint8_t>(fake().result(name) != 0);
}

}  // namespace

// A weak definition that a strong one with the same name replaces at link time.
#define FAKE __attribute__((weak))

extern "C" {

FAKE char* GetListForward(void) {
    record("GetListForward");
    // The call is recorded before the block is made.
    return fake().forwardListBlock();
}

// Not recorded: every rebuild of the port table reads it.
FAKE char* GetWaitingForwards(void) {
    return fake().waitingForwardsBlock();
}

FAKE char* GetWaitingForward(int64_t port) {
    record("GetWaitingForward", {}, {port});
    return fake().waitingForwardBlock(port);
}

FAKE void StopAll(void) {
    record("StopAll");
    // Clears the served port, so GetHttpState then reports port 0.
    fake().apiStopped();  // the core stops the local API with the ports
}

FAKE uint8_t SetSetting(int64_t startPort, int64_t portCount, const char* addressFormat, int64_t addressFormatLen,
                        const char* clientTech, const char* serverTech) {
    // Both tech arguments are read as exactly four bytes, plus the four bytes after them.
    record("SetSetting", {text(addressFormat, addressFormatLen), fourByteText(clientTech), fourByteText(serverTech)},
           {startPort, portCount});
    return flagResult("SetSetting");
}

FAKE void SetAPIToken(const char* accessToken, int64_t accessTokenLen, const char* refreshToken,
                      int64_t refreshTokenLen, const char* deviceInfo, int64_t deviceInfoLen) {
    record("SetAPIToken",
           {text(accessToken, accessTokenLen), text(refreshToken, refreshTokenLen), text(deviceInfo, deviceInfoLen)});
}

FAKE uint8_t CheckFreePort(int64_t port) {
    record("CheckFreePort", {}, {port});
    // Recorded before the hold wait, so a held call is already visible to the test.
    return fake().checkFreePort(port) ? 1 : 0;
}

FAKE uint8_t CreateLocalHost(int64_t port, const char* proxyId, int64_t proxyIdLen, const char* clientCountryCode,
                             int64_t clientCountryCodeLen, const char* plan, int64_t planLen) {
    record("CreateLocalHost",
           {text(proxyId, proxyIdLen), text(clientCountryCode, clientCountryCodeLen), text(plan, planLen)}, {port});
    return flagResult("CreateLocalHost");
}

FAKE uint8_t CreateListLocalHost(const char* key, int64_t keyLen, const char* countryCode, int64_t countryCodeLen,
                                 const char* state, int64_t stateLen, const char* city, int64_t cityLen,
                                 const char* isp, int64_t ispLen, const char* zipCode, int64_t zipCodeLen,
                                 const char* plan, int64_t planLen, int64_t number) {
    record("CreateListLocalHost",
           {text(key, keyLen), text(countryCode, countryCodeLen), text(state, stateLen), text(city, cityLen),
            text(isp, ispLen), text(zipCode, zipCodeLen), text(plan, planLen)},
           {number});
    // Recorded first, then blocked while list forwards are held.
    fake().waitWhileListForwardsHeld();
    return flagResult("CreateListLocalHost");
}

FAKE uint8_t CreateListLocalHostV2(const char* key, int64_t keyLen, const char* countryCode, int64_t countryCodeLen,
                                   const char* state, int64_t stateLen, const char* city, int64_t cityLen,
                                   const char* isp, int64_t ispLen, const char* zipCode, int64_t zipCodeLen,
                                   const char* plan, int64_t planLen, int64_t number, int64_t listMode) {
    record("CreateListLocalHostV2",
           {text(key, keyLen), text(countryCode, countryCodeLen), text(state, stateLen), text(city, cityLen),
            text(isp, ispLen), text(zipCode, zipCodeLen), text(plan, planLen)},
           {number, listMode});
    fake().waitWhileListForwardsHeld();
    return flagResult("CreateListLocalHostV2");
}

FAKE uint8_t KillInstance(int64_t port) {
    record("KillInstance", {}, {port});
    return flagResult("KillInstance");
}

FAKE uint8_t KillInstances(const int64_t* ports, int64_t count) {
    // A zero or negative count records no numbers and reads nothing from the pointer.
    record("KillInstances", {}, std::vector<int64_t>(ports, ports + std::max<int64_t>(count, 0)));
    return flagResult("KillInstances");
}

FAKE uint8_t IsIntanceRuning(int64_t port) {
    record("IsIntanceRuning", {}, {port});
    return fake().instanceRunning(port) ? 1 : 0;
}

FAKE uint8_t TestHost(int64_t port) {
    record("TestHost", {}, {port});
    return fake().testHost(port) ? 1 : 0;
}

FAKE void KillPort(int64_t port) {
    record("KillPort", {}, {port});
}

FAKE uint8_t Comunicate(int64_t port, const char* token, int64_t tokenLen) {
    CoreText tokenText = text(token, tokenLen);
    // Copied before the text is moved into the record, because the channel needs the token
    // afterwards.
    std::string copy = tokenText.text;
    record("Comunicate", {std::move(tokenText)}, {port});
    fake().comunicate(port, copy);
    // Always reports success, whether or not the channel connected.
    return 1;
}

FAKE void StopComunicate(void) {
    record("StopComunicate");
}

FAKE void MoveComunicate(int64_t port) {
    record("MoveComunicate", {}, {port});
}

// Not recorded: asked wherever a listener of the application picks a port.
FAKE char* GetSavedPorts(void) {
    // A fresh empty JSON array on each call.
    return strdup("[]");
}

FAKE uint8_t StartHTTP(int64_t port) {
    record("StartHTTP", {}, {port});
    const uint8_t served = flagResult("StartHTTP");
    // The served state follows the scripted flag, not an actual listener.
    fake().apiStarted(port, served != 0);
    return served;
}

FAKE void StopHTTP(void) {
    record("StopHTTP");
    fake().apiStopped();
}

// Not recorded: asked after every start of the local API.
FAKE char* GetHttpState(void) {
    return fake().httpStateBlock();
}

// Not recorded: asked after every hand-over of the range. The range handed
// over is always the one in force.
FAKE char* GetPortRange(void) {
    // Fixed text in a fresh block on each call.
    return strdup(R"({"start":0,"count":0,"refused":""})");
}

FAKE void SetSaveFile(const char* path, int64_t pathLen) {
    record("SetSaveFile", {text(path, pathLen)});
}

FAKE void RestoreData(const char* path, int64_t pathLen) {
    record("RestoreData", {text(path, pathLen)});
}

FAKE void SetAPIHostURL(const char* url, int64_t urlLen) {
    record("SetAPIHostURL", {text(url, urlLen)});
}

FAKE void SetClientCountryCode(const char* code, int64_t codeLen) {
    record("SetClientCountryCode", {text(code, codeLen)});
}

FAKE uint8_t TestEnv(void) {
    record("TestEnv");
    return flagResult("TestEnv");
}

FAKE int64_t GetPIDByPort(int64_t port) {
    record("GetPIDByPort", {}, {port});
    // Gives the scripted "GetPIDByPort" number whatever the port, 1 when unset.
    return fake().result("GetPIDByPort");
}

FAKE int64_t GetPID(void) {
    record("GetPID");
    return fake().result("GetPID");
}

FAKE void CleanHistory(void) {
    record("CleanHistory");
}

FAKE void SetNewProtocol(uint8_t flag) {
    // The flag is recorded as a number, 0 or the byte passed.
    record("SetNewProtocol", {}, {flag});
}

FAKE uint8_t GetNewProtocol(void) {
    record("GetNewProtocol");
    return flagResult("GetNewProtocol");
}

FAKE int64_t EnableAutoRenew(uint8_t enabled) {
    record("EnableAutoRenew", {}, {enabled});
    return fake().result("EnableAutoRenew");
}

FAKE int64_t SetRenewSetting(int64_t rateLimitSeconds, int64_t countLimit) {
    record("SetRenewSetting", {}, {rateLimitSeconds, countLimit});
    return fake().result("SetRenewSetting");
}

FAKE uint8_t GetEnableAutoRenew(void) {
    record("GetEnableAutoRenew");
    return flagResult("GetEnableAutoRenew");
}

FAKE int64_t GetAutoRefreshProxyRateLimit(void) {
    record("GetAutoRefreshProxyRateLimit");
    return fake().result("GetAutoRefreshProxyRateLimit");
}

FAKE int64_t GetAutoRefreshProxyCountLimit(void) {
    record("GetAutoRefreshProxyCountLimit");
    return fake().result("GetAutoRefreshProxyCountLimit");
}

FAKE int64_t GetLastResonCancelRefresh(void) {
    record("GetLastResonCancelRefresh");
    return fake().result("GetLastResonCancelRefresh");
}

FAKE void UpdateAuth(uint8_t enabled, const char* user, int64_t userLen, const char* password, int64_t passwordLen) {
    record("UpdateAuth", {text(user, userLen), text(password, passwordLen)}, {enabled});
}

FAKE void SafeExit(void) {
    record("SafeExit");
}

}  // extern "C"
