/*
 * Decodes the core's forward texts into records and builds the forwarded-ports table from the
 * settings, the port-state table and the core's running and waiting forward lists. A list that
 * does not decode becomes empty, and a record that does not decode becomes nothing.
 * buildForwardRows indexes both lists by port, then makes one row per range port and one per
 * forward port outside the range. The rows are gathered in a map keyed by port, so they come out
 * in port order.
 */
#include "service/models/forward_models.h"

#include <charconv>

namespace zantaro::models {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string removeAll(std::string_view text, std::string_view piece) {
    std::string result;
    size_t from = 0;
    for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, from)) {
        result.append(text.substr(from, at - from));
        from = at + piece.size();
    }
    result.append(text.substr(from));
    return result;
}

// Drops every ":" that is followed by one or more digits, with those digits.
std::string removePortSuffixes(std::string_view address) {
    std::string result;
    for (size_t i = 0; i < address.size();) {
        if (address[i] == ':' && i + 1 < address.size() && isDigit(address[i + 1])) {
            ++i;
            while (i < address.size() && isDigit(address[i])) ++i;
            continue;
        }
        result.push_back(address[i++]);
    }
    return result;
}

}  // namespace

std::vector<ProxyForwardModel> ProxyForwardModel::decodeListFromString(std::string_view text) {
    return std::move(decodeJsonText<std::vector<ProxyForwardModel>>(text))
        .toOptional()
        .value_or(std::vector<ProxyForwardModel>{});
}

std::string WaitingForwardModel::proxyName() const {
    const std::string id = originId && !originId->empty() ? *originId : proxyId.value_or("");
    std::string name = "proxy " + id;
    if (publicIP && !publicIP->empty()) name += " (" + *publicIP + ")";
    return name;
}

std::string WaitingForwardModel::holderName() const {
    return holder && !holder->empty() ? *holder : "another program";
}

std::string WaitingForwardModel::waitText() const {
    return why && !why->empty() ? *why : "held by " + holderName();
}

std::vector<WaitingForwardModel> WaitingForwardModel::decodeListFromString(std::string_view text) {
    return std::move(decodeJsonText<std::vector<WaitingForwardModel>>(text))
        .toOptional()
        .value_or(std::vector<WaitingForwardModel>{});
}

std::optional<ConnectProxyModel> ConnectProxyModel::decodeFromString(std::string_view text) {
    return std::move(decodeJsonText<ConnectProxyModel>(text)).toOptional();
}

std::optional<PortOnLineUpdateObject> PortOnLineUpdateObject::decodeFromString(std::string_view text) {
    return std::move(decodeJsonText<PortOnLineUpdateObject>(text)).toOptional();
}

std::optional<PortStateUpdateObject> PortStateUpdateObject::fromUpdate(const ConnectProxyModel& update) {
    // The index is dereferenced only after this check. Below, proxyId and address turn missing
    // values into empty strings, while originId and plan stay optional.
    if (!update.index) return std::nullopt;
    PortStateUpdateObject object;
    object.index = *update.index;
    object.state = PortState::used;
    object.proxyId = update.proxyId.value_or("");
    object.localAddress = update.address.value_or("");
    object.originId = update.originId;
    object.plan = update.plan;
    return object;
}

std::optional<ProxyError> ProxyError::fromPacketText(std::string_view text) {
    // Only the first ':' ends the id, so the id never contains ':' while the message may.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    ProxyError error;
    error.id = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    size_t digits = 0;
    while (digits < rest.size() && isDigit(rest[digits])) ++digits;
    // The middle field counts as a port only when it is non-empty, all digits and followed by
    // another ':'. For example, "p1:8080:refused" gives index 8080 and message "refused".
    // "p1:8080" and "p1:x:y" keep index -1 and the whole rest as the message.
    if (digits > 0 && digits < rest.size() && rest[digits] == ':') {
        int64_t port = 0;
        auto [end, failure] = std::from_chars(rest.data(), rest.data() + digits, port);
        // from_chars fails here only when the digits overflow int64_t. The index is then -1, yet
        // the digits and their ':' are still dropped from the message.
        error.index = failure == std::errc() ? port : -1;
        rest.remove_prefix(digits + 1);
    }
    error.message = std::string(rest);
    return error;
}

std::vector<ProxyForwardItem> buildForwardRows(const PortRangeSettings& settings,
                                               const std::map<int64_t, PortState>& portStates,
                                               const std::vector<ProxyForwardModel>& forwards,
                                               const std::vector<WaitingForwardModel>& waiting) {
    const int64_t start = settings.startPort;
    const int64_t count = settings.portCount;
    // The default local address is ipFormat with every ":%d" taken out.
    const std::string defaultLocalIp = removeAll(settings.ipFormat, ":%d");

    // The first forward on each port, in the core's order.
    std::map<int64_t, const ProxyForwardModel*> firstOnPort;
    for (const auto& forward : forwards) {
        // emplace keeps the first record for a port and ignores later ones; a forward without an
        // index gets no row. The maps hold pointers into the argument vectors, valid only during
        // this call.
        if (forward.index) firstOnPort.emplace(*forward.index, &forward);
    }
    std::map<int64_t, const WaitingForwardModel*> waitingOnPort;
    for (const auto& forward : waiting) waitingOnPort.emplace(forward.index, &forward);
    auto localIpOf = [&](const std::optional<std::string>& address) {
        if (!address) return defaultLocalIp;
        return address->starts_with(':') ? std::string("127.0.0.1") : removePortSuffixes(*address);
    };
    auto makeRow = [&](int64_t port, PortState fallback) {
        ProxyForwardItem row;
        row.port = std::to_string(port);
        auto state = portStates.find(port);
        // An entry in portStates wins over the fallback, except that a waiting forward below
        // always forces waiting.
        row.status = state != portStates.end() ? state->second : fallback;
        row.localIp = defaultLocalIp;
        // On a port with both kinds, the running forward is used and the waiting one is ignored.
        if (auto found = firstOnPort.find(port); found != firstOnPort.end()) {
            const ProxyForwardModel& forward = *found->second;
            row.bindIp = forward.publicIP;
            row.city = forward.city;
            row.isOnline = forward.isOnline.value_or(false);
            if (forward.address) row.localIp = localIpOf(forward.address);
        } else if (auto kept = waitingOnPort.find(port); kept != waitingOnPort.end()) {
            // Its proxy, not serving: the port is another program's for now.
            const WaitingForwardModel& forward = *kept->second;
            row.status = PortState::waiting;
            row.bindIp = forward.publicIP;
            row.city = forward.city;
            row.waitingFor = forward.holderName();
            if (forward.address) row.localIp = localIpOf(forward.address);
        }
        return row;
    };

    // Forwards the range left behind when it moved still carry traffic (or
    // wait to): they get rows of their own, in port order with the range's.
    std::map<int64_t, ProxyForwardItem> byPort;
    // Every range port gets a row, free unless portStates says otherwise. A portCount of zero or
    // less gives none.
    for (int64_t i = 0; i < count; ++i) byPort.emplace(start + i, makeRow(start + i, PortState::free));
    for (const auto& [port, forward] : firstOnPort) {
        // Only ports outside the range are added here. emplace never replaces an existing row, so
        // a port with both kinds of forward gets the row made in this loop.
        if (port < start || port >= start + count) byPort.emplace(port, makeRow(port, PortState::used));
    }
    for (const auto& [port, forward] : waitingOnPort) {
        if (port < start || port >= start + count) byPort.emplace(port, makeRow(port, PortState::waiting));
    }
    std::vector<ProxyForwardItem> rows;
    rows.reserve(byPort.size());
    // The map runs in ascending port order. For example, the range 60000–60002 plus a forward on
    // 5000 gives rows for 5000, 60000, 60001 and 60002.
    for (auto& [port, row] : byPort) rows.push_back(std::move(row));
    return rows;
}

}  // namespace zantaro::models
