#include "shell/state/account_record_load.h"

#include "shell/base/main_thread.h"
#include "shell/state/app_data_manager.h"

#include <algorithm>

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

AccountRecordLoad::AccountRecordLoad() {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [] { AppDataManager::shared().requestUserInfo(); });
}

std::chrono::milliseconds AccountRecordLoad::nextWait() const {
    auto wait = kFirstWait;
    for (int i = 1; i < failures_ && wait < kLongestWait; ++i) wait *= 2;
    return std::min(wait, kLongestWait);
}

void AccountRecordLoad::failed(const QString& why) {
    ++failures_;
    setFailure(why);
    retry_.start(nextWait());
}

void AccountRecordLoad::loaded() {
    failures_ = 0;
    retry_.stop();
    setFailure({});
}

void AccountRecordLoad::reset() {
    loaded();
}

void AccountRecordLoad::setFailure(const QString& why) {
    if (failure_ == why) return;
    failure_ = why;
    emit changed();
}

}  // namespace zantaro::shell
