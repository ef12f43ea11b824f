/*
 * Adds and serialises counter snapshots and keeps the live counters. The plain counts are atomics
 * that are updated without a lock, while the code tables and the recent lists sit behind one
 * mutex. snapshot reads the atomics first and then copies the locked part, so a snapshot taken
 * during traffic is not one instant. For example, a reset already counted in streamResetsReceived
 * may not yet appear in resetCodesReceived.
 */
#include "testbed/counters.h"

namespace zantaro::testbed {
namespace {

// Keeps the list at most limit entries long by dropping the oldest. One push drops at most one
// entry, which is enough while this is the only way the list grows.
void pushRecent(std::deque<std::string>& list, const std::string& item, size_t limit) {
    list.push_back(item);
    if (list.size() > limit) list.pop_front();
}

}  // namespace

// Counters and code tables are summed. The recent lists are appended, so a merged snapshot can
// exceed RecentLimit entries, and each source keeps its own order one after another.
CounterSnapshot& CounterSnapshot::operator+=(const CounterSnapshot& other) {
#define ZANTARO_TESTBED_ADD(name) name += other.name;
    ZANTARO_TESTBED_COUNTERS(ZANTARO_TESTBED_ADD)
#undef ZANTARO_TESTBED_ADD
    for (const auto& [code, count] : other.resetCodesReceived) resetCodesReceived[code] += count;
    for (const auto& [code, count] : other.closeCodesReceived) closeCodesReceived[code] += count;
    destinations.insert(destinations.end(), other.destinations.begin(), other.destinations.end());
    logins.insert(logins.end(), other.logins.begin(), other.logins.end());
    return *this;
}

// ordered_json keeps insertion order, so the keys come out in macro-list order followed by the
// tables.
nlohmann::ordered_json CounterSnapshot::toJson() const {
    nlohmann::ordered_json out;
#define ZANTARO_TESTBED_JSON(name) out[#name] = name;
    ZANTARO_TESTBED_COUNTERS(ZANTARO_TESTBED_JSON)
#undef ZANTARO_TESTBED_JSON
    auto codes = [](const std::map<uint64_t, uint64_t>& table) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        // JSON keys must be strings, so each code becomes decimal text; std::map still orders them
        // by numeric value.
        for (const auto& [code, count] : table) object[std::to_string(code)] = count;
        return object;
    };
    out["resetCodesReceived"] = codes(resetCodesReceived);
    out["closeCodesReceived"] = codes(closeCodesReceived);
    out["destinations"] = destinations;
    out["logins"] = logins;
    return out;
}

void UpstreamCounters::resetCodeReceived(uint64_t code) {
    // The atomic is bumped before the lock is taken, which is why a snapshot can see this count
    // before the table entry.
    ++streamResetsReceived;
    std::lock_guard lock(mutex_);
    ++resetCodes_[code];
}

void UpstreamCounters::closeCodeReceived(uint64_t code) {
    ++connectionClosesReceived;
    std::lock_guard lock(mutex_);
    ++closeCodes_[code];
}

void UpstreamCounters::destination(const std::string& hostAndPort) {
    std::lock_guard lock(mutex_);
    pushRecent(destinations_, hostAndPort, RecentLimit);
}

void UpstreamCounters::login(const std::string& username) {
    std::lock_guard lock(mutex_);
    pushRecent(logins_, username, RecentLimit);
}

CounterSnapshot UpstreamCounters::snapshot() const {
    CounterSnapshot out;
#define ZANTARO_TESTBED_LOAD(name) out.name = name.load();
    ZANTARO_TESTBED_COUNTERS(ZANTARO_TESTBED_LOAD)
#undef ZANTARO_TESTBED_LOAD
    std::lock_guard lock(mutex_);
    out.resetCodesReceived = resetCodes_;
    out.closeCodesReceived = closeCodes_;
    out.destinations.assign(destinations_.begin(), destinations_.end());
    out.logins.assign(logins_.begin(), logins_.end());
    return out;
}

// Zeroing the atomics and clearing the tables are separate steps, so an update arriving in between
// may survive in one and not the other.
void UpstreamCounters::reset() {
#define ZANTARO_TESTBED_ZERO(name) name = 0;
    ZANTARO_TESTBED_COUNTERS(ZANTARO_TESTBED_ZERO)
#undef ZANTARO_TESTBED_ZERO
    std::lock_guard lock(mutex_);
    resetCodes_.clear();
    closeCodes_.clear();
    destinations_.clear();
    logins_.clear();
}

}  // namespace zantaro::testbed
