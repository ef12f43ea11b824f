// Whether the service holds a proxy among the account's favourites, asked the
// way the favourites screen asks (its list, narrowed to the proxy's IP) and
// answered by the proxy's id. A star change the service did not take shows
// this answer, whatever the list believed before.
#pragma once

#include "service/models/proxy_models.h"

#include <QObject>

#include <functional>
#include <optional>

namespace zantaro::lists {

// `done` runs on the main thread while `context` lives, with nothing when
// the service could not say (no reply, or no id or IP to ask by).
void askWhetherFavourite(const models::ProxyModel& proxy, QObject* context,
                         std::function<void(std::optional<bool> held)> done);

}  // namespace zantaro::lists
