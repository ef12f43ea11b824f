#include "kit/dropdowns/drop_down_rows_model.h"

namespace zantaro::kit {

void DropDownRowsModel::setRows(DropDownItemList rows, const QVariant& itemSeleted) {
    const int before = count();
    beginResetModel();
    rows_ = std::move(rows);
    itemSeleted_ = itemSeleted;
    endResetModel();
    if (count() != before) emit countChanged();
}

int DropDownRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant DropDownRowsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const DropDownItemModel& row = rows_.at(index.row());
    switch (role) {
        case IdRole:
            return row.id;
        case TitleRole:
        case Qt::DisplayRole:
            return row.title;
        case ValueRole:
            return row.value;
        case SelectedRole:
            return isDropDownRowSelected(row, itemSeleted_);
        default:
            return {};
    }
}

QHash<int, QByteArray> DropDownRowsModel::roleNames() const {
    return {{IdRole, "itemId"}, {TitleRole, "title"}, {ValueRole, "value"}, {SelectedRole, "selected"}};
}

}  // namespace zantaro::kit
