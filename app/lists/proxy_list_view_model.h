// The Proxy list: a page of the service's proxies for the account, chosen by
// the filters, less every proxy the core already forwards. A failed fetch is
// tried once more; a proxy that gets bound to a port leaves the list. Main
// thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "lists/proxy_table_view_model.h"

#include "service/models/forward_models.h"

#include <QVariantMap>

namespace zantaro::lists {

class ProxyListViewModel : public ProxyTableViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model makes the lists")
    // Set by the main window: the screen fetches on its next appearance.
    Q_PROPERTY(bool onReloadList READ onReloadList WRITE setOnReloadList NOTIFY onReloadListChanged)

public:
    // What `excludePages` becomes after a reply that names no page.
    static constexpr int64_t DefaultExcludePages = 20;

    explicit ProxyListViewModel(QObject* parent = nullptr);
    ~ProxyListViewModel() override;

    bool onReloadList() const { return onReloadList_; }
    void setOnReloadList(bool reload);

    // Asks the service for a page and shows it without the proxies the core
    // forwards now (read once before the request). A failure is followed by
    // one retry. Ignored while a fetch or its retry runs.
    Q_INVOKABLE void fetchList();
    // The screen gave up waiting: the loading state ends and a new fetch may
    // start; a reply to the abandoned request is then dropped.
    Q_INVOKABLE void loadingTimedOut();
    // Takes the first row with this id out of the list.
    Q_INVOKABLE void removeProxy(const QString& id);
    // The core bound a proxy to a port: it leaves the list, leaves the
    // pending refund list, and the Today list reloads on its next chance.
    void portStateUpdated(const models::PortStateUpdateObject& update);
    // The same for a "portStateUpdate" notification's information; any
    // other payload is ignored.
    Q_INVOKABLE void portStateUpdated(const QVariantMap& info);

    // The filters' request with the duplicate rule and the selected plan.
    std::shared_ptr<models::ProxyParamRequest> buildRequest() const;

signals:
    void onReloadListChanged();

protected:
    bool needsSignIn() const override { return false; }
    void filterOptionsLoaded() override;
    void forwardSucceeded(const ProxyModel& row) override;

private:
    enum class Attempt { first, retry };

    void fetchListRetry();
    void requestPage(Attempt attempt, std::vector<models::ProxyForwardModel> forwards);
    void takeReply(models::ProxyResult reply, const std::vector<models::ProxyForwardModel>& forwards);

    bool onReloadList_ = false;
};

}  // namespace zantaro::lists
