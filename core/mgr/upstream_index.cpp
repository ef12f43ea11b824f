/*
 * Maps proxy ids and origin ids to sorted port sets, and remembers the keys last indexed for each
 * port, so update can take a port out of both maps without its old record.
 */
#include "mgr/upstream_index.h"

#include <algorithm>
#include <iterator>

namespace zantaro::core {

void UpstreamIndex::add(Ports& ports, const std::string& key, int64_t port) {
    ports[key].insert(port);
}

void UpstreamIndex::remove(Ports& ports, const std::string& key, int64_t port) {
    auto found = ports.find(key);
    if (found == ports.end()) return;
    found->second.erase(port);
    // An emptied set is erased, so a key stays in a map only while some port keeps it.
    if (found->second.empty()) ports.erase(found);
}

void UpstreamIndex::update(int64_t port, const ProxyConfig* record) {
    auto known = keysOf_.find(port);
    if (known != keysOf_.end()) {
        // Unchanged ids leave the index as it is; changed ids, or a null record, first take the
        // port out of both maps.
        if (record && known->second.proxyId == record->ProxyId && known->second.originId == record->OriginProxyId) {
            return;
        }
        remove(byProxyId_, known->second.proxyId, port);
        remove(byOriginId_, known->second.originId, port);
        keysOf_.erase(known);
    }
    if (!record) return;
    keysOf_.emplace(port, Keys{record->ProxyId, record->OriginProxyId});
    add(byProxyId_, record->ProxyId, port);
    add(byOriginId_, record->OriginProxyId, port);
}

void UpstreamIndex::clear() {
    keysOf_.clear();
    byProxyId_.clear();
    byOriginId_.clear();
}

std::vector<int64_t> UpstreamIndex::portsOf(const std::string& proxyId) const {
    // The static empty set lets lookUp return a reference even for a missing key.
    static const std::set<int64_t> none;
    auto lookUp = [](const Ports& ports, const std::string& key) -> const std::set<int64_t>& {
        auto found = ports.find(key);
        return found == ports.end() ? none : found->second;
    };
    const std::set<int64_t>& byProxyId = lookUp(byProxyId_, proxyId);
    // The origin rule needs an id: an empty one would name every forward
    // that keeps no origin.
    const std::set<int64_t>& byOriginId = proxyId.empty() ? none : lookUp(byOriginId_, proxyId);
    std::vector<int64_t> ports;
    // Both sets are sorted, so the union is ascending and a port named both ways appears once:
    // proxy id A on {1, 3} and origin A on {3, 5} give 1, 3, 5.
    std::set_union(byProxyId.begin(), byProxyId.end(), byOriginId.begin(), byOriginId.end(),
                   std::back_inserter(ports));
    return ports;
}

}  // namespace zantaro::core
