// Small builders of proxy rows and forward records for the lists' tests.
#pragma once

#include "service/models/forward_models.h"
#include "service/models/proxy_models.h"

#include <optional>
#include <string>
#include <vector>

namespace zantaro::lists::testing {

inline models::ProxyModel proxyRow(std::optional<std::string> id, std::optional<std::string> ip = std::nullopt) {
    models::ProxyModel row;
    row.id = std::move(id);
    row.ip = std::move(ip);
    return row;
}

// The ids of the rows in order ("-" for an absent id).
inline std::vector<std::string> idsOf(const std::vector<models::ProxyModel>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.id.value_or("-"));
    return ids;
}

}  // namespace zantaro::lists::testing
