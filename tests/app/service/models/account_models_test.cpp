// Sign-in results, tokens, the user and its plans, and the plan merge.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/service/models/decode_cases.h"
#include "service/models/account_models.h"

namespace zantaro::models {
namespace {

using testing::DecodeCase;
using testing::fails;

const DecodeCase TokenDetailCases[] = {
    {"Full", R"({"token":"abc","expires":1700000000})", R"({"token":"abc","expires":1700000000})"},
    {"NullToken", R"({"token":null})", R"({"token":""})"},
    {"Empty", R"({})", R"({"token":""})"},
    {"ExpiresAsText", R"({"token":"abc","expires":"1700000000"})", fails()},
    {"TokenAsNumber", R"({"token":12})", fails()},
};
ZANTARO_DECODE_TABLE(AuthTokenDetailDecoding, AuthTokenDetail, TokenDetailCases);

const DecodeCase TokensCases[] = {
    {"Both", R"({"access":{"token":"a","expires":1},"refresh":{"token":"r","expires":2}})",
     R"({"access":{"token":"a","expires":1},"refresh":{"token":"r","expires":2}})"},
    {"OnlyAccess", R"({"access":{"token":"a"}})", R"({"access":{"token":"a"}})"},
    {"RefreshNotAnObject", R"({"refresh":"r"})", fails()},
};
ZANTARO_DECODE_TABLE(AuthTokensDecoding, AuthTokens, TokensCases);

const DecodeCase AuthResultCases[] = {
    {"Empty", R"({})", R"({})"},
    {"Full", R"({"tokens":{"access":{"token":"a"}},"account":{"id":7,"email":"u@example.com"}})",
     R"({"tokens":{"access":{"token":"a"}},"account":{"id":7,"email":"u@example.com"}})"},
    {"AccountWithWrongTypedMember", R"({"tokens":{},"account":{"id":"7"}})", fails()},
    {"NullAccount", R"({"account":null,"tokens":null})", R"({})"},
};
ZANTARO_DECODE_TABLE(AuthResultDecoding, AuthResult, AuthResultCases);

const DecodeCase AuthUserCases[] = {
    {"Full",
     R"({"email_verified":true,"created_at":1,"id":2,"email":"e","updated_at":3,"has_password":false,
         "invite_code":"i","username":"u","plans":[{"plan_id":1,"number_of_ips":5,"id":9,"name":"Basic","color_code":"#fff"}],
         "note":"n","unknown":{"a":1}})",
     R"({"email_verified":true,"created_at":1,"id":2,"email":"e","updated_at":3,"has_password":false,
         "invite_code":"i","username":"u","plans":[{"plan_id":1,"number_of_ips":5,"id":9,"name":"Basic","color_code":"#fff"}],
         "note":"n"})"},
    {"EmptyPlansKept", R"({"plans":[]})", R"({"plans":[]})"},
    {"AbsentPlans", R"({"id":1})", R"({"id":1})"},
    {"CamelCaseNamesAreNotRead", R"({"emailVerified":true,"hasPassword":true})", R"({})"},
    {"FlagAsNumber", R"({"email_verified":1})", fails()},
    {"IdAsFraction", R"({"id":1.5})", fails()},
    {"BadPlanIsSkipped", R"({"plans":[{"plan_id":"1"},{"plan_id":2}]})", R"({"plans":[{"plan_id":2}]})"},
};
ZANTARO_DECODE_TABLE(AuthUserDecoding, AuthUser, AuthUserCases);

const DecodeCase PlanResultCases[] = {
    {"Plans", R"({"plans":[{"id":1,"name":"A"}]})", R"({"plans":[{"id":1,"name":"A"}]})"},
    {"Empty", R"({})", R"({})"},
    {"PlansNotAList", R"({"plans":{"id":1}})", fails()},
};
ZANTARO_DECODE_TABLE(PlanResultDecoding, PlanResult, PlanResultCases);

const DecodeCase UserIpCases[] = {
    {"Full",
     R"({"ip":"1.2.3.4","iso2":"VN","country":"Vietnam","region":"HN","city":"Hanoi","isp":"X","domain":"d","zipCode":"100000","timeZone":"Asia/Ho_Chi_Minh"})",
     R"({"ip":"1.2.3.4","iso2":"VN","country":"Vietnam","region":"HN","city":"Hanoi","isp":"X","domain":"d","zipCode":"100000","timeZone":"Asia/Ho_Chi_Minh"})"},
    {"SnakeCaseZipLeavesItEmpty", R"({"zip_code":"100000","time_zone":"x"})", R"({})"},
    {"IpAsNumber", R"({"ip":1234})", fails()},
};
ZANTARO_DECODE_TABLE(UserIpResultDecoding, UserIpResult, UserIpCases);

TEST(AuthUser, RoundTripsFieldByField) {
    AuthUser user;
    user.emailVerified = true;
    user.createdAt = 1700000000;
    user.id = 42;
    user.email = "user@example.com";
    user.updatedAt = -1;
    user.hasPassword = false;
    user.inviteCode = "INV";
    user.username = "user";
    user.plans = std::vector<PlanUser>{PlanUser{1, 10, 100, "Plan", "#123456"}, PlanUser{}};
    user.note = "";

    auto back = decodeJsonText<AuthUser>(encodeJsonText(user));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->emailVerified, user.emailVerified);
    EXPECT_EQ(back->createdAt, user.createdAt);
    EXPECT_EQ(back->id, user.id);
    EXPECT_EQ(back->email, user.email);
    EXPECT_EQ(back->updatedAt, user.updatedAt);
    EXPECT_EQ(back->hasPassword, user.hasPassword);
    EXPECT_EQ(back->inviteCode, user.inviteCode);
    EXPECT_EQ(back->username, user.username);
    EXPECT_EQ(back->note, user.note);
    ASSERT_TRUE(back->plans);
    ASSERT_EQ(back->plans->size(), 2u);
    const PlanUser& plan = back->plans->front();
    EXPECT_EQ(plan.planId, 1);
    EXPECT_EQ(plan.numberOfIps, 10);
    EXPECT_EQ(plan.id, 100);
    EXPECT_EQ(plan.name, "Plan");
    EXPECT_EQ(plan.colorCode, "#123456");
    EXPECT_EQ(encodeJson(back->plans->back()), Json::object());
}

PlanUser kind(std::optional<int64_t> id, std::string name) {
    PlanUser plan;
    plan.id = id;
    plan.name = std::move(name);
    plan.numberOfIps = 999;  // a figure of the plan list, never kept by a merge
    plan.colorCode = "list";
    return plan;
}

PlanUser held(std::optional<int64_t> planId, int64_t ips, std::string color) {
    PlanUser plan;
    plan.planId = planId;
    plan.numberOfIps = ips;
    plan.colorCode = std::move(color);
    plan.id = 555;
    plan.name = "account's own name";
    return plan;
}

AuthUser accountWith(std::vector<PlanUser> plans) {
    AuthUser user;
    user.plans = std::move(plans);
    return user;
}

TEST(MergeAccountPlans, KeepsHeldKindsInListOrderWithTheAccountsFigures) {
    std::vector<PlanUser> list{kind(1, "A"), kind(2, "B"), kind(3, "C")};
    auto merged = mergeAccountPlans(list, accountWith({held(3, 30, "#c"), held(1, 10, "#a")}));
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(encodeJson(merged[0]),
              Json::parse(R"({"id":1,"name":"A","plan_id":1,"number_of_ips":10,"color_code":"#a"})"));
    EXPECT_EQ(encodeJson(merged[1]),
              Json::parse(R"({"id":3,"name":"C","plan_id":3,"number_of_ips":30,"color_code":"#c"})"));
}

TEST(MergeAccountPlans, FirstOfTwoAccountPlansOfOneKindSuppliesTheFigures) {
    auto merged = mergeAccountPlans({kind(1, "A")}, accountWith({held(1, 10, "#first"), held(1, 20, "#second")}));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].numberOfIps, 10);
    EXPECT_EQ(merged[0].colorCode, "#first");
}

TEST(MergeAccountPlans, EntryWithoutIdMatchesAPlanWithoutPlanId) {
    PlanUser noKind = held(std::nullopt, 7, "#none");
    noKind.colorCode.reset();
    auto merged = mergeAccountPlans({kind(std::nullopt, "Unnamed"), kind(2, "B")}, accountWith({noKind}));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(encodeJson(merged[0]), Json::parse(R"({"name":"Unnamed","number_of_ips":7})"));

    EXPECT_TRUE(mergeAccountPlans({kind(std::nullopt, "Unnamed")}, accountWith({held(2, 1, "#b")})).empty());
}

TEST(MergeAccountPlans, NoAccountOrNoPlansGivesTheEmptyList) {
    std::vector<PlanUser> list{kind(1, "A")};
    EXPECT_TRUE(mergeAccountPlans(list, std::nullopt).empty());
    EXPECT_TRUE(mergeAccountPlans(list, AuthUser{}).empty());
    EXPECT_TRUE(mergeAccountPlans(list, accountWith({})).empty());
    EXPECT_TRUE(mergeAccountPlans({}, accountWith({held(1, 10, "#a")})).empty());
}

TEST(MergeAccountPlans, ASecondAccountKeepsPlansTheFirstMergeDropped) {
    const std::vector<PlanUser> fullList{kind(1, "A"), kind(2, "B"), kind(3, "C")};
    auto first = mergeAccountPlans(fullList, accountWith({held(1, 10, "#a")}));
    ASSERT_EQ(first.size(), 1u);

    auto second = mergeAccountPlans(fullList, accountWith({held(2, 20, "#b"), held(3, 30, "#c")}));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].name, "B");
    EXPECT_EQ(second[1].name, "C");
}

}  // namespace
}  // namespace zantaro::models
