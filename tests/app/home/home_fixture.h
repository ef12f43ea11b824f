// What the main window's headless tests share: the application's clean slate
// against the testbed (app/shell/app_fixture.h), the window model on a manual
// clock, and the toasts the model posted.
#pragma once

#include "app/kit/manual_scheduler.h"
#include "app/shell/app_fixture.h"

#include "home/home_view_model.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"

#include <memory>

namespace zantaro::test {

class HomeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        model = std::make_unique<home::HomeViewModel>(clock);
    }

    void TearDown() override {
        model.reset();
        AppTest::TearDown();
    }

    // The toasts posted so far, as (message, kit AppAlertType).
    std::vector<shell::ToashMessage> toasts() const {
        std::vector<shell::ToashMessage> shown;
        for (const auto& info : events.named(QString::fromLatin1(shell::notification::needShowAlert))) {
            shown.push_back(info.value(QStringLiteral("msg")).value<shell::ToashMessage>());
        }
        return shown;
    }

    void post(const char* name, const QVariantMap& info = {}) {
        shell::AppEvents::shared().post(QString::fromLatin1(name), info);
    }

    kit::testing::ManualScheduler clock;
    std::unique_ptr<home::HomeViewModel> model;
};

}  // namespace zantaro::test
