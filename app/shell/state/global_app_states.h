// The interface state that more than one screen needs: the loading overlay,
// whether start-up found the plans, the chosen plan, which lists must reload
// and the refund's progress. QML reads it as the singleton `GlobalAppStates`
// of "Zantaro.Shell"; C++ writes it through `shared()`. Main thread only;
// nothing is saved.
#pragma once

#include "kit/base/assign_if_changed.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>

#include <chrono>

class QJSEngine;
class QQmlEngine;

namespace zantaro::shell {

class GlobalAppStates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class RefundState { none, loading, success, fail };
    Q_ENUM(RefundState)

    Q_PROPERTY(bool isLogin READ isLogin WRITE setIsLogin NOTIFY isLoginChanged)
    Q_PROPERTY(bool isShowLoading READ isShowLoading WRITE setIsShowLoading NOTIFY isShowLoadingChanged)
    Q_PROPERTY(bool isShowPopupUpdate READ isShowPopupUpdate WRITE setIsShowPopupUpdate NOTIFY isShowPopupUpdateChanged)
    Q_PROPERTY(bool needRefreshFavorite READ needRefreshFavorite WRITE setNeedRefreshFavorite NOTIFY
                   needRefreshFavoriteChanged)
    Q_PROPERTY(bool needRefreshTotay READ needRefreshTotay WRITE setNeedRefreshTotay NOTIFY needRefreshTotayChanged)
    Q_PROPERTY(qint64 planSelectedId READ planSelectedId WRITE setPlanSelectedId NOTIFY planSelectedIdChanged)
    Q_PROPERTY(bool isProxyStarted READ isProxyStarted WRITE setIsProxyStarted NOTIFY isProxyStartedChanged)
    Q_PROPERTY(bool onAppReady READ onAppReady WRITE setOnAppReady NOTIFY onAppReadyChanged)
    Q_PROPERTY(bool onOpenAppError READ onOpenAppError WRITE setOnOpenAppError NOTIFY onOpenAppErrorChanged)
    Q_PROPERTY(bool isRefund READ isRefund WRITE setIsRefund NOTIFY isRefundChanged)
    Q_PROPERTY(RefundState refundState READ refundState WRITE setRefundState NOTIFY refundStateChanged)

    static GlobalAppStates& shared();
    // The QML engine gets the shared instance and never owns it.
    static GlobalAppStates* create(QQmlEngine*, QJSEngine*);

    bool isLogin() const { return isLogin_; }
    bool isShowLoading() const { return isShowLoading_; }
    bool isShowPopupUpdate() const { return isShowPopupUpdate_; }
    bool needRefreshFavorite() const { return needRefreshFavorite_; }
    bool needRefreshTotay() const { return needRefreshTotay_; }
    qint64 planSelectedId() const { return planSelectedId_; }
    bool isProxyStarted() const { return isProxyStarted_; }
    bool onAppReady() const { return onAppReady_; }
    bool onOpenAppError() const { return onOpenAppError_; }
    bool isRefund() const { return isRefund_; }
    RefundState refundState() const { return refundState_; }

    void setIsLogin(bool value) { assign(isLogin_, value, &GlobalAppStates::isLoginChanged); }
    // The overlay never stays without an end: shown longer than the longest
    // wait behind it, it goes and a toast says the answer did not come.
    void setIsShowLoading(bool value);
    void setIsShowPopupUpdate(bool value) {
        assign(isShowPopupUpdate_, value, &GlobalAppStates::isShowPopupUpdateChanged);
    }
    void setNeedRefreshFavorite(bool value) {
        assign(needRefreshFavorite_, value, &GlobalAppStates::needRefreshFavoriteChanged);
    }
    void setNeedRefreshTotay(bool value) {
        assign(needRefreshTotay_, value, &GlobalAppStates::needRefreshTotayChanged);
    }
    void setPlanSelectedId(qint64 value) { assign(planSelectedId_, value, &GlobalAppStates::planSelectedIdChanged); }
    void setIsProxyStarted(bool value) { assign(isProxyStarted_, value, &GlobalAppStates::isProxyStartedChanged); }
    void setOnAppReady(bool value) { assign(onAppReady_, value, &GlobalAppStates::onAppReadyChanged); }
    void setOnOpenAppError(bool value) { assign(onOpenAppError_, value, &GlobalAppStates::onOpenAppErrorChanged); }
    void setIsRefund(bool value) { assign(isRefund_, value, &GlobalAppStates::isRefundChanged); }
    void setRefundState(RefundState value) { assign(refundState_, value, &GlobalAppStates::refundStateChanged); }

    // Every property back to its value at launch (tests).
    void resetForTesting();

    // The longest wait behind the loading overlay: past the slowest request
    // that shows it (a list forward expires after 120 s).
    static constexpr std::chrono::milliseconds LongestLoadingWait{130000};
    void setLongestLoadingWaitForTesting(std::chrono::milliseconds wait) { loadingLimit_.setInterval(wait); }

signals:
    void isLoginChanged();
    void isShowLoadingChanged();
    void isShowPopupUpdateChanged();
    void needRefreshFavoriteChanged();
    void needRefreshTotayChanged();
    void planSelectedIdChanged();
    void isProxyStartedChanged();
    void onAppReadyChanged();
    void onOpenAppErrorChanged();
    void isRefundChanged();
    void refundStateChanged();

private:
    GlobalAppStates();
    void loadingOutlivedItsWait();

    template <class T>
    void assign(T& member, T value, void (GlobalAppStates::*changed)()) {
        if (kit::assignIfChanged(member, value)) emit(this->*changed)();
    }

    bool isLogin_ = false;
    bool isShowLoading_ = false;
    bool isShowPopupUpdate_ = true;
    bool needRefreshFavorite_ = true;
    bool needRefreshTotay_ = true;
    qint64 planSelectedId_ = 1;
    bool isProxyStarted_ = false;
    bool onAppReady_ = false;
    bool onOpenAppError_ = false;
    bool isRefund_ = false;
    RefundState refundState_ = RefundState::none;
    QTimer loadingLimit_;
};

}  // namespace zantaro::shell
