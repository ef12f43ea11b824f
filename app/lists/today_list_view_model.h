// The Today list: the proxies the service issued to the account today, each
// with the local port the core binds it to, a favourite star, and the refund
// of a proxy shortly after its issue. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "lists/proxy_table_view_model.h"

namespace zantaro::lists {

class TodayListViewModel : public ProxyTableViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model makes the lists")
    // A refund request of this list is running.

public:
    static constexpr int64_t RequestLimit = 200;

    explicit TodayListViewModel(QObject* parent = nullptr);
    ~TodayListViewModel() override;

    bool isLoadingV2() const { return isLoadingV2_; }

    // Asks the service for the Today list and shows it merged with the
    // core's forward list, read once before the request. Ignored while a
    // fetch runs.
    Q_INVOKABLE void fetchList();
    // Merges the rows with the core's current forward list (after the core
    // reported a port update).
    Q_INVOKABLE void refreshForwardedPorts();
    // The same after a port update, as the screen takes a burst of them:
    // the forward list is read off the interface thread, once for all the
    // updates that came while a read ran, and only rows whose port changed
    // change.
    void forwardsChanged();
    // Hands a proxy back to the service. The proxy joins the saved pending
    // refund list first; the outcome is posted as "onRefundDone" or
    // "onRefundFail" in every case, and a refunded proxy leaves the rows.
    void refund(const std::optional<ProxyModel>& row);
    // The same for the row at `index` of the shown rows.
    Q_INVOKABLE void refundRow(int index);

signals:

protected:
    void forwardSucceeded(const ProxyModel& row) override;

private:
    void setIsLoadingV2(bool loading);
    void refundFailed(const QString& proxyId, const QString& message);
    void removeRefunded(const std::string& id);
    static void savePending(const ProxyModel& row);

    bool isLoadingV2_ = false;
    enum class ForwardRead { idle, running, again };
    ForwardRead forwardRead_ = ForwardRead::idle;
};

}  // namespace zantaro::lists
