// Stable column sorts of the history tables: every sort starts again from
// the rows in their given order, and rows with equal keys keep that order in
// both directions. A missing field sorts as the empty text (or 0).
#pragma once

#include "kit/table/sort_state.h"

#include <algorithm>
#include <vector>

namespace zantaro::api {

// `rows` ordered by `key(row)` in the direction of `state`; `None` gives the
// rows as they are.
template <class Row, class Key>
std::vector<Row> sortedRows(const std::vector<Row>& rows, kit::SortState state, Key key) {
    std::vector<Row> sorted = rows;
    if (state == kit::SortState::Up) {
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
    } else if (state == kit::SortState::Down) {
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Row& a, const Row& b) { return key(b) < key(a); });
    }
    return sorted;
}

}  // namespace zantaro::api
