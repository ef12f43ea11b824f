#include "lists/proxy_sort.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <variant>

namespace zantaro::lists {

namespace {

// A comparable key: composed code points, or a number.
using SortKey = std::variant<QList<uint>, int64_t>;

QList<uint> scalarValues(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

QList<uint> textKey(const std::optional<std::string>& text) {
    return text ? scalarValues(QString::fromStdString(*text)) : QList<uint>{};
}

std::optional<SortKey> keyOf(const models::ProxyModel& row, ProxyListEnum column) {
    switch (column) {
        case ProxyListEnum::proxyIp:
            return textKey(row.ip);
        case ProxyListEnum::ping:
            return row.ping.value_or(0);
        case ProxyListEnum::country:
            // The code, not the name the cell shows.
            return textKey(row.countryCode);
        case ProxyListEnum::state:
            return textKey(row.state);
        case ProxyListEnum::city:
            return textKey(row.city);
        case ProxyListEnum::zip:
            return textKey(row.zipCode);
        case ProxyListEnum::isp:
            return textKey(row.isp);
        case ProxyListEnum::localPort:
            // Ports compare as text: "9000" after "60000".
            return textKey(row.port);
        case ProxyListEnum::online:
        case ProxyListEnum::favorite:
        case ProxyListEnum::note:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

int compareUnicodeText(const QString& a, const QString& b) {
    const QList<uint> left = scalarValues(a);
    const QList<uint> right = scalarValues(b);
    if (std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end())) return -1;
    if (std::lexicographical_compare(right.begin(), right.end(), left.begin(), left.end())) return 1;
    return 0;
}

std::vector<models::ProxyModel> sortProxies(const std::vector<models::ProxyModel>& rows, ProxyListEnum column,
                                            kit::SortState state) {
    if (state == kit::SortState::None || rows.empty() || !keyOf(rows.front(), column)) return rows;

    // Each key is made once; the sort moves indexes only.
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) keys.push_back(*keyOf(row, column));
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const bool ascending = state == kit::SortState::Up;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
    });

    std::vector<models::ProxyModel> sorted;
    sorted.reserve(rows.size());
    for (size_t index : order) sorted.push_back(rows[index]);
    return sorted;
}

}  // namespace zantaro::lists
