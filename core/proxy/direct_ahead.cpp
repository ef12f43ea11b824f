/*
 * start spawns run on the client's executor. run either takes the port's spare login or dials and
 * logs in, stores the outcome, then completes taker_. take waits on taker_ while run is unfinished
 * and hands the outcome over. abandon sets a flag that run checks after each wait and closes any
 * connection already held. Every call runs on that one executor, so the flags take no lock.
 */
#include "proxy/direct_ahead.h"

#include "proxy/direct_path.h"
#include "runtime.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::core::proxy {

std::shared_ptr<DirectAhead> DirectAhead::start(const asio::any_io_executor& executor, std::string proxyUrl,
                                                Credentials auth, uint64_t upstream,
                                                std::shared_ptr<SpareLogin> spares) {
    auto ahead = std::make_shared<DirectAhead>(upstream);
    spawnTask(executor, "direct dial", ahead->run(std::move(proxyUrl), std::move(auth), std::move(spares)));
    return ahead;
}

asio::awaitable<void> DirectAhead::run(std::string proxyUrl, Credentials auth, std::shared_ptr<SpareLogin> spares) {
    // Holds the object across the suspensions below even if every other holder drops it.
    auto self = shared_from_this();
    // Started on the client's own loop: the client's next step, which may
    // be ready at once, goes first, and the dial fills its waits.
    auto executor = co_await asio::this_coro::executor;
    // Yields once, so whatever the client's coroutine has ready runs before the dial starts.
    co_await asio::post(executor, asio::use_awaitable);
    // Abandoned before it began (its client may hold no upstream socket):
    // nothing is dialled, and the port's spare stays for another client.
    if (!abandoned_) {
        if (auto spare = spares ? spares->take(executor, upstream_) : nullptr) {
            spare_ = true;
            outcome_ = std::move(spare);
        } else {
            co_await dialAndLogIn(std::move(proxyUrl), std::move(auth));
        }
    }
    // done_ is set before the completion, so a take that comes later skips the wait.
    done_ = true;
    taker_.complete({}, 0);
}

asio::awaitable<void> DirectAhead::dialAndLogIn(std::string proxyUrl, Credentials auth) {
    auto dialing = dialDirect(std::move(proxyUrl));
    auto dialed = co_await std::move(dialing);
    if (!dialed) {
        outcome_ = Unexpected{dialed.error()};
        co_return;
    }
    auto tcp = std::move(dialed).value();
    // An abandon during the dial found no loggingIn_ to close, so the dialled socket is closed
    // here.
    if (abandoned_) {
        tcp->close();
        co_return;
    }
    // Kept while the login runs, so an abandon can close the socket and make the login fail at
    // once.
    loggingIn_ = tcp;
    auto authenticating = loginDirect(tcp, std::move(auth));
    auto loggedIn = co_await std::move(authenticating);
    loggingIn_.reset();
    if (!loggedIn) {
        outcome_ = Unexpected{loggedIn.error()};
    } else if (abandoned_) {
        tcp->close();
    } else {
        outcome_ = std::move(tcp);
    }
}

asio::awaitable<DirectAhead::Outcome> DirectAhead::take() {
    auto self = shared_from_this();
    if (!done_) {
        // The handler is parked in taker_; run's complete call resumes this coroutine.
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code, std::size_t)>(
            [this](auto handler) { taker_ = PendingCompletion(std::move(handler)); }, asio::use_awaitable);
    }
    // outcome_ is reset to a null connection, so a second take gets nullptr, never the same
    // socket.
    co_return std::exchange(outcome_, Outcome{nullptr});
}

void DirectAhead::abandon() {
    abandoned_ = true;
    if (loggingIn_) loggingIn_->close();
    // An untaken logged-in connection is closed here; an error outcome holds no stream.
    if (outcome_ && *outcome_) (*outcome_)->close();
    outcome_ = Outcome{nullptr};
}

}  // namespace zantaro::core::proxy
