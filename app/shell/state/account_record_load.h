// Whether the signed-in account's record has come in this session. Until it
// has, what only the record says (the remaining IPs) is unknown, never a
// number; a request for it that failed is said in the window, with the
// service's reason, and asked again on a back-off (2 s, doubling, at most a
// minute apart) until one succeeds or the session ends. The waits run on
// the kit's scheduler, as the window's do, so tests put a manual clock
// behind them. Main thread only.
#pragma once

#include "kit/base/kit_scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace zantaro::shell {

class AccountRecordLoad : public QObject {
    Q_OBJECT

public:
    static AccountRecordLoad& shared();

    // Why the last request for a record not yet in failed; empty while none
    // failed, once one came, and signed out.
    QString failure() const { return failure_; }
    // The wait before the next request, once one failed.
    std::chrono::milliseconds nextWait() const;

    // A request of this session failed while no record had come: the
    // failure shows, and `askAgain` runs after the next wait.
    void failed(const QString& why, std::function<void()> askAgain);
    // The record came.
    void loaded();
    // A session ended: nothing is asked any more.
    void reset();

    // The waits run on `scheduler` from now on (the main loop's until then);
    // a wait already running stays where it was.
    void setScheduler(kit::KitScheduler& scheduler) { scheduler_ = &scheduler; }

signals:
    void changed();

private:
    AccountRecordLoad() = default;
    void setFailure(const QString& why);
    void stopRetry();

    QString failure_;
    int failures_ = 0;
    kit::KitScheduler* scheduler_ = &kit::KitScheduler::mainLoop();
    kit::KitScheduler* retryScheduler_ = nullptr;
    kit::KitScheduler::Ticket retry_ = 0;
    std::function<void()> askAgain_;
};

}  // namespace zantaro::shell
