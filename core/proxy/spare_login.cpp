#include "proxy/spare_login.h"

#include "proxy/direct_path.h"
#include "runtime.h"
#include "timeouts.h"
#include "utils/use_tuple.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/socket.h>

#include <cerrno>

namespace zantaro::core::proxy {
namespace {

// True while the upstream has neither closed the connection nor sent
// anything on it: a logged-in connection waiting for its request hears
// nothing, so any byte or end means it can no longer carry one.
bool waitingQuietly(TcpStream& tcp) {
    if (tcp.isClosed()) return false;
    char byte = 0;
    const auto got = ::recv(tcp.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

bool SpareLogin::young(Clock::time_point since) {
    return Clock::now() - since < Timeouts::current().spareLoginHold;
}

void SpareLogin::tunnelMade(const asio::any_io_executor& executor, Target target) {
    uint64_t drops = 0;
    {
        std::lock_guard lock(mutex_);
        const bool follows = lastTunnel_ != Clock::time_point{} && young(lastTunnel_);
        lastTunnel_ = Clock::now();
        if (!follows || closed_ || making_) return;
        if (held_ && heldFor_ == target.upstream && young(heldSince_)) return;
        making_ = true;
        drops = drops_;
    }
    spawnTask(executor, "spare login", make(std::move(target), drops));
}

asio::awaitable<void> SpareLogin::make(Target target, uint64_t drops) {
    auto self = shared_from_this();
    // Started where a client has just got its tunnel: its reply and first
    // bytes go first.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    auto dialing = dialDirect(std::move(target.proxyUrl));
    auto dialed = co_await std::move(dialing);
    std::shared_ptr<TcpStream> tcp = dialed ? *dialed : nullptr;
    bool loggedIn = false;
    if (tcp) {
        bool closed = false;
        {
            std::lock_guard lock(mutex_);
            closed = closed_;
            if (!closed) loggingIn_ = tcp;
        }
        if (!closed) {
            auto authenticating = loginDirect(tcp, std::move(target.auth));
            loggedIn = (co_await std::move(authenticating)).has_value();
        }
    }
    // A spare that could not log in says nothing a client's own dial will
    // not say again; a dropped one belongs to an upstream gone.
    bool kept = false;
    std::shared_ptr<TcpStream> replaced;
    {
        std::lock_guard lock(mutex_);
        making_ = false;
        loggingIn_.reset();
        kept = loggedIn && !closed_ && drops_ == drops;
        if (kept) {
            replaced = std::exchange(held_, tcp);
            heldFor_ = target.upstream;
            heldSince_ = Clock::now();
        }
    }
    if (replaced) replaced->close();
    if (!kept) {
        if (tcp) tcp->close();
        co_return;
    }

    asio::steady_timer hold(co_await asio::this_coro::executor, Timeouts::current().spareLoginHold);
    co_await hold.async_wait(useTuple);
    expire(tcp);
}

void SpareLogin::expire(const std::shared_ptr<TcpStream>& tcp) {
    {
        std::lock_guard lock(mutex_);
        if (held_ != tcp) return;
        held_.reset();
    }
    tcp->close();
}

std::shared_ptr<TcpStream> SpareLogin::take(const asio::any_io_executor& executor, uint64_t upstream) {
    std::shared_ptr<TcpStream> tcp;
    bool usable = false;
    {
        std::lock_guard lock(mutex_);
        if (!held_) return nullptr;
        tcp = std::move(held_);
        usable = heldFor_ == upstream && young(heldSince_);
    }
    if (!usable || !waitingQuietly(*tcp)) {
        tcp->close();
        return nullptr;
    }
    tcp->moveTo(executor);
    return tcp;
}

void SpareLogin::drop() {
    std::shared_ptr<TcpStream> tcp;
    {
        std::lock_guard lock(mutex_);
        ++drops_;
        tcp = std::move(held_);
    }
    if (tcp) tcp->close();
}

void SpareLogin::close() {
    std::shared_ptr<TcpStream> loggingIn;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        loggingIn = std::move(loggingIn_);
    }
    // The instance has closed: a login under way ends now rather than hold
    // the upstream until it is answered.
    if (loggingIn) loggingIn->close();
    drop();
}

}  // namespace zantaro::core::proxy
