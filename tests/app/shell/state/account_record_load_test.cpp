// The account record's retry on a manual clock: 2 s after the first failure,
// twice as long after each next one, never more than a minute apart, and
// nothing once the record came or the session ended.
#include "shell/state/account_record_load.h"

#include "app/kit/manual_scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zantaro::shell {
namespace {

class AccountRecordRetry : public ::testing::Test {
protected:
    void SetUp() override {
        load.reset();
        load.setScheduler(clock);
    }
    void TearDown() override {
        load.reset();
        load.setScheduler(kit::KitScheduler::mainLoop());
    }

    // Fails once more; the next attempt fails again, as long as the service
    // stays down.
    void fail() {
        load.failed(QStringLiteral("down"), [this] {
            ++asked;
            if (serviceDown) fail();
        });
    }

    // The clock time of each attempt until `until` ms.
    std::vector<qint64> attemptsUntil(qint64 until) {
        std::vector<qint64> at;
        while (clock.nowMs() < until) {
            const int before = asked;
            clock.advanceMs(1);
            if (asked != before) at.push_back(clock.nowMs());
        }
        return at;
    }

    AccountRecordLoad& load = AccountRecordLoad::shared();
    kit::testing::ManualScheduler clock;
    int asked = 0;
    bool serviceDown = true;
};

TEST_F(AccountRecordRetry, WaitsDoubleFromTwoSecondsAndStopAtAMinute) {
    fail();
    EXPECT_EQ(load.failure(), QStringLiteral("down"));
    // 2, 4, 8, 16 and 32 s apart, then a minute each time.
    const std::vector<qint64> expected = {2000, 6000, 14000, 30000, 62000, 122000, 182000, 242000};
    EXPECT_EQ(attemptsUntil(242000), expected);
    EXPECT_EQ(load.nextWait(), std::chrono::seconds(60));
}

TEST_F(AccountRecordRetry, NothingIsAskedOnceTheRecordCameOrTheSessionEnded) {
    for (const bool signedOut : {false, true}) {
        SCOPED_TRACE(signedOut ? "signed out" : "the record came");
        asked = 0;
        fail();
        clock.advanceMs(2000);
        ASSERT_EQ(asked, 1);
        if (signedOut) {
            load.reset();
        } else {
            load.loaded();
        }
        EXPECT_TRUE(load.failure().isEmpty());
        clock.advanceMs(10 * 60 * 1000);
        EXPECT_EQ(asked, 1) << "asked again after it ended";
        EXPECT_EQ(clock.pending(), 0u);

        // A new failure starts from 2 s again.
        fail();
        EXPECT_EQ(attemptsUntil(clock.nowMs() + 2000).size(), 1u);
        load.reset();
    }
}

}  // namespace
}  // namespace zantaro::shell
