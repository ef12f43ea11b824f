/*
 * Asks the service for its favourites list, filtered to the proxy's IP with the favourites
 * screen's limit, decodes the reply into proxy models, and answers whether any returned row has
 * the proxy's id.
 */
#include "lists/favourite_check.h"

#include "lists/proxy_favorite_view_model.h"

#include "service/api_service_manager.h"
#include "service/reply_decoding.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace zantaro::lists {

void askWhetherFavourite(const models::ProxyModel& proxy, QObject* context,
                         std::function<void(std::optional<bool> held)> done) {
    // Without an id there is nothing to match, and without an IP nothing to filter by, so `done`
    // runs at once with no answer.
    if (!proxy.id || !proxy.ip || proxy.ip->empty()) {
        done(std::nullopt);
        return;
    }
    auto filter = std::make_shared<models::ProxyParamRequest>(0);
    filter->ip = proxy.ip;
    filter->limit = ProxyFavoriteViewModel::RequestLimit;
    filter->isOnline = false;
    // The QPointer becomes null once `context` is destroyed, and a late reply is then dropped
    // without calling `done`.
    QPointer<QObject> alive(context);
    service::APIServiceManager::shared()
        .request(service::APIService::getListFavorite(std::move(filter)))
        .map(service::decodeWith(models::decodeProxyModel))
        .subscribe([alive, id = *proxy.id, done = std::move(done)](
                       service::Outcome<std::vector<models::ProxyModel>> reply) {
            if (!alive) return;
            if (!reply) return done(std::nullopt);
            done(std::any_of(reply->begin(), reply->end(), [&](const models::ProxyModel& row) { return row.id == id; }));
        });
}

}  // namespace zantaro::lists
