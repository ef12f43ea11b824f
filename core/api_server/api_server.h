// The local HTTP API's server: HTTP/1.1 with keep-alive on the core's loop.
// Its port is held as a forward's is (mgr/port_hold.h) from its first start
// to the end of the process, serving or not, by the same owner of a port's
// sockets as a forward's (mgr/port_sockets.h): it is held, listens, stops
// listening, moves and lets go through that owner alone, and follows its
// one failure rule: a move that cannot be had keeps the old sockets and is
// tried again until it succeeds.
// It knows no route of its own; the endpoints give it a routing table. It
// bounds the connections it holds (core/api_server/connection_quota.h) and
// how long one may sit idle (Timeouts::apiIdle).
#pragma once

#include "api_server/connection_quota.h"
#include "api_server/routes.h"
#include "listen_address.h"
#include "mgr/port_sockets.h"
#include "mgr/retry_schedule.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zantaro::core::api_server {

class ApiServer {
public:
    static ApiServer& instance();

    // Serves the port. While the application runs the API's port is the
    // user's: a move to another port has the new one before it lets the old
    // one go, and where the new one cannot be had the old one goes on
    // serving. With nothing serving, the port is tried again until it is
    // free or the next start or stop. On its port at another address than
    // the format names (a move that waits), it serves as followAddressFormat
    // says and the move goes on being tried.
    bool StartHTTP(int64_t port);
    // Stops serving: requests in progress get `deadline` to finish, new
    // clients are refused at once, and the port stays the API's (held as a
    // forward's held port is) for the next start there; a move of it that
    // waits goes on being tried.
    void Stop();
    // Moves the API, serving or held, on its port, to the address the
    // address format names now. Where the new address cannot be had the
    // port keeps its old sockets: serving where the old address lies within
    // the new one, bound and refusing where it does not (or while stopped),
    // and the move is tried again on the retry tick until it succeeds.
    void followAddressFormat();

    bool running() const;
    int64_t port() const;
    // Where the API stands, for the application: a JSON object with "port"
    // and "address" (where it serves; 0 and "" when it does not), "waits"
    // (the port it waits for, or 0), "why" (why the last start or move did
    // not get its port, with the port's holder; "" after one that did),
    // "asked" (the port that start or move asked for; 0 with no "why"),
    // "movesFrom" and "movesTo" (where its port's sockets are, serving or
    // not, and the address the format names, while a move there waits; ""
    // otherwise) and "version" (counts the changes, so the newer of two
    // reads is known).
    // The application is sent it on the app channel whenever it changes.
    std::string stateText() const;

    // Routes in place of the endpoints from the next start on; none: the endpoints.
    void setRoutesForTesting(std::optional<Routes> routes);
    // Limits in place of the defaults from the next start on.
    void setConnectionLimitsForTesting(ApiConnectionLimits limits);
    void setStopDeadlineForTesting(std::chrono::milliseconds deadline);
    // Stops the API and lets its port go.
    void releaseForTesting();
    // Tries the retry tick has made so far (a bind at the port's address).
    uint64_t triesForTesting() const { return tries_.load(); }

    class Server;

private:
    ApiServer() = default;

    // Where the API listens on `port` by the current address format.
    static std::string listenAddress(int64_t port);
    // Puts the API on `port` at the format's address, serving or only
    // holding it; false with `why` when the port cannot be had there (the
    // kernel's refusal, without its cause). What it has is kept then: the
    // old sockets of a move on the port (serving where the old address lies
    // within the new one), the old port. The caller holds the lock.
    bool place(int64_t port, bool serve, std::string& why);
    // `place` at another address of the port the API has: the owner's move,
    // which binds the new sockets before the old ones go.
    bool moveOnPort(const std::string& address, int64_t port, bool serve, std::string& why);
    // `place` on another port, or on a first one: its sockets are held and
    // listen before the old port goes.
    bool moveToPort(const std::string& address, int64_t port, bool serve, std::string& why);
    // The held sockets listen at `address` and serve; empty, or why not
    // (then they stay held).
    std::string serveHeld(const std::string& address, int64_t port);
    // Serves on the owner's listening sockets, in place of nothing.
    void serveOn(int64_t port);
    // A start's one try at the loopback twin its held sockets lack.
    void takeTwin(int64_t port);
    // Ends the server; its sockets stop listening and stay held.
    void stopServing();
    // Lets go of whatever the API has, serving or held.
    void letGo();
    // The place the API has now, serving or held; none when it has none.
    std::optional<boost::asio::ip::tcp::endpoint> currentPlace() const;
    // Where the format puts the port's sockets, when they are elsewhere: a
    // move that waits.
    std::optional<boost::asio::ip::tcp::endpoint> movesTo() const;
    // The line that says a start or move did not get its port: where the
    // API stays meanwhile, and why.
    std::string failureLine(int64_t port, const std::string& why) const;
    // The kernel's refusal of `port` with the port's cause (its holder, or
    // that its address is not one of this machine's): the cause said last
    // where the refusal is the same, else learnt anew with `lock` let go,
    // so that neither a state read nor a change waits for the look-up. The
    // caller checks its attempt again afterwards.
    std::string withCause(std::unique_lock<std::mutex>& lock, int64_t port, const std::string& refused);
    // Tells of a start or move that did not get its port (`refused` says
    // why), and tries again on the retry tick, unless a later start, stop
    // or move came while its cause was learnt. `serve`: it was to serve.
    void failed(std::unique_lock<std::mutex>& lock, int64_t port, uint64_t attempt, const std::string& refused,
                bool serve);
    // Keeps why the port was not had, for the state and the next try.
    void said(int64_t port, std::string refused, std::string why);
    // The port a start waits for, or else the port of a move that waits;
    // 0 when nothing waits.
    int64_t portToRetry() const;
    // Tries again on the retry tick while anything waits and no later start,
    // stop or move came.
    void retryWhileAnyWaits(uint64_t attempt);
    boost::asio::awaitable<void> retryOnTick(uint64_t attempt);
    // One try of retryOnTick, off the loop; true when the wait is over.
    bool tryAgain(uint64_t attempt, RetrySchedule& schedule);
    // stateText(); the caller holds the lock.
    std::string stateTextLocked() const;
    // The state without its version.
    nlohmann::json stateContent() const;
    // Sends the application the state when it changed since it was last
    // sent. The caller holds the lock.
    void tellState();

    mutable std::mutex mutex_;  // serialises start and stop; guards what follows
    std::shared_ptr<Server> server_;
    // The port's sockets: listening while server_ serves, else held (after
    // a stop), bound and the core's alone. Their operations run on their
    // loop, awaited from here off the loop under the lock.
    std::shared_ptr<PortSockets> sockets_;
    // The port a start waits for, and why the last start or move failed:
    // the kernel's refusal, and the same with the port's cause.
    int64_t waitsFor_ = 0;
    std::string refused_;
    std::string why_;
    // The port of the start or move that `why_` is about.
    int64_t asked_ = 0;
    // The state the application was sent last, and how many it was sent.
    std::string told_;
    uint64_t stateVersion_ = 0;
    // Counts starts and stops: a retry goes on only while none came after it.
    uint64_t attempts_ = 0;
    std::atomic<uint64_t> tries_{0};
    std::optional<Routes> routesForTesting_;
    // Routes or limits were set for a test: the next start serves anew.
    bool renewForTesting_ = false;
    std::chrono::milliseconds stopDeadline_{5000};
    ApiConnectionLimits connectionLimits_;
};

}  // namespace zantaro::core::api_server
