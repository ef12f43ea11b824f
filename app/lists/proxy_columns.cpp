/*
 * Builds the column tables of the three proxy tables from literal specs and says which columns
 * actually reorder rows. The widths are fractions of the table: those of the Today list and the
 * favourites add up to 0.95, those of the Proxy list to 0.96. Whether a header offers sorting is
 * set in the specs and is separate from sortsBy, which decides whether the rows move.
 */
#include "lists/proxy_columns.h"

#include <initializer_list>

namespace zantaro::lists {

namespace {

// One literal column: header title, width as a fraction of the table, whether the header offers
// sorting, and the column it shows.
struct ColumnSpec {
    const char* title;
    qreal width;
    bool sortable;
    ProxyListEnum column;
};

QList<kit::GTableColumnModel> make(std::initializer_list<ColumnSpec> specs) {
    QList<kit::GTableColumnModel> columns;
    for (const ColumnSpec& spec : specs) {
        kit::GTableColumnModel model;
        model.title = QString::fromLatin1(spec.title);
        model.widthPersent = spec.width;
        // The model's flag is the inverse of the spec's, so a spec with false hides the header's
        // sort control.
        model.isHidenSort = !spec.sortable;
        model.column = columnVariant(spec.column);
        columns.append(model);
    }
    return columns;
}

}  // namespace

QList<kit::GTableColumnModel> proxyColumns(ProxyListKind kind) {
    using C = ProxyListEnum;
    switch (kind) {
        case ProxyListKind::today:
            // Only the Today list has Port; it has Online but neither Zip nor Note.
            return make({{"ProxyIP", 0.15, true, C::proxyIp},
                         {"Ping", 0.08, true, C::ping},
                         {"Country", 0.11, true, C::country},
                         {"State", 0.12, true, C::state},
                         {"City", 0.10, true, C::city},
                         {"ISP", 0.21, true, C::isp},
                         {"Port", 0.08, true, C::localPort},
                         {"Online", 0.08, false, C::online},
                         {"", 0.02, false, C::favorite}});
        case ProxyListKind::favorites:
            // The favourites add Zip and Note and drop Port.
            return make({{"ProxyIP", 0.105, true, C::proxyIp},
                         {"Ping", 0.07, true, C::ping},
                         {"Country", 0.10, true, C::country},
                         {"State", 0.10, true, C::state},
                         {"City", 0.10, true, C::city},
                         {"Zip", 0.08, true, C::zip},
                         {"ISP", 0.20, true, C::isp},
                         {"Online", 0.07, false, C::online},
                         {"Note", 0.105, false, C::note},
                         {"", 0.02, false, C::favorite}});
        case ProxyListKind::proxyList:
            // The Proxy list has Zip but neither Port, Online nor Note; its star column is still
            // last with an empty title.
            return make({{"ProxyIP", 0.15, true, C::proxyIp},
                         {"Ping", 0.08, true, C::ping},
                         {"Country", 0.12, true, C::country},
                         {"State", 0.12, true, C::state},
                         {"City", 0.12, true, C::city},
                         {"Zip", 0.12, true, C::zip},
                         {"ISP", 0.23, true, C::isp},
                         {"", 0.02, false, C::favorite}});
    }
    // Reached only for a kind outside the enum, which gets no columns.
    return {};
}

// Independent of which columns a table has: Zip answers true even for the Today list, which shows
// no Zip column.
bool sortsBy(ProxyListKind kind, ProxyListEnum column) {
    switch (column) {
        case ProxyListEnum::proxyIp:
        case ProxyListEnum::ping:
        case ProxyListEnum::country:
        case ProxyListEnum::state:
        case ProxyListEnum::city:
        case ProxyListEnum::zip:
        case ProxyListEnum::isp:
            return true;
        case ProxyListEnum::localPort:
            // Only the Today list knows its rows' local ports.
            return kind == ProxyListKind::today;
        case ProxyListEnum::online:
        case ProxyListEnum::favorite:
        case ProxyListEnum::note:
            return false;
    }
    // Reached only for a column value outside the enum.
    return false;
}

}  // namespace zantaro::lists
