// What the service says about the signed-in account: sign-in results, tokens,
// the user with the plans it holds, the plan list, the machine's IP information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/models/json_reader.h"
#include "service/models/json_writer.h"

namespace zantaro::models {

// One token; also the JSON saved for the access and the refresh token.
struct AuthTokenDetail {
    std::optional<int64_t> expires;
    std::string token;  // absent or null reads as the empty text; always written

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("expires", self.expires);
        f("token", self.token);
    }
};

struct AuthTokens {
    std::optional<AuthTokenDetail> refresh;
    std::optional<AuthTokenDetail> access;  // sent as the bearer token

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("refresh", self.refresh);
        f("access", self.access);
    }
};

// One plan. In the plan list each entry is a plan kind identified by `id`; in
// an account's plans `planId` names the kind the account holds.
struct PlanUser {
    std::optional<int64_t> planId;
    std::optional<int64_t> numberOfIps;
    std::optional<int64_t> id;
    std::optional<std::string> name;
    std::optional<std::string> colorCode;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("plan_id", self.planId);
        f("number_of_ips", self.numberOfIps);
        f("id", self.id);
        f("name", self.name);
        f("color_code", self.colorCode);
    }
};

struct AuthUser {
    std::optional<bool> emailVerified;
    std::optional<int64_t> createdAt;
    std::optional<int64_t> id;
    std::optional<std::string> email;
    std::optional<int64_t> updatedAt;
    std::optional<bool> hasPassword;
    std::optional<std::string> inviteCode;
    std::optional<std::string> username;
    std::optional<std::vector<PlanUser>> plans;
    std::optional<std::string> note;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("email_verified", self.emailVerified);
        f("created_at", self.createdAt);
        f("id", self.id);
        f("email", self.email);
        f("updated_at", self.updatedAt);
        f("has_password", self.hasPassword);
        f("invite_code", self.inviteCode);
        f("username", self.username);
        f("plans", self.plans);
        f("note", self.note);
    }
};

// The result of sign-in, sign-up, sign-in with Google and token refresh.
struct AuthResult {
    std::optional<AuthTokens> tokens;
    std::optional<AuthUser> account;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("tokens", self.tokens);
        f("account", self.account);
    }
};

// The plan list of the last plan-list reply, as the application keeps and saves it.
struct PlanResult {
    std::optional<std::vector<PlanUser>> plans;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("plans", self.plans);
    }
};

// The machine's public IP information; unlike every other service record its
// members are in camel case.
struct UserIpResult {
    std::optional<std::string> ip, iso2, country, region, city, isp, domain, zipCode, timeZone;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("ip", self.ip);
        f("iso2", self.iso2);
        f("country", self.country);
        f("region", self.region);
        f("city", self.city);
        f("isp", self.isp);
        f("domain", self.domain);
        f("zipCode", self.zipCode);
        f("timeZone", self.timeZone);
    }
};

// Narrows the plan kinds to those the account holds, in the order of the plan
// list: each kept entry keeps its `id` and `name` and takes `planId`,
// `numberOfIps` and `colorCode` from the first account plan whose `planId`
// equals the entry's `id` (two absent values count as equal).
//
// `fullPlanList` is the list of the last plan-list reply, never the result of an
// earlier merge: narrowing an already narrowed list would lose, for the next
// account that signs in, every plan the previous account did not hold.
std::vector<PlanUser> mergeAccountPlans(const std::vector<PlanUser>& fullPlanList,
                                        const std::optional<AuthUser>& account);

}  // namespace zantaro::models
