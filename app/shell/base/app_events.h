// The application's named notifications: any part posts a name with an
// optional map of information, and any part, C++ or QML, observes it.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace zantaro::shell {

class AppEvents : public QObject {
    Q_OBJECT

public:
    // Lives on the application's main thread.
    static AppEvents& shared();

    // Delivers at once: observers on this thread have run when it returns;
    // observers on other threads get it through their event loops.
    Q_INVOKABLE void post(const QString& name, const QVariantMap& info = {});

    // Delivers from the main thread's event loop, after the caller returned.
    void postLater(const QString& name, const QVariantMap& info = {});

    // Calls `handler` for each post of `name` until `receiver` is destroyed
    // or the returned connection is disconnected.
    QMetaObject::Connection observe(const QString& name, QObject* receiver,
                                    std::function<void(const QVariantMap& info)> handler);

signals:
    void posted(const QString& name, const QVariantMap& info);

private:
    AppEvents() = default;
};

// Shows AppEvents to QML as the singleton `AppEvents` of the shell's module
// "Zantaro.Shell" 1.0, beside the types the module declares itself.
void registerShellQmlTypes();

}  // namespace zantaro::shell
