// The rows of the open dropdown as the list view shows them: the filtered
// rows of the open menu, each flagged when its value is the chosen one.
#pragma once

#include <QAbstractListModel>

#include "kit/dropdowns/drop_down_item_model.h"

namespace zantaro::kit {

class DropDownRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, ValueRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(DropDownItemList rows, const QVariant& itemSeleted);
    const DropDownItemList& rows() const { return rows_; }
    int count() const { return int(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    DropDownItemList rows_;
    QVariant itemSeleted_;
};

}  // namespace zantaro::kit
