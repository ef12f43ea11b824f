#include "home/proxy_forward_list_view_model.h"

#include "kit/base/assign_if_changed.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"
#include "shell/state/global_app_states.h"
#include "shell/state/szantaro_state.h"
#include "threads/executors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace zantaro::home {
namespace {

using models::PortState;
using shell::SZantaroCore;
using shell::SZantaroState;

kit::GTableColumnModel column(ProxyForwardEnum value, const char* title, qreal width, bool sortable) {
    kit::GTableColumnModel model;
    model.title = QString::fromLatin1(title);
    model.widthPersent = width;
    model.isHidenSort = !sortable;
    // QML reads the case by its name.
    model.column = QString::fromLatin1(QMetaEnum::fromType<ProxyForwardEnum>().valueToKey(static_cast<int>(value)));
    return model;
}

// "free" -> "Free": how a state reads in its cell and how it sorts.
std::string statusTitle(PortState state) {
    std::string text(models::portStateText(state));
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Keys compare by their UTF-8 bytes, which is the order of their code points;
// an absent key is the empty text and comes first.
std::string sortKey(const models::ProxyForwardItem& row, ProxyForwardEnum column) {
    switch (column) {
        case ProxyForwardEnum::port:
            return row.port.value_or("");
        case ProxyForwardEnum::status:
            return statusTitle(row.status);
        case ProxyForwardEnum::bindIp:
            return row.bindIp.value_or("");
        case ProxyForwardEnum::city:
            return row.city.value_or("");
        default:
            return {};
    }
}

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

QVariantMap rowVariant(const models::ProxyForwardItem& row) {
    return {{QStringLiteral("uuid"), QString::fromStdString(row.uuid.toString())},
            {QStringLiteral("localIp"), text(row.localIp)},
            {QStringLiteral("port"), text(row.port)},
            {QStringLiteral("status"), QString::fromLatin1(models::portStateText(row.status).data())},
            {QStringLiteral("statusTitle"), QString::fromStdString(statusTitle(row.status))},
            {QStringLiteral("bindIp"), text(row.bindIp)},
            {QStringLiteral("city"), text(row.city)},
            {QStringLiteral("isCopy"), row.isCopy},
            {QStringLiteral("isCopyBindIp"), row.isCopyBindIp},
            {QStringLiteral("waitingFor"), text(row.waitingFor)},
            {QStringLiteral("isOnline"), row.isOnline},
            {QStringLiteral("isLoading"), row.isLoading}};
}

void putOnClipboard(const QString& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (!text.isNull()) clipboard->setText(text);
}

std::optional<int64_t> portOf(const models::ProxyForwardItem& row) {
    if (!row.port) return std::nullopt;
    bool ok = false;
    const qint64 port = QString::fromStdString(*row.port).toLongLong(&ok);
    return ok ? std::optional<int64_t>(port) : std::nullopt;
}

// Once every core call queued so far (the kills) has run: the lists reload,
// the port table's verdict on running proxies is published, and the popup, if
// still open, shows the ports afresh.
void refreshAfterCoreCalls(QPointer<ProxyForwardListViewModel> model) {
    shell::runInCoreOrder([model] {
        shell::runOnMainThread([model] {
            shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::needRefreshToday));
            shell::GlobalAppStates::shared().setIsProxyStarted(SZantaroState::shared().carriesForwards());
            if (model) model->loadForwardList();
        });
    });
}

}  // namespace

ProxyForwardListViewModel::ProxyForwardListViewModel(QObject* parent) : GTableViewBaseModel(parent) {
    // Bind IP holds an IPv4 address and its copy icon; City the longest
    // city names ("Ho Chi Minh City") whole.
    listHeader_ = {column(ProxyForwardEnum::localIp, "Local IP", 0.12, false),
                   column(ProxyForwardEnum::port, "Port", 0.09, true),
                   column(ProxyForwardEnum::status, "Status", 0.12, true),
                   column(ProxyForwardEnum::bindIp, "Bind IP", 0.18, true),
                   column(ProxyForwardEnum::city, "City", 0.16, true),
                   column(ProxyForwardEnum::online, "Online", 0.09, false),
                   column(ProxyForwardEnum::operate, "Operate", 0.11, false),
                   column(ProxyForwardEnum::copy, "Copy", 0.08, false)};
    // A burst of updates (a list forward of many ports) is one reload. A
    // port's online turn (thousands come as a check or a test ends port by
    // port) changes its own row only.
    shell::AppEvents::shared().observe(
        QString::fromLatin1(shell::notification::portStateUpdate), this, [this](const QVariantMap& info) {
            const QVariant msg = info.value(QString::fromLatin1(shell::notification::key::msg));
            if (msg.metaType() == QMetaType::fromType<models::PortOnLineUpdateObject>()) {
                const auto turn = msg.value<models::PortOnLineUpdateObject>();
                return applyOnlineTurn(turn.port, turn.isOnline);
            }
            scheduleReload();
        });
    // The port table settles after the event that changed it (a probe of a
    // port the local API freed, a rebuild for a new range): the rows follow
    // it, once per burst of changes.
    connect(&SZantaroState::shared(), &SZantaroState::portStatesChanged, this, [this] { scheduleReload(); });
    loadForwardList();
}

ProxyForwardListViewModel::~ProxyForwardListViewModel() {
    shell::console::debugLine(QStringLiteral("[DEBUG-OJB]REMOVE ProxyForwardListViewModel"));
}

void ProxyForwardListViewModel::scheduleReload() {
    if (reloadPending_) return;
    reloadPending_ = true;
    later(ReloadDelaySeconds, [this] {
        reloadPending_ = false;
        loadForwardList();
    });
}

void ProxyForwardListViewModel::later(double seconds, std::function<void()> step) {
    scheduler_->schedule(this, seconds, std::move(step));
}

qreal ProxyForwardListViewModel::testProgress() const {
    if (isTestDone_) return 3;
    if (!isTesting_ || testsTotal_ <= 0) return 0;
    return std::clamp(qreal(currentIndexInTesting_ + 1) / testsTotal_, qreal(0), qreal(1));
}

void ProxyForwardListViewModel::setSortIndexValue(int column) {
    if (column < 0 || column > static_cast<int>(ProxyForwardEnum::copy)) return;
    if (kit::assignIfChanged(sortIndex_, static_cast<ProxyForwardEnum>(column))) emit sortIndexChanged();
}

int ProxyForwardListViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(listItemShow_.size());
}

QVariant ProxyForwardListViewModel::item(int index) const {
    if (index < 0 || index >= rowCount()) return {};
    return rowVariant(listItemShow_[static_cast<size_t>(index)]);
}

void ProxyForwardListViewModel::showRows(Rows rows) {
    // Rows rebuilt by a reload or a sort while a test runs still wait for their results.
    for (auto& row : rows) row.isLoading = row.port && waitingPorts_.count(*row.port) > 0;
    beginResetModel();
    listItemShow_ = std::move(rows);
    endResetModel();
    emit rowsChanged();
}

void ProxyForwardListViewModel::updateRow(size_t position, const std::function<void(Row&)>& change) {
    change(listItemShow_[position]);
    const auto at = index(static_cast<int>(position));
    emit dataChanged(at, at);
}

// --- loading

void ProxyForwardListViewModel::loadForwardList() {
    const auto forwards =
        models::ProxyForwardModel::decodeListFromString(SZantaroCore::shared().getListForward().toStdString());
    models::PortRangeSettings range;
    range.startPort = shell::settings::read(shell::settings::startPort);
    range.portCount = shell::settings::read(shell::settings::limitPort);
    range.ipFormat = shell::settings::read(shell::settings::ipFormat).toStdString();
    const int64_t start = range.startPort;

    testLen_ = static_cast<int>(forwards.size());
    firstIndex_ = 0;
    if (!forwards.empty()) {
        const int64_t offset = forwards.front().index.value_or(start) - start;
        firstIndex_ = offset > 0 ? static_cast<int>(offset) : 0;
    }
    const auto waiting = SZantaroState::shared().waitingForwards();
    auto rows = models::buildForwardRows(range, SZantaroState::shared().portStates(), forwards, waiting);
    waitingNote_ = waiting.empty() ? QString()
                                   : QStringLiteral("Waiting for the port: %1. Each saved forward comes back once its "
                                                    "port is free; Free ends it.")
                                         .arg(SZantaroState::waitingPortsText(waiting));
    listRawProxy_ = std::move(rows);
    // A script's forwards and frees leave the order the user chose as it was.
    showInSortOrder();
}

// --- sorting

void ProxyForwardListViewModel::sortByHeader(const QVariant& column, kit::SortState state) {
    bool known = false;
    const int value = QMetaEnum::fromType<ProxyForwardEnum>().keyToValue(column.toString().toLatin1().constData(), &known);
    setSortState(state);
    if (!known) return;
    setSortIndexValue(value);
    // Any other column leaves the rows in the order shown.
    if (sortsBy(sortIndex_)) showInSortOrder();
}

bool ProxyForwardListViewModel::sortsBy(ProxyForwardEnum column) {
    switch (column) {
        case ProxyForwardEnum::port:
        case ProxyForwardEnum::status:
        case ProxyForwardEnum::bindIp:
        case ProxyForwardEnum::city:
            return true;
        default:
            return false;
    }
}

void ProxyForwardListViewModel::showInSortOrder() {
    if (!sortsBy(sortIndex_)) return showRows(listRawProxy_);
    // Stable in both directions: equal keys keep port order.
    showRows(inSortOrder(listRawProxy_, [column = sortIndex_](const Row& row) { return sortKey(row, column); }));
}

// --- copying

void ProxyForwardListViewModel::markCopied() {
    for (size_t i = 0; i < listItemShow_.size(); ++i) {
        if (listItemShow_[i].isCopy || listItemShow_[i].isCopyBindIp) {
            updateRow(i, [](Row& row) { row.isCopy = row.isCopyBindIp = false; });
        }
    }
}

void ProxyForwardListViewModel::copyAddress(int index) {
    markCopied();
    if (index < 0 || index >= rowCount()) return putOnClipboard({});
    const auto position = static_cast<size_t>(index);
    updateRow(position, [](Row& row) { row.isCopy = true; });
    const Row& row = listItemShow_[position];
    putOnClipboard(row.localIp && row.port ? QString::fromStdString(*row.localIp + ":" + *row.port) : QString());
}

void ProxyForwardListViewModel::copyBindIp(int index) {
    markCopied();
    if (index < 0 || index >= rowCount()) return putOnClipboard({});
    const auto position = static_cast<size_t>(index);
    updateRow(position, [](Row& row) { row.isCopyBindIp = true; });
    putOnClipboard(text(listItemShow_[position].bindIp));
}

void ProxyForwardListViewModel::copyAll() {
    QString all = QStringLiteral("");
    for (const Row& row : listItemShow_) {
        if (!row.bindIp || !row.localIp || !row.port) continue;
        all += QString::fromStdString(*row.localIp + ":" + *row.port + "\n");
        shell::console::debugLine(QStringLiteral("Port: ") + QString::fromStdString(*row.port));
    }
    putOnClipboard(all);
    setShowCopySuccess(true);
    later(CopyFeedbackSeconds, [this] { setShowCopySuccess(false); });
}

void ProxyForwardListViewModel::setShowCopySuccess(bool shown) {
    if (kit::assignIfChanged(showCopySuccess_, shown)) emit showCopySuccessChanged();
}

// --- freeing

void ProxyForwardListViewModel::freePort(int index) {
    if (isTesting_ || index < 0 || index >= rowCount()) return;
    const auto port = portOf(listItemShow_[static_cast<size_t>(index)]);
    if (!port) return;
    // The table says free at once; the core's instance stops on the core-call
    // thread. The row names its port itself, in the range or not.
    SZantaroState::shared().killInstance(*port);
    shell::console::printLine(QStringLiteral("Freed port %1").arg(*port));
    refreshAfterCoreCalls(this);
}

void ProxyForwardListViewModel::freeAllPorts() {
    if (isTesting_) return;
    const int64_t start = shell::settings::read(shell::settings::startPort);
    const int64_t count = shell::settings::read(shell::settings::limitPort);
    std::vector<int64_t> ports;
    for (int64_t port = start; port < start + count; ++port) ports.push_back(port);
    // Forwards a range change left outside the range end too.
    for (const Row& row : listRawProxy_) {
        const auto port = portOf(row);
        if (port && (*port < start || *port >= start + count)) ports.push_back(*port);
    }
    // So do the saved forwards that wait for their port.
    std::set<int64_t> waiting;
    for (const auto& forward : SZantaroState::shared().waitingForwards()) waiting.insert(forward.index);
    QPointer<ProxyForwardListViewModel> model(this);
    // The ports are checked off the interface thread, then freed together;
    // the refresh is queued behind their kills.
    shell::runInCoreOrder([model, ports = std::move(ports), waiting = std::move(waiting)] {
        std::vector<int64_t> running;
        for (int64_t port : ports) {
            if (waiting.count(port) || SZantaroCore::shared().isInstanceRunning(port)) running.push_back(port);
        }
        shell::runOnMainThread([model, running] {
            shell::console::printLine(QStringLiteral("Free All: %1 %2 freed")
                                          .arg(running.size())
                                          .arg(running.size() == 1 ? QStringLiteral("port") : QStringLiteral("ports")));
            // One call for them all: the core saves its data file once.
            SZantaroState::shared().killInstances(running);
            refreshAfterCoreCalls(model);
        });
    });
}

// --- testing

void ProxyForwardListViewModel::setTestState(bool testing, bool done) {
    isTesting_ = testing;
    isTestDone_ = done;
    emit testChanged();
}

void ProxyForwardListViewModel::testProxies() {
    if (isTesting_ || testLen_ < 1 || listItemShow_.empty()) return;
    const int64_t start = shell::settings::read(shell::settings::startPort);
    const int64_t count = shell::settings::read(shell::settings::limitPort);
    // Forwards outside the range are tested one by one after the range's batches.
    std::vector<int64_t> outside;
    int64_t inRange = 0;
    for (const Row& row : listItemShow_) {
        const auto port = portOf(row);
        if (port && (*port < start || *port >= start + count)) {
            outside.push_back(*port);
        } else {
            ++inRange;
        }
    }

    ++testGeneration_;
    testsTotal_ = static_cast<int>(listItemShow_.size());
    testsEnded_ = 0;
    testsForwarded_ = 0;
    testsOnline_ = 0;
    testsEndedPending_ = 0;
    currentIndexInTesting_ = -1;
    waitingPorts_.clear();
    for (Row& row : listItemShow_) {
        if (!row.bindIp || row.status != PortState::used) continue;
        if (row.port) waitingPorts_.insert(*row.port);
        row.isLoading = true;
    }
    // Every row at once: one change of the table.
    emit dataChanged(index(0), index(static_cast<int>(listItemShow_.size()) - 1));
    setTestState(true, false);

    QPointer<ProxyForwardListViewModel> model(this);
    // A result names its port as an offset from the first port of its call.
    auto resultsFrom = [model](int64_t first) -> SZantaroCore::PortTestCallback {
        return [model, first](qint64 index, shell::PortTestOutcome outcome) {
            if (!model) return true;  // the popup is gone: start no more tests
            model->applyTestResult(first + index, outcome != shell::PortTestOutcome::notRunning,
                                   outcome == shell::PortTestOutcome::passed);
            return false;
        };
    };
    // Each port once, five at a time; the test is done when the last result is in.
    executors::shortJobs().start([start, inRange, outside = std::move(outside), onRange = resultsFrom(start),
                                  resultsFrom, closed = closed_.raised] {
        const int64_t batches = (inRange + TestsPerBatch - 1) / TestsPerBatch;
        for (int64_t batch = 0; batch < batches && !closed->load(); ++batch) {
            if (!SZantaroCore::shared().testProxies(start, batch, inRange, onRange)) break;
        }
        for (int64_t port : outside) {
            if (closed->load()) break;
            SZantaroCore::shared().testProxies(port, 0, 1, resultsFrom(port));
        }
    });
}

void ProxyForwardListViewModel::applyTestResult(int64_t port, bool forwarded, bool online) {
    const std::string portText = std::to_string(port);
    waitingPorts_.erase(portText);
    auto& change = pendingRows_[portText];
    change.online = online;
    change.tested = true;
    if (isTesting_) {
        ++testsEndedPending_;
        testsForwarded_ += forwarded ? 1 : 0;
        testsOnline_ += online ? 1 : 0;
    }
    redrawSoon();
}

void ProxyForwardListViewModel::applyOnlineTurn(int64_t port, bool online) {
    const std::string portText = std::to_string(port);
    // The loaded rows keep it too: a sort starts from them.
    for (Row& row : listRawProxy_) {
        if (row.port == portText) row.isOnline = online;
    }
    pendingRows_[portText].online = online;
    redrawSoon();
}

void ProxyForwardListViewModel::redrawSoon() {
    if (redrawPending_) return;
    redrawPending_ = true;
    later(RedrawEverySeconds, [this] { showPendingRows(); });
}

void ProxyForwardListViewModel::showPendingRows() {
    redrawPending_ = false;
    const auto changes = std::exchange(pendingRows_, {});
    std::optional<size_t> first;
    size_t last = 0;
    for (size_t i = 0; i < listItemShow_.size() && !changes.empty(); ++i) {
        Row& row = listItemShow_[i];
        const auto found = row.port ? changes.find(*row.port) : changes.end();
        if (found == changes.end()) continue;
        row.isOnline = found->second.online;
        if (found->second.tested) row.isLoading = false;
        if (!first) first = i;
        last = i;
    }
    if (first) emit dataChanged(index(static_cast<int>(*first)), index(static_cast<int>(last)));

    const int ended = std::exchange(testsEndedPending_, 0);
    if (!isTesting_ || ended == 0) return;
    testsEnded_ += ended;
    currentIndexInTesting_ = testsEnded_ - 1;
    if (testsEnded_ < testsTotal_) return emit testChanged();
    // One line for the whole test; the line per port is for whoever debugs.
    // Only a forward is online or offline: the ports without one are said
    // apart.
    QString line = QStringLiteral("Port test: %1 %2, %3 online, %4 offline")
                       .arg(testsForwarded_)
                       .arg(testsForwarded_ == 1 ? QStringLiteral("port") : QStringLiteral("ports"))
                       .arg(testsOnline_)
                       .arg(testsForwarded_ - testsOnline_);
    if (const int unforwarded = testsTotal_ - testsForwarded_; unforwarded > 0) {
        line += QStringLiteral("; %1 not forwarded").arg(unforwarded);
    }
    shell::console::printLine(line);
    setTestState(false, true);
    const quint64 generation = testGeneration_;
    later(TestDoneSeconds, [this, generation] {
        if (generation == testGeneration_ && isTestDone_) setTestState(false, false);
    });
}

}  // namespace zantaro::home
