// The remaining-IP counter's digit wheels, without timers: one wheel per
// decimal position, each showing a digit 0-9. A change of the number waits
// one second (later changes restart the wait, so a burst shows only its last
// value; a change to 0 goes at once), then the row first grows or shrinks to
// its new width one position at a time and, 50 ms later, every wheel rolls to
// its digit. The row never gets narrower than the widest number it showed:
// narrower numbers get leading zeros. Times are milliseconds on any
// monotonic clock.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace zantaro::kit {

class RollingNumber {
public:
    static constexpr qint64 kSettleDelayMs = 1000;
    static constexpr qint64 kRollDelayMs = 50;

    RollingNumber(qint64 value, qint64 oldValue = 0, std::vector<int> animationRange = {0}, int maxLen = 0,
                  qint64 settleDelayMs = kSettleDelayMs);

    qint64 value() const { return value_; }
    qint64 oldValue() const { return oldValue_; }
    int maxLen() const { return maxLen_; }
    // Left to right: the digit each wheel shows.
    const std::vector<int>& animationRange() const { return range_; }
    // The digit of a position; 0 for one outside the row (a wheel on its way out).
    int digitAt(qsizetype index) const;
    // The row as text, e.g. "0056".
    QString shown() const;

    void setSettleDelayMs(qint64 delayMs) { settleDelayMs_ = delayMs; }

    // The view came on screen: zeros as wide as the value, rolled one
    // settle delay later.
    void appear(qint64 nowMs);
    void changeValue(qint64 value, qint64 nowMs);
    // Runs the settle and roll steps due by `nowMs`, in order.
    void advanceTo(qint64 nowMs);
    std::optional<qint64> nextDueMs() const;

    // Characters of the decimal text, a minus sign included.
    static int width(qint64 value);
    // The decimal text, zero-padded on the left to `length` characters.
    static QString paddedText(qint64 value, int length);
    // The damping of position `index`'s roll: 1.0, 1.15, 1.3, 1.45, then 1.5,
    // so wheels further right come to rest more softly.
    static double dampingFraction(int index);
    static constexpr double kResponseSeconds = 0.8;

private:
    struct Roll {
        qint64 dueMs;
        int length;
    };

    void settle(qint64 nowMs);
    void roll(int length);

    qint64 value_;
    qint64 oldValue_;
    std::vector<int> range_;
    int maxLen_;
    qint64 settleDelayMs_;
    std::optional<qint64> settleDueMs_;  // the connected one-second timer
    std::vector<Roll> rolls_;            // in due order
};

}  // namespace zantaro::kit
