#include "kit/base/delay_timer.h"

#include "kit/base/assign_if_changed.h"

#include <QtMath>

namespace zantaro::kit {

DelayTimer::DelayTimer(double seconds, QObject* parent) : QObject(parent), duration_(qMax(0.0, seconds)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, [this] { emit tick(QDateTime::currentDateTime()); });
}

void DelayTimer::setDuration(double seconds) {
    seconds = qMax(0.0, seconds);
    if (kit::assignIfChanged(duration_, seconds)) emit durationChanged();
}

void DelayTimer::setUserData(const QVariant& userData) {
    if (kit::assignIfChanged(userData_, userData)) emit userDataChanged();
}

void DelayTimer::start() {
    const bool wasArmed = timer_.isActive();
    // QTimer::start() on a running timer stops it first, so the earlier
    // arming's pending tick is dropped and the full delay counts from now.
    timer_.start(qRound(duration_ * 1000.0));
    if (!wasArmed) emit armedChanged();
}

void DelayTimer::cancel() {
    if (!timer_.isActive()) return;
    timer_.stop();
    emit armedChanged();
}

}  // namespace zantaro::kit
