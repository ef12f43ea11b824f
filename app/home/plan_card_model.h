// The plan card of the account area: the remaining IPs of the account's first
// plan, their refresh, and the plan the proxy lists request from. The number
// is unknown (a dash) signed out, and signed in until the account's record
// came in this session; the card says why while the record could not be
// loaded. A refresh
// keeps the number shown until the service answers and ends its spinner on
// every outcome; a failed one says why in a toast. After a proxy is bound to a local port the number is read
// again, once, a second after the last such binding; a proxy the user already
// paid for from the Today list does not count. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>
#include <QUrl>

namespace zantaro::home {

class PlanCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int totalIPS READ totalIPS NOTIFY changed)
    // False while the number is not known: the card shows none.
    Q_PROPERTY(bool countKnown READ countKnown NOTIFY changed)
    // Why the account's record could not be loaded; empty when nothing failed.
    Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QUrl pricingUrl READ pricingUrl CONSTANT)

public:
    explicit PlanCardModel(QObject* parent = nullptr);

    int totalIPS() const { return totalIPS_; }
    bool countKnown() const;
    QString loadFailure() const;
    bool refreshing() const { return refreshing_; }
    // The service's page of plans for sale.
    static QUrl pricingUrl();

    // The card came on screen: it shows the stored plans and makes the first
    // of them the plan the lists request from (id 1 when there is none).
    Q_INVOKABLE void appear();
    // Signed out, nothing is asked and the number stays unknown. It is also
    // the card's "Try again".
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    void showStoredPlans();
    void onPortStateUpdate(const QVariantMap& info);
    void onLogout();

    int totalIPS_ = 0;
    bool refreshing_ = false;
    QTimer afterBinding_;
};

}  // namespace zantaro::home
