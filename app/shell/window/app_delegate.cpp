/*
 * Drives start-up and the periodic refresh. applicationDidFinishLaunching records the delegate,
 * runs startServices and starts the queue timer. startServices installs the fonts, reads the saved
 * sign-in, starts the socket server, hands settings to the core through the ordered core-call
 * queue, and sends the first round of requests. Each request goes through APIServiceManager,
 * decodes its reply, writes into AppDataManager or GlobalAppStates and posts an AppEvents
 * notification so that other parts refresh. The queue timer repeats the user-info, IP, version and
 * promotion requests; becoming active runs the queue at once when more than one interval has
 * passed, and logout stops the timer.
 */
#include "shell/window/app_delegate.h"

#include "kit/base/kit_fonts.h"
#include "service/api_service_manager.h"
#include "service/cache_config.h"
#include "service/reply_decoding.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/json_text.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/core_settings.h"
#include "shell/core_link/proxy_login_secret.h"
#include "shell/core_link/proxy_login_wait.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "shell/state/local_api_service.h"
#include "shell/state/szantaro_state.h"
#include "shell/state/version_check.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>

namespace zantaro::shell {
namespace {

using service::APIService;
using service::APIServiceManager;
using service::decodeWith;
using service::Outcome;

// Null until applicationDidFinishLaunching sets it; current() returns it.
AppDelegate* currentDelegate = nullptr;

void printError(const service::ServiceError& error) {
    console::printRequestError(error, QStringLiteral("e: "));
}

void post(const char* name) {
    AppEvents::shared().post(QString::fromLatin1(name));
}

qint64 firstPlanId(const std::vector<models::PlanUser>& plans) {
    // An empty list and a first plan without an id both give 1.
    return plans.empty() ? 1 : plans.front().id.value_or(1);
}

}  // namespace

AppDelegate* AppDelegate::current() {
    return currentDelegate;
}

AppDelegate::AppDelegate() {
    connect(&timmer_, &QTimer::timeout, this, &AppDelegate::timmerQueue);
}

double AppDelegate::now() const {
    // A test clock replaces the wall clock; otherwise milliseconds since the epoch become
    // fractional seconds, so 1500 ms gives 1.5.
    return clock_ ? clock_() : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void AppDelegate::applicationDidFinishLaunching() {
    // Set first, so current() already answers while the services start.
    currentDelegate = this;
    startServices();
    startAppQueue();
    // Refunds pending from an earlier run are not carried over.
    AppDataManager::shared().setProxyRefundError(models::ProxyResult{std::vector<models::ProxyModel>{}, std::nullopt});

    auto& events = AppEvents::shared();
    events.observe(QString::fromLatin1(notification::onLogout), this, [this](const QVariantMap&) { onEndJob(); });
    events.observe(QString::fromLatin1(notification::onRefreshPlanError), this,
                   [this](const QVariantMap&) { requestPlan(); });
    events.observe(QString::fromLatin1(notification::onRefreshIPS), this,
                   [this](const QVariantMap&) { getUserInfo(); });
    // Only a GUI application reports activation; under a core application, becoming active never
    // reruns the queue.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationDidBecomeActive();
        });
    }
}

void AppDelegate::startServices() {
    // The faces need a GUI application (absent in tests without a display).
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) kit::KitFonts::install();

    // A sign-in saved by an earlier run is a sign-in from the first frame:
    // the lists say so as the header does, whatever the start-up requests
    // answer. So is the saved proxy login, or its wait for the keyring. No
    // window shows yet, so the reads may wait for the keyring, side by side:
    // one limit in all; from now on nothing on this thread does, nor on the
    // ordered core calls.
    const settings::ProxyAuth savedLogin =
        settings::readSavedLoginWhile([] { AppDataManager::shared().readTokensBeforeWindow(); });
    ProxyLoginWait::shared().handedOver(savedLogin.passwordUnread, savedLogin.enabled);
    // Signed in exactly when the keyring read above yielded an access token.
    GlobalAppStates::shared().setIsLogin(AppDataManager::shared().accessToken().has_value());

    auto& core = SZantaroCore::shared();
    core.setSaveFile(core.coreSQPath());
    // The listener picks its own free port, so no other program can take the
    // port between finding it and listening on it; never one the core is
    // about to hold (the saved range, the local API's, a saved forward's),
    // and before the core holds any: its pick never depends on how soon the
    // core holds the range.
    auto& server = TcpSocketServer::shared();
    server.setDelegate(&SocketPacketHandler::shared());
    server.start(0, SZantaroState::portsOfTheCore());
    // Read after start, because only then is the chosen port known; the queued core job below
    // receives it.
    const qint64 port = server.port();

    SZantaroState::shared().startObserving();
    // Builds the port table too, signed in or not.
    SZantaroState::shared().applyPortRange();
    // These callbacks are set before the queued job tells the core about the channel, so a restore
    // completion reported early already finds them.
    SocketPacketHandler::shared().setRestoreCompletion([] { AppDataManager::shared().startLocalApiAfterRestore(); });
    SocketPacketHandler::shared().setApiStartErrorsTold([] { return LocalApiService::shared().reportsStartErrors(); });
    SocketPacketHandler::shared().setApiStateFollower(
        [](const SZantaroCore::HttpState& state) { LocalApiService::shared().follow(state); });

    // Captured by value into the queued job, together with the port and the saved login.
    const QString token = SocketPacketHandler::shared().token();
    // The channel opens first, so nothing the core reports afterwards (the
    // restore's completion above all) is lost; then the saved settings.
    runInCoreOrder([port, token, savedLogin] {
        SZantaroCore::shared().startTcpComunicate(port, token);
        applyCoreSettings(savedLogin);
    });

    // These requests answer asynchronously; their order here does not fix the order of their
    // replies.
    requestVersion();
    SZantaroState::shared().startTimer();
    requestUserIp();
    requestPlan();
    getPromotion();
    setLoginItem();
}

void AppDelegate::applyCoreSettings(const settings::ProxyAuth& savedLogin) {
    AppDataManager::shared().bootstrapCore();
    // Every start takes the new protocol; the hidden shortcuts choose the
    // other one for this run only.
    settings::write(settings::legacyProtocol, false);
    settings::handToCore(settings::CoreSettings::protocol);
    settings::handToCore(settings::CoreSettings::renewal);
    settings::handSavedLoginToCore(savedLogin);
    console::printLine(QStringLiteral("update setting"));
}

void AppDelegate::setLoginItem() {
    SystemSetting::shared().applySavedChoice();
}

// --- the one-minute queue

void AppDelegate::startAppQueue() {
    console::debugLine(QStringLiteral("===START APP QUEUE==="));
    // Starting an active timer restarts its countdown, so the next tick comes a full interval
    // later.
    timmer_.start(queueInterval_);
}

void AppDelegate::timmerQueue() {
    console::debugLine(QStringLiteral("===START QUEUE==="));
    // Stamped before the requests go out, so applicationDidBecomeActive measures from the moment
    // the queue last began.
    lastTimeUpdate_ = now();
    AppDataManager::shared().requestUserInfo();
    requestUserIp();
    requestVersion();
    getPromotion();
}

void AppDelegate::applicationDidBecomeActive() {
    const double interval = static_cast<double>(queueInterval_.count()) / 1000.0;
    // With the 60 s interval, returning 90 s after the last run runs the queue now and leaves the
    // timer as it is; returning after 30 s restarts the timer, which moves the next run a full
    // minute away.
    if (now() - lastTimeUpdate_ > interval) {
        timmerQueue();
    } else {
        startAppQueue();
    }
}

void AppDelegate::onEndJob() {
    // Only the periodic queue stops; nothing here cancels requests already sent.
    timmer_.stop();
}

void AppDelegate::resetForTesting() {
    timmer_.stop();
    lastTimeUpdate_ = 0;
    queueInterval_ = DefaultQueueInterval;
    clock_ = {};
    // Disconnects AppEvents from this delegate, so the observers added at launch stop firing
    // before a relaunch adds them again.
    AppEvents::shared().disconnect(this);
}

void AppDelegate::getUserInfo() {
    AppDataManager::shared().requestUserInfo();
}

// --- requests

void AppDelegate::requestVersion() {
    APIServiceManager::shared()
        .request(APIService::getAppVersion(QStringLiteral("en")))
        .map(decodeWith(models::decodeAppVersion))
        .subscribe([](Outcome<models::AppVersionResult> reply) {
            auto& data = AppDataManager::shared();
            // Reset before the outcome is known, so a failed request leaves no stale count.
            data.totalVersion = 0;
            if (!reply) return printError(reply.error());
            data.setAppVersion(*reply);
            const QString build = AppSetting::shared().buildNumber();
            // The stored skipped version goes into the check alongside the current build number.
            const VersionCheck check = checkVersion(*reply, build, settings::read(settings::skipVersion));
            data.totalVersion = check.totalVersion;
            const QString whole = asJson(*reply);
            console::printState(QStringLiteral("VERSION"), whole,
                                QStringLiteral("VERSION: %1  %2").arg(build).arg(check.latest));
            console::debugLine(QStringLiteral("VERSION RES: ") + whole);
            // The offer is a single value, so at most one of the two notifications is posted.
            if (check.offer == VersionCheck::Offer::forceUpdate) post(notification::isShowForceUpdate);
            if (check.offer == VersionCheck::Offer::update) post(notification::onShowUpdate);
        });
}

void AppDelegate::requestUserIp() {
    APIServiceManager::shared()
        .request(APIService::getUserIp())
        .map(decodeWith(models::decodeUserIp))
        .subscribe([this](Outcome<models::UserIpResult> reply) {
            if (!reply) {
                printError(reply.error());
                return requestUserIpBackup();
            }
            // A reply without a country code is handled like a failure and falls back to the
            // second source.
            if (!reply->iso2) return requestUserIpBackup();
            applyUserIp(*reply, QString::fromStdString(*reply->iso2));
        });
}

void AppDelegate::requestUserIpBackup() {
    APIServiceManager::shared()
        .request(APIService::getUserIpBackup())
        .map(decodeWith(models::decodeIpInfo))
        .subscribe([this](Outcome<models::IpInfoResponse> reply) {
            if (!reply) {
                printError(reply.error());
                // Both sources failed: the core still gets a country code, this fixed default.
                SZantaroCore::shared().setCountryCode(QStringLiteral("HK"));
                return;
            }
            models::UserIpResult result;
            result.ip = reply->ip;
            result.iso2 = reply->country;
            result.country = reply->region;  // the region, as the service's reply would name it
            result.city = reply->city;
            // A missing country becomes an empty code for the core.
            applyUserIp(result, QString::fromStdString(reply->country.value_or("")));
        });
}

void AppDelegate::applyUserIp(const models::UserIpResult& result, const QString& countryCode) {
    auto& data = AppDataManager::shared();
    // Taken before the overwrite; the notification goes out only when the IP changed, including a
    // change from none to one.
    const std::optional<std::string> previousIp = data.userIp ? data.userIp->ip : std::nullopt;
    data.userIp = result;
    if (result.ip != previousIp) post(notification::onRefreshUserIp);
    SZantaroCore::shared().setCountryCode(countryCode);
}

void AppDelegate::requestPlan() {
    APIServiceManager::shared()
        .request(APIService::getPlan())
        .flatMap([](service::Reply reply) {
            // The raw plan reply passes through CacheConfig's cache with the default lifetime
            // before it is decoded.
            return service::CacheConfig::cacheResponse(std::move(reply), service::CacheConfig::DefaultTimeToLive);
        })
        .map(decodeWith(models::decodePlans))
        .subscribe([this](Outcome<std::vector<models::PlanUser>> reply) {
            auto& states = GlobalAppStates::shared();
            // Loading ends on both success and failure.
            states.setIsShowLoading(false);
            if (reply) {
                auto& data = AppDataManager::shared();
                data.listPlan = *reply;
                data.setPlanCache(models::PlanResult{*reply});
                applyPlanList(*reply);
                post(notification::onGetPlanSuccess);
                return;
            }
            // On failure, plans saved earlier still make the app ready, and a user-info refresh is
            // posted instead of plan success; with no saved plans, the app shows its open error.
            if (auto cached = AppDataManager::shared().loadPlans()) {
                const auto plans = cached->plans.value_or(std::vector<models::PlanUser>{});
                AppDataManager::shared().listPlan = plans;
                applyPlanList(plans);
                post(notification::onRefreshUserInfo);
            } else {
                states.setOnAppReady(false);
                states.setOnOpenAppError(true);
            }
            // Logged in both failure cases, after the state is settled.
            printError(reply.error());
        });
}

void AppDelegate::applyPlanList(const std::vector<models::PlanUser>& plans) {
    auto& states = GlobalAppStates::shared();
    // Selects the first plan's id (1 when there is none) and asks for user info before marking the
    // app ready.
    states.setPlanSelectedId(firstPlanId(plans));
    AppDataManager::shared().requestUserInfo();
    states.setOnAppReady(true);
    states.setOnOpenAppError(false);
}

void AppDelegate::getPromotion() {
    APIServiceManager::shared()
        .request(APIService::promotion(QStringLiteral("en")))
        .map(decodeWith(models::decodePromotion))
        .subscribe([](Outcome<models::PromotionResult> reply) {
            if (!reply) return printError(reply.error());
            // A reply without a promotions list counts as zero.
            const size_t count = reply->promotions ? reply->promotions->size() : 0;
            const QString whole = asJson(*reply);
            console::printState(QStringLiteral("PROMOTION"), whole,
                                QStringLiteral("PROMOTION: %1 promotions").arg(count));
            console::debugLine(QStringLiteral("PROMOTION: ") + whole);
            // Stored before the notification, so its observers read the new result.
            AppDataManager::shared().promotionResult = *reply;
            post(notification::onRefreshPromotion);
        });
}

}  // namespace zantaro::shell
