/*
 * Keeps one process-wide hub for named notifications. post emits posted at once, postLater queues
 * that emit on the hub's thread, and observe filters posted by name for one receiver.
 * registerShellQmlTypes hands QML the same instance.
 */
#include "shell/base/app_events.h"

#include "shell/base/main_thread.h"

#include <QQmlEngine>

namespace zantaro::shell {

AppEvents& AppEvents::shared() {
    // Made on first use and never deleted. If an application object exists and another thread made
    // the hub, onMainThread moves it to that application's thread.
    static auto* events = onMainThread(new AppEvents);
    return *events;
}

void AppEvents::post(const QString& name, const QVariantMap& info) {
    emit posted(name, info);
}

void AppEvents::postLater(const QString& name, const QVariantMap& info) {
    // Queued on this object, so the post runs on the hub's thread after the caller returns, with
    // name and info captured by value.
    QMetaObject::invokeMethod(
        this, [this, name, info] { post(name, info); }, Qt::QueuedConnection);
}

QMetaObject::Connection AppEvents::observe(const QString& name, QObject* receiver,
                                           std::function<void(const QVariantMap&)> handler) {
    return connect(this, &AppEvents::posted, receiver,
                   [name, handler = std::move(handler)](const QString& posted, const QVariantMap& info) {
                       // Every connection sees every post; each one drops the names it does not
                       // watch.
                       if (posted == name) handler(info);
                   });
}

void registerShellQmlTypes() {
    // The static initializer makes registration happen once per process, however often this is
    // called.
    static const bool registered = [] {
        auto& events = AppEvents::shared();
        // The engine must never take the shared instance for its own.
        QQmlEngine::setObjectOwnership(&events, QQmlEngine::CppOwnership);
        qmlRegisterSingletonInstance("Zantaro.Shell", 1, 0, "AppEvents", &events);
        return true;
    }();
    (void)registered;
}

}  // namespace zantaro::shell
