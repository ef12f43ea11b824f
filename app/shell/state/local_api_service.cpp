#include "shell/state/local_api_service.h"

#include "shell/base/l10n.h"
#include "shell/base/main_thread.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"

#include <QDateTime>

namespace zantaro::shell {
namespace {

// The core reports a failed start on the app channel as well; within this
// time of a start made here, that report is this service's to tell.
constexpr qint64 kOwnStartReportMs = 10000;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

LocalApiService& LocalApiService::shared() {
    static auto* service = onMainThread(new LocalApiService);
    return *service;
}

qint64 LocalApiService::savedPort() {
    return settings::read(settings::httpPort);
}

void LocalApiService::noteStartAttempt() {
    lastStartAttemptMs_ = nowMs();
}

bool LocalApiService::reportsStartErrors() const {
    return nowMs() - lastStartAttemptMs_.load() < kOwnStartReportMs;
}

qint64 LocalApiService::lastGoodPort() const {
    return good_.value_or(savedPort());
}

LocalApiService::Outcome LocalApiService::startOn(qint64 port, bool askTheCore) {
    auto& core = SZantaroCore::shared();
    noteStartAttempt();
    Outcome outcome;
    outcome.started = askTheCore ? core.startHttp(port) : core.startHttpUnlessServing(port);
    if (outcome.started) {
        outcome.port = port;
        return outcome;
    }
    const auto state = core.httpState();
    outcome.port = state.port;
    const QString why = state.why.isEmpty() ? L10n::Global::errorOccurredApiPort() : state.why;
    outcome.why = state.port != 0 ? QStringLiteral("The local API stays on port %1: port %2 cannot be had: %3")
                                        .arg(state.port)
                                        .arg(port)
                                        .arg(why)
                                  : QStringLiteral(
                                        "The local API does not serve: it waits for port %1 (%2), and starts there "
                                        "once it is free; or choose another port on the API screen")
                                        .arg(port)
                                        .arg(why);
    return outcome;
}

void LocalApiService::note(const Outcome& outcome) {
    if (outcome.signedOut) return;
    if (outcome.port != 0) {
        good_ = outcome.port;
    } else {
        good_.reset();
    }
    notServing_ = outcome.started ? QString() : outcome.why;
    if (!outcome.started) showToast(outcome.why, AppAlertType::Error);
}

// --- starting

void LocalApiService::ensureServing() {
    runInCoreOrder([this] {
        if (!signedIn()) return;  // signed out meanwhile: the sign-out's stop stands
        const Outcome outcome = startOn(savedPort(), /*askTheCore=*/false);
        runOnMainThread([this, outcome] {
            // It served there already: nothing changed, and a word of a move
            // that did not get its port stands.
            if (outcome.started && good_ == outcome.port) return;
            note(outcome);
            emit served(outcome);
        });
    });
}

void LocalApiService::stop() {
    SZantaroCore::shared().stopHttp();
}

// --- moving

void LocalApiService::move(std::optional<qint64> port, kit::KitScheduler& scheduler, Done done) {
    if (done) waiting_.push_back(std::move(done));
    // The core's own report of a move it made at a new address format (its
    // port held there) is this move's to tell, with the holder.
    noteStartAttempt();
    pendingPort_ = port;
    if (pendingScheduler_) pendingScheduler_->cancel(pendingStart_);
    const quint64 generation = ++generation_;
    pendingScheduler_ = &scheduler;
    pendingStart_ = scheduler.schedule(this, RestartDelaySeconds, [this, generation] { startMove(generation); });
}

void LocalApiService::startMove(quint64 generation) {
    if (generation != generation_) return;  // dropped by a reset
    pendingScheduler_ = nullptr;
    pendingStart_ = 0;
    // Signed out meanwhile: the sign-out stopped the API and it stays stopped.
    if (!signedIn()) {
        tellWaiting({false, 0, true, {}});
        return;
    }
    const qint64 target = pendingPort_.value_or(savedPort());
    runInCoreOrder([this, target, generation] {
        Outcome outcome;
        if (!signedIn()) {
            outcome.signedOut = true;
        } else {
            // The core has the new port before it lets the old one go, and
            // keeps the old one where the new one cannot be had; at a new
            // address format it followed the format itself, and a start on
            // its port tells whether it serves there.
            outcome = startOn(target, /*askTheCore=*/true);
            if (outcome.started) settings::write(settings::httpPort, target);
        }
        runOnMainThread([this, outcome, generation] { finishMove(outcome, generation); });
    });
}

void LocalApiService::finishMove(const Outcome& outcome, quint64 generation) {
    // A newer move is on its way; it tells everyone waiting.
    if (generation != generation_) return;
    note(outcome);
    tellWaiting(outcome);
}

void LocalApiService::tellWaiting(const Outcome& outcome) {
    emit served(outcome);
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& done : waiting) done(outcome);
}

// The test's scheduler may be gone already: its pending start is dropped by
// the new generation, not cancelled.
void LocalApiService::resetForTesting() {
    pendingScheduler_ = nullptr;
    pendingStart_ = 0;
    pendingPort_.reset();
    good_.reset();
    notServing_.clear();
    waiting_.clear();
    ++generation_;
    lastStartAttemptMs_ = 0;
}

}  // namespace zantaro::shell
