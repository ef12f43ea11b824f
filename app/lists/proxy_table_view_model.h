// What the three proxy tables (the Today list, favourites, the proxy list)
// share: rows in service order and as shown, the sort by column, the filter,
// the selection, the right-click menu with forwarding to one port or to the
// whole range, the favourite star, and the request generation that lets a
// list show only its newest reply. Each list derives and adds its fetch.
//
// Delays (0.1 s after an error, 0.5 s after a forward) run on the kit's
// scheduler, which tests replace. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "kit/base/kit_scheduler.h"
#include "kit/table/g_table_view_base_model.h"
#include "lists/proxy_content_menu.h"
#include "lists/proxy_filters.h"
#include "lists/proxy_list_enum.h"

#include "service/api_service.h"
#include "service/models/proxy_models.h"

#include <QPointF>
#include <QVariantList>

#include <optional>
#include <vector>

namespace zantaro::lists {

class ProxyTableViewModel : public kit::GTableViewBaseModel, public kit::GTableViewDelegate {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model makes the lists")
    Q_PROPERTY(zantaro::lists::ProxyFilters* filters READ filters CONSTANT)
    Q_PROPERTY(QString plan READ plan NOTIFY planChanged)
    Q_PROPERTY(int sortIndex READ sortIndexValue NOTIFY sortIndexChanged)
    Q_PROPERTY(QVariantList listProxy READ listProxyVariant NOTIFY rowsChanged)
    Q_PROPERTY(QVariant selectedItem READ selectedItemVariant NOTIFY selectionChanged)
    Q_PROPERTY(QPointF positionClick READ positionClick NOTIFY positionClickChanged)
    Q_PROPERTY(bool isShowLoading READ isShowLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    // The screen's loading logo lowers it a second after a fetch starts.
    Q_PROPERTY(bool showLoadingView READ showLoadingView WRITE setShowLoadingView NOTIFY loadingChanged)
    Q_PROPERTY(bool isPortUnavaiable READ isPortUnavaiable NOTIFY contentMenuChanged)
    Q_PROPERTY(QVariantList contentMenu READ contentMenuVariant NOTIFY contentMenuChanged)
    Q_PROPERTY(bool isShowPopupSelect READ isShowPopupSelect WRITE setIsShowPopupSelect NOTIFY
                   isShowPopupSelectChanged)

public:
    using ProxyModel = models::ProxyModel;
    using Rows = std::vector<ProxyModel>;

    // What an error or a forward waits before the screen changes.
    static constexpr double ErrorDelay = 0.1;
    static constexpr double ForwardDoneDelay = 0.5;

    ProxyTableViewModel(models::ProxyListKind kind, QObject* parent = nullptr);

    models::ProxyListKind kind() const { return kind_; }
    void setScheduler(kit::KitScheduler& scheduler) { scheduler_ = &scheduler; }

    // --- rows
    const Rows& listProxy() const { return listProxy_; }
    const Rows& listRawProxy() const { return listRawProxy_; }
    QVariantList listProxyVariant() const;
    const std::optional<ProxyModel>& selected() const { return selectedItem_; }
    QVariant selectedItemVariant() const;
    QPointF positionClick() const { return positionClick_; }
    // Rows as a fetch would set them (tests and demos).
    void setRowsForTesting(Rows raw) { setRows(std::move(raw)); }

    // --- the table (GTableViewBaseModel, GTableViewDelegate)
    QList<kit::GTableColumnModel> header() const override { return listHeader_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant item(int index) const override;
    bool isSelectedRow(int index) const override;
    void didClickRow(int index) override;
    void didRightClickRow(int index, qreal x, qreal y) override;

    // --- sort
    ProxyListEnum sortIndex() const { return sortIndex_; }
    int sortIndexValue() const { return static_cast<int>(sortIndex_); }
    // Records `column` as the last sort column and, when this list has a key
    // for it, shows the rows in service order sorted by the current state.
    void sortList(ProxyListEnum column);
    Q_INVOKABLE void sortList(const QVariant& column);
    // The table's sort action after a header tap: the new state, then the sort.
    Q_INVOKABLE void sortByHeader(const QVariant& column, zantaro::kit::SortStates::SortState state);

    // --- filter
    ProxyFilters* filters() { return &filters_; }
    const ProxyFilters* filters() const { return &filters_; }
    void loadFilterOptions(ProxyFilters::Done done = {}) { filters_.loadFilterOptions(std::move(done)); }
    // The list request of the chosen filters, with `excludePages` of the data
    // store, the online flag and the limit (absent values are not sent).
    std::shared_ptr<models::ProxyParamRequest> buildRequest(std::optional<bool> online,
                                                            std::optional<int64_t> limit) const;

    // --- the right-click menu and forwarding
    QString plan() const { return plan_; }
    bool isPortUnavaiable() const { return portMenu_.isPortUnavaiable; }
    const kit::ContentMenuItemList& contentMenu() const { return portMenu_.entries; }
    QVariantList contentMenuVariant() const { return kit::ContentMenuItemModel::listToVariant(portMenu_.entries); }
    bool isShowPopupSelect() const { return isShowPopupSelect_; }
    void setIsShowPopupSelect(bool shown);
    // Rebuilt from the port range and a snapshot of the port-state table.
    Q_INVOKABLE void buildContentMenu();
    // A chosen entry for `row`: sign-in first; a port another program holds
    // asks to free it; any other port forwards the row; "Forward all port"
    // forwards a whole list to the range.
    void onSelectContentMenu(const kit::ContentMenuItemModel& entry, const std::optional<ProxyModel>& row);
    // The same for the selected row, with an entry as QML hands it over.
    Q_INVOKABLE void onSelectContentMenu(const QVariant& entry);
    Q_INVOKABLE void forwardAllPorts();

    // --- the star
    // Flips the star of the row at `index` of the shown rows at once and asks
    // the service. A refusal or a failure says so and shows the star as the
    // service holds it (as before the click when the service cannot say).
    Q_INVOKABLE void toggleFavorite(int index);

    // --- appearance
    bool isShowLoading() const { return isShowLoading_; }
    bool isLoading() const { return isLoading_; }
    bool showLoadingView() const { return showLoadingView_; }
    void setShowLoadingView(bool shown);
    // Each time the screen is shown: lowers the loading flags, empties the
    // rows when signed out (lists that need a sign-in), and loads the filter
    // options and builds the menu the first time.
    Q_INVOKABLE virtual void onAppear();

signals:
    void planChanged();
    void sortIndexChanged();
    void rowsChanged();
    void positionClickChanged();
    void loadingChanged();
    void contentMenuChanged();
    void isShowPopupSelectChanged();

protected:
    kit::KitScheduler& scheduler() const { return *scheduler_; }
    void later(double seconds, std::function<void()> step);

    // New rows in service order; the shown rows follow by the last sort.
    // Rows that only changed in place (the same proxies in the same places)
    // are redrawn one by one, not the whole table anew.
    void setRows(Rows raw);
    // Takes the first row equal to `row` out of both orders, telling the
    // view of that row alone.
    void removeRow(const ProxyModel& row);
    // The shown rows again from the rows in service order.
    void resort() { sortList(sortIndex_); }
    void setIsLoading(bool loading);
    // A new request generation: replies of earlier ones are dropped.
    quint64 beginRequest() { return ++generation_; }
    bool isCurrent(quint64 generation) const { return generation == generation_; }
    // The generation of the rows shown now, for actions that change them
    // ahead of the service's reply.
    quint64 currentRequest() const { return generation_; }
    // A fetch of rows that the service sends as a plain list: ignored while
    // one runs; its reply, when still the newest, ends the loading state and
    // shows the rows as `shape` makes them (none on failure).
    void fetchRows(service::APIService request, std::function<Rows(Rows)> shape);
    // Signing out: rows, selection and running fetches of the account go.
    virtual void clearForSignOut();

    // A single-port forward succeeded: by default the overlay goes 0.5 s later.
    virtual void forwardSucceeded(const ProxyModel& row);
    // The first appearance's five option loads have all ended.
    virtual void filterOptionsLoaded() {}
    // Whether appearing signed out empties the rows.
    virtual bool needsSignIn() const { return true; }

private:
    // The rows as shown, replaced whole.
    void showRows(Rows rows);
    void forwardToPort(int64_t port, const ProxyModel& row);
    // The busy-port card is done with a port this list asked to forward to:
    // the forward goes on when the port is free, now or later.
    void onPortFreed(qint64 port, const QString& requestId);
    // The saved forward that kept the port was ended for this list's forward.
    void onWaitingForwardEnded(qint64 port, const QString& requestId);
    // The waiting forward goes on when its port reads free; the card is
    // asked again when the port is kept or a program holds it.
    void goOnWhenFree(bool askOnBusy);
    // Asks the busy-port card about the waiting forward's port.
    void askAboutPort();
    // Any forward's failure: the overlay goes and the error shows 0.1 s later.
    void forwardFailed(const QString& message);
    void applyFavoriteReply(const ProxyModel& proxy, bool favorite, quint64 generation, bool accepted,
                            const QString& message);
    // The star of the raw rows of `id` that show `shown`, now `held`.
    void setStar(const std::optional<std::string>& id, bool shown, bool held);

    models::ProxyListKind kind_;
    kit::KitScheduler* scheduler_ = &kit::KitScheduler::mainLoop();
    QList<kit::GTableColumnModel> listHeader_;
    ProxyFilters filters_;
    Rows listRawProxy_;
    Rows listProxy_;
    std::optional<ProxyModel> selectedItem_;
    QPointF positionClick_;
    ProxyListEnum sortIndex_ = ProxyListEnum::proxyIp;
    QString plan_ = QStringLiteral("1");
    PortMenu portMenu_;
    // The forward that waits for the busy-port card to free its port; once
    // the user chose to wait, it goes on as soon as the port reads free.
    struct WaitingForward {
        int64_t port = 0;
        ProxyModel row;
        QString requestId;
        bool untilFree = false;
    };
    std::optional<WaitingForward> waitingForward_;
    bool isShowPopupSelect_ = false;
    bool isShowLoading_ = true;
    bool isLoading_ = false;
    bool showLoadingView_ = false;
    bool firstInit_ = false;
    quint64 generation_ = 0;
};

}  // namespace zantaro::lists
