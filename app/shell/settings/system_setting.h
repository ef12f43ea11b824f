// The launch-at-login switch: "SETTING-AUTO-LAUNCH" and the login item that
// follows it. A change by the user takes effect at once and the stored choice
// is what the login item then is; every start makes the login item match the
// stored choice again. The login item starts the login launcher
// ("zantaro-launcher" beside the application), which starts the application
// only when it is not already running.
#pragma once

#include <QObject>
#include <QString>

namespace zantaro::shell {

class SystemSetting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    static SystemSetting& shared();

    bool launchAtLogin() const;
    // Writes or removes the login item, then stores what it now is. False
    // (and a log line) when the login item could not follow the choice.
    Q_INVOKABLE bool setLaunchAtLogin(bool enabled);
    // Makes the login item match the stored choice (the start-up does this).
    bool applySavedChoice();

    // The application's executable, beside which the launcher lies (the
    // running one by default).
    void setExecutableForTesting(QString path) { executable_ = std::move(path); }
    // The program the login item starts.
    QString launcherPath() const;
    // Whether that program is there to start: without it the switch stays
    // off (a build that made the application alone has none).
    bool launcherPresent() const;

signals:
    void launchAtLoginChanged();

private:
    SystemSetting() = default;
    bool applyToLoginItem(bool enabled);

    QString executable_;
};

}  // namespace zantaro::shell
