#include "shell/state/app_data_manager.h"

#include "service/api_service_manager.h"
#include "service/cache_config.h"
#include "service/reply_decoding.h"
#include "service/service_error.h"
#include "service/service_urls.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/json_text.h"
#include "shell/base/l10n.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "shell/state/account_record_load.h"
#include "shell/state/global_app_states.h"
#include "shell/state/kept_forwards.h"
#include "shell/state/local_api_service.h"
#include "shell/state/szantaro_state.h"
#include "threads/executors.h"

#include <algorithm>
#include <atomic>

namespace zantaro::shell {
namespace {

using namespace std::chrono_literals;

QString tokenText(const std::optional<models::AuthTokenDetail>& record) {
    return record ? QString::fromStdString(record->token) : QString();
}

// Moves on at each reset for a test: a rebuild asked for before the reset
// is dropped rather than made in the next test.
std::atomic<uint64_t> rebuildEra{0};

void postPortTableRebuild(std::chrono::milliseconds delay) {
    runOnMainThread(
        [era = rebuildEra.load()] {
            if (era != rebuildEra.load()) return;
            AppEvents::shared().post(QString::fromLatin1(notification::portStateUpdate),
                                     {{QString::fromLatin1(notification::key::msg), true}});
        },
        delay);
}

// The forwards the window shows running or waiting for their port.
size_t forwardsShown() {
    const auto states = SZantaroState::shared().portStates();
    return static_cast<size_t>(std::count_if(states.begin(), states.end(), [](const auto& entry) {
        return entry.second == models::PortState::used || entry.second == models::PortState::waiting;
    }));
}

}  // namespace

QString AppDataManager::sessionEndLine(bool expired, size_t forwards, qint64 apiPort) {
    QStringList ended;
    if (forwards > 0) {
        ended << QStringLiteral("%1 %2 ended").arg(forwards).arg(forwards == 1 ? QStringLiteral("forward")
                                                                                : QStringLiteral("forwards"));
    }
    if (apiPort > 0) ended << QStringLiteral("the local API on port %1 stopped").arg(apiPort);
    const QString what = expired ? QStringLiteral("The session expired") : QStringLiteral("Signed out");
    return ended.isEmpty() ? what : what + QStringLiteral(": ") + ended.join(QStringLiteral(" and "));
}

AppDataManager& AppDataManager::shared() {
    static auto* store = [] {
        auto* created = new AppDataManager;
        // The local API serves only a signed-in user, and this store knows who is.
        LocalApiService::shared().setSignInCheck([created] { return created->accessToken().has_value(); });
        return created;
    }();
    return *store;
}

// --- tokens

std::optional<models::AuthTokenDetail> AppDataManager::accessToken() {
    std::lock_guard lock(tokensMutex_);
    return tokens_.accessToken();
}

std::optional<models::AuthTokenDetail> AppDataManager::refreshToken() {
    std::lock_guard lock(tokensMutex_);
    return tokens_.refreshToken();
}

bool AppDataManager::tokensUnread() {
    std::lock_guard lock(tokensMutex_);
    return tokens_.unread();
}

void AppDataManager::setAccessToken(std::optional<models::AuthTokenDetail> record) {
    std::lock_guard lock(tokensMutex_);
    tokens_.setAccessToken(std::move(record));
}

void AppDataManager::setRefreshToken(std::optional<models::AuthTokenDetail> record) {
    std::lock_guard lock(tokensMutex_);
    tokens_.setRefreshToken(std::move(record));
}

// Unlocked: the wait is the keyring's, and only a reset replaces the records.
void AppDataManager::readTokensBeforeWindow() {
    tokens_.waitForRead();
}

void AppDataManager::takeUpSignIn() {
    pushAuthToCore();
    requestUserInfo();
    GlobalAppStates::shared().setIsLogin(true);
    AppEvents::shared().post(QString::fromLatin1(notification::onLogin));
}

void AppDataManager::onTokensRead() {
    if (!accessToken()) return;
    // Signed in on the access token alone: the core gets the refresh token too.
    if (GlobalAppStates::shared().isLogin()) return pushAuthToCore();
    console::printLine(QStringLiteral("the keyring gave the saved sign-in late: signed in"));
    takeUpSignIn();
}

std::optional<models::AuthTokenDetail> AppDataManager::loadSavedTokens(const QString& key) {
    return service::TokenRecords::loadSavedTokens(key);
}

// --- records

std::optional<models::AuthUser> AppDataManager::user() {
    if (!accessToken()) return std::nullopt;
    return user_.get();
}

void AppDataManager::setUser(std::optional<models::AuthUser> user) {
    user_.set(std::move(user));
}

std::optional<models::PlanResult> AppDataManager::planCache() {
    return planCache_.get();
}

void AppDataManager::setPlanCache(std::optional<models::PlanResult> plans) {
    planCache_.set(std::move(plans));
}

std::optional<models::ProxyResult> AppDataManager::proxyRefundError() {
    return proxyRefundError_.get();
}

void AppDataManager::setProxyRefundError(std::optional<models::ProxyResult> refunds) {
    proxyRefundError_.set(std::move(refunds));
}

std::optional<models::AppVersionResult> AppDataManager::appVersion() {
    std::lock_guard lock(versionMutex_);
    if (!appVersion_)
        appVersion_ =
            service::CacheConfig::loadValue<models::AppVersionResult>(QString::fromLatin1(settings::appVersionFile));
    return appVersion_;
}

void AppDataManager::setAppVersion(std::optional<models::AppVersionResult> version) {
    std::lock_guard lock(versionMutex_);
    appVersion_ = version;
    executors::versionFileWrites().start([version = std::move(version)] {
        if (version) {
            service::CacheConfig::saveValue(*version, QString::fromLatin1(settings::appVersionFile));
        } else {
            service::CacheConfig::removeFile(QString::fromLatin1(settings::appVersionFile));
        }
    });
}

// --- the core

void AppDataManager::bootstrapCore() {
    applyIpFormat();
    pushAuthIfSignedIn();
}

void AppDataManager::applyIpFormat() {
    QStringList addresses = AppSetting::localIPv4Addresses();
    if (addresses.isEmpty()) addresses = {QStringLiteral("127.0.0.1")};
    // Kept only where it names a whole address the machine has now, as the
    // header matches it: "10.0.0.12:%d" is not kept for 10.0.0.1.
    const QString format = AppSetting::shared().ipFormat();
    const bool known = std::any_of(addresses.cbegin(), addresses.cend(), [&](const QString& address) {
        return AppSetting::formatOfAddress(address) == format;
    });
    if (!known) settings::write(settings::ipFormat, AppSetting::formatOfAddress(addresses.first()));
    runOnMainThread([this, addresses] {
        lastIPS = addresses;
        AppEvents::shared().post(QString::fromLatin1(notification::onUpdateListIp));
    });
}

void AppDataManager::pushAuthIfSignedIn() {
    const auto access = accessToken();
    if (access && !access->token.empty()) pushAuthToCore();
}

void AppDataManager::pushAuthToCore() {
    auto& core = SZantaroCore::shared();
    core.setApiHostURL(service::serviceUrls().api.toString());
    core.setApiToken(tokenText(accessToken()), tokenText(refreshToken()), AppSetting::shared().deviceInfoJson());
    if (accessToken()) {
        // Behind whatever the core was asked before (at start-up: the saved
        // settings and the refresh limits, which a restore relies on).
        runInCoreOrder([this] { startLocalServices(); });
        return;
    }
    runOnMainThread([] { GlobalAppStates::shared().setIsLogin(false); });
    postPortTableRebuild(500ms);
}

// On the ordered core-call thread.
void AppDataManager::startLocalServices() {
    if (!accessToken()) return;  // signed out meanwhile
    // A token refresh hands new tokens over; the local API it started keeps
    // serving.
    if (localServicesStarted_.exchange(true)) return;
    auto& core = SZantaroCore::shared();
    if (kept_forwards::anyKept(core.coreSQPath())) {
        // Forwards kept when a session expired may be this account's: its
        // record says whose they are, and the sign-in's one restore waits
        // for it (takeBackKeptForwards), rather than restoring now and again
        // once they are taken back.
        restoreAwaitsAccount_ = true;
    } else {
        core.restoreData(core.coreSQPath());
    }
    postPortTableRebuild(1s);
    LocalApiService::shared().ensureServing();
}

void AppDataManager::startLocalApiAfterRestore() {
    // The sign-in started it already, as a rule: it keeps serving.
    LocalApiService::shared().ensureServing();
}

// --- the user

void AppDataManager::requestUserInfo() {
    if (!accessToken()) return;
    service::APIServiceManager::shared()
        .request(service::APIService::getUserInfo())
        .map(service::decodeWith(models::decodeAuthUser))
        .subscribe([this, askedIn = session()](service::Outcome<models::AuthUser> outcome) {
            applyUserInfo(outcome, askedIn);
        });
}

bool AppDataManager::applyUserInfo(const service::Outcome<models::AuthUser>& outcome, uint64_t askedIn) {
    const bool sameSession = askedIn == session() && accessToken();
    if (!outcome) {
        console::printRequestError(outcome.error(), QStringLiteral("e: "));
        // A record that came keeps standing for a refresh that failed.
        if (sameSession && !userInfo) {
            AccountRecordLoad::shared().failed(service::userText(outcome.error()),
                                               [] { AppDataManager::shared().requestUserInfo(); });
            restoreWithoutAccount();
        }
        return false;
    }
    if (!sameSession) return false;  // signed out since
    AccountRecordLoad::shared().loaded();
    userInfo = *outcome;
    setUser(*outcome);
    applyPlans(*outcome);
    takeBackKeptForwards(*outcome);
    const QString whole = asJson(*outcome);
    const size_t plans = outcome->plans ? outcome->plans->size() : 0;
    console::printState(QStringLiteral("INFO"), whole, QStringLiteral("INFO: the account's record, %1 plans").arg(plans));
    console::debugLine(QStringLiteral("INFO: ") + whole);
    return true;
}

void AppDataManager::applyPlans(const models::AuthUser& user) {
    // Narrowed from the last plan-list reply, never from an earlier narrowing:
    // that would lose every plan the previous account did not hold.
    const auto cached = planCache();
    const auto& fullList = cached && cached->plans ? *cached->plans : listPlan;
    listPlan = models::mergeAccountPlans(fullList, user);
    AppEvents::shared().post(QString::fromLatin1(notification::onRefreshUserInfo));
    const QString whole = asJson(listPlan);
    console::printState(QStringLiteral("LIST ITEM"), whole, QStringLiteral("LIST ITEM: %1 plans").arg(listPlan.size()));
    console::debugLine(QStringLiteral("LIST ITEM: ") + whole);
}

void AppDataManager::logout() {
    const auto user = user_.get();
    endSession(SessionEnd::SignOut, user ? kept_forwards::ownerKey(*user) : QString());
}

void AppDataManager::sessionExpired() {
    const auto user = user_.get();
    endSession(SessionEnd::Expired, user ? kept_forwards::ownerKey(*user) : QString());
}

void AppDataManager::endSession(SessionEnd end, const QString& owner) {
    const bool expired = end == SessionEnd::Expired;
    {
        std::lock_guard lock(tokensMutex_);
        tokens_.clear();
    }
    ++session_;
    userInfo.reset();
    AccountRecordLoad::shared().reset();
    user_.forget();
    listTodayProxyForward.clear();
    runInCoreOrder([this, owner, expired, forwards = forwardsShown()] {
        auto& core = SZantaroCore::shared();
        const QString dataFile = core.coreSQPath();
        // Where the core serves the API, however it came to: a start the API
        // made by itself once its port was free counts as any other.
        const qint64 apiPort = core.httpState().port;
        // Nothing the core still runs (a refresh, a list forward) may spend
        // the signed-out account.
        core.setApiToken(QString(), QString(), AppSetting::shared().deviceInfoJson());
        LocalApiService::shared().stop();
        auto keeping = kept_forwards::Keeping::NothingToKeep;
        if (expired) {
            // Stopping the forwards empties the data file: the account's copy
            // is taken first, for its next sign-in.
            keeping = kept_forwards::keep(dataFile, owner);
            core.allowRestoreAgain();
        }
        core.stopAll();
        // One line for what the end stopped: the calls above are debug lines.
        console::printLine(sessionEndLine(expired, forwards, apiPort));
        // What the stop left beside the emptied data file is this account's.
        kept_forwards::dropCopies(dataFile);
        if (!expired) kept_forwards::forget(dataFile, owner);
        localServicesStarted_ = false;
        restoreAwaitsAccount_ = false;
        const bool lost = keeping == kept_forwards::Keeping::NoOwner || keeping == kept_forwards::Keeping::Failed;
        runOnMainThread([expired, lost] {
            // The core says nothing of forwards it stops: the port table
            // looks again, and whatever shows forwarding follows it.
            SZantaroState::shared().checkPorts();
            GlobalAppStates::shared().setIsLogin(false);
            AppEvents::shared().post(QString::fromLatin1(notification::onLogout));
            if (!expired) return;
            showToast(lost ? L10n::Global::sessionExpired() + QLatin1Char(' ') + forwardsNotKeptText()
                           : L10n::Global::sessionExpired(),
                      AppAlertType::Error);
            AppEvents::shared().post(QString::fromLatin1(notification::needLogin));
        });
    });
}

const QString& AppDataManager::forwardsNotKeptText() {
    static const QString text = QStringLiteral("Your forwards could not be kept for your next sign-in.");
    return text;
}

void AppDataManager::takeBackKeptForwards(const models::AuthUser& user) {
    runInCoreOrder([this, owner = kept_forwards::ownerKey(user)] {
        if (!accessToken()) return;  // signed out meanwhile
        auto& core = SZantaroCore::shared();
        const bool taken = kept_forwards::takeBack(core.coreSQPath(), owner);
        const bool awaited = restoreAwaitsAccount_.exchange(false);
        if (!taken && !awaited) return;
        if (taken) core.allowRestoreAgain();
        core.restoreData(core.coreSQPath());
    });
}

void AppDataManager::restoreWithoutAccount() {
    runInCoreOrder([this] {
        if (!accessToken() || !restoreAwaitsAccount_.exchange(false)) return;
        // The data file as it is; what is kept for the account comes back
        // once its record does.
        auto& core = SZantaroCore::shared();
        core.restoreData(core.coreSQPath());
    });
}

void AppDataManager::resetForTesting() {
    {
        std::lock_guard lock(tokensMutex_);
        service::TokenRecords::waitForSaves();
        tokens_ = service::TokenRecords([this] { onTokensRead(); });
    }
    localServicesStarted_ = false;
    restoreAwaitsAccount_ = false;
    ++rebuildEra;
    userInfo.reset();
    AccountRecordLoad::shared().reset();
    user_.forget();
    listPlan.clear();
    planCache_.forget();
    proxyRefundError_.forget();
    {
        std::lock_guard lock(versionMutex_);
        appVersion_.reset();
    }
    totalVersion = 0;
    userIp.reset();
    listTodayProxyForward.clear();
    promotionResult.reset();
    lastIPS.clear();
    excludePages = 0;
}

}  // namespace zantaro::shell
