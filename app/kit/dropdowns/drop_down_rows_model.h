// The rows of the open dropdown as the list view shows them: the filtered
// rows of the open menu, each flagged when its value is the chosen one and
// when the keyboard's highlight stands on it.
#pragma once

#include <QAbstractListModel>

#include <optional>

#include "kit/dropdowns/drop_down_item_model.h"

namespace zantaro::kit {

class DropDownRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, ValueRole, SelectedRole, HighlightedRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(DropDownItemList rows, const QVariant& itemSeleted);
    const DropDownItemList& rows() const { return rows_; }
    int count() const { return int(rows_.size()); }
    // Moves the highlight to the row with that id; the rows keep theirs.
    void setHighlightedId(const std::optional<QString>& id);
    // The highlighted row's index, or -1 when it shows no highlight.
    int highlightedRow() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    DropDownItemList rows_;
    QVariant itemSeleted_;
    std::optional<QString> highlightedId_;
};

}  // namespace zantaro::kit
