#include "listen_host_here.h"

#include "machine_address.h"
#include "timeouts.h"

#include <chrono>
#include <map>
#include <mutex>

namespace zantaro::core {
namespace {

namespace ip = boost::asio::ip;
using Clock = std::chrono::steady_clock;

// The last look at each address, kept for one round of the retry tick.
class Looks {
public:
    bool here(const ip::address& address) {
        const auto now = Clock::now();
        const auto round = Timeouts::current().heldPortRetry;
        std::lock_guard lock(mutex_);
        auto& look = looks_[address];
        if (!look.at || now - *look.at >= round) look = {net::addressOnThisMachine(address), now};
        const bool here = look.here;
        // A format moves between few addresses: the map stays small.
        if (looks_.size() > kKept)
            std::erase_if(looks_, [&](const auto& kept) { return now - *kept.second.at >= round; });
        return here;
    }

private:
    static constexpr size_t kKept = 16;
    struct Look {
        bool here = true;
        std::optional<Clock::time_point> at;
    };
    std::mutex mutex_;
    std::map<ip::address, Look> looks_;
};

Looks& looks() {
    static auto* kept = new Looks;
    return *kept;
}

}  // namespace

bool listenHostHere(const ip::address& host) {
    return looks().here(host);
}

std::optional<std::string> listenHostMissing(const ip::address& host) {
    if (looks().here(host)) return std::nullopt;
    return net::addressMissingCause(host);
}

}  // namespace zantaro::core
