// Whether a Today proxy still offers its refund: the service takes a proxy
// back only within a minute of its issue, and never one whose refund was
// already asked for. The clock is handed in so the minute can be tested.
#pragma once

#include "service/models/proxy_models.h"

#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zantaro::lists {

// Seconds since 1 January 1970, as a fraction.
using RefundClock = std::function<double()>;

inline constexpr double RefundWindowSeconds = 60.0;

double systemRefundClock();

// In time (`now` less `createdAt`, a missing one counting as 0, under 60 s; a
// `createdAt` in the future is in time) and not among `pending`. Ids match
// only when both are present.
bool refundWindowOpen(const std::optional<std::string>& id, std::optional<int64_t> createdAt,
                      const std::vector<models::ProxyModel>& pending, double now);

// The same for a row as QML holds it (see proxyRowVariant), read against the
// saved pending refund list; an unreadable list counts as empty.
bool refundWindowOpen(const QVariantMap& row, const RefundClock& clock);

}  // namespace zantaro::lists
