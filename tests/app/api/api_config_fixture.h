// What the API configuration model's tests share: the lists' clean slate
// (testbed, recording fake core, reset stores, a manual clock) with the model
// on that clock, and the core calls it made.
#pragma once

#include "app/lists/list_fixture.h"

#include "api/api_config_view_model.h"

#include "app/support/fake_core.h"
#include "shell/core_link/core_call_queue.h"

#include <memory>

namespace zantaro::api::testing {

class ApiConfigTest : public lists::testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        test::FakeCore::instance().reset();
        model = std::make_unique<APIConfigViewModel>(clock);
    }

    void TearDown() override {
        model.reset();
        ListTest::TearDown();
    }

    // The ports of the core's StartHTTP calls so far (StopHTTP as -1), once
    // the calls queued so far have run.
    static std::vector<int64_t> httpCalls() {
        shell::waitForCoreOrder();
        std::vector<int64_t> ports;
        for (const auto& call : test::FakeCore::instance().calls()) {
            if (call.name == "StopHTTP") ports.push_back(-1);
            if (call.name == "StartHTTP") ports.push_back(call.numbers.at(0));
        }
        return ports;
    }

    // Types `texts` into the port field, one every `gapMs` of the clock.
    void type(std::initializer_list<const char*> texts, qint64 gapMs) {
        for (const char* text : texts) {
            model->onPortTextChanged(QString::fromLatin1(text));
            clock.advanceMs(gapMs);
        }
    }

    // The restart's result has come back to the main thread.
    static bool restartEnded() {
        shell::waitForCoreOrder();
        return test::waitUntil([] { return !shell::GlobalAppStates::shared().isShowLoading(); });
    }

    std::unique_ptr<APIConfigViewModel> model;
};

}  // namespace zantaro::api::testing
