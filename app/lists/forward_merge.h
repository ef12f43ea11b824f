// The Today list's rows joined with the core's forward list: each row shows
// the local port its proxy is bound to and goes offline when the core says
// the forward is. Ids match only when both sides have one, so a row without
// an id never takes another proxy's port.
#pragma once

#include "service/models/forward_models.h"
#include "service/models/proxy_models.h"

#include <optional>
#include <string>
#include <vector>

namespace zantaro::lists {

// Whether both ids are present and equal.
bool sameId(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The port text of a "host:port" address: the part after its last ":".
// Nothing for an absent address, one without ":" or one that ends in ":".
std::optional<std::string> portOfAddress(const std::optional<std::string>& address);

// Every row in order, its port replaced by the port of the first forward (in
// the core's order) whose origin id, proxy id or own id is the row's id.
std::vector<models::ProxyModel> mergeForwards(std::vector<models::ProxyModel> rows,
                                              const std::vector<models::ProxyForwardModel>& forwards);

// The core's forward list as it is now, read through the core bridge; a list
// that does not decode is empty.
std::vector<models::ProxyForwardModel> readForwardList();

}  // namespace zantaro::lists
