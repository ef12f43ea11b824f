/*
 * Wraps the core's C functions behind the SZantaroCore singleton. QString arguments become CString
 * buffers passed as data and size. Results come back as bools (any nonzero is true), integers, or
 * JSON text that the core allocates and this code releases with std::free. List results are
 * normalized to "[]" when empty. Port tests run one page of five indices on the coreTests
 * executor, and each result reaches the caller's callback on the main thread, whose answer sets
 * the page's stop flag. restoreData reaches the core once per process unless resetForTesting
 * clears isRestore_.
 */
#include "shell/core_link/szantaro_core.h"

#include "app_folders.h"
#include "shell/base/console.h"
#include "shell/base/main_thread.h"
#include "shell/core_link/core_text.h"
#include "threads/executors.h"
#include "zantaro_core.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace zantaro::shell {
namespace {

// Page p covers indices 5p to 5p+4; page 2 tests indices 10..14, as ports
// startPort+10..startPort+14, and two such pages fill the coreTests threads.
constexpr qint64 kPortsPerPage = 5;

// Two pages of tests fit the executor's threads.
static_assert(executors::kCoreTestThreads == 2 * kPortsPerPage);

// A JSON list the core returns, freed once read; the core answers "null"
// when the list is empty, and callers read one form.
QString listFromCore(char* text) {
    // A null, empty or "null" answer becomes "[]". The buffer is freed only after its text is
    // copied into the QString, and std::free of a null pointer does nothing.
    QString list = text ? QString::fromUtf8(text) : QString();
    std::free(text);
    if (list.isEmpty() || list == QLatin1String("null")) list = QStringLiteral("[]");
    return list;
}

// The core's flags are 0 or 1 bytes.
uint8_t flag(bool value) {
    return value ? 1 : 0;
}

}  // namespace

// The tests of one page: the stop flag that callbacks set and a count of the
// tests still running.
struct SZantaroCore::PageTests {
    // The stop flag lives in its own shared_ptr because testProxy's main-thread lambdas copy it
    // and may run after the page's other state is gone.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::condition_variable done;
    // Guarded by `mutex`; the job that brings it to zero notifies `done`.
    int running = 0;
    PortTestCallback callback;
};

SZantaroCore& SZantaroCore::shared() {
    static auto* core = new SZantaroCore;
    return *core;
}

SZantaroCore::SZantaroCore() {
    useDataFolder();
}

void SZantaroCore::useDataFolder() {
    const auto folder = platform::dataFolder();
    // The folder's failure is not checked here; coreSQPath_ is set under the folder either way.
    platform::ensurePrivateFolder(folder);  // a failure shows later, when the core writes
    coreSQPath_ = QString::fromStdString((folder / "CORESQ").string());
}

void SZantaroCore::resetForTesting() {
    useDataFolder();
    isRestore_ = false;
}

void SZantaroCore::setSaveFile(const QString& path) {
    console::debugLine(QStringLiteral("[Core] setSaveFile"));
    auto text = makeCString(path);
    SetSaveFile(text.data(), text.size());
}

void SZantaroCore::restoreData(const QString& path) {
    console::debugLine(QStringLiteral("[Core] restoreData ") + path);
    // exchange returns the previous value, so only the first call reaches RestoreData; any later
    // call returns at once, even with a different path.
    if (isRestore_.exchange(true)) return;
    auto text = makeCString(path);
    console::debugLine(path);
    RestoreData(text.data(), text.size());
}

void SZantaroCore::setApiHostURL(const QString& url) {
    console::debugLine(QStringLiteral("[Core] setApiHostURL"));
    auto text = makeCString(url);
    SetAPIHostURL(text.data(), text.size());
}

void SZantaroCore::setApiToken(const QString& access, const QString& refresh, const QString& deviceInfo) {
    console::debugLine(QStringLiteral("[Core] setApiToken"));
    auto accessText = makeCString(access);
    auto refreshText = makeCString(refresh);
    auto deviceText = makeCString(deviceInfo);
    SetAPIToken(accessText.data(), accessText.size(), refreshText.data(), refreshText.size(), deviceText.data(),
                deviceText.size());
}

void SZantaroCore::setCountryCode(const QString& code) {
    console::debugLine(QStringLiteral("[Core] setCountryCode"));
    auto text = makeCString(code);
    SetClientCountryCode(text.data(), text.size());
}

QString coreAddressFormat(const QString& ipFormat) {
    return QString(ipFormat).replace(QLatin1String("127.0.0.1:"), QLatin1String(":"));
}

bool SZantaroCore::setSetting(qint64 startPort, qint64 portCount, const QString& ipFormat, bool clientTechSocks,
                              bool serverTechSocks) {
    console::debugLine(QStringLiteral("[Core] setSetting"));
    auto format = makeCString(coreAddressFormat(ipFormat));
    // "sock" when the SOCKS flag is set, else "http"; these two texts go to SetSetting as data
    // only, without their sizes.
    auto clientTech = makeCString(clientTechSocks ? QStringLiteral("sock") : QStringLiteral("http"));
    auto serverTech = makeCString(serverTechSocks ? QStringLiteral("sock") : QStringLiteral("http"));
    return SetSetting(startPort, portCount, format.data(), format.size(), clientTech.data(), serverTech.data()) != 0;
}

SZantaroCore::PortRange SZantaroCore::portRange() {
    char* text = GetPortRange();
    const QByteArray json = text ? QByteArray(text) : QByteArray();
    std::free(text);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Malformed or missing JSON yields an empty object, so the range reads {0, 0, ""}; each
    // missing field alone reads 0 or empty.
    return {object.value(QStringLiteral("start")).toInteger(), object.value(QStringLiteral("count")).toInteger(),
            object.value(QStringLiteral("refused")).toString()};
}

qint64 SZantaroCore::enableAutoRenew(bool enabled) {
    console::debugLine(QStringLiteral("ENABLE x RENEW: ") +
                       (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    return EnableAutoRenew(flag(enabled));
}

qint64 SZantaroCore::setRenewSetting(qint64 rateLimitSeconds, qint64 countLimit) {
    console::debugLine(QStringLiteral("ENABLE x VALUE: %1 - %2").arg(rateLimitSeconds).arg(countLimit));
    return SetRenewSetting(rateLimitSeconds, countLimit);
}

bool SZantaroCore::startTcpComunicate(qint64 port, const QString& token) {
    console::debugLine(QStringLiteral("[Core] startTcpComunicate"));
    auto text = makeCString(token);
    return Comunicate(port, text.data(), text.size()) != 0;
}

void SZantaroCore::moveTcpComunicate(qint64 port) {
    console::debugLine(QStringLiteral("[Core] moveTcpComunicate"));
    MoveComunicate(port);
}

std::vector<int64_t> SZantaroCore::savedPorts() {
    char* text = GetSavedPorts();
    const QByteArray json = text ? QByteArray(text) : QByteArray();
    std::free(text);
    std::vector<int64_t> ports;
    // Text that is not a JSON array gives an empty vector; an entry that is not a number reads as
    // 0.
    for (const QJsonValue& port : QJsonDocument::fromJson(json).array()) ports.push_back(port.toInteger());
    return ports;
}

bool SZantaroCore::createLocal(qint64 port, const QString& proxyId, const QString& clientCountryCode,
                               const QString& plan) {
    console::debugLine(QStringLiteral("[Core] createLocal"));
    auto id = makeCString(proxyId);
    auto country = makeCString(clientCountryCode);
    auto planText = makeCString(plan);
    return CreateLocalHost(port, id.data(), id.size(), country.data(), country.size(), planText.data(),
                           planText.size()) != 0;
}

namespace {

// The filter texts of a list forward, converted once for either call.
struct ListFilter {
    // Each CString owns its converted buffer, and `f` lives until the core call returns, so the
    // pointers passed stay valid throughout.
    CString key, countryCode, state, city, isp, zip, plan;
};

ListFilter makeListFilter(const QString& key, const QString& countryCode, const QString& state, const QString& city,
                          const QString& isp, const QString& zip, const QString& plan) {
    return {makeCString(key), makeCString(countryCode), makeCString(state), makeCString(city),
            makeCString(isp), makeCString(zip),         makeCString(plan)};
}

}  // namespace

bool SZantaroCore::createListLocal(const QString& key, const QString& countryCode, const QString& state,
                                   const QString& city, const QString& isp, const QString& zip, const QString& plan,
                                   qint64 number) {
    console::debugLine(QStringLiteral("[Core] createListLocal"));
    auto f = makeListFilter(key, countryCode, state, city, isp, zip, plan);
    return CreateListLocalHost(f.key.data(), f.key.size(), f.countryCode.data(), f.countryCode.size(), f.state.data(),
                               f.state.size(), f.city.data(), f.city.size(), f.isp.data(), f.isp.size(), f.zip.data(),
                               f.zip.size(), f.plan.data(), f.plan.size(), number) != 0;
}

bool SZantaroCore::createListLocalV2(const QString& key, const QString& countryCode, const QString& state,
                                     const QString& city, const QString& isp, const QString& zip, const QString& plan,
                                     qint64 number, qint64 listMode) {
    console::debugLine(QStringLiteral("[Core] createListLocal"));
    auto f = makeListFilter(key, countryCode, state, city, isp, zip, plan);
    return CreateListLocalHostV2(f.key.data(), f.key.size(), f.countryCode.data(), f.countryCode.size(), f.state.data(),
                                 f.state.size(), f.city.data(), f.city.size(), f.isp.data(), f.isp.size(), f.zip.data(),
                                 f.zip.size(), f.plan.data(), f.plan.size(), number, listMode) != 0;
}

QString SZantaroCore::getListForward() {
    console::debugLine(QStringLiteral("[Core] getListForward"));
    return listFromCore(GetListForward());
}

QString SZantaroCore::waitingForwards() {
    return listFromCore(GetWaitingForwards());
}

QString SZantaroCore::waitingForwardAt(qint64 port) {
    return listFromCore(GetWaitingForward(port));
}

void SZantaroCore::stopAll() {
    console::debugLine(QStringLiteral("[Core] stopAll"));
    StopAll();
}

bool SZantaroCore::checkFreePort(qint64 port) {
    return CheckFreePort(port) != 0;
}

bool SZantaroCore::isInstanceRunning(qint64 port) {
    return IsIntanceRuning(port) != 0;
}

bool SZantaroCore::killInstance(qint64 port) {
    console::debugLine(QStringLiteral("[Core] killInstance"));
    return KillInstance(port) != 0;
}

bool SZantaroCore::killInstances(const std::vector<int64_t>& ports) {
    console::debugLine(QStringLiteral("[Core] killInstances"));
    // The vector's data and size go straight to the core; an empty vector passes a size of 0.
    return KillInstances(ports.data(), static_cast<int64_t>(ports.size())) != 0;
}

void SZantaroCore::killPort(qint64 port) {
    console::debugLine(QStringLiteral("[Core] killPort"));
    KillPort(port);
}

qint64 SZantaroCore::pidByPort(qint64 port) {
    return GetPIDByPort(port);
}

bool SZantaroCore::testEnv() {
    console::debugLine(QStringLiteral("[Core] testEnv"));
    return TestEnv() != 0;
}

bool SZantaroCore::startHttp(qint64 port) {
    console::debugLine(QStringLiteral("[Core] startHttp"));
    return StartHTTP(port) != 0;
}

bool SZantaroCore::startHttpUnlessServing(qint64 port) {
    // Asks the core for its state first: a nonzero port it already serves counts as started; port
    // 0 is never taken as already served and always goes to startHttp.
    if (port != 0 && httpState().port == port) return true;
    return startHttp(port);
}

void SZantaroCore::stopHttp() {
    console::debugLine(QStringLiteral("[Core] stopHttp"));
    StopHTTP();
}

SZantaroCore::HttpState SZantaroCore::HttpState::fromJson(const QByteArray& json) {
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    HttpState state;
    // Missing keys read as 0 or an empty string.
    state.port = object.value(QStringLiteral("port")).toInteger();
    state.address = object.value(QStringLiteral("address")).toString();
    state.waits = object.value(QStringLiteral("waits")).toInteger();
    state.why = object.value(QStringLiteral("why")).toString();
    state.asked = object.value(QStringLiteral("asked")).toInteger();
    state.movesFrom = object.value(QStringLiteral("movesFrom")).toString();
    state.movesTo = object.value(QStringLiteral("movesTo")).toString();
    // A negative or missing version is clamped to 0 before the unsigned cast, so -1 cannot wrap to
    // the largest value.
    state.version = static_cast<quint64>(std::max<qint64>(0, object.value(QStringLiteral("version")).toInteger()));
    return state;
}

SZantaroCore::HttpState SZantaroCore::httpState() {
    char* text = GetHttpState();
    const QByteArray json = text ? QByteArray(text) : QByteArray();
    std::free(text);
    return HttpState::fromJson(json);
}

void SZantaroCore::updateAuth(bool enabled, const QString& user, const QString& password) {
    console::debugLine(QStringLiteral("[Core] updateAuth"));
    auto userText = makeCString(user);
    auto passwordText = makeCString(password);
    UpdateAuth(flag(enabled), userText.data(), userText.size(), passwordText.data(), passwordText.size());
}

void SZantaroCore::setNewProtocol(bool enabled) {
    console::debugLine(QStringLiteral("[Core] setNewProtocol"));
    SetNewProtocol(flag(enabled));
}

void SZantaroCore::safeExit() {
    console::debugLine(QStringLiteral("[Core] safeExit"));
    SafeExit();
}

void SZantaroCore::testProxy(qint64 startPort, qint64 index, PageTests& page) {
    const qint64 port = startPort + index;
    // Stays notRunning when no instance runs on the port, and TestHost is then skipped.
    PortTestOutcome outcome = PortTestOutcome::notRunning;
    if (IsIntanceRuning(port)) {
        console::debugLine(QStringLiteral("[Core] testProxy"));
        outcome = TestHost(port) ? PortTestOutcome::passed : PortTestOutcome::failed;
    }
    // The flag and the callback are copied into the lambda so it outlives the page; with no
    // callback the answer is true and the page stops.
    runOnMainThread([stop = page.stop, callback = page.callback, index, outcome] {
        stop->store(callback ? callback(index, outcome) : true);
    });
}

// True only when the page ran through its last index and every test of it finished. False, without
// waiting, when the page starts at or past `total`, when `total` ends the page early, or when a
// callback asked to stop. With total 12: page 1 runs 5..9, waits and returns true; page 2 starts
// 10 and 11, then returns false at 11+1 == 12.
bool SZantaroCore::testProxies(qint64 startPort, qint64 page, qint64 total, PortTestCallback callback) {
    const qint64 first = kPortsPerPage * page;
    const qint64 last = first + kPortsPerPage - 1;
    if (first >= total) return false;

    // Shared with the tests, which may outlive this call.
    auto tests = std::make_shared<PageTests>();
    tests->callback = std::move(callback);
    for (qint64 index = first;; ++index) {
        // Checked before each start; tests already started keep running after this returns false.
        if (tests->stop->load()) return false;
        {
            std::lock_guard lock(tests->mutex);
            ++tests->running;
        }
        // Each job holds `tests`, so the count, mutex and condition variable outlive an early
        // return.
        executors::coreTests().start([this, tests, startPort, index] {
            testProxy(startPort, index, *tests);
            std::lock_guard lock(tests->mutex);
            if (--tests->running == 0) tests->done.notify_all();
        });
        if (index == last) {
            std::unique_lock lock(tests->mutex);
            // The only wait, reached at the page's last index.
            tests->done.wait(lock, [&] { return tests->running == 0; });
            return true;
        }
        if (index + 1 == total) return false;
    }
}

void SZantaroCore::cleanHistory(std::function<void()> completion) {
    CleanHistory();
    // CleanHistory runs on the caller's thread; the completion is handed to runOnMainThread along
    // with one second, after the core call returns.
    runOnMainThread(std::move(completion), std::chrono::seconds(1));
}

void SZantaroCore::cleanHistoryInBackground(std::function<void()> completion) {
    // Shares the coreTests threads with the port tests.
    executors::coreTests().start(
        [this, completion = std::move(completion)]() mutable { cleanHistory(std::move(completion)); });
}

}  // namespace zantaro::shell
