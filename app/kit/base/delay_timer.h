// A restartable delay with a payload. A view keeps one instance, sets
// `userData`, calls start(); each start() drops the pending tick of the one
// before. The timer repeats until cancelled, so a handler that wants exactly
// one tick per arming calls cancel() first, then reads `userData`.
// Destroying the instance drops any pending tick. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariant>

namespace zantaro::kit {

class DelayTimer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Seconds. Takes effect at the next start().
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(QVariant userData READ userData WRITE setUserData NOTIFY userDataChanged)
    Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)

public:
    explicit DelayTimer(QObject* parent = nullptr) : DelayTimer(0.0, parent) {}
    explicit DelayTimer(double seconds, QObject* parent = nullptr);

    double duration() const { return duration_; }
    void setDuration(double seconds);
    QVariant userData() const { return userData_; }
    void setUserData(const QVariant& userData);
    bool armed() const { return timer_.isActive(); }

    // Arms the delay anew: the first tick comes `duration` seconds from now.
    Q_INVOKABLE void start();
    // Disconnects the current arming; nothing ticks until the next start().
    Q_INVOKABLE void cancel();

signals:
    // The current time, on the main thread, every `duration` seconds while armed.
    void tick(const QDateTime& now);
    void durationChanged();
    void userDataChanged();
    void armedChanged();

private:
    QTimer timer_;
    double duration_ = 0.0;
    QVariant userData_;
};

}  // namespace zantaro::kit
