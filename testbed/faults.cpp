/*
 * Holds fault-injection state shared across threads: ordered connect and REST rules that are used
 * up as they fire, and one ServerFaults record per upstream server. Every accessor locks mutex_,
 * so rules can be added or taken from any thread, and clear resets all of it.
 */
#include "testbed/faults.h"

#include <stdexcept>

namespace zantaro::testbed {
namespace {

// Takes one use of the first rule in `rules` that `matches`, dropping rules that are used up.
template <typename Rule, typename Match>
std::optional<Rule> takeFirst(std::vector<Rule>& rules, Match matches) {
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        // Rules are tried in insertion order. A rule with times 0 is skipped but kept, and a
        // negative count matches without end. A positive count is decremented, and the rule is
        // erased when it reaches 0, so times 2 fires twice and is then gone. The copy is made
        // before the decrement, so the caller sees the count as it was.
        if (it->times == 0 || !matches(*it)) continue;
        Rule taken = *it;
        if (it->times > 0 && --it->times == 0) rules.erase(it);
        return taken;
    }
    return std::nullopt;
}

}  // namespace

// One default ServerFaults per upstream. A larger index makes server, setServer and updateServer
// throw std::out_of_range from at().
Faults::Faults(size_t upstreams) : servers_(upstreams) {}

void Faults::addConnectRule(ConnectRule rule) {
    std::lock_guard lock(mutex_);
    connectRules_.push_back(std::move(rule));
}

std::optional<ConnectRule> Faults::takeConnectRule(size_t server, const std::string& host, Transport transport) {
    std::lock_guard lock(mutex_);
    return takeFirst(connectRules_, [&](const ConnectRule& rule) {
        // A negative server, an empty host or Transport::Any each match anything in that part.
        return (rule.server < 0 || static_cast<size_t>(rule.server) == server) &&
               (rule.host.empty() || rule.host == host) &&
               (rule.transport == Transport::Any || rule.transport == transport);
    });
}

ServerFaults Faults::server(size_t index) const {
    std::lock_guard lock(mutex_);
    return servers_.at(index);
}

void Faults::setServer(size_t index, ServerFaults faults) {
    std::lock_guard lock(mutex_);
    servers_.at(index) = std::move(faults);
}

void Faults::updateServer(size_t index, const std::function<void(ServerFaults&)>& change) {
    std::lock_guard lock(mutex_);
    // The caller edits one server's faults in place under the lock, so its read and change cannot
    // interleave with another thread's.
    change(servers_.at(index));
}

void Faults::addRestRule(RestRule rule) {
    std::lock_guard lock(mutex_);
    restRules_.push_back(std::move(rule));
}

std::optional<RestRule> Faults::takeRestRule(const std::string& path) {
    std::lock_guard lock(mutex_);
    // An empty path in a rule matches every path.
    return takeFirst(restRules_, [&](const RestRule& rule) { return rule.path.empty() || rule.path == path; });
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    connectRules_.clear();
    restRules_.clear();
    for (auto& server : servers_) server = ServerFaults{};
}

}  // namespace zantaro::testbed
