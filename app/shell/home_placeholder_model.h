// The model of the stand-in home screen: whether an account is signed in and
// which ports the core forwards, so a user sees the application working until
// the real home screen arrives.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace zantaro::shell {

class HomePlaceholderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString account READ account NOTIFY accountChanged)
    // One map per forwarded port, by port: port, address, proxyId, city,
    // countryCode, online, state ("free", "used", "unavailable" or "").
    Q_PROPERTY(QVariantList forwards READ forwards NOTIFY forwardsChanged)
    Q_PROPERTY(qint64 apiPort READ apiPort CONSTANT)

public:
    explicit HomePlaceholderModel(QObject* parent = nullptr);

    bool signedIn() const { return signedIn_; }
    QString account() const { return account_; }
    QVariantList forwards() const { return forwards_; }
    qint64 apiPort() const;

    Q_INVOKABLE void reload();

signals:
    void accountChanged();
    void forwardsChanged();

private:
    void reloadAccount();
    void reloadForwards();
    void applyForwards(const QString& list);

    bool signedIn_ = false;
    QString account_;
    QVariantList forwards_;
    bool reading_ = false;
    bool readAgain_ = false;
};

}  // namespace zantaro::shell
