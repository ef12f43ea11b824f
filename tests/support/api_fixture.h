// The forwards' fixture with the local HTTP API running on a free port, where
// a script on the machine reaches it.
#pragma once

#include "api_server/api_server.h"
#include "support/forward_fixture.h"

namespace zantaro::test {

class ApiFixture : public ForwardFixture {
protected:
    void SetUp() override {
        ForwardFixture::SetUp();
        apiPort = findFreePortRange(1);
        core::api_server::ApiServer::instance().setConnectionLimitsForTesting({});
        ASSERT_EQ(StartHTTP(apiPort), 1);
    }
    void TearDown() override {
        StopHTTP();
        ForwardFixture::TearDown();
    }

    int64_t apiPort = 0;
};

}  // namespace zantaro::test
