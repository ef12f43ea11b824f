#include "descriptor_reserve.h"

#include "client_accounts.h"
#include "descriptor_limit.h"
#include "utils/logger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace zantaro::core {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// A count older than this is taken afresh on the next question: the rest of
// the process opens and closes descriptors too (QUIC connections' sockets,
// the service client's, files), and what connections hold is counted from
// when it is asked for, open yet or not.
constexpr Clock::duration kCountLife = std::chrono::milliseconds(250);
// Within kNear of the reserve, and before a listener waits, the count is
// taken afresh once it is older than this.
constexpr Clock::duration kNearCountLife = std::chrono::milliseconds(10);
constexpr uint64_t kNear = kDescriptorsKept;
// Room beyond the reserve that ends a run of stopped listeners in the log: a
// crowd that keeps coming writes no pair of lines for every connection that
// closes.
constexpr uint64_t kResumeMargin = kDescriptorsKept / 4;
// Other accounts' connections together hold at most this part of what the
// reserve leaves.
constexpr uint64_t kOtherAccountsPart = 4;

struct Count {
    std::atomic<uint64_t> limit{0};  // 0: not counted yet; UINT64_MAX: no limit
    std::atomic<uint64_t> share{UINT64_MAX};
    std::atomic<int64_t> rest{0};  // open descriptors besides the places, at the last count
    // Descriptors counted in places (each connection's socket and what it
    // holds), and of them those the share bounds.
    std::atomic<uint64_t> places{0};
    std::atomic<uint64_t> otherAccounts{0};
    std::atomic<uint64_t> unasked{0};
    std::atomic<Clock::rep> countedAt{0};
    std::mutex counting;
    std::atomic<bool> stopped{false};

    std::mutex waitersMutex;
    std::vector<std::shared_ptr<asio::steady_timer>> waiters;
    std::atomic<size_t> waiting{0};

    ReserveForTesting testing;  // under `counting`
    std::atomic<int64_t> recheckMs{250};
};

Count& count() {
    static auto* state = new Count;  // used by listeners until the process ends
    return *state;
}

Clock::time_point countedAt(const Count& c) {
    return Clock::time_point(Clock::duration(c.countedAt.load()));
}

void recount(Count& c, Clock::time_point now) {
    std::unique_lock lock(c.counting, std::defer_lock);
    // Without a first count there is no answer; later, a listener that finds
    // another counting goes on with the count it has.
    if (c.limit == 0) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return;
    }
    uint64_t limit = descriptorLimit().soft;
    if (limit == RLIM_INFINITY || limit == 0) limit = UINT64_MAX;
    if (c.testing.limit) limit = *c.testing.limit;
    uint64_t share = UINT64_MAX;
    if (limit != UINT64_MAX) share = limit > kDescriptorsKept ? (limit - kDescriptorsKept) / kOtherAccountsPart : 0;
    if (c.testing.share) share = *c.testing.share;
    c.limit = limit;
    c.share = share;
    c.rest = static_cast<int64_t>(openDescriptors()) - static_cast<int64_t>(c.places.load());
    c.countedAt = now.time_since_epoch().count();
}

// Whether `places` places (one of them about to become a connection) leave
// the reserve free, and `margin` more.
bool leavesTheReserve(const Count& c, uint64_t places, uint64_t margin = 0) {
    const uint64_t limit = c.limit;
    if (limit == UINT64_MAX) return true;
    const int64_t open = c.rest + static_cast<int64_t>(places + margin + kDescriptorsKept);
    return open <= static_cast<int64_t>(limit);
}

// Counts afresh when the count is old, or near the reserve and not quite new.
void freshen(Count& c, Clock::time_point now) {
    const auto age = now - countedAt(c);
    if (c.limit == 0 || age > kCountLife || (age > kNearCountLife && !leavesTheReserve(c, c.places, kNear)))
        recount(c, now);
}

std::string openFilesText(const Count& c) {
    return std::to_string(c.rest + static_cast<int64_t>(c.places)) + " of " + std::to_string(c.limit.load()) + " open";
}

// Counts `more` descriptors in `mine` when `mine` and `others` together stay
// within `share`; otherwise counts nothing.
bool claim(std::atomic<uint64_t>& mine, const std::atomic<uint64_t>& others, uint64_t more, uint64_t share) {
    if (mine.fetch_add(more) + more + others <= share) return true;
    mine.fetch_sub(more);
    return false;
}

void wakeWaiters(Count& c) {
    if (c.waiting.load() == 0) return;
    std::lock_guard lock(c.waitersMutex);
    // A timer is its own loop's to cancel.
    for (const auto& timer : c.waiters) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

}  // namespace

std::optional<ConnectionPlace> ConnectionPlace::take() {
    Count& c = count();
    const auto now = Clock::now();
    freshen(c, now);
    const uint64_t held = c.places.fetch_add(1) + 1;
    bool room = leavesTheReserve(c, held);
    if (!room) {
        // What closed elsewhere in the process counts before anyone waits.
        if (now - countedAt(c) > kNearCountLife) recount(c, now);
        room = leavesTheReserve(c, held);
    }
    if (!room) {
        c.places.fetch_sub(1);
        return std::nullopt;
    }
    if (c.stopped.load(std::memory_order_relaxed) && leavesTheReserve(c, held, kResumeMargin) &&
        c.stopped.exchange(false)) {
        log::line("Listeners accept again (" + openFilesText(c) + ")");
    }
    return ConnectionPlace(Holder::Reserved);
}

std::optional<std::string> ConnectionPlace::admit(const asio::ip::tcp::socket& connection) {
    Count& c = count();
    // While every connection not known to be the user's fits in the share,
    // nobody's account needs asking.
    if (claim(c.unasked, c.otherAccounts, descriptors_, c.share)) {
        holder_ = Holder::Unasked;
        return std::nullopt;
    }
    boost::system::error_code error;
    const auto local = connection.local_endpoint(error);
    const auto remote = error ? asio::ip::tcp::endpoint{} : connection.remote_endpoint(error);
    if (error) return "its client left before it was served";
    const ClientAccount account = clientAccount(local, remote);
    if (account.own) {
        holder_ = Holder::Own;
        return std::nullopt;
    }
    if (claim(c.otherAccounts, c.unasked, descriptors_, c.share)) {
        holder_ = Holder::OtherAccount;
        return std::nullopt;
    }
    const std::string from = remote.address().to_string() + ":" + std::to_string(remote.port());
    std::string whose = "from " + from + " (no account of this machine)";
    if (account.uid) whose = "of uid " + std::to_string(*account.uid) + " from " + from;
    if (account.gone) whose = "from " + from + " (its account could not be learnt: its socket was already gone)";
    return "a connection " + whose +
           " closed as it was accepted: connections of other accounts (or not known to be the user's) hold " +
           std::to_string(c.otherAccounts + c.unasked) + " open files, all they may of this process's limit of " +
           std::to_string(c.limit.load());
}

bool ConnectionPlace::learnAccount(const asio::ip::tcp::socket& connection) {
    boost::system::error_code error;
    const auto local = connection.local_endpoint(error);
    const auto remote = error ? asio::ip::tcp::endpoint{} : connection.remote_endpoint(error);
    if (error) return false;
    Count& c = count();
    // Its descriptors move out of the unasked ones, to the other accounts'
    // when they are theirs: the sum the share bounds stays as it was.
    if (clientAccount(local, remote).own) {
        holder_ = Holder::Own;
    } else {
        holder_ = Holder::OtherAccount;
        c.otherAccounts.fetch_add(descriptors_);
    }
    c.unasked.fetch_sub(descriptors_);
    return true;
}

bool ConnectionPlace::hold(Holding what, const asio::ip::tcp::socket& connection) {
    const auto bit = static_cast<uint8_t>(what);
    if ((holdings_ & bit) || holder_ == Holder::None || holder_ == Holder::Reserved) return true;
    Count& c = count();
    const uint8_t more = what == Holding::Pipe ? 2 : 1;
    // Past the share, whose the connection is decides.
    const bool unaskedFits = holder_ == Holder::Unasked && claim(c.unasked, c.otherAccounts, more, c.share);
    if (holder_ == Holder::Unasked && !unaskedFits && !learnAccount(connection)) return false;
    if (holder_ == Holder::OtherAccount && !claim(c.otherAccounts, c.unasked, more, c.share)) return false;
    c.places.fetch_add(more);
    holdings_ |= bit;
    descriptors_ += more;
    return true;
}

ConnectionPlace::~ConnectionPlace() {
    if (holder_ == Holder::None) return;
    Count& c = count();
    if (holder_ == Holder::Unasked) c.unasked.fetch_sub(descriptors_);
    if (holder_ == Holder::OtherAccount) c.otherAccounts.fetch_sub(descriptors_);
    c.places.fetch_sub(descriptors_);
    // A place given back without a connection (an accept that found none,
    // or one closed as it was accepted) is room a waiting listener may take
    // as much as a connection that ended.
    wakeWaiters(c);
}

asio::awaitable<bool> waitForRoom(asio::ip::tcp::acceptor& listener) {
    Count& c = count();
    if (!c.stopped.exchange(true)) {
        log::line("Listeners stop accepting: the process is near its limit of open files (" + openFilesText(c) + ", " +
                  std::to_string(kDescriptorsKept) +
                  " kept free for the window, its files and the service client); clients wait until some close");
    }
    auto timer =
        std::make_shared<asio::steady_timer>(listener.get_executor(), std::chrono::milliseconds(c.recheckMs.load()));
    {
        std::lock_guard lock(c.waitersMutex);
        c.waiters.push_back(timer);
        ++c.waiting;
    }
    // A connection that ended between the refused place and the line above
    // woke no one: it is seen here.
    if (!leavesTheReserve(c, c.places + 1)) co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    {
        std::lock_guard lock(c.waitersMutex);
        std::erase(c.waiters, timer);
        --c.waiting;
    }
    co_return listener.is_open();
}

ReserveNumbers reserveNumbers() {
    const Count& c = count();
    ReserveNumbers numbers;
    numbers.limit = c.limit;
    numbers.open = static_cast<uint64_t>(std::max<int64_t>(0, c.rest + static_cast<int64_t>(c.places)));
    numbers.places = c.places;
    numbers.otherAccounts = c.otherAccounts;
    numbers.unasked = c.unasked;
    numbers.share = c.share;
    numbers.waitingListeners = c.waiting;
    return numbers;
}

void setReserveForTesting(const ReserveForTesting& reserve) {
    Count& c = count();
    {
        std::lock_guard lock(c.counting);
        c.testing = reserve;
        c.recheckMs = reserve.recheck.count();
    }
    recount(c, Clock::now());
    wakeWaiters(c);  // they count again, as the test now says
}

}  // namespace zantaro::core
