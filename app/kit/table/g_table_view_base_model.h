// The base of every table view model. A screen derives from it, lists its
// columns in header(), its rows through rowCount() and item(), says which
// row is selected, and sorts its rows in onTapSort() after (or instead of)
// the base's sort cycle. The order the user chose holds while the table is
// shown: a reload shows its rows sorted as the last sort did (by the last
// sorted column's key, through inSortOrder() or sortedRows() with
// sortState()) and never touches the sort state the header draws. Row clicks
// arrive through the click catcher (ClickAbleDelegate) and reach the screen
// when it also implements GTableViewDelegate. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QVariant>

#include <optional>
#include <vector>

#include "kit/base/click_able_delegate.h"
#include "kit/table/g_table_column_model.h"
#include "kit/table/sort_state.h"
#include "kit/table/sorted_rows.h"

namespace zantaro::kit {

// What a table view model implements to receive row clicks.
class GTableViewDelegate {
public:
    virtual ~GTableViewDelegate() = default;
    virtual void didClickRow(int index) = 0;
    // (x, y) in window coordinates, origin at the window's top-left corner.
    virtual void didRightClickRow(int index, qreal x, qreal y) = 0;
};

class GTableViewBaseModel : public QAbstractListModel, public ClickAbleDelegate {
    Q_OBJECT
    Q_INTERFACES(zantaro::kit::ClickAbleDelegate)
    QML_ELEMENT
    QML_UNCREATABLE("a screen's table view model derives from it")
    Q_PROPERTY(zantaro::kit::SortStates::SortState sortState READ sortState NOTIFY sortStateChanged)
    // Invalid while no column is sorted.
    Q_PROPERTY(QVariant sortColumn READ sortColumn NOTIFY sortColumnChanged)
    // header() as plain objects {id, title, widthPersent, isHidenSort, column}.
    Q_PROPERTY(QVariantList headerColumns READ headerColumns NOTIFY headerChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Changes whenever any row's selection may have changed.
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionChanged)

public:
    enum Role { RowRole = Qt::UserRole + 1, SelectedRole };

    explicit GTableViewBaseModel(QObject* parent = nullptr);

    SortState sortState() const { return sortState_; }
    QVariant sortColumn() const { return sortColumn_; }
    int count() const { return rowCount(); }
    int selectionRevision() const { return selectionRevision_; }
    QVariantList headerColumns() const;

    virtual QList<GTableColumnModel> header() const { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override;
    // The row at `index`, or an invalid value when there is none.
    Q_INVOKABLE virtual QVariant item(int index) const;
    // The sort cycle: the sorted column advances none -> up -> down -> none;
    // another column starts at up and becomes the sorted one.
    virtual void onTapSort(const QVariant& column);
    Q_INVOKABLE virtual bool isSelectedRow(int index) const;

    // A header tap: onTapSort(), then the state that the table's sort action
    // receives.
    Q_INVOKABLE zantaro::kit::SortStates::SortState tapSort(const QVariant& column);
    // Whether `column` is the sorted one (no sorted column matches nothing).
    Q_INVOKABLE bool isElementSort(const QVariant& column) const;

    // From the click catcher: the user data is the row index.
    void onRightClick(const QVariant& userData, qreal x, qreal y) override;
    void onClick(const QVariant& userData) override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sortStateChanged();
    void sortColumnChanged();
    void headerChanged();
    void countChanged();
    void selectionChanged();

protected:
    // The rows of a load or of a sort as the header asks for them: `loaded`
    // ordered by `key` in the current direction, stably, or as loaded while
    // no direction is chosen.
    template <class Row, class Key>
    std::vector<Row> inSortOrder(const std::vector<Row>& loaded, Key key) const {
        return sortedRows(loaded, sortState_, key);
    }

    void setSortState(SortState state);
    void setSortColumn(const QVariant& column);
    // Call after the selected row changed.
    void notifySelectionChanged();
    // Call after header() changed.
    void notifyHeaderChanged() { emit headerChanged(); }

private:
    SortState sortState_ = SortState::None;
    QVariant sortColumn_;
    int selectionRevision_ = 0;
};

// The row index a click catcher's user data carries: a number holding a whole
// value. Anything else (absent, text, a fraction) is no row.
std::optional<int> rowIndexFromUserData(const QVariant& userData);

}  // namespace zantaro::kit
