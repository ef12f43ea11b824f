// What the sign-in tests share: the application's clean slate against the
// testbed (app/shell/app_fixture.h) and a sign-in model that may sign in from
// a window, with what it did counted.
#pragma once

#include "app/shell/app_fixture.h"
#include "app/support/testbed_replies.h"

#include "account/login_view_model.h"
#include "shell/base/notification_names.h"

#include "testbed/rest/app_routes.h"

#include <QUrlQuery>

#include <memory>

namespace zantaro::test {

class SignInTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        model = std::make_unique<account::LoginViewModel>();
        model->setHasWindow([] { return true; });
        QObject::connect(model.get(), &account::LoginViewModel::signedIn, [this] { ++completions; });
    }

    void TearDown() override {
        model.reset();
        AppTest::TearDown();
    }

    // The form fields of every request to `path` so far.
    std::vector<QUrlQuery> sent(const char* path) {
        std::vector<QUrlQuery> forms;
        for (const auto& request : testbed.requestLog().forPath(path)) {
            forms.emplace_back(QString::fromStdString(request.body));
        }
        return forms;
    }

    static QString field(const QUrlQuery& form, const char* name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    }

    // Waits for the request in flight to end, either way.
    bool settled() {
        return waitUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
    }

    size_t logins() { return events.named(QString::fromLatin1(shell::notification::onLogin)).size(); }

    QString demoEmail() const { return QString::fromStdString(testbed.demoAccount().email); }
    QString demoPassword() const { return QString::fromStdString(testbed.demoAccount().password); }

    std::unique_ptr<account::LoginViewModel> model;
    int completions = 0;
};

}  // namespace zantaro::test
