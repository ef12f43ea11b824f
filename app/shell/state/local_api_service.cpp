#include "shell/state/local_api_service.h"

#include "shell/base/l10n.h"
#include "shell/base/main_thread.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/core_settings.h"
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

LocalApiService::Place LocalApiService::savedPlace() {
    return {settings::read(settings::httpPort), AppSetting::shared().ipFormat()};
}

void LocalApiService::noteStartAttempt() {
    lastStartAttemptMs_ = nowMs();
}

bool LocalApiService::reportsStartErrors() const {
    return nowMs() - lastStartAttemptMs_.load() < kOwnStartReportMs;
}

qint64 LocalApiService::lastGoodPort() const {
    return good_ ? good_->port : savedPlace().port;
}

void LocalApiService::recordGood(const Place& place) {
    good_ = place;
}

// --- starting

void LocalApiService::ensureServing() {
    runInCoreOrder([this] {
        if (!signedIn()) return;  // signed out meanwhile: the sign-out's stop stands
        const Place place = savedPlace();
        noteStartAttempt();
        const bool started = settings::handToCore(settings::CoreSettings::apiPort);
        runOnMainThread([this, place, started] {
            if (started) {
                recordGood(place);
            } else {
                showToast(L10n::Global::errorOccurredApiPort(), AppAlertType::Error);
            }
            emit served({started, started ? place.port : 0, false, false});
        });
    });
}

void LocalApiService::stop() {
    SZantaroCore::shared().stopHttp();
}

// --- moving

void LocalApiService::move(std::optional<qint64> port, std::optional<QString> formatBefore,
                           kit::KitScheduler& scheduler, Done done) {
    if (done) waiting_.push_back(std::move(done));
    // A burst of moves goes back, if need be, to what served before its first.
    if (!fallback_) {
        Place before = good_.value_or(savedPlace());
        if (!good_ && formatBefore) before.format = *formatBefore;
        fallback_ = before;
    }
    pendingPort_ = port;
    runInCoreOrder([] { SZantaroCore::shared().stopHttp(); });
    if (pendingScheduler_) pendingScheduler_->cancel(pendingStart_);
    const quint64 generation = ++generation_;
    pendingScheduler_ = &scheduler;
    pendingStart_ = scheduler.schedule(this, RestartDelaySeconds, [this, generation] { startMove(generation); });
}

void LocalApiService::startMove(quint64 generation) {
    if (generation != generation_) return;  // dropped by a reset
    pendingScheduler_ = nullptr;
    pendingStart_ = 0;
    const Place fallback = fallback_.value_or(savedPlace());
    // Signed out meanwhile: the sign-out stopped the API and it stays stopped.
    if (!signedIn()) {
        fallback_.reset();
        tellWaiting({false, 0, true, false});
        return;
    }
    const Place target{pendingPort_.value_or(savedPlace().port), AppSetting::shared().ipFormat()};
    runInCoreOrder([this, target, fallback, generation] {
        Outcome outcome;
        if (!signedIn()) {
            outcome.signedOut = true;
        } else {
            // The move stopped the API first, so each start below is a start.
            noteStartAttempt();
            settings::write(settings::httpPort, target.port);
            outcome.started = settings::handToCore(settings::CoreSettings::apiPort);
            outcome.port = outcome.started ? target.port : 0;
            if (!outcome.started) {
                // What served before comes back: its format for the forwards
                // and the API alike, then the API on its port.
                settings::write(settings::httpPort, fallback.port);
                if (fallback.format != target.format) {
                    settings::write(settings::ipFormat, fallback.format);
                    settings::handToCore(settings::CoreSettings::portRange);
                    outcome.formatWentBack = true;
                }
                if ((fallback.port != target.port || outcome.formatWentBack) &&
                    settings::handToCore(settings::CoreSettings::apiPort)) {
                    outcome.port = fallback.port;
                }
            }
        }
        runOnMainThread(
            [this, target, fallback, outcome, generation] { finishMove(target, fallback, outcome, generation); });
    });
}

void LocalApiService::finishMove(const Place& target, const Place& fallback, const Outcome& outcome,
                                 quint64 generation) {
    // A newer move is on its way; it tells everyone waiting.
    if (generation != generation_) return;
    fallback_.reset();
    if (outcome.started) {
        recordGood(target);
    } else if (outcome.port != 0) {
        recordGood({outcome.port, fallback.format});
    }
    if (!outcome.started && !outcome.signedOut) {
        // One report, in the words of what the user changed.
        const bool formatMoved = target.format != fallback.format;
        showToast(formatMoved ? L10n::Global::errorOccurred() : L10n::Global::errorOccurredApiPort(),
                  AppAlertType::Error);
    }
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
    fallback_.reset();
    waiting_.clear();
    ++generation_;
    lastStartAttemptMs_ = 0;
}

}  // namespace zantaro::shell
