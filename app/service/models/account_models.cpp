/*
 * Narrows the plan list to the kinds an account holds, pairing each kind with its matching held
 * plan.
 */
#include "service/models/account_models.h"

namespace zantaro::models {

std::vector<PlanUser> mergeAccountPlans(const std::vector<PlanUser>& fullPlanList,
                                        const std::optional<AuthUser>& account) {
    static const std::vector<PlanUser> None;
    const auto& held = account && account->plans ? *account->plans : None;
    std::vector<PlanUser> merged;
    for (const auto& kind : fullPlanList) {
        for (const auto& plan : held) {
            // Only the first matching held plan counts, and an unheld kind is dropped; with no
            // account or no plans, the result is empty.
            if (plan.planId != kind.id) continue;
            PlanUser entry;
            entry.planId = plan.planId;
            entry.numberOfIps = plan.numberOfIps;
            entry.colorCode = plan.colorCode;
            entry.id = kind.id;
            entry.name = kind.name;
            merged.push_back(std::move(entry));
            break;
        }
    }
    return merged;
}

}  // namespace zantaro::models
