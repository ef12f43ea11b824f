// A single-value asynchronous result: nothing happens until someone
// subscribes, each subscription runs the work anew, and the subscriber hears
// exactly once, on the main thread: one value or one error. A subscription
// can be cancelled from any thread; the work in progress stops and nothing
// more is heard.
#pragma once

#include "service/service_error.h"

#include "zantaro/expected.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace zantaro::service {

template <class T>
using Outcome = Expected<T, ServiceError>;

inline Unexpected<ServiceError> failure(ServiceError error) {
    return Unexpected<ServiceError>{std::move(error)};
}

// Runs `work` on the main thread's event loop, after the caller returned.
// Dropped when there is no application object (the run is over).
inline void postToMainThread(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// One subscription's run. The step in progress says how to stop itself.
class Lifetime {
public:
    bool cancelled() const { return cancelled_.load(); }

    // Main thread. Replaces the previous step's stop; runs at once when the
    // run was already cancelled.
    void onCancel(std::function<void()> stop) {
        if (cancelled()) {
            if (stop) stop();
            return;
        }
        stop_ = std::move(stop);
    }

    // Any thread: nothing is delivered from now on; the stop runs on the main thread.
    void cancel(const std::shared_ptr<Lifetime>& self) {
        if (cancelled_.exchange(true)) return;
        auto stopOnMain = [self] {
            auto stop = std::exchange(self->stop_, nullptr);
            if (stop) stop();
        };
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            stopOnMain();
        } else {
            postToMainThread(stopOnMain);
        }
    }

    void finished() { stop_ = nullptr; }

private:
    std::atomic<bool> cancelled_{false};
    std::function<void()> stop_;
};

using LifetimePtr = std::shared_ptr<Lifetime>;

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(LifetimePtr lifetime) : lifetime_(std::move(lifetime)) {}

    void cancel() const {
        if (lifetime_) lifetime_->cancel(lifetime_);
    }

private:
    LifetimePtr lifetime_;
};

template <class T>
class Single;

namespace single_detail {
template <class R>
struct OutcomeValue;
template <class U>
struct OutcomeValue<Expected<U, ServiceError>> {
    using type = U;
};
template <class R>
struct SingleValue;
template <class U>
struct SingleValue<Single<U>> {
    using type = U;
};
}  // namespace single_detail

template <class T>
class Single {
public:
    using Emit = std::function<void(Outcome<T>)>;
    // Runs on the main thread; calls `deliver` once, on the main thread.
    using Work = std::function<void(const LifetimePtr&, Emit)>;

    explicit Single(Work work) : work_(std::move(work)) {}

    static Single just(T value) {
        return Single([value = std::move(value)](const LifetimePtr&, Emit deliver) { deliver(value); });
    }
    static Single fail(ServiceError error) {
        return Single([error = std::move(error)](const LifetimePtr&, Emit deliver) { deliver(failure(error)); });
    }

    // Any thread. The work starts from the main thread's event loop, so even a
    // subscriber on the main thread hears only after it returned.
    Subscription subscribe(std::function<void(Outcome<T>)> handler) const {
        auto lifetime = std::make_shared<Lifetime>();
        postToMainThread([work = work_, lifetime, handler = std::move(handler)] {
            if (lifetime->cancelled()) return;
            auto delivered = std::make_shared<bool>(false);
            work(lifetime, [lifetime, handler, delivered](Outcome<T> outcome) {
                if (*delivered || lifetime->cancelled()) return;
                *delivered = true;
                lifetime->finished();
                handler(std::move(outcome));
            });
        });
        return Subscription(lifetime);
    }

    // Runs the work inside a run that already exists (combinators, pipelines).
    void run(const LifetimePtr& lifetime, Emit deliver) const { work_(lifetime, std::move(deliver)); }

    // `f`: T -> Outcome<U>.
    template <class F>
    auto map(F f) const {
        using U = typename single_detail::OutcomeValue<std::invoke_result_t<F, T>>::type;
        return Single<U>([work = work_, f](const LifetimePtr& lifetime, typename Single<U>::Emit deliver) {
            work(lifetime, [f, deliver](Outcome<T> outcome) {
                if (!outcome) return deliver(failure(outcome.error()));
                deliver(f(std::move(*outcome)));
            });
        });
    }

    // `f`: T -> Single<U>, run in the same subscription.
    template <class F>
    auto flatMap(F f) const {
        using U = typename single_detail::SingleValue<std::invoke_result_t<F, T>>::type;
        return Single<U>([work = work_, f](const LifetimePtr& lifetime, typename Single<U>::Emit deliver) {
            work(lifetime, [f, deliver, lifetime](Outcome<T> outcome) {
                if (!outcome) return deliver(failure(outcome.error()));
                if (lifetime->cancelled()) return;
                f(std::move(*outcome)).run(lifetime, deliver);
            });
        });
    }

private:
    Work work_;
};

}  // namespace zantaro::service
