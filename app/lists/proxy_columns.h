// The column tables of the three proxy tables and which columns each list
// can sort by.
#pragma once

#include "kit/table/g_table_column_model.h"
#include "lists/proxy_list_enum.h"

#include "service/models/proxy_models.h"

#include <QList>

namespace zantaro::lists {

using models::ProxyListKind;

// The list's columns in display order, each with a fresh id.
QList<kit::GTableColumnModel> proxyColumns(ProxyListKind kind);

// Whether a sort by `column` reorders the rows of `kind`; any other column
// only becomes the list's last sort column.
bool sortsBy(ProxyListKind kind, ProxyListEnum column);

}  // namespace zantaro::lists
