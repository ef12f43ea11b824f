// The table of the proxies one local API request handed out: public IP,
// city, region and ids, sortable by each; a missing field reads "—".
#pragma once

#include "kit/table/g_table_view_base_model.h"
#include "service/models/history_models.h"

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace zantaro::api {

class ApiHistoryDetailViewModel : public kit::GTableViewBaseModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history model")

    Q_PROPERTY(QString sortIndex READ sortIndex NOTIFY sortIndexChanged)

public:
    // The columns' values: "publicIp", "city", "region", "proxyId".
    explicit ApiHistoryDetailViewModel(std::vector<models::ProxyHistoryDetail> proxies, QObject* parent = nullptr);

    QList<kit::GTableColumnModel> header() const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    // {publicIp, city, region, proxyId}, "—" for a missing field; an invalid
    // value outside the rows.
    QVariant item(int index) const override;
    void onTapSort(const QVariant& column) override;

    QString sortIndex() const { return sortIndex_; }
    const std::vector<models::ProxyHistoryDetail>& rows() const { return listItemShow_; }

    Q_INVOKABLE void sortByColumn(const QString& column);

signals:
    void sortIndexChanged();

private:
    QString sortIndex_;
    std::vector<models::ProxyHistoryDetail> listItemShow_;
    std::vector<models::ProxyHistoryDetail> listRawProxy_;
};

}  // namespace zantaro::api
