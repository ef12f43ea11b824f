#include "shell/state/local_api_service.h"

#include "shell/base/main_thread.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "zantaro/port_words.h"

namespace zantaro::shell {

LocalApiService& LocalApiService::shared() {
    static auto* service = onMainThread(new LocalApiService);
    return *service;
}

qint64 LocalApiService::savedPort() {
    return settings::read(settings::httpPort);
}

qint64 LocalApiService::lastGoodPort() const {
    return state_.port != 0 ? state_.port : savedPort();
}

// What the API does, then why in the window's words ("Port 10101 can not
// be used: held by nginx (pid 812)"), as the terminal's line says it.
QString LocalApiService::notServingText(const SZantaroCore::HttpState& state) {
    const std::string why = state.why.toStdString();
    if (!state.movesTo.isEmpty()) {
        const int64_t port = state.movesTo.mid(state.movesTo.lastIndexOf(u':') + 1).toLongLong();
        const QString refusal = QString::fromStdString(portCanNotBeUsed(port, why));
        if (state.port != 0) {
            return QStringLiteral("The local API serves at %1 until %2 can be had, as the address format names. %3")
                .arg(state.movesFrom, state.movesTo, refusal);
        }
        // Signed out it serves nowhere anyway: only its port waits.
        const QString stays = QStringLiteral("its port stays at %1, refusing, until %2 can be had, as the address "
                                             "format names. %3")
                                  .arg(state.movesFrom, state.movesTo, refusal);
        return state.waits != 0 ? QStringLiteral("The local API does not serve: ") + stays
                                : QStringLiteral("The local API's ") + stays;
    }
    if (state.port == 0 && state.waits != 0) {
        return QString::fromStdString(
            apiNotServingLine(0, state.waits, true, why, "; or choose another port on the API screen"));
    }
    if (state.asked == 0 || state.asked == state.port) return {};
    return QString::fromStdString(apiNotServingLine(state.port, state.asked, false, why));
}

namespace {

// What a state that does not serve as asked waits for, whatever words its
// cause has: one wait, told once, however often its cause is said anew.
QString waitOf(const SZantaroCore::HttpState& state) {
    return QStringLiteral("%1 %2 %3 %4 %5").arg(state.port).arg(state.waits).arg(state.asked).arg(state.movesFrom,
                                                                                                  state.movesTo);
}

// The end of a wait that was told, as the state that ends it says.
QString endOf(const SZantaroCore::HttpState& told, const SZantaroCore::HttpState& now) {
    if (!told.movesTo.isEmpty() && now.address == told.movesTo) {
        return QStringLiteral("The local API serves at %1 now, as the address format names").arg(now.address);
    }
    if (told.port == 0 && told.waits == now.port) {
        return QStringLiteral("The local API serves at %1 now: its port is free again").arg(now.address);
    }
    return QStringLiteral("The local API serves at %1 now").arg(now.address);
}

}  // namespace

void LocalApiService::follow(const SZantaroCore::HttpState& state) {
    if (state.version < state_.version) return;  // a read overtaken by a newer report
    if (state == state_) return;
    state_ = state;
    const QString trouble = notServing();
    emit stateChanged();
    if (trouble.isEmpty()) {
        // A wait told ends: its end is said as such, in place of the wait's
        // toast, which would go on saying it waits. Stopped (signed out),
        // nothing ended.
        if (told_ && state.port != 0) showToast(endOf(*told_, state), AppAlertType::Success, toast_subject::localApi);
        told_.reset();
    } else if (!told_ || waitOf(*told_) != waitOf(state)) {
        told_ = state;
        showToast(trouble, AppAlertType::Error, toast_subject::localApi);
    }
}

LocalApiService::Outcome LocalApiService::startOn(qint64 port, bool askTheCore) {
    auto& core = SZantaroCore::shared();
    Outcome outcome;
    outcome.started = askTheCore ? core.startHttp(port) : core.startHttpUnlessServing(port);
    outcome.state = core.httpState();
    if (outcome.started) {
        outcome.port = port;
        return outcome;
    }
    // The start asked for `port`, whatever the core's word names.
    if (outcome.state.asked == 0) outcome.state.asked = port;
    outcome.port = outcome.state.port;
    outcome.why = notServingText(outcome.state);
    return outcome;
}

// --- starting

void LocalApiService::ensureServing() {
    runInCoreOrder([this] {
        if (!signedIn()) return;  // signed out meanwhile: the sign-out's stop stands
        const Outcome outcome = startOn(savedPort(), /*askTheCore=*/false);
        runOnMainThread([this, outcome] {
            // It served there already: nothing changed, and a word of a move
            // that did not get its port stands.
            if (outcome.started && state_.port == outcome.port && outcome.state == state_) return;
            follow(outcome.state);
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
        tellWaiting({false, 0, true, {}, {}});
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
    if (!outcome.signedOut) follow(outcome.state);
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
    state_ = {};
    told_.reset();
    waiting_.clear();
    ++generation_;
}

}  // namespace zantaro::shell
