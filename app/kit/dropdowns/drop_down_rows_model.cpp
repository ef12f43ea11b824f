/*
 * A flat list model that shows dropdown rows to QML by role name. setRows replaces the rows and
 * the chosen value together through a model reset. setHighlightedId moves the highlight by id and
 * refreshes only the rows whose highlight changed. The selected role reads the stored chosen
 * value, so it changes only through setRows.
 */
#include "kit/dropdowns/drop_down_rows_model.h"

namespace zantaro::kit {

void DropDownRowsModel::setRows(DropDownItemList rows, const QVariant& itemSeleted) {
    // The count is taken before the reset, so countChanged fires only when the number of rows
    // really differs.
    const int before = count();
    beginResetModel();
    rows_ = std::move(rows);
    itemSeleted_ = itemSeleted;
    endResetModel();
    if (count() != before) emit countChanged();
}

void DropDownRowsModel::setHighlightedId(const std::optional<QString>& id) {
    // The same id, or no id both times, changes nothing and emits nothing.
    if (highlightedId_ == id) return;
    const int before = highlightedRow();
    highlightedId_ = id;
    const int after = highlightedRow();
    // Both the old and the new highlighted row are refreshed. A row of −1 (no id, or an id not
    // among the rows) is skipped.
    for (const int row : {before, after}) {
        if (row >= 0) emit dataChanged(index(row), index(row), {HighlightedRole});
    }
}

int DropDownRowsModel::highlightedRow() const {
    // The highlight is kept as an id, not a row, so it survives setRows: after a reset, the row
    // holding that id, wherever it now sits, reads as highlighted.
    if (!highlightedId_) return -1;
    for (int row = 0; row < count(); ++row) {
        if (rows_.at(row).id == *highlightedId_) return row;
    }
    return -1;
}

int DropDownRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent index has zero children.
    return parent.isValid() ? 0 : count();
}

QVariant DropDownRowsModel::data(const QModelIndex& index, int role) const {
    // Out-of-range indexes and child indexes give an invalid variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const DropDownItemModel& row = rows_.at(index.row());
    switch (role) {
        case IdRole:
            return row.id;
        case TitleRole:
        // The display role shares the title, so plain views show the row's text.
        case Qt::DisplayRole:
            return row.title;
        case ValueRole:
            return row.value;
        case SelectedRole:
            return isDropDownRowSelected(row, itemSeleted_);
        case HighlightedRole:
            return highlightedId_ && row.id == *highlightedId_;
        default:
            return {};
    }
}

QHash<int, QByteArray> DropDownRowsModel::roleNames() const {
    return {{IdRole, "itemId"},
            {TitleRole, "title"},
            {ValueRole, "value"},
            {SelectedRole, "selected"},
            {HighlightedRole, "highlighted"}};
}

}  // namespace zantaro::kit
