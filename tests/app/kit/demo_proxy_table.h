// A small table view model of proxies, as a list screen would write one: its
// columns, rows sorted inside the model on header taps, one selected row, and
// the clicks it receives. The table tests and the gallery use it.
#pragma once

#include <QPointF>
#include <QVariantList>

#include "kit/table/g_table_view_base_model.h"

namespace zantaro::kit::testing {

class DemoProxyTable : public GTableViewBaseModel, public GTableViewDelegate {
    Q_OBJECT
    Q_PROPERTY(int selectedRow READ selectedRow WRITE setSelectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(int clickedRow READ clickedRow NOTIFY clicked)
    Q_PROPERTY(int rightClickedRow READ rightClickedRow NOTIFY rightClicked)
    Q_PROPERTY(QPointF rightClickPoint READ rightClickPoint NOTIFY rightClicked)

public:
    enum Column { Ip, Country, City, Ping, Note };
    Q_ENUM(Column)

    explicit DemoProxyTable(QObject* parent = nullptr);

    QList<GTableColumnModel> header() const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant item(int index) const override;
    void onTapSort(const QVariant& column) override;
    bool isSelectedRow(int index) const override;
    void didClickRow(int index) override;
    void didRightClickRow(int index, qreal x, qreal y) override;

    // Rows are {ip, country, city, ping, note}.
    Q_INVOKABLE void setRows(const QVariantList& rows);
    Q_INVOKABLE void fillSample(int count);
    // Takes out `count` rows from `first` on, one by one, as a list screen
    // takes out the proxies a burst of forwards bound.
    Q_INVOKABLE void removeRows(int first, int count);

    int selectedRow() const { return selectedRow_; }
    void setSelectedRow(int row);
    int clickedRow() const { return clickedRow_; }
    int rightClickedRow() const { return rightClickedRow_; }
    QPointF rightClickPoint() const { return rightClickPoint_; }

signals:
    void selectedRowChanged();
    void clicked(int row);
    void rightClicked(int row, qreal x, qreal y);

private:
    void applySort();

    QList<GTableColumnModel> columns_;
    QVariantList original_;
    QVariantList rows_;
    int selectedRow_ = -1;
    int clickedRow_ = -1;
    int rightClickedRow_ = -1;
    QPointF rightClickPoint_;
};

}  // namespace zantaro::kit::testing
