// The right-click menu of the proxy tables and what its entries do.
#include "lists/proxy_table_view_model.h"

#include "lists/forward_merge.h"
#include "lists/list_forward_outcome.h"

#include "kit/base/assign_if_changed.h"
#include "shell/base/app_events.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/settings/settings_store.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "shell/state/szantaro_state.h"
#include "threads/executors.h"

#include <QPointer>
#include <QUuid>

#include <memory>

namespace zantaro::lists {

namespace {

void post(const char* name, const QVariantMap& info = {}) {
    shell::AppEvents::shared().post(QString::fromLatin1(name), info);
}

void setOverlay(bool shown) {
    shell::GlobalAppStates::shared().setIsShowLoading(shown);
}

// Reads which ports carry the request's forwards now (off the interface
// thread: the core may be busy) and, when fewer than asked do, says how
// many and why the rest do not; older forwards it ended are news, not a
// failure, where every port was forwarded.
void sayWhatWasLeft(std::shared_ptr<ListForwardTally> tally, QString key) {
    executors::shortJobs().start([tally = std::move(tally), key = std::move(key)] {
        tally->takeEnd(readForwardList(), key);
        const QString summary = listForwardSummary(*tally);
        if (summary.isEmpty()) return;
        const auto kind = forwardedEveryPort(*tally) ? kit::AppAlertType::Info : kit::AppAlertType::Error;
        shell::runOnMainThread([summary, kind] { shell::showToast(summary, kind); });
    });
}

QString clientCountryCode() {
    const auto& userIp = shell::AppDataManager::shared().userIp;
    return userIp && userIp->iso2 ? QString::fromStdString(*userIp->iso2) : QString();
}

}  // namespace

void ProxyTableViewModel::buildContentMenu() {
    portMenu_ = buildPortMenu(shell::settings::read(shell::settings::startPort),
                              shell::settings::read(shell::settings::limitPort),
                              shell::SZantaroState::shared().portStates());
    emit contentMenuChanged();
}

void ProxyTableViewModel::onSelectContentMenu(const QVariant& entry) {
    onSelectContentMenu(kit::ContentMenuItemModel::fromVariant(entry), selectedItem_);
}

void ProxyTableViewModel::onSelectContentMenu(const kit::ContentMenuItemModel& entry,
                                              const std::optional<ProxyModel>& row) {
    setIsShowPopupSelect(false);
    if (!shell::AppDataManager::shared().accessToken()) {
        post(shell::notification::needLogin);
        return;
    }
    if (!row) return;
    const QString plan = QString::number(shell::GlobalAppStates::shared().planSelectedId());
    if (kit::assignIfChanged(plan_, plan)) emit planChanged();
    const std::optional<ProxyContentMenu> choice = ProxyContentMenu::fromVariant(entry.data);
    if (!choice) return;
    switch (choice->kind) {
        case ProxyContentMenu::Kind::forwardAll:
            forwardAllPorts();
            return;
        case ProxyContentMenu::Kind::forwardToPort:
            // The group entry itself, picked only while it offers no port:
            // the core refused the range, which says why.
            if (const QString refusal = shell::SZantaroState::shared().rangeRefusal(); !refusal.isEmpty()) {
                shell::showToast(refusal, kit::AppAlertType::Error);
            }
            return;
        case ProxyContentMenu::Kind::forwardToPortIndex:
            break;
    }
    const int64_t port = choice->index;
    // The menu was built before the range moved (the local API, the settings):
    // a port outside the range is no longer one to forward to.
    if (!shell::SZantaroState::inRange(port)) {
        shell::showToast(QStringLiteral("Port %1 is no longer in the forwarding range; choose a port again").arg(port),
                         kit::AppAlertType::Error);
        buildContentMenu();
        return;
    }
    const auto state = shell::SZantaroState::shared().portState(port);
    if (state == models::PortState::unavailable || state == models::PortState::waiting) {
        // Another program holds the port, or a saved forward waits for it;
        // only the user may have either ended, and once it is, this forward
        // goes on.
        waitingForward_ = WaitingForward{port, *row, QUuid::createUuid().toString(QUuid::WithoutBraces)};
        askAboutPort();
        return;
    }
    forwardToPort(port, *row);
}

void ProxyTableViewModel::askAboutPort() {
    post(shell::notification::onConfirmKillPort,
         {{QString::fromLatin1(shell::notification::key::portKill), QVariant::fromValue<qint64>(waitingForward_->port)},
          {QString::fromLatin1(shell::notification::key::requestId), waitingForward_->requestId}});
}

void ProxyTableViewModel::onPortFreed(qint64 port, const QString& requestId) {
    if (!waitingForward_ || waitingForward_->requestId != requestId || waitingForward_->port != port) return;
    if (shell::SZantaroState::inRange(port) &&
        shell::SZantaroState::shared().portState(port) == models::PortState::unavailable) {
        // Still held: an outgoing connection's port, or a program that came
        // back. The port is tried again; the forward waits for it.
        if (!waitingForward_->untilFree) {
            waitingForward_->untilFree = true;
            shell::showToast(QStringLiteral("Port %1 is still in use; the forward goes on once it is free").arg(port),
                             kit::AppAlertType::Error);
        }
        return;
    }
    goOnWhenFree(false);
}

void ProxyTableViewModel::onWaitingForwardEnded(qint64 port, const QString& requestId) {
    if (!waitingForward_ || waitingForward_->requestId != requestId || waitingForward_->port != port) return;
    // The program that held the saved forward's port may still hold it: the
    // card then asks about that program.
    goOnWhenFree(true);
}

void ProxyTableViewModel::goOnWhenFree(bool askOnBusy) {
    // The range moved away from the port meanwhile: nothing to go on with.
    if (!shell::SZantaroState::inRange(waitingForward_->port)) {
        waitingForward_.reset();
        return;
    }
    const auto state = shell::SZantaroState::shared().portState(waitingForward_->port);
    if (state == models::PortState::waiting || (askOnBusy && state == models::PortState::unavailable)) {
        waitingForward_->untilFree = false;
        askAboutPort();
        return;
    }
    if (state == models::PortState::unavailable) return;
    const WaitingForward forward = *waitingForward_;
    waitingForward_.reset();
    // Another forward took the port meanwhile: it is not replaced unasked.
    if (state == models::PortState::used) return;
    if (!shell::AppDataManager::shared().accessToken()) return;  // signed out meanwhile
    forwardToPort(forward.port, forward.row);
}

void ProxyTableViewModel::forwardToPort(int64_t port, const ProxyModel& row) {
    setOverlay(true);
    QPointer<ProxyTableViewModel> self(this);
    shell::SZantaroState::shared().forwardProxyToPort(
        port, QString::fromStdString(row.id.value_or("")), clientCountryCode(), plan_,
        [self, row](std::optional<QString> error, std::optional<QString>) {
            if (!self) return;
            if (error) return self->forwardFailed(*error);
            self->forwardSucceeded(row);
        });
}

void ProxyTableViewModel::forwardFailed(const QString& message) {
    later(ErrorDelay, [message] {
        setOverlay(false);
        shell::showToast(message, kit::AppAlertType::Error);
    });
}

void ProxyTableViewModel::forwardSucceeded(const ProxyModel&) {
    // The row's port shows once the screen re-reads the forward list on the
    // core's port update.
    later(ForwardDoneDelay, [] { setOverlay(false); });
}

void ProxyTableViewModel::forwardAllPorts() {
    if (portMenu_.isPortUnavaiable) {
        // The batch still runs on the ports that are free.
        shell::showToast(QStringLiteral("Some ports are already in use by other programs"), kit::AppAlertType::Error);
    }
    setOverlay(true);
    const FilterSelection& chosen = filters_.selection();
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // What the request covers and what comes of each port, for the word at
    // its end when fewer ports were forwarded than asked for.
    auto tally = std::make_shared<ListForwardTally>();
    tally->start = shell::settings::read(shell::settings::startPort);
    tally->count = shell::settings::read(shell::settings::limitPort);
    for (const auto& [port, state] : shell::SZantaroState::shared().portStates()) {
        if (state == models::PortState::unavailable && tally->inWindow(port)) tally->notFree.insert(port);
    }
    auto progress = [tally](std::optional<QString> error, std::optional<QString> address) {
        const auto text = portOfAddress(address.value_or(QString()).toStdString());
        const int64_t port = text ? QString::fromStdString(*text).toLongLong() : 0;
        if (!tally->inWindow(port)) return;
        if (error) {
            tally->refused[port] = shell::CreateProxyTasks::errorTextFor(*error);
        } else {
            tally->reported.insert(port);
        }
    };
    // The core's word on older forwards it ends comes while the request runs.
    QPointer<QObject> endedWatch = new QObject(this);
    shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::portStateUpdate), endedWatch,
                                       [tally](const QVariantMap& info) {
                                           const QString which =
                                               info.value(QString::fromLatin1(shell::notification::key::endedForwards))
                                                   .toString();
                                           if (!which.isEmpty()) tally->ended << which;
                                       });
    QPointer<ProxyTableViewModel> self(this);
    auto done = [self, tally, key, endedWatch](std::optional<QString> error, std::optional<QString>) {
        // Nothing adds to the tally once it is read.
        delete endedWatch.data();
        if (!self) return;
        if (error) return self->forwardFailed(*error);
        self->later(ForwardDoneDelay, [self] {
            setOverlay(false);
            if (self) self->setRows(self->listRawProxy_);
        });
        sayWhatWasLeft(tally, key);
    };
    auto& table = shell::SZantaroState::shared();
    if (kind_ == models::ProxyListKind::proxyList) {
        table.registerCreateTask(key, filterValue(chosen.country), filterValue(chosen.state), filterValue(chosen.city),
                                 filterValue(chosen.isp), filterValue(chosen.zip), plan_, tally->count,
                                 std::move(done), std::move(progress));
        return;
    }
    // The core fetches the list itself: 0 the Today list, 1 the favourites.
    const int64_t listMode = kind_ == models::ProxyListKind::today ? 0 : 1;
    table.registerCreateListTask(key, filterValue(chosen.country), filterValue(chosen.state), filterValue(chosen.city),
                                 filterValue(chosen.isp), filterValue(chosen.zip), plan_, tally->count, listMode,
                                 std::move(done), std::move(progress));
}

}  // namespace zantaro::lists
