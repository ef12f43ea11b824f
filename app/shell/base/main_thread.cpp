/*
 * Queues work onto the application object's thread and starts a single-shot timer there when the
 * delay is positive.
 */
#include "shell/base/main_thread.h"

#include <QCoreApplication>
#include <QTimer>

namespace zantaro::shell {

void runOnMainThread(std::function<void()> work, std::chrono::milliseconds delay) {
    auto* app = QCoreApplication::instance();
    if (!app || !work) return;
    QMetaObject::invokeMethod(
        app,
        [app, work = std::move(work), delay] {
            // The delay counts from when the queued call runs on the main thread.
            if (delay.count() > 0) {
                QTimer::singleShot(delay, app, work);
            } else {
                work();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace zantaro::shell
