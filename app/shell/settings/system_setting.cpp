/*
 * Keeps "SETTING-AUTO-LAUNCH" and the platform login item in step. setLaunchAtLogin applies the
 * choice to the login item first and then stores what the item turned out to be, while
 * applySavedChoice pushes the stored value onto the item. applyToLoginItem refuses to enable the
 * item when the launcher beside the executable is missing or not executable, and it logs a line on
 * each failure.
 */
#include "shell/settings/system_setting.h"

#include "login_item.h"
#include "shell/base/console.h"
#include "shell/base/main_thread.h"
#include "shell/settings/settings_store.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace zantaro::shell {

SystemSetting& SystemSetting::shared() {
    static auto* setting = onMainThread(new SystemSetting);
    return *setting;
}

bool SystemSetting::launchAtLogin() const {
    return settings::read(settings::autoLaunch);
}

bool SystemSetting::setLaunchAtLogin(bool enabled) {
    const bool before = launchAtLogin();
    const bool applied = applyToLoginItem(enabled);
    // A login item that could not follow stays as it was.
    std::error_code error;
    // When the change failed, the stored value is whether the login item exists. For example,
    // enabling with no launcher stores false if no item is there.
    const bool now = applied ? enabled : std::filesystem::exists(platform::loginItemPath(), error);
    settings::write(settings::autoLaunch, now);
    // The signal fires only when the stored value actually differs from before.
    if (now != before) emit launchAtLoginChanged();
    return applied;
}

bool SystemSetting::applySavedChoice() {
    return applyToLoginItem(launchAtLogin());
}

QString SystemSetting::launcherPath() const {
    // The testing override replaces the running executable's path.
    const QString executable = executable_.isEmpty() ? QCoreApplication::applicationFilePath() : executable_;
    return QFileInfo(executable).absolutePath() + QStringLiteral("/zantaro-launcher");
}

bool SystemSetting::launcherPresent() const {
    const QFileInfo launcher(launcherPath());
    return launcher.isFile() && launcher.isExecutable();
}

bool SystemSetting::applyToLoginItem(bool enabled) {
    if (enabled && !launcherPresent()) {
        console::printLine(QStringLiteral("login item: no launcher at ") + launcherPath());
        return false;
    }
    const bool applied = platform::setLoginItemEnabled(enabled, launcherPath().toStdString());
    if (!applied) console::printLine(QStringLiteral("login item: could not follow the launch-at-login choice"));
    return applied;
}

}  // namespace zantaro::shell
