/*
 * Implements the shared table model that QML reads. Each row is read through two roles that
 * forward to the virtual item() and isSelectedRow(), and `count` follows every change in the
 * number of rows. A header tap goes through tapSort(), which runs the overridable onTapSort() and
 * returns the resulting state; the state and column setters emit only on a real change. A click
 * from the click catcher carries a row index as user data, which rowIndexFromUserData() turns into
 * an int; it reaches a screen only when that object also implements GTableViewDelegate.
 */
#include "kit/table/g_table_view_base_model.h"

#include "kit/base/assign_if_changed.h"
#include "kit/base/variant_integer.h"

#include <cmath>
#include <limits>

namespace zantaro::kit {

GTableViewBaseModel::GTableViewBaseModel(QObject* parent) : QAbstractListModel(parent) {
    // Every way the number of rows can change.
    connect(this, &QAbstractItemModel::modelReset, this, &GTableViewBaseModel::countChanged);
    connect(this, &QAbstractItemModel::rowsInserted, this, &GTableViewBaseModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &GTableViewBaseModel::countChanged);
}

QVariantList GTableViewBaseModel::headerColumns() const {
    QVariantList columns;
    for (const GTableColumnModel& column : header()) columns.append(column.toVariant());
    return columns;
}

int GTableViewBaseModel::rowCount(const QModelIndex&) const {
    return 0;
}

QVariant GTableViewBaseModel::item(int) const {
    return {};
}

void GTableViewBaseModel::onTapSort(const QVariant& column) {
    // Both absent counts as the same column.
    const bool sameColumn = column.isValid() == sortColumn_.isValid() && (!column.isValid() || column == sortColumn_);
    // The same column advances the cycle, so Up becomes Down and Down becomes None; a different
    // column restarts at Up. The state is set before the column, so sortStateChanged fires before
    // sortColumnChanged.
    setSortState(sameColumn ? nextSortState(sortState_) : SortState::Up);
    setSortColumn(column);
}

bool GTableViewBaseModel::isSelectedRow(int) const {
    return false;
}

SortState GTableViewBaseModel::tapSort(const QVariant& column) {
    onTapSort(column);
    return sortState_;
}

bool GTableViewBaseModel::isElementSort(const QVariant& column) const {
    return sortColumn_.isValid() && column == sortColumn_;
}

void GTableViewBaseModel::onRightClick(const QVariant& userData, qreal x, qreal y) {
    // The cast finds the delegate side only when the derived screen model also inherits
    // GTableViewDelegate. A model without it drops clicks without any notice.
    auto* delegate = dynamic_cast<GTableViewDelegate*>(this);
    const std::optional<int> index = rowIndexFromUserData(userData);
    if (delegate && index) delegate->didRightClickRow(*index, x, y);
}

void GTableViewBaseModel::onClick(const QVariant& userData) {
    auto* delegate = dynamic_cast<GTableViewDelegate*>(this);
    const std::optional<int> index = rowIndexFromUserData(userData);
    if (delegate && index) delegate->didClickRow(*index);
}

QVariant GTableViewBaseModel::data(const QModelIndex& index, int role) const {
    // Only valid top-level indexes whose row lies within rowCount() answer; any other index gives
    // an invalid QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    switch (role) {
        case RowRole:
            return item(index.row());
        case SelectedRole:
            return isSelectedRow(index.row());
        default:
            return {};
    }
}

QHash<int, QByteArray> GTableViewBaseModel::roleNames() const {
    return {{RowRole, "row"}, {SelectedRole, "selected"}};
}

void GTableViewBaseModel::setSortState(SortState state) {
    if (kit::assignIfChanged(sortState_, state)) emit sortStateChanged();
}

void GTableViewBaseModel::setSortColumn(const QVariant& column) {
    // Two invalid columns count as equal, so clearing an already empty column emits nothing.
    if (sortColumn_.isValid() == column.isValid() && sortColumn_ == column) return;
    sortColumn_ = column;
    emit sortColumnChanged();
}

void GTableViewBaseModel::notifySelectionChanged() {
    ++selectionRevision_;
    // The refresh is skipped on an empty model, where index(rowCount() - 1) would be index(-1).
    // Every row is refreshed for SelectedRole because the base does not know which rows changed.
    // The revision rises first, so selectionRevision already reads the new value when
    // selectionChanged fires.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    emit selectionChanged();
}

std::optional<int> rowIndexFromUserData(const QVariant& userData) {
    // Integer variants are checked first. A 64-bit value outside the int range, such as
    // 3000000000, gives no row instead of wrapping.
    if (const std::optional<qint64> value = integerIn(userData)) {
        if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return std::nullopt;
        return int(*value);
    }
    switch (userData.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            // QML hands whole numbers over as doubles at times.
            const double value = userData.toDouble();
            // For example, 4.0 becomes row 4, while 4.5, NaN and infinity give no row.
            if (!std::isfinite(value) || value != std::trunc(value) || value < std::numeric_limits<int>::min() ||
                value > std::numeric_limits<int>::max())
                return std::nullopt;
            return int(value);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace zantaro::kit
