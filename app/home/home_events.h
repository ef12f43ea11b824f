// How the main window answers the application's notifications: each one
// opens a popup, shows a toast or marks an update on the window's model.
// The model owns one; it lives and ends with it.
#pragma once

#include <QObject>
#include <QVariantMap>

namespace zantaro::home {

class HomeViewModel;

class HomeEvents : public QObject {
    Q_OBJECT

public:
    static constexpr double kRefundMessageLifetime = 4.0;

    explicit HomeEvents(HomeViewModel& model);

private:
    void onShowAlert(const QVariantMap& info);
    void onShowUpdate();
    void onForceUpdate();
    void onRefreshProxy();
    void onRefund(const QVariantMap& info);
    void onShowEditNote(const QVariantMap& info);
    void onConfirmKillPort(const QVariantMap& info);

    HomeViewModel& model_;
    quint64 refundClose_ = 0;
};

}  // namespace zantaro::home
