// RollingNumber on the real clock, as a list model for the RollingText view:
// one row per digit wheel, with the digit and the wheel's spring damping.
// Rows come and go one at a time so a view can animate each.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <vector>

#include "kit/animations/deadline_waker.h"
#include "kit/animations/rolling_number.h"

namespace zantaro::kit {

class RollingDigitsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // Before appear() these only set the starting point; afterwards a change
    // of `value` rolls the wheels. QML numbers are doubles (QML cannot assign
    // a literal to a 64-bit integer property); fractions are rounded.
    Q_PROPERTY(double value READ valueNumber WRITE setValueNumber NOTIFY valueChanged)
    Q_PROPERTY(double oldValue READ oldValueNumber WRITE setOldValueNumber NOTIFY valueChanged)
    Q_PROPERTY(QList<int> animationRange READ animationRange WRITE setAnimationRange NOTIFY digitsChanged)
    Q_PROPERTY(int maxLen READ maxLen WRITE setMaxLen NOTIFY digitsChanged)
    // How long a change waits before it shows, in milliseconds (1000).
    Q_PROPERTY(int settleDelay READ settleDelay WRITE setSettleDelay NOTIFY settleDelayChanged)
    Q_PROPERTY(QString shown READ shown NOTIFY digitsChanged)

public:
    enum Role { DigitRole = Qt::UserRole + 1, DampingFractionRole };

    explicit RollingDigitsModel(QObject* parent = nullptr);

    qint64 value() const { return number_.value(); }
    void setValue(qint64 value);
    qint64 oldValue() const { return number_.oldValue(); }
    void setOldValue(qint64 oldValue);
    double valueNumber() const { return double(value()); }
    void setValueNumber(double value) { setValue(toInteger(value)); }
    double oldValueNumber() const { return double(oldValue()); }
    void setOldValueNumber(double oldValue) { setOldValue(toInteger(oldValue)); }
    // Rounded and clamped to the 64-bit range; not-a-number counts as 0.
    static qint64 toInteger(double value);
    QList<int> animationRange() const;
    void setAnimationRange(const QList<int>& digits);
    int maxLen() const { return number_.maxLen(); }
    void setMaxLen(int maxLen);
    int settleDelay() const { return settleDelayMs_; }
    void setSettleDelay(int delayMs);
    QString shown() const { return number_.shown(); }

    // The view came on screen.
    Q_INVOKABLE void appear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void valueChanged();
    void digitsChanged();
    void settleDelayChanged();

private:
    // Brings the rows in line with the number, one row per insert or removal.
    void publish();
    void restart(qint64 value, qint64 oldValue, std::vector<int> digits, int maxLen);

    RollingNumber number_;
    std::vector<int> rows_;  // what the views have been told
    int publishedMaxLen_ = 0;
    int settleDelayMs_ = int(RollingNumber::kSettleDelayMs);
    bool appeared_ = false;
    DeadlineWaker waker_;
};

}  // namespace zantaro::kit
