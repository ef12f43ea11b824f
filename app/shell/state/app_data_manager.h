// The store of everything that belongs to the signed-in account (tokens,
// user, plans, public IP, promotions, pending refunds, the version reply) and
// the owner of what ties an account to the proxy core: the bootstrap at
// start-up, handing the tokens to the core (which starts the local services
// once per sign-in) and signing out.
//
// The token records may be read from any thread; every other member is read
// and written on the main thread, apart from the version reply, which is
// locked.
#pragma once

#include "service/cache_config.h"
#include "service/session_hooks.h"
#include "service/single.h"
#include "service/token_records.h"
#include "shell/settings/settings_keys.h"

#include "service/models/account_models.h"
#include "service/models/app_info_models.h"
#include "service/models/proxy_models.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace zantaro::shell {

// A record kept in memory and in a cache file of the data folder: read from
// the file while memory has none, written to it whenever a record is set. A
// record set to none leaves the file as it is.
template <class T>
class SavedSnapshot {
public:
    explicit SavedSnapshot(const char* file) : file_(QString::fromLatin1(file)) {}

    std::optional<T> get() {
        if (!value_) value_ = service::CacheConfig::loadValue<T>(file_);
        return value_;
    }
    void set(std::optional<T> value) {
        value_ = std::move(value);
        if (value_) service::CacheConfig::saveValue(*value_, file_);
    }
    // Memory only: the file stays.
    void forget() { value_.reset(); }

private:
    QString file_;
    std::optional<T> value_;
};

class AppDataManager : public service::SessionHooks {
public:
    static AppDataManager& shared();

    // --- tokens (SessionHooks): kept in memory, saved in the secrets store;
    // never waiting for the keyring (see TokenRecords)
    std::optional<models::AuthTokenDetail> accessToken() override;
    std::optional<models::AuthTokenDetail> refreshToken() override;
    bool tokensUnread() override;
    void setAccessToken(std::optional<models::AuthTokenDetail> record) override;
    void setRefreshToken(std::optional<models::AuthTokenDetail> record) override;
    static std::optional<models::AuthTokenDetail> loadSavedTokens(const QString& key);
    // The start-up's read of the saved sign-in, before the window shows: it
    // waits for the keyring one limit at most for both tokens. A sign-in it
    // leaves unread is taken up once a later read finds it.
    void readTokensBeforeWindow();

    // --- the account's records
    // None while signed out; otherwise the last user record, from memory or
    // its cache file.
    std::optional<models::AuthUser> user();
    void setUser(std::optional<models::AuthUser> user);
    std::optional<models::AuthUser> userInfo;  // the last user reply of this run

    std::vector<models::PlanUser> listPlan;
    // The last plan-list reply, from memory or its cache file.
    std::optional<models::PlanResult> planCache();
    void setPlanCache(std::optional<models::PlanResult> plans);
    std::optional<models::PlanResult> loadPlans() { return planCache(); }

    std::optional<models::ProxyResult> proxyRefundError();
    void setProxyRefundError(std::optional<models::ProxyResult> refunds);

    // Locked: the version check sets it while screens read it.
    std::optional<models::AppVersionResult> appVersion();
    void setAppVersion(std::optional<models::AppVersionResult> version);
    int totalVersion = 0;

    std::optional<models::UserIpResult> userIp;
    // Proxies the Today list has just forwarded, until a port-state event
    // names them; they belong to the account and go with it.
    std::vector<models::ProxyModel> listTodayProxyForward;
    std::optional<models::PromotionResult> promotionResult;
    QStringList lastIPS;
    int64_t excludePages = 0;

    // --- the core
    // Start-up, on the ordered core-call thread: checks the IP format, then
    // hands a saved sign-in to the core.
    void bootstrapCore();
    void applyIpFormat();
    void pushAuthIfSignedIn();
    // Hands the base URL, both tokens and the device information to the core
    // on the caller's thread. The first push of a sign-in also restores the
    // data file (once per run) and starts the local HTTP API; later pushes
    // (token refreshes) leave the running API alone. While forwards are kept
    // for an account whose session expired, the restore waits for the
    // account's record (or its failure): a sign-in restores once.
    void pushAuthToCore() override;
    // The core restored its data file: starts the local HTTP API behind every
    // core call queued before (a sign-out's stop above all), unless the user
    // is signed out by then.
    void startLocalApiAfterRestore();
    // What a sign-in does once its tokens are kept: hands them to the core,
    // asks for the user record and announces the sign-in with "onLogin". A
    // saved sign-in the keyring gave only after the window showed is taken
    // up so too.
    void takeUpSignIn();

    // --- the user
    void requestUserInfo();
    // Each sign-out starts a new session; a user-info reply is applied only
    // in the session it was asked in, so a late reply never brings a signed-out
    // account back. False when the reply was not applied.
    uint64_t session() const { return session_.load(); }
    bool applyUserInfo(const service::Outcome<models::AuthUser>& outcome, uint64_t askedIn);
    void applyPlans(const models::AuthUser& user);

    // Forgets both tokens and the user, then takes the tokens from the core,
    // stops the local HTTP API and every forwarded port (what was kept of the
    // account's forwards goes too), and posts "onLogout".
    void logout() override;
    // The same for a session the service would not renew, except that the
    // account's forwards are kept for its next sign-in (or the user hears
    // that they could not be), and the user is told why they were signed out.
    void sessionExpired() override;
    // Said after the session-expired text when the forwards could not be kept.
    static const QString& forwardsNotKeptText();
    // The terminal's one line for the end of a session: "Signed out: 2
    // forwards ended and the local API on port 10101 stopped".
    static QString sessionEndLine(bool expired, size_t forwards, qint64 apiPort);

    void resetForTesting();

private:
    AppDataManager() = default;
    void startLocalServices();
    // Ends the session of `owner` (kept_forwards::ownerKey, empty when
    // unknown): an expired one keeps the account's forwards, a sign-out by
    // the user ends them.
    enum class SessionEnd { SignOut, Expired };
    void endSession(SessionEnd end, const QString& owner);
    // The signed-in account's kept forwards come back, if it has any, in the
    // sign-in's restore when that waited for the record.
    void takeBackKeptForwards(const models::AuthUser& user);
    // The record could not be had: a restore that waited for it goes on.
    void restoreWithoutAccount();

    // A read after the window showed found the saved sign-in: taken up as a
    // sign-in unless the window shows one already.
    void onTokensRead();

    // Guards only the records' replacement by a reset: they lock themselves.
    std::mutex tokensMutex_;
    service::TokenRecords tokens_{[this] { onTokensRead(); }};
    // Whether this sign-in has started the local services.
    std::atomic<bool> localServicesStarted_{false};
    // This sign-in's restore waits for the account's record.
    std::atomic<bool> restoreAwaitsAccount_{false};
    std::atomic<uint64_t> session_{0};

    SavedSnapshot<models::AuthUser> user_{settings::userDataFile};
    SavedSnapshot<models::PlanResult> planCache_{settings::planFile};
    SavedSnapshot<models::ProxyResult> proxyRefundError_{settings::proxyRefundFile};
    std::mutex versionMutex_;
    std::optional<models::AppVersionResult> appVersion_;
};

}  // namespace zantaro::shell
