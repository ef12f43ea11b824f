/*
 * Refusals are tried in order: the account's own count, the total, then the last slot held back;
 * the first that fails gives the text.
 */
#include "peer_limits.h"

#include <algorithm>

namespace zantaro::updater {

std::optional<std::string> connectionRefusal(const std::vector<uid_t>& openAccounts, uid_t account,
                                             const PeerLimits& limits) {
    const auto held = static_cast<size_t>(std::count(openAccounts.begin(), openAccounts.end(), account));
    if (held >= limits.connectionsPerAccount)
        return "uid " + std::to_string(account) + " holds " + std::to_string(held) + " connections already";
    // With 32 allowed and 31 open, an account holding one is refused below while one holding none
    // takes the 32nd.
    if (openAccounts.size() >= limits.connections)
        return "the updater holds " + std::to_string(openAccounts.size()) + " connections already";
    // The last one waits for an account that has none.
    if (held > 0 && openAccounts.size() + 1 >= limits.connections)
        return "the last free connection is kept for another account";
    return std::nullopt;
}

}  // namespace zantaro::updater
