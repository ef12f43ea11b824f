// The account's record as the window meets a service that will not give it
// at start: the remaining IPs show as unknown (a dash, never 0), the card
// says the account could not be loaded with the service's own reason, a
// refresh that fails says so in words a user reads, and the right number
// shows once the service answers, on "Try again" or on the window's own
// next attempt.
#include "app/e2e/app_window_fixture.h"

#include "app/kit/manual_scheduler.h"
#include "shell/state/account_record_load.h"
#include "testbed/rest/app_routes.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

const QString kReason = QStringLiteral("The account service is resting");

// While it lives, the window's own attempts to load the record wait on
// `clock`.
class StoppedRetries {
public:
    explicit StoppedRetries(kit::KitScheduler& clock) { shell::AccountRecordLoad::shared().setScheduler(clock); }
    ~StoppedRetries() {
        shell::AccountRecordLoad::shared().reset();
        shell::AccountRecordLoad::shared().setScheduler(kit::KitScheduler::mainLoop());
    }
    StoppedRetries(const StoppedRetries&) = delete;
    StoppedRetries& operator=(const StoppedRetries&) = delete;
};

class AccountRecordFails : public AppWindowTest {
protected:
    // Until the faults are cleared, every request for the record gets a 500
    // with the service's error record.
    void failTheRecord() {
        testbed::RestRule rule;
        rule.path = testbed::paths::UserInfo;
        rule.kind = testbed::RestRule::Kind::RawBody;
        rule.status = 500;
        rule.contentType = "application/json";
        rule.body = R"({"statusCode":500,"message":")" + kReason.toStdString() + R"(","error":"Internal Server Error"})";
        testbed.faults().addRestRule(rule);
    }

    size_t recordRequests() { return testbed.requestLog().forPath(testbed::paths::UserInfo).size(); }

    // What the card shows for the remaining IPs: the wheels' digits, the
    // dash, or "?" when neither shows.
    std::string countShown() const {
        if (auto* count = hand.find(QStringLiteral("planCount"))) return count->property("shown").toString().toStdString();
        if (auto* unknown = hand.find(QStringLiteral("planCountUnknown"))) return unknown->property("text").toString().toStdString();
        return "?";
    }

    QString failureShown() const {
        auto* text = hand.find(QStringLiteral("accountLoadFailureText"));
        return text ? text->property("text").toString() : QString();
    }

    // The card says the account could not be loaded, and why, and shows no
    // number.
    ::testing::AssertionResult saysTheRecordIsMissing() {
        if (!waitForState([&] { return !failureShown().isEmpty(); }, 10s)) {
            return ::testing::AssertionFailure() << "the window says nothing of the account";
        }
        if (failureShown() != QStringLiteral("Your account could not be loaded: ") + kReason) {
            return ::testing::AssertionFailure() << "the card says " << failureShown().toStdString();
        }
        if (countShown() != "\u2013") return ::testing::AssertionFailure() << "the card shows " << countShown();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult showsTheAccountsNumber() {
        if (!waitForState([&] { return countShown() == "50"; }, 30s)) {
            return ::testing::AssertionFailure() << "the card shows " << countShown();
        }
        if (!failureShown().isEmpty()) return ::testing::AssertionFailure() << "the failure stayed";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(AccountRecordFails, TheNumberIsUnknownAndTryAgainLoadsItOnceTheServiceAnswers) {
    // The window's own next attempts wait on a clock that never moves: only
    // "Try again" can bring the record.
    kit::testing::ManualScheduler stoppedClock;
    const StoppedRetries stopped(stoppedClock);
    failTheRecord();
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(saysTheRecordIsMissing());
    ASSERT_GE(stoppedClock.pending(), 1u) << "the window's own next attempt is not on the stopped clock";
    saveScreenshot(QStringLiteral("account-record-missing"));

    // The card's refresh fails too, and says why in words.
    ASSERT_TRUE(hand.click(QStringLiteral("planRefresh"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return !toastText().isEmpty(); }, 10s)) << "the refresh said nothing";
    EXPECT_EQ(toastText(), QStringLiteral("Could not refresh the remaining IPs: ") + kReason);
    EXPECT_EQ(countShown(), "\u2013");

    testbed.faults().clear();
    ASSERT_TRUE(hand.click(QStringLiteral("accountLoadTryAgain"))) << hand.lastError().toStdString();
    EXPECT_TRUE(showsTheAccountsNumber());
    // Once the wheels have rolled to it.
    waitForState([] { return false; }, 2500ms);
    saveScreenshot(QStringLiteral("account-record-loaded"));
}

TEST_F(AccountRecordFails, TheWindowAsksAgainOnABackOffUntilTheServiceAnswers) {
    failTheRecord();
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(saysTheRecordIsMissing());

    // It asks again, but not in a tight loop: 2 s, then twice as long each time.
    const size_t before = recordRequests();
    waitForState([] { return false; }, 7s);
    const size_t asked = recordRequests() - before;
    EXPECT_GE(asked, 1u) << "the window never asked again";
    EXPECT_LE(asked, 3u) << "the window asked " << asked << " times in 7 s";
    EXPECT_TRUE(saysTheRecordIsMissing());

    testbed.faults().clear();
    EXPECT_TRUE(showsTheAccountsNumber());
}

}  // namespace
}  // namespace zantaro::test
