// Stable column sorts of the tables: every sort starts again from the rows in
// the order they were loaded, and rows with equal keys keep that order in
// both directions (a descending sort does not reverse ties). Each row's key
// is made once, however often the sort compares it.
#pragma once

#include "kit/table/sort_state.h"

#include <algorithm>
#include <numeric>
#include <type_traits>
#include <vector>

namespace zantaro::kit {

// `rows` ordered by `key(row)` in the direction of `state`; `None` gives the
// rows as they are.
template <class Row, class Key>
std::vector<Row> sortedRows(const std::vector<Row>& rows, SortState state, Key key) {
    if (state == SortState::None) return rows;
    using KeyValue = std::decay_t<std::invoke_result_t<Key&, const Row&>>;
    std::vector<KeyValue> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows) keys.push_back(key(row));
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const bool ascending = state == SortState::Up;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; });
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (size_t index : order) sorted.push_back(rows[index]);
    return sorted;
}

}  // namespace zantaro::kit
