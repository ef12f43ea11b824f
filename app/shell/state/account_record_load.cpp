/*
 * Counts failed account-record requests and schedules each retry on a doubling wait. A failure
 * replaces any pending retry with a new one; loaded and reset clear the count, the retry and the
 * failure text.
 */
#include "shell/state/account_record_load.h"

#include "shell/base/main_thread.h"

#include <algorithm>
#include <utility>

namespace zantaro::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kFirstWait = 2s;
constexpr std::chrono::milliseconds kLongestWait = 60s;

}  // namespace

AccountRecordLoad& AccountRecordLoad::shared() {
    static auto* load = onMainThread(new AccountRecordLoad);
    return *load;
}

std::chrono::milliseconds AccountRecordLoad::nextWait() const {
    auto wait = kFirstWait;
    // With 1 failure the wait is 2 s, with 2 it is 4 s, with 3 it is 8 s, and from 6 on it is
    // capped at 60 s.
    for (int i = 1; i < failures_ && wait < kLongestWait; ++i) wait *= 2;
    return std::min(wait, kLongestWait);
}

void AccountRecordLoad::failed(const QString& why, std::function<void()> askAgain) {
    ++failures_;
    askAgain_ = std::move(askAgain);
    setFailure(why);
    stopRetry();
    const double seconds = std::chrono::duration<double>(nextWait()).count();
    // Cancelling must go to the scheduler that issued the ticket, even after setScheduler changes
    // scheduler_.
    retryScheduler_ = scheduler_;
    retry_ = scheduler_->schedule(this, seconds, [this] {
        // The ticket is cleared before askAgain_ runs, so a later stopRetry does not cancel a
        // ticket that has already fired.
        retry_ = 0;
        if (askAgain_) askAgain_();
    });
}

void AccountRecordLoad::loaded() {
    failures_ = 0;
    stopRetry();
    askAgain_ = nullptr;
    setFailure({});
}

void AccountRecordLoad::reset() {
    loaded();
}

void AccountRecordLoad::stopRetry() {
    if (retry_ != 0) retryScheduler_->cancel(retry_);
    retry_ = 0;
}

void AccountRecordLoad::setFailure(const QString& why) {
    if (failure_ == why) return;
    failure_ = why;
    emit changed();
}

}  // namespace zantaro::shell
