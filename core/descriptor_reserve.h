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
// - the descriptors held by connections whose clients are not of this
//   account (nor root), on every listener together, are at most a quarter
//   of the rest: past that, their new connections are closed as they are
//   accepted, and those open get nothing more (an upstream socket, a pipe,
//   a UDP socket); the user's own are never refused to make room for them.
//   Whose a client is gets asked only once connections that may be theirs
//   come near that share.
// A connection holds its own socket and, as it goes on, its upstream socket
// on the direct path, the pipe its relay splices through, a UDP
// association's socket (Holding): each counts from the moment it is asked
// for until the connection ends, in the share and in the reserve alike.
// The count is of what is open: every place held with what its connection
// holds, and the process's other descriptors as a count of /proc/self/fd
// found them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zantaro::core {

// What a connection may hold besides its own socket, by the descriptors
// each takes. A relay on the direct path holds its upstream socket and,
// while it splices, a pipe; a UDP association holds its socket (and an
// upstream socket when its tunnel is direct). A stream of the port's QUIC
// connection holds none of its own.
enum class Holding : uint8_t {
    Upstream = 1,   // one: the socket to the upstream on the direct path
    Pipe = 2,       // two: the pipe the upstream's bytes are spliced through
    UdpSocket = 4,  // one: a UDP association's socket
};

// One connection's place among the open descriptors: taken right before its
// accept, held until the connection has ended.
class ConnectionPlace {
public:
    // A place for the connection about to be accepted; nothing while the
    // process is within its reserve: accept nothing, and waitForRoom().
    static std::optional<ConnectionPlace> take();

    // Counts the connection just accepted into this place, by its client's
    // account where that matters. Why it is to be closed at once when it
    // is another account's and other accounts hold their share already.
    std::optional<std::string> admit(const boost::asio::ip::tcp::socket& connection);

    // Counts `what` for the admitted connection, once, until it ends; true
    // when it may have it. False, and nothing counted, when the connection
    // is another account's and other accounts' connections hold their share:
    // it must do without. `connection` is its socket, for the kernel to say
    // whose it is when that matters now. Called by the connection's task
    // alone, one call at a time.
    bool hold(Holding what, const boost::asio::ip::tcp::socket& connection);

    ConnectionPlace(ConnectionPlace&& other) noexcept
        : holder_(std::exchange(other.holder_, Holder::None)),
          holdings_(std::exchange(other.holdings_, 0)),
          descriptors_(std::exchange(other.descriptors_, 0)) {}
    ConnectionPlace& operator=(ConnectionPlace&&) = delete;
    ~ConnectionPlace();

private:
    // What the place counts as: not yet a connection, a connection whose
    // account was not asked (it counts toward other accounts' share), the
    // user's own, or another account's.
    enum class Holder : uint8_t { None, Reserved, Unasked, Own, OtherAccount };
    explicit ConnectionPlace(Holder holder) : holder_(holder), descriptors_(1) {}
    // Asks the kernel whose `connection` is, for a place counted unasked.
    // False when it could not tell (the client has gone).
    bool learnAccount(const boost::asio::ip::tcp::socket& connection);
    Holder holder_;
    uint8_t holdings_ = 0;  // Holding bits counted
    uint8_t descriptors_;   // counted: the connection's socket and its holdings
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
    uint64_t places = 0;         // descriptors of connections: each one's socket and holdings
    uint64_t otherAccounts = 0;  // of them, those of other accounts' connections
    uint64_t unasked = 0;        // of them, those of connections whose account was not asked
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
