// What the header bar shows besides the address formats: the machine's
// public IP as the service last reported it, and how many newer versions
// exist (the update badge).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::home {

class HomeHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "127.0.0.1" until the service has named an address.
    Q_PROPERTY(QString publicIp READ publicIp NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit HomeHeaderModel(QObject* parent = nullptr);

    QString publicIp() const { return publicIp_; }
    int count() const;

private:
    void reload();

    QString publicIp_;

signals:
    void changed();
};

}  // namespace zantaro::home
