/*
 * Keeps the launch-at-login choice in the settings store and makes the platform login item follow
 * it, logging a line when it cannot.
 */
#include "system_setting.h"

#include "console.h"
#include "login_item.h"
#include "main_thread.h"
#include "settings_store.h"

#include <QCoreApplication>

namespace zantaro::shell {

SystemSetting& SystemSetting::shared() {
    static auto* setting = onMainThread(new SystemSetting);
    return *setting;
}

bool SystemSetting::launchAtLogin() const {
    return settings::read(settings::autoLaunch);
}

bool SystemSetting::setLaunchAtLogin(bool enabled) {
    // Compared before the write, so the signal fires only on a real change, while the login item
    // is applied on every call.
    const bool changed = enabled != launchAtLogin();
    settings::write(settings::autoLaunch, enabled);
    const bool applied = applyToLoginItem(enabled);
    if (changed) emit launchAtLoginChanged();
    return applied;
}

bool SystemSetting::applySavedChoice() {
    return applyToLoginItem(launchAtLogin());
}

bool SystemSetting::applyToLoginItem(bool enabled) {
    // An empty override falls back to the running executable's path.
    const QString executable = executable_.isEmpty() ? QCoreApplication::applicationFilePath() : executable_;
    const bool applied = platform::setLoginItemEnabled(enabled, executable.toStdString());
    if (!applied) console::printLine(QStringLiteral("login item: could not follow the launch-at-login choice"));
    return applied;
}

}  // namespace zantaro::shell
