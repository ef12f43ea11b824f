// The descriptors the core's listeners leave free, and the part of them that
// other accounts' connections may hold. A crowd of connections (another
// account of the machine, a busy network) must not take the process to its
// limit of open descriptors: the window, its files and the service client
// need some to go on, and a toolkit that cannot make a pipe aborts the whole
// process. Nor may another account's crowd take the room the user's own
// clients need. So every accept loop takes a place here right before each
// accept:
// - within kDescriptorsKept of the soft limit there is none: clients wait in
//   the kernel's backlog, and the listener waits until a place is given back
//   (or a count finds descriptors closed elsewhere);
// - connections whose clients are not of this account (nor root), on every
//   listener together, hold at most a quarter of the rest: past that, their
//   new connections are closed as they are accepted, and the user's own are
//   never refused to make room for them. Whose a client is gets asked only
//   once connections that may be theirs come near that share.
// The count is of what is open: every place held, and the process's other
// descriptors as a count of /proc/self/fd found them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zantaro::core {

// One connection's place among the open descriptors: taken right before its
// accept, held until the connection's task has ended.
class ConnectionPlace {
public:
    // A place for the connection about to be accepted; nothing while the
    // process is within its reserve: accept nothing, and waitForRoom().
    static std::optional<ConnectionPlace> take();

    // Counts the connection just accepted into this place, by its client's
    // account where that matters. Why it is to be closed at once when it
    // is another account's and other accounts hold their share already.
    std::optional<std::string> admit(const boost::asio::ip::tcp::socket& connection);

    ConnectionPlace(ConnectionPlace&& other) noexcept : holder_(other.holder_) { other.holder_ = Holder::None; }
    ConnectionPlace& operator=(ConnectionPlace&&) = delete;
    ~ConnectionPlace();

private:
    // What the place counts as: not yet a connection, a connection whose
    // account was not asked (it counts toward other accounts' share), the
    // user's own, or another account's.
    enum class Holder : uint8_t { None, Reserved, Unasked, Own, OtherAccount };
    explicit ConnectionPlace(Holder holder) : holder_(holder) {}
    Holder holder_;
};

// Waits until there may be a place: a place was given back (a connection
// ended, or an accept found none or closed what it found), or a while has
// passed (descriptors closed elsewhere in the process are seen only by a
// count). The first listener of a run that waits logs it. False when the
// listener was closed meanwhile.
boost::asio::awaitable<bool> waitForRoom(boost::asio::ip::tcp::acceptor& listener);

struct ReserveNumbers {
    uint64_t limit = 0;  // UINT64_MAX: no limit
    uint64_t open = 0;
    uint64_t places = 0;
    uint64_t otherAccounts = 0;  // places of other accounts' connections
    uint64_t unasked = 0;        // places of connections whose account was not asked
    uint64_t share = 0;          // the most of both together
    uint64_t waitingListeners = 0;
};
ReserveNumbers reserveNumbers();

// Tests: a limit and a share in place of those the soft limit gives, and how
// long a waiting listener waits at most before it counts again.
struct ReserveForTesting {
    std::optional<uint64_t> limit;
    std::optional<uint64_t> share;
    std::chrono::milliseconds recheck{250};
};
void setReserveForTesting(const ReserveForTesting& reserve);

}  // namespace zantaro::core
