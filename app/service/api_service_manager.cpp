#include "service/api_service_manager.h"

#include "service/cache_config.h"
#include "service/service_host.h"

#include "service/models/md5_hex.h"
#include "service/models/reply_decoders.h"
#include "threads/executors.h"

namespace zantaro::service {

using models::ResponseError;
using models::TokenError;

namespace {

bool refusesToken(int status) {
    return status == 401 || status == 403;
}

bool passesStatus(int status) {
    return (status >= 200 && status <= 299) || status == 400 || status == 503;
}

}  // namespace

// The refresh in flight and the requests waiting for it.
struct APIServiceManager::RefreshFlight {
    struct Waiter {
        uint64_t id;
        std::function<void(Outcome<bool>)> done;
    };
    std::vector<Waiter> waiters;
    uint64_t nextId = 0;
};

APIServiceManager& APIServiceManager::shared() {
    static auto* manager = new APIServiceManager;
    return *manager;
}

BuiltRequest APIServiceManager::build(const APIService& target) {
    RequestContext context;
    context.urls = serviceUrls();
    if (session_) {
        if (auto access = session_->accessToken()) context.accessToken = QString::fromStdString(access->token);
        if (auto refresh = session_->refreshToken()) context.refreshToken = QString::fromStdString(refresh->token);
    }
    context.deviceInfo = hostDeviceInfoJson();
    return buildRequest(target, context);
}

Single<Reply> APIServiceManager::request(APIService target) {
    return Single<Reply>([this, target](const LifetimePtr& lifetime, ReplyEmit deliver) {
        cacheStep(target, lifetime, [this, target, lifetime, deliver](std::optional<Reply> cached) {
            if (cached) return deliver(filterStatus(*cached));
            networkStep(target, lifetime, deliver, false);
        });
    });
}

void APIServiceManager::cacheStep(const APIService& target, const LifetimePtr& lifetime,
                                  std::function<void(std::optional<Reply>)> next) {
    if (target.method() != HttpMethod::get) return next(std::nullopt);
    const QString key = build(target).url.toString(QUrl::FullyEncoded);
    // A miss costs one existence test and no background read.
    if (!CacheConfig::hasCachedReply(key)) return next(std::nullopt);
    executors::shortJobs().start([key, lifetime, next = std::move(next)] {
        auto record = CacheConfig::readCachedReply(key);
        postToMainThread([record = std::move(record), lifetime, next] {
            if (lifetime->cancelled()) return;
            // Freshness is judged on the main thread, against the store's clock.
            if (record && record->expried >= CacheConfig::now()) return next(Reply{200, record->data, std::nullopt});
            next(std::nullopt);
        });
    });
}

void APIServiceManager::networkStep(const APIService& target, const LifetimePtr& lifetime, ReplyEmit deliver,
                                    bool retried) {
    const QString sentToken = accessTokenText();
    auto stop = client_.send(build(target), [this, target, lifetime, deliver, retried, sentToken](Outcome<Reply> sent) {
        if (!sent) return deliver(failure(sent.error()));  // no reply: no retry, no sign-out
        const Reply& reply = *sent;
        // The refresh request is never refreshed: its refusal ends the refresh.
        if (target.kind() == APIService::Case::refreshToken || !refusesToken(reply.status)) {
            return deliver(filterStatus(reply));
        }
        if (!accessTokenSaved()) return deliver(failure(TokenError::notSignin));
        if (retried) return deliver(failure(TokenError::tokenExpired));
        // A refresh that ended while this request was out already renewed the
        // token it was refused: sending again is enough.
        if (accessTokenText() != sentToken) return networkStep(target, lifetime, deliver, true);
        joinRefresh(lifetime, [this, target, lifetime, deliver](Outcome<bool> refreshed) {
            if (!refreshed) return deliver(failure(refreshed.error()));
            networkStep(target, lifetime, deliver, true);
        });
    });
    lifetime->onCancel(std::move(stop));
}

Outcome<Reply> APIServiceManager::filterStatus(const Reply& reply) {
    if (passesStatus(reply.status)) return reply;
    auto decoded = models::decodeJsonText<ResponseError>(reply.bodyView());
    if (decoded) {
        decoded->statusCode = reply.status;
        return failure(*decoded);
    }
    const QString message =
        fallbackText(reply.status == 401 ? FallbackText::sessionExpired : FallbackText::somethingWentWrong);
    return failure(ResponseError{reply.status, message.toStdString(), ""});
}

Single<bool> APIServiceManager::refreshToken() {
    return Single<bool>(
        [this](const LifetimePtr& lifetime, Single<bool>::Emit deliver) { joinRefresh(lifetime, std::move(deliver)); });
}

void APIServiceManager::joinRefresh(const LifetimePtr& lifetime, std::function<void(Outcome<bool>)> done) {
    const bool start = !flight_;
    if (start) flight_ = std::make_shared<RefreshFlight>();
    auto flight = flight_;
    const uint64_t id = flight->nextId++;
    flight->waiters.push_back({id, std::move(done)});
    // A waiter that leaves stops hearing; the refresh goes on for the others
    // and still stores what it gets.
    lifetime->onCancel([flight, id] {
        std::erase_if(flight->waiters, [id](const RefreshFlight::Waiter& waiter) { return waiter.id == id; });
    });
    if (!start) return;

    // A refresh token the keyring has not given yet is not "none": sent
    // empty, the service would end the session and the saved sign-in with it.
    if (session_ && session_->tokensUnread()) {
        logLine(QStringLiteral("[TOKEN] refresh waits for the keyring"));
        flight_.reset();
        auto waiters = std::move(flight->waiters);
        for (auto& waiter : waiters) waiter.done(failure(TokenError::notSignin));
        return;
    }

    QString refreshText;
    if (session_) {
        if (auto refresh = session_->refreshToken()) refreshText = QString::fromStdString(refresh->token);
    }
    debugLine(QStringLiteral("[TOKEN]: ") + QString::fromStdString(models::md5Hex(refreshText.toStdString())));

    // The refresh runs in a lifetime of its own: no single waiter ends it.
    auto refreshLifetime = std::make_shared<Lifetime>();
    request(APIService::refreshToken()).run(refreshLifetime, [this, flight](Outcome<Reply> reply) {
        Outcome<bool> result = finishRefresh(reply);
        if (flight_ == flight) flight_.reset();
        auto waiters = std::move(flight->waiters);
        for (auto& waiter : waiters) waiter.done(result);
    });
}

Outcome<bool> APIServiceManager::finishRefresh(const Outcome<Reply>& reply) {
    if (!reply) return onRefreshError(reply.error());
    auto passed = filterStatus(*reply);
    if (!passed) return onRefreshError(passed.error());
    auto auth = models::decodeAuthResult(passed->status, passed->bodyView());
    if (!auth) return onRefreshError(auth.error());

    logLine(QStringLiteral("[TOKEN] refresh token done "));
    if (!accessTokenSaved()) return onRefreshError(TokenError::notSignin);  // signed out meanwhile
    if (!auth->tokens || !auth->tokens->refresh || !auth->tokens->access) {
        return onRefreshError(TokenError::tokenExpired);
    }
    session_->setRefreshToken(auth->tokens->refresh);
    session_->setAccessToken(auth->tokens->access);
    session_->pushAuthToCore();
    return true;
}

Outcome<bool> APIServiceManager::onRefreshError(const ServiceError& error) {
    const QString line = QStringLiteral("[TOKEN] refresh error ") + describe(error);
    if (const auto* response = std::get_if<ResponseError>(&error)) {
        const auto status = response->statusCode;
        // The service turned the refresh token down: the session is over,
        // which its end says in words; the refusal is for whoever debugs.
        if (status && (*status == 200 || (*status >= 400 && *status <= 499))) {
            debugLine(line);
            postToMainThread([this] {
                if (session_) session_->sessionExpired();
            });
            return failure(TokenError::tokenExpired);
        }
    }
    logLine(line);
    return failure(error);
}

bool APIServiceManager::accessTokenSaved() {
    return session_ && session_->accessToken().has_value();
}

QString APIServiceManager::accessTokenText() {
    if (!session_) return {};
    auto access = session_->accessToken();
    return access ? QString::fromStdString(access->token) : QString();
}

}  // namespace zantaro::service
