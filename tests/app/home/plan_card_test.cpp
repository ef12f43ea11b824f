// The plan card's refresh against the testbed's service through the real
// service client: the number is kept until the reply, follows a reply that
// arrives, and the spinner ends on every outcome.
#include "app/home/home_fixture.h"

#include "home/plan_card_model.h"

#include "app/support/qt_wait.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"

#include "testbed/rest/app_routes.h"

namespace zantaro::home {
namespace {

using test::HomeTest;

// A count the testbed never answers.
constexpr int64_t kStale = 987654;

class PlanCardTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        saveDemoSignIn();
        auto& data = shell::AppDataManager::shared();
        // The service's plan list, which the account's plans are read against.
        std::vector<models::PlanUser> catalogue;
        for (int64_t id : {1, 2, 3}) catalogue.push_back(models::PlanUser{std::nullopt, std::nullopt, id, std::nullopt, std::nullopt});
        data.setPlanCache(models::PlanResult{catalogue});
        data.listPlan = {models::PlanUser{1, kStale, 7, std::string("Starter"), std::nullopt}};
        card = std::make_unique<PlanCardModel>();
        card->appear();
    }

    void TearDown() override {
        card.reset();
        HomeTest::TearDown();
    }

    void failUserInfo() {
        testbed::RestRule rule;
        rule.path = testbed::paths::UserInfo;
        rule.times = 1;
        rule.kind = testbed::RestRule::Kind::EnvelopeError;
        rule.status = 500;
        testbed.faults().addRestRule(rule);
    }

    std::unique_ptr<PlanCardModel> card;
};

TEST_F(PlanCardTest, AppearingShowsTheFirstPlanAndSelectsIt) {
    EXPECT_EQ(card->totalIPS(), kStale);
    EXPECT_EQ(shell::GlobalAppStates::shared().planSelectedId(), 7);

    shell::AppDataManager::shared().listPlan.clear();
    card->appear();
    EXPECT_EQ(card->totalIPS(), 0);
    EXPECT_EQ(shell::GlobalAppStates::shared().planSelectedId(), 1);
}

TEST_F(PlanCardTest, RefreshShowsTheServicesNumberOnceItArrives) {
    card->refresh();
    EXPECT_TRUE(card->refreshing());
    EXPECT_EQ(card->totalIPS(), kStale);  // kept until the reply
    ASSERT_TRUE(test::waitUntil([&] { return !card->refreshing(); }));
    const auto& plans = shell::AppDataManager::shared().listPlan;
    ASSERT_FALSE(plans.empty());
    EXPECT_EQ(card->totalIPS(), plans.front().numberOfIps.value_or(-1));
    EXPECT_NE(card->totalIPS(), kStale);
    EXPECT_TRUE(toasts().empty());
}

TEST_F(PlanCardTest, FailedRefreshKeepsTheNumberStopsTheSpinnerAndSaysSo) {
    failUserInfo();
    card->refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !card->refreshing(); }));
    EXPECT_EQ(card->totalIPS(), kStale);
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].type, kit::AppAlertType::Error);
    EXPECT_FALSE(toasts()[0].message.contains(QStringLiteral("ResponseError"))) << toasts()[0].message.toStdString();
}

// Signed in, the number is unknown until the account's record came in this
// session; a request for it that failed says why, in the service's words.
TEST_F(PlanCardTest, TheNumberIsKnownOnlyOnceTheRecordCameAndAFailureSaysWhy) {
    auto& data = shell::AppDataManager::shared();
    EXPECT_FALSE(card->countKnown());
    EXPECT_TRUE(card->loadFailure().isEmpty());

    failUserInfo();
    data.requestUserInfo();
    ASSERT_TRUE(test::waitUntil([&] { return !card->loadFailure().isEmpty(); }));
    EXPECT_FALSE(card->countKnown());
    EXPECT_FALSE(card->loadFailure().contains(QStringLiteral("ResponseError"))) << card->loadFailure().toStdString();

    card->refresh();
    ASSERT_TRUE(test::waitUntil([&] { return card->countKnown(); }));
    EXPECT_TRUE(card->loadFailure().isEmpty());
    EXPECT_EQ(card->totalIPS(), data.listPlan.front().numberOfIps.value_or(-1));
}

// Signed out there is no account to count for: the number is unknown (the
// card shows a dash), before a refresh and after one, which asks nothing.
TEST_F(PlanCardTest, SignedOutTheNumberIsUnknownAndARefreshAsksNothing) {
    auto& data = shell::AppDataManager::shared();
    card->refresh();
    ASSERT_TRUE(test::waitUntil([&] { return card->countKnown() && !card->refreshing(); }));
    const auto plan = data.listPlan.front().id;
    data.logout();
    EXPECT_FALSE(card->countKnown());
    const size_t asked = testbed.requestLog().forPath(testbed::paths::UserInfo).size();
    card->refresh();
    EXPECT_FALSE(card->countKnown());
    EXPECT_EQ(card->totalIPS(), 0);
    EXPECT_FALSE(card->refreshing());
    EXPECT_EQ(testbed.requestLog().forPath(testbed::paths::UserInfo).size(), asked);
    // The plans keep everything but their count.
    ASSERT_TRUE(test::waitUntil([&] { return data.listPlan.front().numberOfIps == 0; }));
    EXPECT_EQ(data.listPlan.front().id, plan);
}

TEST_F(PlanCardTest, BoundTodayProxyIsForgottenOnlyOnceItsForwardSucceeded) {
    auto& today = shell::AppDataManager::shared().listTodayProxyForward;
    const auto proxy = [](const char* id) {
        models::ProxyModel model;
        model.id = id;
        return model;
    };
    today = {proxy("p1"), proxy("p2"), proxy("p1")};
    const auto update = [&](models::PortState state) {
        models::PortStateUpdateObject object;
        object.proxyId = "p1";
        object.state = state;
        post(shell::notification::portStateUpdate, {{QStringLiteral("msg"), QVariant::fromValue(object)}});
    };
    update(models::PortState::unavailable);
    EXPECT_EQ(today.size(), 3u);
    update(models::PortState::used);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today.front().id, std::optional<std::string>("p2"));
}

}  // namespace
}  // namespace zantaro::home
