/*
 * Keeps the rows twice: original_ in the order given and rows_ in the order shown, which applySort
 * rebuilds from original_ after each new row set and each sort tap. The selection is an index into
 * rows_, reset to none by setRows; clicks and right-clicks are stored and re-emitted as signals.
 * removeRows takes shown rows out one by one and drops an equal row from original_, so a later
 * sort cannot bring it back.
 */
#include "app/kit/demo_proxy_table.h"

#include <algorithm>

namespace zantaro::kit::testing {

namespace {
// Indexed by Column, so the order must follow the enum: Ping is 3, and kKeys[3] is "ping".
const char* const kKeys[] = {"ip", "country", "city", "ping", "note"};
}

DemoProxyTable::DemoProxyTable(QObject* parent) : GTableViewBaseModel(parent) {
    columns_ = {
        {.title = "IP", .widthPersent = 0.22, .column = int(Ip)},
        {.title = "Country", .widthPersent = 0.2, .column = int(Country)},
        {.title = "City", .widthPersent = 0.2, .column = int(City)},
        {.title = "Ping", .widthPersent = 0.13, .column = int(Ping)},
        {.title = "Note", .widthPersent = 0.2, .isHidenSort = true, .column = int(Note)},
    };
}

QList<GTableColumnModel> DemoProxyTable::header() const {
    return columns_;
}

int DemoProxyTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant DemoProxyTable::item(int index) const {
    return index >= 0 && index < rows_.size() ? rows_.at(index) : QVariant();
}

void DemoProxyTable::onTapSort(const QVariant& column) {
    // applySort reads the base's sortColumn() and sortState(), so it runs after the base has
    // handled the tap.
    GTableViewBaseModel::onTapSort(column);
    applySort();
}

bool DemoProxyTable::isSelectedRow(int index) const {
    return index == selectedRow_;
}

void DemoProxyTable::didClickRow(int index) {
    clickedRow_ = index;
    setSelectedRow(index);
    emit clicked(index);
}

void DemoProxyTable::didRightClickRow(int index, qreal x, qreal y) {
    rightClickedRow_ = index;
    rightClickPoint_ = QPointF(x, y);
    emit rightClicked(index, x, y);
}

void DemoProxyTable::setRows(const QVariantList& rows) {
    beginResetModel();
    original_ = rows;
    rows_ = rows;
    // Cleared directly rather than through setSelectedRow, whose no-change early return could skip
    // the signal; selectedRowChanged is emitted below regardless.
    selectedRow_ = -1;
    endResetModel();
    applySort();
    emit selectedRowChanged();
}

void DemoProxyTable::fillSample(int count) {
    static const char* const countries[] = {"United States", "Germany", "Japan", "Brazil", "Canada"};
    static const char* const cities[] = {"Dallas", "Berlin", "Osaka", "Recife", "Toronto"};
    QVariantList rows;
    for (int i = 0; i < count; ++i) {
        rows.append(QVariantMap{{"ip", QStringLiteral("203.0.113.%1").arg(10 + (i * 37) % 240)},
                                {"country", countries[i % 5]},
                                {"city", cities[(i * 3) % 5]},
                                {"ping", 20 + (i * 53) % 180},
                                {"note", i % 4 == 0 ? QStringLiteral("office") : QString()}});
    }
    setRows(rows);
}

void DemoProxyTable::removeRows(int first, int count) {
    // first stays fixed because each removal shifts the next row into it; the loop stops early
    // once first runs past the shown rows.
    for (int i = 0; i < count && first >= 0 && first < rows_.size(); ++i) {
        original_.removeOne(rows_.at(first));
        beginRemoveRows({}, first, first);
        rows_.removeAt(first);
        endRemoveRows();
    }
}

void DemoProxyTable::setSelectedRow(int row) {
    if (selectedRow_ == row) return;
    selectedRow_ = row;
    notifySelectionChanged();
    emit selectedRowChanged();
}

void DemoProxyTable::applySort() {
    const int column = sortColumn().isValid() ? sortColumn().toInt() : -1;
    QVariantList sorted = original_;
    if (column >= 0 && column < 5 && sortState() != SortState::None) {
        const QString key = QString::fromLatin1(kKeys[column]);
        const bool up = sortState() == SortState::Up;
        // stable_sort keeps the original order among rows whose keys compare as neither less nor
        // greater; descending uses Greater so the comparator stays strict.
        std::stable_sort(sorted.begin(), sorted.end(), [&](const QVariant& a, const QVariant& b) {
            const QVariant x = a.toMap().value(key);
            const QVariant y = b.toMap().value(key);
            const auto order = QVariant::compare(x, y);
            return up ? order == QPartialOrdering::Less : order == QPartialOrdering::Greater;
        });
    }
    emit layoutAboutToBeChanged();
    rows_ = sorted;
    emit layoutChanged();
}

}  // namespace zantaro::kit::testing
