/*
 * Keeps the wheel row and its pending steps as due times instead of timers. appear and changeValue
 * set a single settle deadline. settle resizes the row and queues a roll 50 ms later, and roll
 * writes the zero-padded digits into the wheels. The caller asks nextDueMs for the next deadline
 * and calls advanceTo once it has passed.
 */
#include "kit/animations/rolling_number.h"

#include <algorithm>

namespace zantaro::kit {

RollingNumber::RollingNumber(qint64 value, qint64 oldValue, std::vector<int> animationRange, int maxLen,
                             qint64 settleDelayMs)
    : value_(value),
      oldValue_(oldValue),
      range_(std::move(animationRange)),
      maxLen_(maxLen),
      settleDelayMs_(settleDelayMs) {}

int RollingNumber::digitAt(qsizetype index) const {
    return index >= 0 && index < qsizetype(range_.size()) ? range_[size_t(index)] : 0;
}

QString RollingNumber::shown() const {
    QString text;
    for (int digit : range_) text += QChar(u'0' + digit);
    return text;
}

int RollingNumber::width(qint64 value) {
    return int(QString::number(value).size());
}

QString RollingNumber::paddedText(qint64 value, int length) {
    const QString text = QString::number(value);
    return length > text.size() ? QString(length - text.size(), u'0') + text : text;
}

double RollingNumber::dampingFraction(int index) {
    const double extra = 0.15 * index;
    // Index 4 gives 0.6, which is past the 0.5 cap, so every index from 4 on gets 1.5.
    return extra <= 0.5 ? 1.0 + extra : 1.5;
}

void RollingNumber::appear(qint64 nowMs) {
    range_.assign(size_t(width(value_)), 0);
    settleDueMs_ = nowMs + settleDelayMs_;
}

void RollingNumber::changeValue(qint64 value, qint64 nowMs) {
    if (value == value_) return;
    value_ = value;
    settleDueMs_.reset();
    oldValue_ = value;
    if (value == 0) {
        settle(nowMs);
        return;
    }
    settleDueMs_ = nowMs + settleDelayMs_;
}

void RollingNumber::settle(qint64 nowMs) {
    // maxLen_ is part of the max, so the row never narrows: with maxLen_ 4, a change to 56 keeps
    // four wheels and the roll shows 0056.
    const int length = std::max({width(oldValue_), width(value_), maxLen_});
    maxLen_ = length;
    // One position at a time, so a view can animate each step.
    while (int(range_.size()) < length) range_.push_back(0);
    while (int(range_.size()) > length) range_.pop_back();
    rolls_.push_back({nowMs + kRollDelayMs, length});
    settleDueMs_.reset();
}

void RollingNumber::roll(int length) {
    const QString text = paddedText(value_, length);
    // The value may have grown wider since the settle: only the positions the
    // row has are rolled.
    const qsizetype count = std::min({text.size(), qsizetype(length), qsizetype(range_.size())});
    for (qsizetype i = 0; i < count; ++i) {
        const QChar c = text[i];
        // A minus sign is not a digit and shows as 0.
        range_[size_t(i)] = c.isDigit() ? c.digitValue() : 0;
    }
}

void RollingNumber::advanceTo(qint64 nowMs) {
    for (;;) {
        const std::optional<qint64> due = nextDueMs();
        if (!due || *due > nowMs) return;
        // On a tie with the first roll the settle runs first, matching nextDueMs, which picks a
        // roll only when it is strictly earlier.
        if (settleDueMs_ && *settleDueMs_ == *due) {
            // Settling at the due time rather than nowMs bases the follow-up roll on the schedule.
            // A late call therefore also runs that roll in the same loop if it is due by then.
            settle(*due);
        } else {
            const int length = rolls_.front().length;
            rolls_.erase(rolls_.begin());
            roll(length);
        }
    }
}

std::optional<qint64> RollingNumber::nextDueMs() const {
    std::optional<qint64> due = settleDueMs_;
    if (!rolls_.empty() && (!due || rolls_.front().dueMs < *due)) due = rolls_.front().dueMs;
    return due;
}

}  // namespace zantaro::kit
