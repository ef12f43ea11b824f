/*
 * Exposes a RollingNumber as one list row per digit wheel and drives it on the real clock. Before
 * appear(), every property setter rebuilds the number through restart(). After appear(), only
 * value and settle delay take effect, and value rolls from the current time. Each waker callback
 * advances the number, schedules its next deadline and republishes. publish() compares the
 * number's digits with rows_ and tells views about each row separately.
 */
#include "kit/animations/rolling_digits_model.h"

#include "kit/base/assign_if_changed.h"

#include <cmath>
#include <limits>

namespace zantaro::kit {

RollingDigitsModel::RollingDigitsModel(QObject* parent)
    : QAbstractListModel(parent), number_(0), waker_([this](qint64 nowMs) {
          // Each wake advances the number to now, schedules its next deadline (nullopt stops the
          // timer), and publishes whatever digits moved.
          number_.advanceTo(nowMs);
          waker_.wakeAt(number_.nextDueMs());
          publish();
      }) {
    // rows_ starts equal to the initial digits, so the first publish reports no inserts for them.
    rows_ = number_.animationRange();
}

void RollingDigitsModel::restart(qint64 value, qint64 oldValue, std::vector<int> digits, int maxLen) {
    // A new RollingNumber replaces all animation state and carries the current settle delay.
    number_ = RollingNumber(value, oldValue, std::move(digits), maxLen, settleDelayMs_);
    publish();
}

qint64 RollingDigitsModel::toInteger(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is the first double past the range; anything from it up saturates.
    constexpr double limit = 9223372036854775808.0;
    // Example: 1e19 gives the largest qint64, -1e19 the smallest, and 2.5 rounds to 3 because
    // llround takes halves away from zero.
    if (value >= limit) return std::numeric_limits<qint64>::max();
    if (value < -limit) return std::numeric_limits<qint64>::min();
    return qint64(std::llround(value));
}

void RollingDigitsModel::setValue(qint64 value) {
    if (value == number_.value()) return;
    // Once the view has appeared, the change animates from the current time and wakes the waker
    // for its first deadline.
    if (appeared_) {
        number_.changeValue(value, waker_.nowMs());
        waker_.wakeAt(number_.nextDueMs());
        emit valueChanged();
        publish();
        return;
    }
    // Before appear() the number is rebuilt, so the new value is simply where the wheels start.
    restart(value, number_.oldValue(), number_.animationRange(), number_.maxLen());
    emit valueChanged();
}

void RollingDigitsModel::setOldValue(qint64 oldValue) {
    // After appear() the old value is fixed and later writes are ignored.
    if (appeared_ || oldValue == number_.oldValue()) return;
    restart(number_.value(), oldValue, number_.animationRange(), number_.maxLen());
    emit valueChanged();
}

QList<int> RollingDigitsModel::animationRange() const {
    const std::vector<int>& digits = number_.animationRange();
    return QList<int>(digits.begin(), digits.end());
}

void RollingDigitsModel::setAnimationRange(const QList<int>& digits) {
    if (appeared_) return;
    std::vector<int> clamped;
    // Each digit is held to 0–9, so 12 becomes 9 and -1 becomes 0.
    for (int digit : digits) clamped.push_back(qBound(0, digit, 9));
    restart(number_.value(), number_.oldValue(), std::move(clamped), number_.maxLen());
}

void RollingDigitsModel::setMaxLen(int maxLen) {
    if (appeared_ || maxLen == number_.maxLen()) return;
    // A negative length counts as 0.
    restart(number_.value(), number_.oldValue(), number_.animationRange(), qMax(0, maxLen));
}

void RollingDigitsModel::setSettleDelay(int delayMs) {
    delayMs = qMax(0, delayMs);
    if (!kit::assignIfChanged(settleDelayMs_, delayMs)) return;
    // Applies to the running number too, without a restart, so it also works after appear().
    number_.setSettleDelayMs(delayMs);
    emit settleDelayChanged();
}

void RollingDigitsModel::appear() {
    appeared_ = true;
    number_.appear(waker_.nowMs());
    waker_.wakeAt(number_.nextDueMs());
    publish();
}

void RollingDigitsModel::publish() {
    const std::vector<int>& digits = number_.animationRange();
    // A change of maxLen alone has no row to report, but it still counts, so digitsChanged
    // follows.
    bool changed = publishedMaxLen_ != number_.maxLen();
    publishedMaxLen_ = number_.maxLen();
    // Rows are inserted at the end one at a time, then removed from the end one at a time, and
    // only then are differing digits updated.
    while (rows_.size() < digits.size()) {
        const int row = int(rows_.size());
        beginInsertRows({}, row, row);
        rows_.push_back(digits[size_t(row)]);
        endInsertRows();
        changed = true;
    }
    while (rows_.size() > digits.size()) {
        const int row = int(rows_.size()) - 1;
        beginRemoveRows({}, row, row);
        rows_.pop_back();
        endRemoveRows();
        changed = true;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i] == digits[i]) continue;
        rows_[i] = digits[i];
        const QModelIndex at = index(int(i));
        // Only DigitRole is reported, since a row's damping depends on its position alone.
        emit dataChanged(at, at, {DigitRole});
        changed = true;
    }
    if (changed) emit digitsChanged();
}

int RollingDigitsModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat list, so any valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RollingDigitsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    switch (role) {
        case DigitRole:
            return rows_[size_t(index.row())];
        case DampingFractionRole:
            return RollingNumber::dampingFraction(index.row());
        default:
            return {};
    }
}

QHash<int, QByteArray> RollingDigitsModel::roleNames() const {
    return {{DigitRole, "digit"}, {DampingFractionRole, "dampingFraction"}};
}

}  // namespace zantaro::kit
