// The refund button of a Today row's star cell: whether it is offered (the
// refund window rule, run when a proxy is first shown), and whether a refund
// started from it is running (the button turns blue and its ring turns).
// Both belong to the proxy, by its id: a cell rebuilt by a table reset shows
// what the proxy's former cell showed. A running refund ends on the
// result notification for its proxy and on every other way the refund can
// end, so the ring never turns on after the request is over. Main thread only.
#pragma once

#include "lists/refund_window.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>

namespace zantaro::lists {

class RefundButtonState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The row as QML holds it (see proxyRowVariant); invalid for none.
    Q_PROPERTY(QVariant row READ row WRITE setRow NOTIFY rowChanged)
    Q_PROPERTY(bool isTodayList READ isTodayList WRITE setIsTodayList NOTIFY changed)
    Q_PROPERTY(bool isShowRefund READ isShowRefund NOTIFY changed)
    Q_PROPERTY(bool isShowRefundProcess READ isShowRefundProcess NOTIFY changed)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)

public:
    explicit RefundButtonState(QObject* parent = nullptr);

    // Every state made afterwards reads this clock (tests).
    static void setClockForTesting(RefundClock clock);
    // Drops what the buttons of earlier proxies showed (a sign-out, tests).
    static void forgetProxies();

    QVariant row() const { return row_; }
    void setRow(const QVariant& row);
    bool isTodayList() const { return isTodayList_; }
    void setIsTodayList(bool today);
    bool isShowRefund() const { return isShowRefund_; }
    bool isShowRefundProcess() const { return isShowRefundProcess_; }
    bool showProgress() const { return showProgress_; }

    // A click on the button. False while another refund runs: the click is
    // ignored. Otherwise the refund shows as running and the caller asks for it.
    Q_INVOKABLE bool beginRefund();
    // After the caller asked: a refund that did not start (or already ended)
    // stops the ring at once.
    Q_INVOKABLE void refundAsked();

    void classBegin() override { complete_ = false; }
    void componentComplete() override;

signals:
    void rowChanged();
    void changed();

private:
    void runWindowRule();
    QString proxyId() const;
    // Keeps this button's state as its proxy's.
    void remember();
    void onRefundResult(const QVariantMap& info);
    void stopRunning();
    void set(bool& flag, bool value);

    RefundClock clock_;
    QVariant row_;
    bool hasShownRow_ = false;
    bool complete_ = true;
    bool isTodayList_ = false;
    bool isShowRefund_ = false;
    bool isShowRefundProcess_ = false;
    bool showProgress_ = false;
};

}  // namespace zantaro::lists
