// The one request pipeline through which the application talks to the
// service. For an endpoint case it answers a fresh cached reply when there is
// one (GET only), else sends the request; when the service refuses the access
// token it renews the tokens once and sends the request once more; statuses
// 200-299, 400 and 503 are results, any other becomes a ResponseError.
//
// Everything runs on the main thread, so no lock is held anywhere: one token
// refresh is in flight at a time and every request that needs it waits for
// that same refresh.
#pragma once

#include "service/api_service.h"
#include "service/http_client.h"
#include "service/service_reply.h"
#include "service/session_hooks.h"
#include "service/single.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zantaro::service {

class APIServiceManager {
public:
    // Made on first use on the main thread; lives for the run.
    static APIServiceManager& shared();

    // The data store whose tokens the requests carry; none reads as signed out.
    void setSession(SessionHooks* session) { session_ = session; }
    SessionHooks* session() const { return session_; }

    void setTimeouts(HttpTimeouts timeouts) { client_.setTimeouts(timeouts); }

    // Nothing is sent until the result is subscribed; each subscription runs
    // anew. Fails with a TokenError, a ResponseError or a TransportError.
    Single<Reply> request(APIService target);

    // Renews the tokens: yields true once the new ones are stored and handed
    // to the core. Joins the refresh in flight when there is one.
    Single<bool> refreshToken();

    // The request as it would be sent now (URL, body, headers).
    BuiltRequest build(const APIService& target);

    // The status step: the reply, or the ResponseError its status stands for.
    static Outcome<Reply> filterStatus(const Reply& reply);

private:
    APIServiceManager() = default;

    using ReplyEmit = Single<Reply>::Emit;
    struct RefreshFlight;

    void cacheStep(const APIService& target, const LifetimePtr& lifetime,
                   std::function<void(std::optional<Reply>)> next);
    void networkStep(const APIService& target, const LifetimePtr& lifetime, ReplyEmit deliver, bool retried);
    void joinRefresh(const LifetimePtr& lifetime, std::function<void(Outcome<bool>)> done);
    Outcome<bool> finishRefresh(const Outcome<Reply>& reply);
    Outcome<bool> onRefreshError(const ServiceError& error);
    bool accessTokenSaved();
    QString accessTokenText();

    HttpClient client_;
    SessionHooks* session_ = nullptr;
    std::shared_ptr<RefreshFlight> flight_;
};

}  // namespace zantaro::service
