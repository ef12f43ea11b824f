#include "lists/proxy_table_view_model.h"

#include "lists/favourite_check.h"

#include "kit/base/assign_if_changed.h"
#include "lists/forward_merge.h"
#include "lists/proxy_columns.h"
#include "lists/proxy_row_variant.h"
#include "lists/proxy_sort.h"
#include "lists/refund_button_state.h"
#include "service/api_service_manager.h"
#include "service/reply_decoding.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/l10n.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "shell/state/szantaro_state.h"

#include <QPointer>

#include <algorithm>
#include <functional>
#include <variant>

namespace zantaro::lists {

ProxyTableViewModel::ProxyTableViewModel(models::ProxyListKind kind, QObject* parent)
    : GTableViewBaseModel(parent), kind_(kind), listHeader_(proxyColumns(kind)), filters_(kind) {
    shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::onLogout), this,
                                       [this](const QVariantMap&) { clearForSignOut(); });
    // An open menu follows the port table: a new range, a port freed or taken.
    connect(&shell::SZantaroState::shared(), &shell::SZantaroState::portStatesChanged, this, [this] {
        if (isShowPopupSelect_) buildContentMenu();
        // A forward that waits for its port goes on once the port is free.
        if (waitingForward_ && waitingForward_->untilFree) goOnWhenFree(false);
    });
    connect(&shell::SZantaroState::shared(), &shell::SZantaroState::portFreed, this, &ProxyTableViewModel::onPortFreed);
    connect(&shell::SZantaroState::shared(), &shell::SZantaroState::waitingForwardEnded, this,
            &ProxyTableViewModel::onWaitingForwardEnded);
}

void ProxyTableViewModel::later(double seconds, std::function<void()> step) {
    scheduler_->schedule(this, seconds, std::move(step));
}

// --- rows and the table

QVariantList ProxyTableViewModel::listProxyVariant() const {
    QVariantList rows;
    for (const auto& row : listProxy_) rows.append(proxyRowVariant(row));
    return rows;
}

QVariant ProxyTableViewModel::selectedItemVariant() const {
    return selectedItem_ ? QVariant(proxyRowVariant(*selectedItem_)) : QVariant();
}

int ProxyTableViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(listProxy_.size());
}

QVariant ProxyTableViewModel::item(int index) const {
    if (index < 0 || index >= rowCount()) return {};
    return proxyRowVariant(listProxy_[static_cast<size_t>(index)]);
}

bool ProxyTableViewModel::isSelectedRow(int index) const {
    return selectedItem_ && index >= 0 && index < rowCount() && listProxy_[static_cast<size_t>(index)] == *selectedItem_;
}

void ProxyTableViewModel::didClickRow(int index) {
    if (index < 0 || index >= rowCount()) return;
    selectedItem_ = listProxy_[static_cast<size_t>(index)];
    notifySelectionChanged();
}

void ProxyTableViewModel::didRightClickRow(int index, qreal x, qreal y) {
    setIsShowPopupSelect(false);
    if (index < 0 || index >= rowCount()) return;
    // The menu shows the port states of this moment.
    buildContentMenu();
    selectedItem_ = listProxy_[static_cast<size_t>(index)];
    notifySelectionChanged();
    positionClick_ = QPointF(x, y);
    emit positionClickChanged();
    setIsShowPopupSelect(true);
}

namespace {

// A row's fields as the table shows them, to tell a row that changed from
// one that did not (ProxyModel's own == names the same proxy, whatever its
// fields say).
using FieldValue = std::variant<std::optional<std::string>, std::optional<bool>, std::optional<int64_t>>;

std::vector<FieldValue> shownFields(const models::ProxyModel& row) {
    std::vector<FieldValue> values;
    auto collect = [&values](const char*, const auto& field) { values.emplace_back(field); };
    models::ProxyModel::fields(row, collect);
    values.emplace_back(row.port);
    return values;
}

bool sameContent(const std::vector<models::ProxyModel>& a, const std::vector<models::ProxyModel>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return shownFields(x) == shownFields(y);
           });
}

// For `longer` holding every row of `shorter` in the same order (by id) and
// some more: which of its rows are the more. None when it does not.
std::optional<std::vector<bool>> extraRows(const std::vector<models::ProxyModel>& longer,
                                           const std::vector<models::ProxyModel>& shorter) {
    std::vector<bool> extra(longer.size(), true);
    size_t next = 0;
    for (size_t i = 0; i < longer.size() && next < shorter.size(); ++i) {
        if (!sameId(longer[i].id, shorter[next].id)) continue;
        extra[i] = false;
        ++next;
    }
    if (next < shorter.size()) return std::nullopt;
    return extra;
}

// Calls `change` with each run [first, last] of marked rows: from the last
// run back (removals keep the earlier indexes valid) or from the first on
// (insertions land where the marks say).
void forEachRun(const std::vector<bool>& marked, bool backwards, const std::function<void(int, int)>& change) {
    std::vector<std::pair<int, int>> runs;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (!marked[i]) continue;
        if (!runs.empty() && runs.back().second == static_cast<int>(i) - 1) {
            runs.back().second = static_cast<int>(i);
        } else {
            runs.emplace_back(static_cast<int>(i), static_cast<int>(i));
        }
    }
    if (backwards) std::reverse(runs.begin(), runs.end());
    for (const auto& [first, last] : runs) change(first, last);
}

}  // namespace

void ProxyTableViewModel::setRows(Rows raw) {
    // Rows as they are already (a port update for a proxy this list does not
    // show) leave the table alone: a reset builds every row of the view anew.
    if (sameContent(raw, listRawProxy_) && raw.size() == listProxy_.size()) return;
    listRawProxy_ = std::move(raw);
    Rows shown = sortsBy(kind_, sortIndex_) ? sortProxies(listRawProxy_, sortIndex_, sortState()) : listRawProxy_;
    // Rows taken out (a favourite removed) or put back (a removal refused)
    // leave or join the table where they are: the other rows keep their
    // place on screen, and the view its scroll. Anything else (a new list)
    // is shown anew.
    if (listProxy_.empty() || shown.empty()) return showRows(std::move(shown));
    if (shown.size() < listProxy_.size()) {
        const auto gone = extraRows(listProxy_, shown);
        if (!gone) return showRows(std::move(shown));
        forEachRun(*gone, true, [this](int first, int last) {
            beginRemoveRows({}, first, last);
            listProxy_.erase(listProxy_.begin() + first, listProxy_.begin() + last + 1);
            endRemoveRows();
        });
    } else if (shown.size() > listProxy_.size()) {
        const auto added = extraRows(shown, listProxy_);
        if (!added) return showRows(std::move(shown));
        forEachRun(*added, false, [this, &shown](int first, int last) {
            beginInsertRows({}, first, last);
            listProxy_.insert(listProxy_.begin() + first, shown.begin() + first, shown.begin() + last + 1);
            endInsertRows();
        });
    } else if (!std::equal(shown.begin(), shown.end(), listProxy_.begin(),
                           [](const ProxyModel& a, const ProxyModel& b) { return sameId(a.id, b.id); })) {
        return showRows(std::move(shown));
    }
    // Each shown row is the copy of its raw row (its identity included); only
    // those whose fields changed are redrawn.
    for (size_t i = 0; i < shown.size(); ++i) {
        const bool redraw = shownFields(shown[i]) != shownFields(listProxy_[i]);
        listProxy_[i] = std::move(shown[i]);
        if (!redraw) continue;
        const auto at = index(static_cast<int>(i));
        emit dataChanged(at, at);
    }
    // The selection stays with its row.
    emit rowsChanged();
}

void ProxyTableViewModel::removeRow(const ProxyModel& row) {
    const ProxyModel gone = row;  // `row` may be one of the rows themselves
    if (auto raw = std::find(listRawProxy_.begin(), listRawProxy_.end(), gone); raw != listRawProxy_.end()) {
        listRawProxy_.erase(raw);
    }
    if (auto shown = std::find(listProxy_.begin(), listProxy_.end(), gone); shown != listProxy_.end()) {
        const int at = static_cast<int>(shown - listProxy_.begin());
        beginRemoveRows({}, at, at);
        listProxy_.erase(shown);
        endRemoveRows();
    }
    emit rowsChanged();
    notifySelectionChanged();
}

void ProxyTableViewModel::showRows(Rows rows) {
    beginResetModel();
    listProxy_ = std::move(rows);
    endResetModel();
    emit rowsChanged();
    notifySelectionChanged();
}

// --- sort

void ProxyTableViewModel::sortList(ProxyListEnum column) {
    if (kit::assignIfChanged(sortIndex_, column)) emit sortIndexChanged();
    // Any other column leaves the rows in the order shown.
    if (sortsBy(kind_, column)) showRows(sortProxies(listRawProxy_, column, sortState()));
}

void ProxyTableViewModel::sortList(const QVariant& column) {
    if (auto parsed = columnFromVariant(column)) sortList(*parsed);
}

void ProxyTableViewModel::sortByHeader(const QVariant& column, kit::SortState state) {
    setSortState(state);
    sortList(column);
}

// --- filter

std::shared_ptr<models::ProxyParamRequest> ProxyTableViewModel::buildRequest(std::optional<bool> online,
                                                                             std::optional<int64_t> limit) const {
    auto request = filters_.request(shell::AppDataManager::shared().excludePages);
    request->limit = limit;
    request->isOnline = online;
    return request;
}

// --- appearance

void ProxyTableViewModel::setShowLoadingView(bool shown) {
    if (kit::assignIfChanged(showLoadingView_, shown)) emit loadingChanged();
}

void ProxyTableViewModel::setIsLoading(bool loading) {
    if (kit::assignIfChanged(isLoading_, loading)) emit loadingChanged();
}

void ProxyTableViewModel::setIsShowPopupSelect(bool shown) {
    if (kit::assignIfChanged(isShowPopupSelect_, shown)) emit isShowPopupSelectChanged();
}

void ProxyTableViewModel::onAppear() {
    isShowLoading_ = false;
    showLoadingView_ = false;
    isLoading_ = false;
    emit loadingChanged();
    if (needsSignIn() && !shell::AppDataManager::shared().accessToken()) setRows({});
    if (firstInit_) return;
    firstInit_ = true;
    QPointer<ProxyTableViewModel> self(this);
    loadFilterOptions([self] {
        if (self) self->filterOptionsLoaded();
    });
    buildContentMenu();
}

void ProxyTableViewModel::fetchRows(service::APIService request, std::function<Rows(Rows)> shape) {
    if (isLoading_) return;
    setIsLoading(true);
    setShowLoadingView(true);
    const quint64 generation = beginRequest();
    QPointer<ProxyTableViewModel> self(this);
    service::APIServiceManager::shared()
        .request(std::move(request))
        .map(service::decodeWith(models::decodeProxyModel))
        .subscribe([self, generation, shape = std::move(shape)](service::Outcome<Rows> reply) {
            // A reply to an older request, or to a signed-out account, is not shown.
            if (!self || !self->isCurrent(generation)) return;
            self->setIsLoading(false);
            if (!reply) {
                self->setRows({});
                shell::console::printRequestError(reply.error());
                return;
            }
            self->setRows(shape(std::move(*reply)));
        });
}

void ProxyTableViewModel::clearForSignOut() {
    waitingForward_.reset();
    beginRequest();
    setIsLoading(false);
    selectedItem_.reset();
    setIsShowPopupSelect(false);
    setRows({});
    // Emptied, the list loads again the next time it is shown signed in.
    auto& states = shell::GlobalAppStates::shared();
    if (kind_ == models::ProxyListKind::today) {
        states.setNeedRefreshTotay(true);
        RefundButtonState::forgetProxies();
    }
    if (kind_ == models::ProxyListKind::favorites) states.setNeedRefreshFavorite(true);
}

// --- the star

void ProxyTableViewModel::toggleFavorite(int index) {
    shell::GlobalAppStates::shared().setNeedRefreshFavorite(true);
    if (index < 0 || index >= rowCount()) return;
    const std::optional<std::string> id = listProxy_[static_cast<size_t>(index)].id;
    Rows rows = listRawProxy_;
    auto raw = std::find_if(rows.begin(), rows.end(), [&](const ProxyModel& row) { return sameId(row.id, id); });
    if (raw == rows.end()) return;

    const bool favorite = !raw->isFavorite.value_or(false);
    raw->isFavorite = favorite;
    const ProxyModel proxy = *raw;
    // The star changes in place: the table keeps its rows, its scroll and
    // its selection.
    setRows(std::move(rows));
    const QString proxyId = QString::fromStdString(id.value_or(""));
    shell::console::printLine(QStringLiteral("proxyId: ") + proxyId);
    auto request = favorite ? service::APIService::addFavorite(proxyId) : service::APIService::removeFavorite(proxyId);
    const quint64 generation = currentRequest();
    QPointer<ProxyTableViewModel> self(this);
    service::APIServiceManager::shared()
        .request(std::move(request))
        .map(service::decodeWith(models::decodeEmptyData))
        .subscribe([self, proxy, favorite, generation](service::Outcome<models::ResponseEmptyData> reply) {
            if (!self) return;
            if (!reply) {
                shell::console::printRequestError(reply.error());
                self->applyFavoriteReply(proxy, favorite, generation, false, {});
                return;
            }
            shell::console::debugLine(QStringLiteral("response: ") +
                                      (reply->success ? QStringLiteral("true") : QStringLiteral("false")));
            self->applyFavoriteReply(proxy, favorite, generation, reply->success,
                                     QString::fromStdString(reply->message));
        });
}

void ProxyTableViewModel::applyFavoriteReply(const ProxyModel& proxy, bool favorite, quint64 generation,
                                             bool accepted, const QString& message) {
    if (accepted) return;
    const QString reason = message.isEmpty() ? shell::L10n::Global::errorOccurred() : message;
    // The list may be behind the service (a removal on the favourites screen
    // is not passed to the other lists): the service says what the star is,
    // and the reason shows with that star.
    askWhetherFavourite(proxy, this, [this, id = proxy.id, favorite, generation, reason](std::optional<bool> held) {
        shell::showToast(reason, kit::AppAlertType::Error);
        // Rows fetched since came from the service and already say the truth.
        if (isCurrent(generation)) setStar(id, favorite, held.value_or(!favorite));
    });
}

void ProxyTableViewModel::setStar(const std::optional<std::string>& id, bool shown, bool held) {
    if (shown == held) return;
    Rows rows = listRawProxy_;
    auto raw = std::find_if(rows.begin(), rows.end(),
                            [&](const ProxyModel& row) { return sameId(row.id, id) && row.isFavorite == shown; });
    if (raw == rows.end()) return;
    raw->isFavorite = held;
    setRows(std::move(rows));
}

}  // namespace zantaro::lists
