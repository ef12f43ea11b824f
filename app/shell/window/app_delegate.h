// The application's start-up and its periodic requests. At launch it hands
// the core its data file and the saved settings, opens the app channel,
// bootstraps a signed-in account, asks the service for the latest version,
// the public IP, the plans and the promotions, starts the timers and sets the
// login item. Afterwards a one-minute queue repeats the user, IP, version and
// promotion requests. Main thread.
#pragma once

#include "service/single.h"
#include "shell/settings/system_setting.h"

#include "service/models/account_models.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace zantaro::shell {

namespace settings {
struct ProxyAuth;
}

class AppDelegate : public QObject {
    Q_OBJECT

public:
    // The process-wide delegate; set by applicationDidFinishLaunching.
    static AppDelegate* current();

    AppDelegate();

    void applicationDidFinishLaunching();
    void startServices();
    void startAppQueue();
    void timmerQueue();
    void applicationDidBecomeActive();
    void onEndJob();
    void requestUserIp();
    void requestPlan();
    void getUserInfo();
    void getPromotion();
    void requestVersion();
    // Writes or removes the login item as "SETTING-AUTO-LAUNCH" says.
    void setLoginItem();

    QTimer& timmer() { return timmer_; }
    double lastTimeUpdate() const { return lastTimeUpdate_; }

    // Seconds since 1970; tests put a clock of their own in its place.
    void setClockForTesting(std::function<double()> nowSeconds) { clock_ = std::move(nowSeconds); }
    // The interval of the one-minute queue (tests shorten it).
    void setQueueIntervalForTesting(std::chrono::milliseconds interval) { queueInterval_ = interval; }
    // The executable the login item starts (the running one by default).
    void setExecutableForTesting(QString path) { SystemSetting::shared().setExecutableForTesting(std::move(path)); }
    // As before its launch: the queue stopped and never run, the real clock
    // and interval, nothing observed. A process's tests launch it again.
    void resetForTesting();

private:
    // The saved settings that follow the port settings, with the proxy login
    // read before the window showed; on the ordered core-call thread.
    static void applyCoreSettings(const settings::ProxyAuth& savedLogin);
    void requestUserIpBackup();
    void applyUserIp(const models::UserIpResult& result, const QString& countryCode);
    void applyPlanList(const std::vector<models::PlanUser>& plans);
    double now() const;

    static constexpr std::chrono::milliseconds DefaultQueueInterval{60000};

    QTimer timmer_;
    double lastTimeUpdate_ = 0;
    std::chrono::milliseconds queueInterval_ = DefaultQueueInterval;
    std::function<double()> clock_;
};

}  // namespace zantaro::shell
