// Hands work to the application's main thread, as results of background work
// come back to the interface.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace zantaro::shell {

// Runs `work` on the main thread's event loop, after `delay`. Dropped when
// there is no application object (the run is over).
void runOnMainThread(std::function<void()> work, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

// A process-wide object belongs to the main thread (its signals, timers and
// queued calls run there), also when another thread happened to make it.
template <class T>
T* onMainThread(T* object) {
    if (auto* app = QCoreApplication::instance(); app && object->thread() != app->thread()) {
        object->moveToThread(app->thread());
    }
    return object;
}

}  // namespace zantaro::shell
