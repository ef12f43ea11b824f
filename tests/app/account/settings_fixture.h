// What the settings model's tests share: the application's clean slate
// (temporary settings file and secrets, recording fake core, testbed), a
// manual clock behind the model's delays, the toasts it posted and the keys
// of the settings file.
#pragma once

#include "account/settings_view_model.h"
#include "app/kit/manual_scheduler.h"
#include "app/shell/app_fixture.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/settings/settings_store.h"
#include "shell/settings/system_setting.h"

#include "app/support/qt_wait.h"
#include "shell/core_link/core_call_queue.h"
#include "threads/executors.h"

#include <QSettings>

#include <filesystem>
#include <fstream>

#include <map>
#include <memory>

namespace zantaro::account::testing {

namespace settings = shell::settings;

class SettingsTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        shell::SystemSetting::shared().setExecutableForTesting(
            QString::fromStdString((home.path() / "bin" / "zantaro").string()));
        // The launcher the login item starts, beside the application.
        std::filesystem::create_directories(home.path() / "bin");
        std::ofstream(home.path() / "bin" / "zantaro-launcher") << "#!/bin/sh\n";
        std::filesystem::permissions(home.path() / "bin" / "zantaro-launcher", std::filesystem::perms::owner_all);
    }

    void TearDown() override {
        model.reset();
        shell::SystemSetting::shared().setExecutableForTesting({});
        AppTest::TearDown();
    }

    // A model as the screen makes it, once its password has been read.
    SettingsViewModel& makeModel() {
        model = std::make_unique<SettingsViewModel>();
        model->setScheduler(clock);
        settle();
        return *model;
    }

    // Lets the password's reads and saves, the core calls they queue and
    // the work they hand back to the main thread run.
    static void settle() {
        for (int round = 0; round < 2; ++round) {
            executors::shortJobs().waitForDone();
            executors::loginSecret().waitForDone();
            shell::waitForCoreOrder();
            test::spin(std::chrono::milliseconds(20));
        }
    }

    std::vector<shell::ToashMessage> toasts() const {
        std::vector<shell::ToashMessage> shown;
        for (const auto& info : events.named(QString::fromLatin1(shell::notification::needShowAlert))) {
            shown.push_back(
                info.value(QString::fromLatin1(shell::notification::key::msg)).value<shell::ToashMessage>());
        }
        return shown;
    }
    QString lastToast() const {
        const auto shown = toasts();
        return shown.empty() ? QString() : shown.back().message;
    }

    // Every key of the settings file with its value.
    static std::map<QString, QVariant> settingsFile() {
        QSettings file(settings::filePath(), QSettings::IniFormat);
        std::map<QString, QVariant> values;
        for (const auto& key : file.allKeys()) values[key] = file.value(key);
        return values;
    }
    // The keys whose value a step added or changed.
    static QStringList changedKeys(const std::map<QString, QVariant>& before) {
        QStringList changed;
        for (const auto& [key, value] : settingsFile()) {
            auto old = before.find(key);
            if (old == before.end() || old->second != value) changed << key;
        }
        return changed;
    }

    std::unique_ptr<SettingsViewModel> model;
    kit::testing::ManualScheduler clock;
};

}  // namespace zantaro::account::testing
