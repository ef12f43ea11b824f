/*
 * Fetches one page of the Proxy list and keeps it free of proxies the core already forwards.
 * fetchList snapshots the forward list, marks loading and calls requestPage, which sends the
 * request from buildRequest. The reply callback checks the generation from beginRequest, so a
 * reply to a request that a later fetch or a sign-out superseded changes nothing. A first failure
 * leads to one fetchListRetry, and a success goes through takeReply, which filters the rows and
 * records excludePages. Port-state updates take the bound proxy out of this page and out of the
 * pending refund record, and mark the Today list for reloading.
 */
#include "lists/proxy_list_view_model.h"

#include "kit/base/assign_if_changed.h"
#include "lists/forward_merge.h"
#include "service/api_service_manager.h"
#include "service/reply_decoding.h"
#include "shell/base/console.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/settings/settings_store.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"

#include <QPointer>

#include <algorithm>

namespace zantaro::lists {

ProxyListViewModel::ProxyListViewModel(QObject* parent) : ProxyTableViewModel(models::ProxyListKind::proxyList, parent) {}

ProxyListViewModel::~ProxyListViewModel() {
    shell::console::debugLine(QStringLiteral("[DEBUG-OJB]REMOVE ProxyListViewModel"));
}

void ProxyListViewModel::setOnReloadList(bool reload) {
    // assignIfChanged emits only on an actual change, so setting the same value twice notifies
    // once.
    if (kit::assignIfChanged(onReloadList_, reload)) emit onReloadListChanged();
}

void ProxyListViewModel::filterOptionsLoaded() {
    // A trace: the options show in the filters.
    shell::console::debugLine(QStringLiteral("INIT DATA "));
}

std::shared_ptr<models::ProxyParamRequest> ProxyListViewModel::buildRequest() const {
    auto request = ProxyTableViewModel::buildRequest(std::nullopt, std::nullopt);
    // buildRequest runs again for each attempt, so a retry picks up a plan or duplicate setting
    // changed since the first attempt.
    request->notRepeat = shell::settings::read(shell::settings::duplicateProxy);
    request->time = shell::settings::read(shell::settings::duplicateProxyHours);
    request->planId = shell::GlobalAppStates::shared().planSelectedId();
    return request;
}

void ProxyListViewModel::fetchList() {
    // isLoading stays set from the first attempt through its retry, so a tap during the retry is
    // ignored too.
    if (isLoading()) return;
    // The reply is filtered against this snapshot, not against the forwards that exist when it
    // arrives.
    auto forwards = readForwardList();
    setIsLoading(true);
    setShowLoadingView(true);
    requestPage(Attempt::first, std::move(forwards));
}

void ProxyListViewModel::fetchListRetry() {
    // Reached from the first attempt's reply after isLoading was cleared there; it reads the
    // forward list afresh and leaves the loading view hidden.
    if (isLoading()) return;
    setIsLoading(true);
    requestPage(Attempt::retry, readForwardList());
}

void ProxyListViewModel::loadingTimedOut() {
    // The outstanding reply is dropped only once a newer request starts.
    setIsLoading(false);
    setShowLoadingView(false);
}

void ProxyListViewModel::requestPage(Attempt attempt, std::vector<models::ProxyForwardModel> forwards) {
    // Any request started after this one, or a sign-out, moves the generation on, and this reply
    // is then dropped.
    const quint64 generation = beginRequest();
    // The model may be destroyed before the reply comes; the guard turns that into an early
    // return.
    QPointer<ProxyListViewModel> self(this);
    service::APIServiceManager::shared()
        .request(service::APIService::getListProxy(buildRequest()))
        .map(service::decodeWith(models::decodeProxyResult))
        .subscribe([self, generation, attempt,
                    forwards = std::move(forwards)](service::Outcome<models::ProxyResult> reply) {
            if (!self || !self->isCurrent(generation)) return;
            self->setIsLoading(false);
            // Only the first attempt showed the loading view, so only it hides it.
            if (attempt == Attempt::first) self->setShowLoadingView(false);
            // The old page goes on success and failure alike, so a failed fetch leaves an empty
            // table rather than stale rows.
            self->setRows({});
            if (!reply) {
                // The retry is started before the error is printed; a failed retry only prints.
                if (attempt == Attempt::first) self->fetchListRetry();
                shell::console::printRequestError(reply.error());
                return;
            }
            self->takeReply(std::move(*reply), forwards);
        });
}

void ProxyListViewModel::takeReply(models::ProxyResult reply, const std::vector<models::ProxyForwardModel>& forwards) {
    Rows kept;
    // A reply without proxies gives an empty list. For example, proxies A, B and C with a forward
    // for B keep A and C, in the service's order.
    for (auto& proxy : reply.proxies.value_or(Rows{})) {
        const bool forwarded = std::any_of(forwards.begin(), forwards.end(), [&](const auto& forward) {
            return sameId(forward.proxyId, proxy.id);
        });
        if (!forwarded) kept.push_back(std::move(proxy));
    }
    setRows(std::move(kept));
    const auto& pages = reply.excludePages;
    // The first exclude page is kept for the next request's filters; an absent or empty list gives
    // DefaultExcludePages.
    shell::AppDataManager::shared().excludePages = pages && !pages->empty() ? pages->front() : DefaultExcludePages;
}

// Matches by the service id and takes the first such raw row; removeRow then drops that row from
// both the raw and shown lists.
void ProxyListViewModel::removeProxy(const QString& id) {
    const std::optional<std::string> wanted = id.toStdString();
    const auto shown = [&](const ProxyModel& row) { return sameId(row.id, wanted); };
    // Most port updates are for proxies this page does not show.
    const auto found = std::find_if(listRawProxy().begin(), listRawProxy().end(), shown);
    if (found == listRawProxy().end()) return;
    // That row leaves; the others stay where they are.
    removeRow(*found);
}

void ProxyListViewModel::forwardSucceeded(const ProxyModel& row) {
    QPointer<ProxyListViewModel> self(this);
    // After ErrorDelay the overlay ends even if the model is gone; every raw row with the bound id
    // and ip is then erased, and setRows updates the table in place.
    later(ErrorDelay, [self, row] {
        shell::GlobalAppStates::shared().setIsShowLoading(false);
        if (!self) return;
        // A bound proxy is no longer on offer here.
        Rows raw = self->listRawProxy();
        std::erase_if(raw, [&](const ProxyModel& other) { return sameId(other.id, row.id) && other.ip == row.ip; });
        self->setRows(std::move(raw));
    });
}

void ProxyListViewModel::portStateUpdated(const models::PortStateUpdateObject& update) {
    // The proxy named by originId leaves this page first; nothing happens here when the page does
    // not show it.
    if (update.originId) removeProxy(QString::fromStdString(*update.originId));

    auto& data = shell::AppDataManager::shared();
    // For example, pending proxies A and B with B bound leave A, and the record is saved; with C
    // bound nothing is erased and nothing is saved.
    if (auto pending = data.proxyRefundError(); pending && pending->proxies) {
        const std::optional<std::string> bound = update.proxyId;
        // Saved only when the bound proxy was pending: the record is a file.
        if (std::erase_if(*pending->proxies, [&](const ProxyModel& proxy) { return sameId(proxy.id, bound); }) > 0) {
            data.setProxyRefundError(std::move(pending));
        }
    }
    // Set on every update, whether or not anything here changed.
    shell::GlobalAppStates::shared().setNeedRefreshTotay(true);
}

void ProxyListViewModel::portStateUpdated(const QVariantMap& info) {
    const QVariant message = info.value(QString::fromLatin1(shell::notification::key::msg));
    // A msg value of any other type, or a missing key, is ignored.
    if (message.metaType() != QMetaType::fromType<models::PortStateUpdateObject>()) return;
    portStateUpdated(message.value<models::PortStateUpdateObject>());
}

}  // namespace zantaro::lists
