// The order of a proxy table: each sortable column's key, and a stable sort
// of the rows in service order by one column in one direction.
#pragma once

#include "kit/table/sort_state.h"
#include "lists/proxy_list_enum.h"

#include "service/models/proxy_models.h"

#include <QString>

#include <vector>

namespace zantaro::lists {

// Orders two texts by the Unicode scalar values of their composed (NFC)
// forms, case-sensitive: negative, zero or positive.
int compareUnicodeText(const QString& a, const QString& b);

// The rows ordered by `column`: `none` keeps the given (service) order; `up`
// and `down` are both stable, so equal keys keep their given order in either
// direction. Absent texts count as empty, an absent ping as 0. A column
// without a key keeps the given order.
std::vector<models::ProxyModel> sortProxies(const std::vector<models::ProxyModel>& rows, ProxyListEnum column,
                                            kit::SortState state);

}  // namespace zantaro::lists
