// The table of the local API's request history: one row per line of the log
// the core writes, read off the interface thread (a busy day's log is tens
// of thousands of lines), sortable by every column but the action, with the
// proxies of a chosen row handed to a new detail model. "Clear" empties the
// log through the core and reads it again. Main thread only.
#pragma once

#include "api/api_history_detail_view_model.h"

#include "kit/table/g_table_view_base_model.h"
#include "service/models/history_models.h"

#include <QtQml/qqmlregistration.h>
#include <QString>

#include <vector>

namespace zantaro::api {

class ApiHistoryViewModel : public kit::GTableViewBaseModel {
    Q_OBJECT
    QML_ELEMENT

    // The column of the last sort request, as its case name.
    Q_PROPERTY(QString sortIndex READ sortIndex NOTIFY sortIndexChanged)
    // True while the log is being read.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // True while the detail of a row is shown; the screen writes false to close it.
    Q_PROPERTY(bool isShowDetail READ isShowDetail WRITE setIsShowDetail NOTIFY isShowDetailChanged)
    // The detail of the chosen row: a new model each time a detail opens.
    Q_PROPERTY(zantaro::api::ApiHistoryDetailViewModel* detail READ detail NOTIFY isShowDetailChanged)

public:
    // The columns' values (their case names): "requestTime", "method",
    // "url", "state", "proxies", "action".
    explicit ApiHistoryViewModel(QObject* parent = nullptr);
    // Reads `logPath` instead of the core's log beside the data file.
    ApiHistoryViewModel(const QString& logPath, QObject* parent);

    static QString defaultLogPath();

    QList<kit::GTableColumnModel> header() const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    // {method, url, state, requestTime, proxies: the texts shown, "—" for a
    // missing field; isGet, isOk (status 200), hasProxies}; an invalid
    // value outside the rows.
    QVariant item(int index) const override;
    // The base's cycle, then the rows in the column's new order.
    void onTapSort(const QVariant& column) override;

    QString sortIndex() const { return sortIndex_; }
    bool isLoading() const { return isLoading_; }
    bool isShowDetail() const { return isShowDetail_; }
    void setIsShowDetail(bool shown);
    ApiHistoryDetailViewModel* detail() const { return detail_; }
    const std::vector<models::ProxyApiHistory>& rows() const { return listItemShow_; }

    // Reads the log again; the rows come back in the order the header shows
    // (log order while no column is sorted). Ends with `loaded`.
    Q_INVOKABLE void loadHistory();
    // `sortIndex` := column, then the rows in its order for the current sort
    // state ("action" sorts nothing).
    Q_INVOKABLE void sortByColumn(const QString& column);
    // A row with proxies opens its detail; any other row, or an index outside
    // the rows, changes nothing.
    Q_INVOKABLE void selectRow(int index);
    // After the user confirmed: the core deletes the log (and its rotated
    // files) off the interface thread, then the log is read again. The
    // window's loading indicator is up meanwhile.
    Q_INVOKABLE void clearHistory();

signals:
    void sortIndexChanged();
    void isLoadingChanged();
    void isShowDetailChanged();
    void loaded();

private:
    void applyLog(models::HistoryLog log);
    static bool sortsBy(const QString& column);
    // The rows in log order as the header asks: by the last sorted column in
    // the current direction, in log order when that column has no key.
    void showInSortOrder();
    void showRows(std::vector<models::ProxyApiHistory> rows);
    void setIsLoading(bool loading);

    QString logPath_;
    QString sortIndex_ = QStringLiteral("state");
    std::vector<models::ProxyApiHistory> listItemShow_;
    std::vector<models::ProxyApiHistory> listRawProxy_;
    bool isLoading_ = false;
    bool isShowDetail_ = false;
    ApiHistoryDetailViewModel* detail_ = nullptr;
    quint64 loadGeneration_ = 0;
};

}  // namespace zantaro::api
