/*
 * Drives the Today proxy table. Rows come from the service's Today list, merged with the core's
 * forward list. Forward reads happen inline for a fetch or a single refresh; a burst of port
 * updates is read on the short-jobs executor, and the result is applied back on the main thread. A
 * refund saves the row to the shared pending-refund record and raises the loading and global
 * refund flags. The reply clears both flags, posts a done or fail event and, on success, drops the
 * row after a delay. Callbacks hold the model through a QPointer, so a model destroyed before a
 * reply or read lands is left untouched.
 */
#include "lists/today_list_view_model.h"

#include "kit/base/assign_if_changed.h"
#include "lists/forward_merge.h"
#include "service/api_service_manager.h"
#include "service/reply_decoding.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/l10n.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "threads/executors.h"

#include <QPointer>

#include <algorithm>

namespace zantaro::lists {

namespace {

using shell::GlobalAppStates;

// Both refund outcomes go out through here, with the proxy id and the message under the shared
// notification keys.
void postRefund(const char* name, const QString& proxyId, const QString& message) {
    shell::AppEvents::shared().post(QString::fromLatin1(name),
                                    {{QString::fromLatin1(shell::notification::key::proxyId), proxyId},
                                     {QString::fromLatin1(shell::notification::key::message), message}});
}

// Text for the log line of a refund reply; an absent status code prints as nil.
QString describeReply(const models::ResponseEmptyData& reply) {
    return QStringLiteral("ResponseEmptyData(statusCode: %1, message: \"%2\", success: %3)")
        .arg(reply.statusCode ? QString::number(*reply.statusCode) : QStringLiteral("nil"),
             QString::fromStdString(reply.message), reply.success ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace

TodayListViewModel::TodayListViewModel(QObject* parent) : ProxyTableViewModel(models::ProxyListKind::today, parent) {}

TodayListViewModel::~TodayListViewModel() {
    shell::console::debugLine(QStringLiteral("[DEBUG-OJB]REMOVE TodayListViewModel"));
}

void TodayListViewModel::fetchList() {
    // A fetch already in flight wins, and this call is dropped rather than queued.
    if (isLoading()) return;
    // The forward list as it is when the request leaves.
    fetchRows(service::APIService::getListToday(buildRequest(false, RequestLimit)),
              [forwards = readForwardList()](Rows rows) { return mergeForwards(std::move(rows), forwards); });
}

void TodayListViewModel::refreshForwardedPorts() {
    Rows merged = mergeForwards(listRawProxy(), readForwardList());
    // A table reset costs the rows their state on screen: only a change of a
    // port or an online flag makes one.
    const Rows& shown = listRawProxy();
    // The four-iterator std::equal also compares lengths, so an added or removed row always counts
    // as a change.
    const bool same = std::equal(merged.begin(), merged.end(), shown.begin(), shown.end(),
                                 [](const ProxyModel& a, const ProxyModel& b) {
                                     // Port and online flag are compared on top of operator==, so
                                     // a row that differs only in them still counts as changed.
                                     return a == b && a.port == b.port && a.isOnline == b.isOnline;
                                 });
    if (!same) setRows(std::move(merged));
}

void TodayListViewModel::forwardsChanged() {
    // While a read runs, further calls only mark that another read is wanted, so any number of
    // updates during one read cost one more read.
    if (forwardRead_ != ForwardRead::idle) {
        forwardRead_ = ForwardRead::again;
        return;
    }
    forwardRead_ = ForwardRead::running;
    QPointer<TodayListViewModel> self(this);
    executors::shortJobs().start([self] {
        auto forwards = readForwardList();
        shell::runOnMainThread([self, forwards = std::move(forwards)] {
            // The model may be gone by the time the read lands.
            if (!self) return;
            const bool again = self->forwardRead_ == ForwardRead::again;
            // Reset to idle before calling forwardsChanged again; otherwise that call would only
            // mark `again` and no read would start.
            self->forwardRead_ = ForwardRead::idle;
            self->setRows(mergeForwards(self->listRawProxy(), forwards));
            if (again) self->forwardsChanged();
        });
    });
}

void TodayListViewModel::forwardSucceeded(const ProxyModel& row) {
    // Only a proxy that is bound counts as forwarded from this list.
    if (row.id) {
        // Appended to the shared forward record once per id; a second success for the same id
        // leaves the record unchanged.
        auto& forwarded = shell::AppDataManager::shared().listTodayProxyForward;
        const bool known = std::any_of(forwarded.begin(), forwarded.end(),
                                       [&](const ProxyModel& entry) { return entry.id == row.id; });
        if (!known) forwarded.push_back(row);
    }
    ProxyTableViewModel::forwardSucceeded(row);
}

void TodayListViewModel::refundRow(int index) {
    // An index out of range, e.g. -1 or rowCount(), still goes through refund, so a failure is
    // posted with an empty proxy id.
    if (index < 0 || index >= rowCount()) return refund(std::nullopt);
    refund(listProxy()[static_cast<size_t>(index)]);
}

void TodayListViewModel::refund(const std::optional<ProxyModel>& row) {
    auto& states = GlobalAppStates::shared();
    // Without a plan and an id no request is sent, and the fail event carries the id when there is
    // one.
    if (!row || !row->plan || !row->id) {
        states.setIsRefund(false);
        refundFailed(row && row->id ? QString::fromStdString(*row->id) : QString(),
                     shell::L10n::Global::errorOccurred());
        return;
    }
    if (isLoadingV2_) return;  // the running refund ends visibly on its own

    // Saved before the request, so the row offers no second refund even if
    // the application ends before the reply.
    savePending(*row);
    setIsLoadingV2(true);
    states.setIsRefund(true);

    // Copied so the reply handler does not depend on `row`, which belongs to the caller.
    const std::string id = *row->id;
    QPointer<TodayListViewModel> self(this);
    service::APIServiceManager::shared()
        .request(service::APIService::refund(*row->plan, QString::fromStdString(id)))
        .map(service::decodeWith(models::decodeEmptyData))
        .subscribe([self, id](service::Outcome<models::ResponseEmptyData> reply) {
            if (!self) return;
            self->setIsLoadingV2(false);
            GlobalAppStates::shared().setIsRefund(false);
            const QString proxyId = QString::fromStdString(id);
            if (!reply) {
                // Only a ResponseError carries the service's own message; any other error shows
                // the generic text.
                const auto* refused = std::get_if<models::ResponseError>(&reply.error());
                shell::console::printRequestError(reply.error());
                // No reply to read: the user still learns that the refund did not happen.
                self->refundFailed(proxyId, refused ? QString::fromStdString(refused->message)
                                                    : shell::L10n::Global::errorOccurred());
                if (refused) shell::AppDataManager::shared().requestUserInfo();
                return;
            }
            shell::console::printLine(QStringLiteral("RESPONSE: ") + describeReply(*reply));
            if (reply->success) {
                GlobalAppStates::shared().setRefundState(GlobalAppStates::RefundState::success);
                postRefund(shell::notification::onRefundDone, proxyId, QString::fromStdString(reply->message));
                // The row leaves after ErrorDelay and is looked up by id at that point, because
                // the rows may have changed in between.
                self->later(ErrorDelay, [self, id] {
                    if (self) self->removeRefunded(id);
                });
            } else {
                self->refundFailed(proxyId, QString::fromStdString(reply->message));
            }
            // Every decoded reply, whether it succeeded or not, re-reads the account.
            shell::AppDataManager::shared().requestUserInfo();
        });
}

void TodayListViewModel::savePending(const ProxyModel& row) {
    auto& data = shell::AppDataManager::shared();
    // With no saved record, an empty one is started; a record without a proxy list gets one before
    // the row is appended.
    models::ProxyResult pending = data.proxyRefundError().value_or(models::ProxyResult{});
    if (!pending.proxies) pending.proxies.emplace();
    pending.proxies->push_back(row);
    data.setProxyRefundError(std::move(pending));
}

void TodayListViewModel::refundFailed(const QString& proxyId, const QString& message) {
    // The state is set before the event, so a listener that reads the global refund state sees
    // fail.
    GlobalAppStates::shared().setRefundState(GlobalAppStates::RefundState::fail);
    postRefund(shell::notification::onRefundFail, proxyId, message);
}

void TodayListViewModel::removeRefunded(const std::string& id) {
    // Out of the rows in service order too, which keep that order.
    Rows raw = listRawProxy();
    // Rows without an id never match, because an empty optional never equals a string.
    std::erase_if(raw, [&](const ProxyModel& row) { return row.id == id; });
    setRows(std::move(raw));
}

void TodayListViewModel::setIsLoadingV2(bool loading) {
    isLoadingV2_ = loading;
}

}  // namespace zantaro::lists
