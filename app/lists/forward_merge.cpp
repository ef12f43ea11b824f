/*
 * Joins the service's rows with the core's forward list. Each row's port is cleared, then set from
 * the first forward that matches it by any of three ids, and the core may only turn a row offline.
 * readForwardList() reads the list as text through the core bridge and decodes it.
 */
#include "lists/forward_merge.h"

#include "shell/core_link/szantaro_core.h"

namespace zantaro::lists {

bool sameId(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && *a == *b;
}

std::optional<std::string> portOfAddress(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    const size_t colon = address->rfind(':');
    if (colon == std::string::npos || colon + 1 == address->size()) return std::nullopt;
    return address->substr(colon + 1);
}

std::vector<models::ProxyModel> mergeForwards(std::vector<models::ProxyModel> rows,
                                              const std::vector<models::ProxyForwardModel>& forwards) {
    for (auto& row : rows) {
        // The port is cleared first, so a row whose forward has gone shows no old port.
        row.port.reset();
        for (const auto& forward : forwards) {
            if (!sameId(forward.originId, row.id) && !sameId(forward.proxyId, row.id) && !sameId(forward.id, row.id))
                continue;
            // The core can only turn a row offline; the service says when it is online.
            if (forward.isOnline == false) row.isOnline = false;
            row.port = portOfAddress(forward.address);
            break;
        }
    }
    return rows;
}

std::vector<models::ProxyForwardModel> readForwardList() {
    return models::ProxyForwardModel::decodeListFromString(
        shell::SZantaroCore::shared().getListForward().toStdString());
}

}  // namespace zantaro::lists
