/*
 * Builds a sort key for each sortable column of a proxy row and hands the rows to kit::sortedRows.
 * Text keys are the code points of the field's NFC form, so two spellings of one composed text
 * compare equal, and an absent text gives an empty key. Ping compares as a number. keyOf gives
 * nothing for online, favorite and note, and sortProxies then returns the rows as given.
 */
#include "lists/proxy_sort.h"

#include "kit/table/sorted_rows.h"

#include <algorithm>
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
    // Reached only for a value outside the enum, such as one cast from an int.
    return std::nullopt;
}

}  // namespace

int compareUnicodeText(const QString& a, const QString& b) {
    const QList<uint> left = scalarValues(a);
    const QList<uint> right = scalarValues(b);
    // Two one-way comparisons give the three-way result; for example, "ab" against "abc" gives -1
    // because a prefix comes first.
    if (std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end())) return -1;
    if (std::lexicographical_compare(right.begin(), right.end(), left.begin(), left.end())) return 1;
    return 0;
}

std::vector<models::ProxyModel> sortProxies(const std::vector<models::ProxyModel>& rows, ProxyListEnum column,
                                            kit::SortState state) {
    // Whether a key exists depends only on the column, so the first row decides for every row; an
    // empty list is returned as it is.
    if (rows.empty() || !keyOf(rows.front(), column)) return rows;
    return kit::sortedRows(rows, state, [column](const models::ProxyModel& row) { return *keyOf(row, column); });
}

}  // namespace zantaro::lists
