// The launch-at-login switch: "SETTING-AUTO-LAUNCH" and the login item that
// follows it. A change by the user is stored and takes effect at once; every
// start makes the login item match the stored choice again.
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
    // Stores the choice, then writes or removes the login item to match.
    // False (and a log line) when the login item could not follow it.
    Q_INVOKABLE bool setLaunchAtLogin(bool enabled);
    // Makes the login item match the stored choice (the start-up does this).
    bool applySavedChoice();

    // The executable the login item starts (the running one by default).
    void setExecutableForTesting(QString path) { executable_ = std::move(path); }

signals:
    void launchAtLoginChanged();

private:
    SystemSetting() = default;
    bool applyToLoginItem(bool enabled);

    QString executable_;
};

}  // namespace zantaro::shell
